#include "audio/taps/stream_encoder.h"

#include <lame/lame.h>
#include <ogg/ogg.h>
#include <opus.h>
#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "audio/dsp/resample.h"

namespace quorvel {

namespace {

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

    bool begin(const StreamTitle& title, std::vector<unsigned char>& out) override {
        _clear();
        vorbis_info_init(&_info);
        if (vorbis_encode_init(&_info, 2, _rate, -1, static_cast<long>(_kbps) * 1000, -1) != 0) {
            vorbis_info_clear(&_info);
            return false;
        }
        vorbis_comment_init(&_comment);
        if (!title.artist.empty())
            vorbis_comment_add_tag(&_comment, "ARTIST", title.artist.c_str());
        if (!title.title.empty()) vorbis_comment_add_tag(&_comment, "TITLE", title.title.c_str());
        vorbis_analysis_init(&_dsp, &_info);
        vorbis_block_init(&_dsp, &_block);
        ogg_stream_init(&_stream, ++_serial);
        _open = true;
        _unpaged = 0;
        ogg_packet id, comments, codebooks;
        vorbis_analysis_headerout(&_dsp, &_comment, &id, &comments, &codebooks);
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
        vorbis_analysis_wrote(&_dsp, 0);
        _drain(out);
        _clear();
    }

    bool titles_in_stream() const override { return true; }

