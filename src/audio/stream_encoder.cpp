/*
 * Encodes interleaved stereo floats into Ogg Vorbis or MP3 bytes appended to the caller's buffer.
 * The order is begin, any number of encode calls, then finish, after which begin may start again;
 * encode and finish do nothing while no stream is open. The Vorbis encoder starts a new logical
 * stream with its own headers at each begin, so a title change means finish and begin. The MP3
 * encoder keeps one stream running and leaves titles to the caller.
 */
#include "audio/stream_encoder.h"

#include <lame/lame.h>
#include <ogg/ogg.h>
#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cstdlib>

namespace quorvel {

namespace {

// An Ogg page keeps its header and body in separate buffers owned by the ogg stream, so both are
// copied out before the next page is asked for.
void append_page(const ogg_page& page, std::vector<unsigned char>& out) {
    out.insert(out.end(), page.header, page.header + page.header_len);
    out.insert(out.end(), page.body, page.body + page.body_len);
}

class VorbisEncoder final : public StreamEncoder {
  public:
    VorbisEncoder(int rate, int kbps) : _rate(rate), _kbps(kbps) {
        // Each chained stream needs a serial number of its own.
        _serial = static_cast<int>(std::rand());
    }
    ~VorbisEncoder() override { _clear(); }

    // An open stream is torn down first without writing its end; a caller that wants the end
    // written calls finish before this.
    bool begin(const StreamTitle& title, std::vector<unsigned char>& out) override {
        _clear();
        vorbis_info_init(&_info);
        // The nominal rate is in bits per second, so 128 becomes 128000; -1 leaves the upper and
        // lower limits unset.
        if (vorbis_encode_init(&_info, 2, _rate, -1, static_cast<long>(_kbps) * 1000, -1) != 0) {
            vorbis_info_clear(&_info);
            // _open is still false here, so _clear would skip the info structure; it has to be
            // released on the spot.
            return false;
        }
        vorbis_comment_init(&_comment);
        if (!title.artist.empty())
            vorbis_comment_add_tag(&_comment, "ARTIST", title.artist.c_str());
        if (!title.title.empty()) vorbis_comment_add_tag(&_comment, "TITLE", title.title.c_str());
        vorbis_analysis_init(&_dsp, &_info);
        vorbis_block_init(&_dsp, &_block);
        // The serial goes up at each begin, so two streams chained on one connection differ.
        ogg_stream_init(&_stream, ++_serial);
        _open = true;
        _unpaged = 0;
        ogg_packet id, comments, codebooks;
        vorbis_analysis_headerout(&_dsp, &_comment, &id, &comments, &codebooks);
        // Vorbis fixes this order: identification, comments, codebooks. A decoder cannot start
        // without all three.
        ogg_stream_packetin(&_stream, &id);
        ogg_stream_packetin(&_stream, &comments);
        ogg_stream_packetin(&_stream, &codebooks);
        // Audio starts on a page of its own, as Ogg requires.
        ogg_page page;
        while (ogg_stream_flush(&_stream, &page) != 0) append_page(page, out);
        return true;
    }

    void encode(const float* frames, std::size_t count, std::vector<unsigned char>& out) override {
        if (!_open || count == 0) return;
        // libvorbis wants one array per channel, so the interleaved pairs are split into left and
        // right in its own buffer.
        float** buffer = vorbis_analysis_buffer(&_dsp, static_cast<int>(count));
        for (std::size_t i = 0; i < count; ++i) {
            buffer[0][i] = frames[2 * i];
            buffer[1][i] = frames[2 * i + 1];
        }
        vorbis_analysis_wrote(&_dsp, static_cast<int>(count));
        _unpaged += count;
        _drain(out);
    }

    void finish(std::vector<unsigned char>& out) override {
        if (!_open) return;
        // Writing zero frames tells libvorbis that the input is over; the drain that follows then
        // yields the last packets, with the end mark on the final one.
        vorbis_analysis_wrote(&_dsp, 0);
        _drain(out);
        _clear();
    }

    bool titles_in_stream() const override { return true; }

