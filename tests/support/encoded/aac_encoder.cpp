/*
 * Encodes interleaved float samples to AAC and muxes them into a file through FFmpeg. The encoder
 * is opened first because the stream takes its parameters from it, and the container header must
 * be written before the first packet. Each block of samples then goes to the encoder and drain()
 * moves finished packets to the file; a null frame flushes the rest before the trailer closes the
 * container. The first failing step returns its message, and the owning pointers free whatever was
 * set up by then.
 */
#include "aac_encoder.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
}

namespace quorvel::test {

namespace {

std::string av_text(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// FFmpeg's free functions take the address of a pointer and null it; here that is the deleter's
// own copy.
struct CodecFree {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct OutputFree {
    void operator()(AVFormatContext* f) const {
        // avformat_free_context does not close the file, so that comes first. pb is still null
        // when an error returns before avio_open.
        if (f->pb != nullptr) avio_closep(&f->pb);
        avformat_free_context(f);
    }
};

// Takes every packet the encoder has ready into the file.
std::string drain(AVCodecContext* enc, AVFormatContext* out, AVStream* stream, AVPacket* pkt) {
    for (;;) {
        const int got = avcodec_receive_packet(enc, pkt);
        // Both are normal ends: EAGAIN means the encoder wants more input, EOF that it has been
        // flushed completely.
        if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return {};
        if (got < 0) return "encoding: " + av_text(got);
        // The encoder stamps packets in units of 1/rate, but the muxer may have chosen another
        // time base for the stream while writing the header.
        av_packet_rescale_ts(pkt, enc->time_base, stream->time_base);
        pkt->stream_index = stream->index;
        // Takes over the packet's reference and leaves pkt blank, so the loop can reuse it without
        // an unref.
        const int wrote = av_interleaved_write_frame(out, pkt);
        if (wrote < 0) return "writing: " + av_text(wrote);
    }
}

}  // namespace

std::string write_aac(const std::filesystem::path& path, AacContainer container, int rate,
                      int channels, const std::vector<float>& samples, int bit_rate) {
    // The encoder reports its quality figures at the default level; only errors are of use here.
    if (av_log_get_level() > AV_LOG_ERROR) av_log_set_level(AV_LOG_ERROR);
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (codec == nullptr) return "this FFmpeg has no AAC encoder";
    // Both MP4 variants use the same muxer; they differ only in the movflags option below.
    const char* format = container == AacContainer::adts ? "adts" : "ipod";
    AVFormatContext* raw_out = nullptr;
    int rc = avformat_alloc_output_context2(&raw_out, nullptr, format, path.c_str());
    if (rc < 0 || raw_out == nullptr) return "no " + std::string(format) + " muxer: " + av_text(rc);
    std::unique_ptr<AVFormatContext, OutputFree> out(raw_out);

    std::unique_ptr<AVCodecContext, CodecFree> enc(avcodec_alloc_context3(codec));
    enc->sample_fmt = AV_SAMPLE_FMT_FLTP;
    enc->sample_rate = rate;
    av_channel_layout_default(&enc->ch_layout, channels);
    enc->bit_rate = bit_rate;
    enc->time_base = AVRational{1, rate};
    // Has to be set before the encoder is opened. Containers with this flag, such as MP4, keep the
    // codec configuration in their header instead of in the packets.
    if (out->oformat->flags & AVFMT_GLOBALHEADER) enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if ((rc = avcodec_open2(enc.get(), codec, nullptr)) < 0) return "encoder: " + av_text(rc);

    AVStream* stream = avformat_new_stream(out.get(), nullptr);
    if (stream == nullptr) return "no stream";
    if ((rc = avcodec_parameters_from_context(stream->codecpar, enc.get())) < 0)
        return "parameters: " + av_text(rc);
    stream->time_base = enc->time_base;
    if ((rc = avio_open(&out->pb, path.c_str(), AVIO_FLAG_WRITE)) < 0)
        return "open: " + av_text(rc);
    AVDictionary* options = nullptr;
    if (container == AacContainer::m4a_fast) av_dict_set(&options, "movflags", "+faststart", 0);
    rc = avformat_write_header(out.get(), &options);
    // avformat_write_header leaves the options it did not use in the dictionary, so it is freed
    // before the result is checked.
    av_dict_free(&options);
    if (rc < 0) return "header: " + av_text(rc);

    std::unique_ptr<AVFrame, FrameFree> frame(av_frame_alloc());
    std::unique_ptr<AVPacket, PacketFree> pkt(av_packet_alloc());
    const auto ch = static_cast<std::size_t>(channels);
    // Whole frames only: leftover samples that do not fill every channel are dropped.
    const std::size_t total = samples.size() / ch;
    for (std::size_t at = 0; at < total; at += static_cast<std::size_t>(enc->frame_size)) {
        // The last block may be short: with a frame size of 1024, 2500 frames go in as 1024, 1024
        // and 452.
        const std::size_t n = std::min<std::size_t>(enc->frame_size, total - at);
        // The encoder may still hold a reference to the previous block, so each one gets a new
        // buffer instead of overwriting the old.
        av_frame_unref(frame.get());
        frame->format = enc->sample_fmt;
        frame->sample_rate = rate;
        frame->nb_samples = static_cast<int>(n);
        av_channel_layout_copy(&frame->ch_layout, &enc->ch_layout);
        if ((rc = av_frame_get_buffer(frame.get(), 0)) < 0) return "frame: " + av_text(rc);
        for (std::size_t c = 0; c < ch; ++c) {
            auto* plane = reinterpret_cast<float*>(frame->extended_data[c]);
            // The encoder wants one plane per channel. For stereo with at = 1024, k = 1 and c = 1,
            // the sample comes from index 1025 * 2 + 1 = 2051.
            for (std::size_t k = 0; k < n; ++k) plane[k] = samples[(at + k) * ch + c];
        }
        // With a time base of 1/rate, the timestamp is simply the position in sample frames.
        frame->pts = static_cast<std::int64_t>(at);
        if ((rc = avcodec_send_frame(enc.get(), frame.get())) < 0) return "send: " + av_text(rc);
        if (auto error = drain(enc.get(), out.get(), stream, pkt.get()); !error.empty())
            return error;
    }
    // A null frame says no more input follows; without it the packets the encoder still holds back
    // would be lost.
    if ((rc = avcodec_send_frame(enc.get(), nullptr)) < 0) return "flush: " + av_text(rc);
    if (auto error = drain(enc.get(), out.get(), stream, pkt.get()); !error.empty()) return error;
    if ((rc = av_write_trailer(out.get())) < 0) return "trailer: " + av_text(rc);
    return {};
}

std::string write_aac_tone(const std::filesystem::path& path, AacContainer container, int rate,
                           double seconds) {
    const auto frames = static_cast<std::size_t>(rate * seconds);
    // Zeroed so that the right channel stays silent: the loop writes only the even positions,
    // which are the left one.
    std::vector<float> samples(2 * frames, 0.0f);
    for (std::size_t k = 0; k < frames; ++k)
        samples[2 * k] =
            static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 440.0 * k / rate));
    return write_aac(path, container, rate, 2, samples);
}

}  // namespace quorvel::test