  private:
    void _drain(std::vector<unsigned char>& out) {
        ogg_packet packet;
        ogg_page page;
        while (vorbis_analysis_blockout(&_dsp, &_block) == 1) {
            vorbis_analysis(&_block, nullptr);
            vorbis_bitrate_addblock(&_block);
            while (vorbis_bitrate_flushpacket(&_dsp, &packet) == 1) {
                ogg_stream_packetin(&_stream, &packet);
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
            _unpaged = 0;
        }
        if (ogg_stream_eos(&_stream) == 0) return;
        while (ogg_stream_flush(&_stream, &page) != 0) append_page(page, out);
    }

    void _clear() {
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

// Ogg Opus: 20 ms packets at 48 kHz, the identification and comment headers on pages of their
// own, granule positions counted at 48 kHz from the first decoded sample (the encoder's delay,
// pre-skip, included).
class OggOpusEncoder final : public StreamEncoder {
  public:
    static constexpr int OPUS_RATE = 48000;
    static constexpr int FRAME = 960;  // 20 ms

    OggOpusEncoder(int rate, int kbps)
        : _rate(rate), _kbps(kbps), _ratio(rate / double(OPUS_RATE)) {
        _serial = static_cast<int>(std::rand());
    }
    ~OggOpusEncoder() override { _clear(); }

    bool begin(const StreamTitle& title, std::vector<unsigned char>& out) override {
        _clear();
        if (_rate <= 0 || _kbps * 1000 < 6000 || _kbps * 1000 > 510000) return false;
        int error = OPUS_OK;
        _opus = opus_encoder_create(OPUS_RATE, 2, OPUS_APPLICATION_AUDIO, &error);
        if (error != OPUS_OK || !_opus) {
            _opus = nullptr;
            return false;
        }
        opus_encoder_ctl(_opus, OPUS_SET_BITRATE(_kbps * 1000));
        opus_int32 lookahead = 0;
        opus_encoder_ctl(_opus, OPUS_GET_LOOKAHEAD(&lookahead));
        _preskip = static_cast<int>(lookahead);
        ogg_stream_init(&_stream, ++_serial);
        _packetno = 0;
        _granule = 0;
        _unpaged = 0;
        _taken48 = 0;
        _pending.assign(2, 0.0f);  // one silent frame before the first: the resampler looks back
        _position = 1.0;
        _at48.clear();

        std::vector<unsigned char> head = {'O', 'p', 'u', 's', 'H', 'e', 'a', 'd', 1, 2};
        put16(head, static_cast<unsigned>(_preskip));
        put32(head, static_cast<std::uint32_t>(_rate));
        put16(head, 0);     // output gain
        head.push_back(0);  // channel mapping family: mono or stereo
        _packet(head, 0, true, false);
        _flush(out);

        std::vector<unsigned char> tags = {'O', 'p', 'u', 's', 'T', 'a', 'g', 's'};
        const std::string vendor = opus_get_version_string();
        put32(tags, static_cast<std::uint32_t>(vendor.size()));
        tags.insert(tags.end(), vendor.begin(), vendor.end());
        std::vector<std::string> comments;
        if (!title.artist.empty()) comments.push_back("ARTIST=" + title.artist);
        if (!title.title.empty()) comments.push_back("TITLE=" + title.title);
        put32(tags, static_cast<std::uint32_t>(comments.size()));
        for (const std::string& c : comments) {
            put32(tags, static_cast<std::uint32_t>(c.size()));
            tags.insert(tags.end(), c.begin(), c.end());
        }
        _packet(tags, 0, false, false);
        _flush(out);
        return true;
    }

    void encode(const float* frames, std::size_t count, std::vector<unsigned char>& out) override {
        if (!_opus || count == 0) return;
        _take(frames, count);
        _encode_ready(out, false);
    }

    void finish(std::vector<unsigned char>& out) override {
        if (!_opus) return;
        // What the resampler still holds, then silence until the encoder's delay has passed.
        const std::int64_t end = _taken48 + static_cast<std::int64_t>(_pending_tail()) + _preskip;
        _drain_resampler();
        auto frames = static_cast<std::int64_t>(_at48.size() / 2);
        frames = std::max(frames, end - _granule);
        frames = (frames + FRAME - 1) / FRAME * FRAME;  // whole packets
        _at48.resize(static_cast<std::size_t>(2 * frames), 0.0f);
        _end_granule = end;
        _encode_ready(out, true);
        _flush(out);
        _clear();
    }

    bool titles_in_stream() const override { return true; }

  private:
    static void put16(std::vector<unsigned char>& v, unsigned x) {
        v.push_back(static_cast<unsigned char>(x & 0xff));
        v.push_back(static_cast<unsigned char>((x >> 8) & 0xff));
    }
    static void put32(std::vector<unsigned char>& v, std::uint32_t x) {
        for (int i = 0; i < 4; ++i) v.push_back(static_cast<unsigned char>((x >> (8 * i)) & 0xff));
    }

    void _packet(std::vector<unsigned char>& bytes, std::int64_t granule, bool first, bool last) {
        ogg_packet p{};
        p.packet = bytes.data();
        p.bytes = static_cast<long>(bytes.size());
        p.b_o_s = first ? 1 : 0;
        p.e_o_s = last ? 1 : 0;
        p.granulepos = granule;
        p.packetno = _packetno++;
        ogg_stream_packetin(&_stream, &p);
    }

    void _flush(std::vector<unsigned char>& out) {
        ogg_page page;
        while (ogg_stream_flush(&_stream, &page) != 0) append_page(page, out);
        _unpaged = 0;
    }

    // Input frames at the stream's rate become frames at 48 kHz in _at48.
    void _take(const float* frames, std::size_t count) {
        if (_rate == OPUS_RATE) {
            _at48.insert(_at48.end(), frames, frames + 2 * count);
            _taken48 += static_cast<std::int64_t>(count);
            return;
        }
        _pending.insert(_pending.end(), frames, frames + 2 * count);
        _resample();
    }

    // Makes every 48 kHz frame whose neighbours (one before, two after) have arrived.
    void _resample() {
        const std::size_t have = _pending.size() / 2;
        if (have < 4 || _position + 2.0 >= static_cast<double>(have)) return;
        const auto n = static_cast<std::size_t>(
            std::floor((static_cast<double>(have) - 3.0 - _position) / _ratio) + 1.0);
        const std::size_t at = _at48.size();
        _at48.resize(at + 2 * n);
        const std::size_t made = resample_hermite_into(AudioView(_pending.data(), have, 2), _ratio,
                                                       n, _position, _at48.data() + at);
        _at48.resize(at + 2 * made);
        _taken48 += static_cast<std::int64_t>(made);
        _position += static_cast<double>(made) * _ratio;
        // Keep one frame before the next position.
        const auto drop = static_cast<std::size_t>(std::max(0.0, std::floor(_position) - 1.0));
        if (drop > 0) {
            _pending.erase(_pending.begin(), _pending.begin() + static_cast<long>(2 * drop));
            _position -= static_cast<double>(drop);
        }
    }

    // The 48 kHz frames the input still held back (it waits for two frames after a position).
    std::size_t _pending_tail() const {
        if (_rate == OPUS_RATE) return 0;
        const double left = static_cast<double>(_pending.size() / 2) - _position;
        return left > 0 ? static_cast<std::size_t>(std::ceil(left / _ratio)) : 0;
    }

    void _drain_resampler() {
        if (_rate == OPUS_RATE) return;
        _pending.insert(_pending.end(), 6, 0.0f);  // the neighbours the last positions need
        const std::size_t want = _pending_tail();
        const std::size_t before = _at48.size() / 2;
        _resample();
        const std::size_t made = _at48.size() / 2 - before;
        if (made > want) {
            _at48.resize(2 * (before + want));
            _taken48 -= static_cast<std::int64_t>(made - want);
        }
    }

    void _encode_ready(std::vector<unsigned char>& out, bool ending) {
        std::size_t used = 0;
        unsigned char packet[4000];
        std::vector<unsigned char> bytes;
        while (_at48.size() / 2 - used >= static_cast<std::size_t>(FRAME)) {
            const opus_int32 n =
                opus_encode_float(_opus, _at48.data() + 2 * used, FRAME, packet, sizeof packet);
            used += FRAME;
            _granule += FRAME;
            _unpaged += FRAME;
            if (n < 0) continue;
            const bool last = ending && _at48.size() / 2 - used < static_cast<std::size_t>(FRAME);
            bytes.assign(packet, packet + n);
            _packet(bytes, last ? std::min(_granule, _end_granule) : _granule, false, last);
            ogg_page page;
            while (ogg_stream_pageout(&_stream, &page) != 0) {
                append_page(page, out);
                _unpaged = 0;
            }
        }
        _at48.erase(_at48.begin(), _at48.begin() + static_cast<long>(2 * used));
        // As with Vorbis: a page at least every quarter of a second.
        if (_unpaged >= OPUS_RATE / 4) _flush(out);
    }

    void _clear() {
        if (!_opus) return;
        ogg_stream_clear(&_stream);
        opus_encoder_destroy(_opus);
        _opus = nullptr;
    }

    int _rate;
    int _kbps;
    double _ratio;  // input frames per 48 kHz frame
    int _serial = 0;
    int _preskip = 0;
    OpusEncoder* _opus = nullptr;
    ogg_stream_state _stream{};
    ogg_int64_t _packetno = 0;
    std::int64_t _granule = 0;      // 48 kHz frames encoded so far, the delay included
    std::int64_t _end_granule = 0;  // where the sound ends, for the last packet
    std::int64_t _taken48 = 0;      // 48 kHz frames made from the input
    std::size_t _unpaged = 0;
    std::vector<float> _pending;  // input frames the resampler has not finished with
    double _position = 0.0;       // the next 48 kHz frame's place in _pending
    std::vector<float> _at48;     // 48 kHz frames waiting for a whole packet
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
        const std::size_t at = out.size();
        out.resize(at + room);
        const int n = lame_encode_buffer_interleaved_ieee_float(
            _lame, frames, static_cast<int>(count), out.data() + at, static_cast<int>(room));
        out.resize(at + static_cast<std::size_t>(std::max(n, 0)));
    }

    void finish(std::vector<unsigned char>& out) override {
        if (!_lame) return;
        const std::size_t at = out.size();
        out.resize(at + 7200);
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

std::unique_ptr<StreamEncoder> StreamEncoder::make(Kind kind, int rate, int kbps) {
    std::unique_ptr<StreamEncoder> encoder;
    if (kind == Kind::mp3)
        encoder = std::make_unique<Mp3Encoder>(rate, kbps);
    else if (kind == Kind::opus)
        encoder = std::make_unique<OggOpusEncoder>(rate, kbps);
    else
        encoder = std::make_unique<VorbisEncoder>(rate, kbps);
    // Try the settings once, so a bit rate the codec refuses is known before connecting.
    std::vector<unsigned char> probe;
    if (!encoder->begin({}, probe)) return nullptr;
    encoder->finish(probe);
    return encoder;
}

}  // namespace quorvel