  private:
    // Moves data through the codec: analysis blocks become packets, packets fill pages, and
    // finished pages go to the output. Blocks that still lack input stay inside libvorbis until
    // the next call.
    void _drain(std::vector<unsigned char>& out) {
        ogg_packet packet;
        ogg_page page;
        while (vorbis_analysis_blockout(&_dsp, &_block) == 1) {
            vorbis_analysis(&_block, nullptr);
            vorbis_bitrate_addblock(&_block);
            while (vorbis_bitrate_flushpacket(&_dsp, &packet) == 1) {
                ogg_stream_packetin(&_stream, &packet);
                // Pageout gives a page only once enough data has gathered, so this often yields
                // nothing.
                while (ogg_stream_pageout(&_stream, &page) != 0) {
                    append_page(page, out);
                    _unpaged = 0;
                }
            }
        }
        // Quiet passages encode so small that a page would take seconds to fill; servers drop
        // a source that sends nothing for a while, and listeners would hear it late. A page
        // goes out at least every quarter of a second.
        if (_unpaged >= static_cast<std::size_t>(_rate / 4)) {
            while (ogg_stream_flush(&_stream, &page) != 0) append_page(page, out);
            // At 44100 the limit is 11025 frames, counted afresh from here.
            _unpaged = 0;
        }
        // Set once the packet with the end mark has gone in, so the rest is forced out only when
        // finishing.
        if (ogg_stream_eos(&_stream) == 0) return;
        while (ogg_stream_flush(&_stream, &page) != 0) append_page(page, out);
    }

    void _clear() {
        // Guards against clearing twice, as finish and the destructor both come here. The parts go
        // in reverse order of their setup, because the block and analysis state refer to the info,
        // which must go last.
        if (!_open) return;
        ogg_stream_clear(&_stream);
        vorbis_block_clear(&_block);
        vorbis_dsp_clear(&_dsp);
        vorbis_comment_clear(&_comment);
        vorbis_info_clear(&_info);
        _open = false;
    }

    int _rate;
    int _kbps;
    int _serial = 0;
    bool _open = false;
    std::size_t _unpaged = 0;  // frames encoded since the last page went out
    vorbis_info _info{};
    vorbis_comment _comment{};
    vorbis_dsp_state _dsp{};
    vorbis_block _block{};
    ogg_stream_state _stream{};
};

class Mp3Encoder final : public StreamEncoder {
  public:
    Mp3Encoder(int rate, int kbps) : _rate(rate), _kbps(kbps) {}
    ~Mp3Encoder() override {
        if (_lame) lame_close(_lame);
    }

    bool begin(const StreamTitle&, std::vector<unsigned char>&) override {
        if (_lame) return true;  // one continuous stream; titles go beside it
        _lame = lame_init();
        if (!_lame) return false;
        lame_set_in_samplerate(_lame, _rate);
        lame_set_out_samplerate(_lame, _rate);
        lame_set_num_channels(_lame, 2);
        lame_set_brate(_lame, _kbps);
        lame_set_quality(_lame, 5);
        if (lame_init_params(_lame) < 0) {
            // The handle goes back to null on failure, since a non-null handle means an open
            // stream to the other methods.
            lame_close(_lame);
            _lame = nullptr;
            return false;
        }
        return true;
    }

    void encode(const float* frames, std::size_t count, std::vector<unsigned char>& out) override {
        if (!_lame || count == 0) return;
        // The worst case lame documents: 1.25 times the samples plus 7200 bytes.
        const std::size_t room = count * 5 / 4 + 7200;
        // The output grows to the worst case and is cut back to what was written: 4096 frames
        // reserve 5120 + 7200 = 12320 bytes.
        const std::size_t at = out.size();
        out.resize(at + room);
        const int n = lame_encode_buffer_interleaved_ieee_float(
            _lame, frames, static_cast<int>(count), out.data() + at, static_cast<int>(room));
        // LAME reports errors as negative numbers; these count as no bytes, which restores the old
        // size.
        out.resize(at + static_cast<std::size_t>(std::max(n, 0)));
    }

    void finish(std::vector<unsigned char>& out) override {
        if (!_lame) return;
        const std::size_t at = out.size();
        out.resize(at + 7200);
        // LAME holds back samples between calls; the flush writes them out and needs up to 7200
        // bytes.
        const int n = lame_encode_flush(_lame, out.data() + at, 7200);
        out.resize(at + static_cast<std::size_t>(std::max(n, 0)));
        lame_close(_lame);
        _lame = nullptr;
    }

    bool titles_in_stream() const override { return false; }

  private:
    int _rate;
    int _kbps;
    lame_global_flags* _lame = nullptr;
};

}  // namespace

// Returns null when the codec refuses the settings, otherwise an encoder with no stream open.
std::unique_ptr<StreamEncoder> StreamEncoder::make(Kind kind, int rate, int kbps) {
    std::unique_ptr<StreamEncoder> encoder;
    if (kind == Kind::mp3)
        encoder = std::make_unique<Mp3Encoder>(rate, kbps);
    else
        encoder = std::make_unique<VorbisEncoder>(rate, kbps);
    // Try the settings once, so a bit rate the codec refuses is known before connecting.
    std::vector<unsigned char> probe;
    if (!encoder->begin({}, probe)) return nullptr;
    // Closes the trial stream and drops its bytes, so the caller's first begin starts afresh.
    encoder->finish(probe);
    return encoder;
}

}  // namespace quorvel
