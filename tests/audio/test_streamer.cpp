// The streamer's parts as units: which sentence each connection event earns; the encoders give a
// stream a decoder reads back as the tone that went in, with the title inside an Ogg stream; and
// servers that refuse the connection, answer garbage or never answer leave the streamer retrying
// without a wrong sentence and without holding up `stop`.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sndfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <thread>
#include <vector>

#include "audio/taps/stream_encoder.h"
#include "audio/taps/stream_link.h"
#include "audio/taps/streamer.h"
#include "audio/taps/track_tags.h"
#include "temp_dir.h"

namespace quorvel::test {
namespace {

using namespace std::chrono_literals;
using Attempt = StreamLink::Attempt;

enum class Event { connected, refused, failed, lost };

struct LinkCase {
    const char* name;
    std::vector<Event> events;
    std::vector<std::string> said;
    bool retrying;
};

TEST(StreamLink, EachEventEarnsItsSentenceOnce) {
    const LinkCase cases[] = {
        {"first connection", {Event::connected}, {"Streaming to radio:8000."}, true},
        {"server down at start, then up",
         {Event::failed, Event::failed, Event::failed, Event::connected},
         {"Cannot reach radio:8000. Trying again.", "Streaming to radio:8000."},
         true},
        {"lost and back after failed attempts",
         {Event::connected, Event::lost, Event::failed, Event::failed, Event::connected},
         {"Streaming to radio:8000.", StreamLink::LOST, StreamLink::AGAIN},
         true},
        {"lost twice",
         {Event::connected, Event::lost, Event::connected, Event::lost, Event::connected},
         {"Streaming to radio:8000.", StreamLink::LOST, StreamLink::AGAIN, StreamLink::LOST,
          StreamLink::AGAIN},
         true},
        {"a loss while not connected says nothing",
         {Event::failed, Event::lost},
         {"Cannot reach radio:8000. Trying again."},
         true},
        {"password refused", {Event::refused}, {StreamLink::REFUSED}, false},
        {"password refused on reconnecting",
         {Event::connected, Event::lost, Event::refused},
         {"Streaming to radio:8000.", StreamLink::LOST, StreamLink::REFUSED},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StreamLink link("radio:8000");
        std::vector<std::string> said;
        for (const Event e : c.events) {
            std::optional<std::string> s;
            switch (e) {
                case Event::connected:
                    s = link.attempted(Attempt::connected);
                    break;
                case Event::refused:
                    s = link.attempted(Attempt::refused_password);
                    break;
                case Event::failed:
                    s = link.attempted(Attempt::failed);
                    break;
                case Event::lost:
                    s = link.lost();
                    break;
            }
            if (s) said.push_back(*s);
        }
        EXPECT_EQ(said, c.said);
        EXPECT_EQ(link.worth_retrying(), c.retrying);
    }
}

TEST(StreamTitle, NamesTheArtistWhenKnown) {
    EXPECT_EQ((StreamTitle{"Nina Simone", "Sinnerman"}).text(), "Nina Simone - Sinnerman");
    EXPECT_EQ((StreamTitle{"", "intro jingle"}).text(), "intro jingle");
}

// A second of silence with the given tags (none when empty).
void write_tagged(const std::filesystem::path& path, int format, const char* artist,
                  const char* title) {
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 2;
    info.format = format;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    if (*artist) sf_set_string(f, SF_STR_ARTIST, artist);
    if (*title) sf_set_string(f, SF_STR_TITLE, title);
    std::vector<float> silence(2 * 44100, 0.0f);
    sf_writef_float(f, silence.data(), 44100);
    sf_close(f);
}

TEST(TrackTitle, TagsNameTheTrackWhenTheyHaveArtistAndTitle) {
    struct Case {
        const char* name;
        const char* file;
        int format;
        const char* artist;
        const char* title;
        StreamTitle expected;
    };
    const Case cases[] = {
        {"FLAC with both",
         "a.flac",
         SF_FORMAT_FLAC | SF_FORMAT_PCM_16,
         "Nina Simone",
         "Sinnerman",
         {"Nina Simone", "Sinnerman"}},
        {"Ogg with both",
         "b.ogg",
         SF_FORMAT_OGG | SF_FORMAT_VORBIS,
         "Miles Davis",
         "So What",
         {"Miles Davis", "So What"}},
        {"WAV with both",
         "c.wav",
         SF_FORMAT_WAV | SF_FORMAT_PCM_16,
         "Abba",
         "Waterloo",
         {"Abba", "Waterloo"}},
        {"title alone",
         "d.flac",
         SF_FORMAT_FLAC | SF_FORMAT_PCM_16,
         "",
         "Only a title",
         {"", "library name"}},
        {"no tags", "e.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, "", "", {"", "library name"}},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_tagged(dir.path() / c.file, c.format, c.artist, c.title);
        EXPECT_EQ(track_title(dir.path() / c.file, "library name"), c.expected);
    }
    EXPECT_EQ(track_title(dir.path() / "missing.wav", "library name"),
              (StreamTitle{"", "library name"}));
}

// The share of the left channel's power, over `frames` frames from `first`, that lies at
// `hz` (Goertzel): near 1 for a pure tone of that pitch, near 0 for anything else.
double tone_share(const std::vector<float>& interleaved, std::size_t first, std::size_t frames,
                  int rate, double hz) {
    const double w = 2.0 * M_PI * hz / rate;
    double s1 = 0, s2 = 0, power = 0;
    for (std::size_t i = first; i < first + frames && 2 * i < interleaved.size(); ++i) {
        const double x = interleaved[2 * i];
        const double s0 = x + 2.0 * std::cos(w) * s1 - s2;
        s2 = s1;
        s1 = s0;
        power += x * x;
    }
    const double at = s1 * s1 + s2 * s2 - 2.0 * std::cos(w) * s1 * s2;
    return power > 0 ? 2.0 * at / (static_cast<double>(frames) * power) : 0.0;
}

struct EncoderCase {
    const char* name;
    StreamEncoder::Kind kind;
    const char* extension;
    int rate;
};

// Opus runs at 48 kHz: at 44.1 kHz the encoder resamples on the way in.
TEST(StreamEncoder, EncodedToneDecodesAsTheTone) {
    const EncoderCase cases[] = {
        {"Ogg Vorbis", StreamEncoder::Kind::vorbis, ".ogg", 44100},
        {"MP3", StreamEncoder::Kind::mp3, ".mp3", 44100},
        {"Ogg Opus at 44.1 kHz", StreamEncoder::Kind::opus, ".opus", 44100},
        {"Ogg Opus at 48 kHz", StreamEncoder::Kind::opus, ".opus", 48000}};
    constexpr std::size_t seconds = 2;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int rate = c.rate;
        TempDir dir;
        auto encoder = StreamEncoder::make(c.kind, rate, 128);
        ASSERT_NE(encoder, nullptr);
        std::vector<unsigned char> bytes;
        ASSERT_TRUE(encoder->begin({"", "tone"}, bytes));
        std::vector<float> block(2 * 1000);
        for (std::size_t b = 0; b < seconds * rate / 1000; ++b) {
            for (std::size_t i = 0; i < 1000; ++i) {
                const double t = static_cast<double>(b * 1000 + i) / rate;
                block[2 * i] = block[2 * i + 1] =
                    static_cast<float>(0.5 * std::sin(2 * M_PI * 1000 * t));
            }
            encoder->encode(block.data(), 1000, bytes);
        }
        encoder->finish(bytes);
        const auto path = dir.path() / (std::string("stream") + c.extension);
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        SF_INFO info{};
        SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
        ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
        ASSERT_EQ(info.channels, 2);
        std::vector<float> decoded(static_cast<std::size_t>(2 * seconds * rate + 8192));
        const sf_count_t got =
            sf_readf_float(f, decoded.data(), static_cast<sf_count_t>(decoded.size() / 2));
        sf_close(f);
        decoded.resize(static_cast<std::size_t>(got) * 2);
        // Encoder delay and padding move the length by a few blocks at most (Opus decodes at
        // 48 kHz whatever went in).
        EXPECT_NEAR(static_cast<double>(got), static_cast<double>(seconds * info.samplerate),
                    4096.0);
        // The middle second, clear of the encoder's delay at either end.
        EXPECT_GT(tone_share(decoded, rate / 2, rate, info.samplerate, 1000.0), 0.95);
        EXPECT_LT(tone_share(decoded, rate / 2, rate, info.samplerate, 1100.0), 0.05);
    }
}

TEST(StreamEncoder, OggCarriesEachTitleInAChainedStream) {
    for (const auto kind : {StreamEncoder::Kind::vorbis, StreamEncoder::Kind::opus}) {
        SCOPED_TRACE(kind == StreamEncoder::Kind::opus ? "Opus" : "Vorbis");
        auto encoder = StreamEncoder::make(kind, 44100, 96);
        ASSERT_NE(encoder, nullptr);
        ASSERT_TRUE(encoder->titles_in_stream());
        std::vector<unsigned char> bytes;
        ASSERT_TRUE(encoder->begin({"Nina Simone", "Sinnerman"}, bytes));
        std::vector<float> silence(2 * 4410, 0.0f);
        encoder->encode(silence.data(), 4410, bytes);
        encoder->finish(bytes);
        ASSERT_TRUE(encoder->begin({"", "Second song"}, bytes));
        encoder->encode(silence.data(), 4410, bytes);
        encoder->finish(bytes);
        const std::string text(bytes.begin(), bytes.end());
        const auto first = text.find("TITLE=Sinnerman");
        const auto second = text.find("TITLE=Second song");
        EXPECT_NE(text.find("ARTIST=Nina Simone"), std::string::npos);
        ASSERT_NE(first, std::string::npos);
        ASSERT_NE(second, std::string::npos);
        EXPECT_LT(first, second);
        // Two logical streams: two beginning-of-stream pages (header type flag 2).
        int starts = 0;
        for (std::size_t at = text.find("OggS"); at != std::string::npos;
             at = text.find("OggS", at + 4))
            if (at + 5 < text.size() && (static_cast<unsigned char>(text[at + 5]) & 0x02)) ++starts;
        EXPECT_EQ(starts, 2);
    }
}

// Silence encodes to almost nothing; a server still has to hear from the source every moment or
// it drops it as timed out.
TEST(StreamEncoder, SilenceStillLeavesInPagesSeveralTimesASecond) {
    for (const auto kind : {StreamEncoder::Kind::vorbis, StreamEncoder::Kind::opus}) {
        SCOPED_TRACE(kind == StreamEncoder::Kind::opus ? "Opus" : "Vorbis");
        auto encoder = StreamEncoder::make(kind, 44100, 128);
        ASSERT_NE(encoder, nullptr);
        std::vector<unsigned char> bytes;
        ASSERT_TRUE(encoder->begin({"", "quiet"}, bytes));
        std::vector<float> silence(2 * 441, 0.0f);
        int longest_wait = 0, waited = 0;
        for (int block = 0; block < 500; ++block) {  // five seconds in 10 ms blocks
            const std::size_t before = bytes.size();
            encoder->encode(silence.data(), 441, bytes);
            waited = bytes.size() > before ? 0 : waited + 1;
            longest_wait = std::max(longest_wait, waited);
        }
        EXPECT_LE(longest_wait, 40);  // never more than 0.4 s without a page
    }
}

TEST(StreamEncoder, RefusesABitRateTheCodecCannotDo) {
    EXPECT_EQ(StreamEncoder::make(StreamEncoder::Kind::vorbis, 44100, 4000), nullptr);
    EXPECT_EQ(StreamEncoder::make(StreamEncoder::Kind::opus, 44100, 4000), nullptr);
}

// A loopback server that misbehaves in one way, on a port of its own.
class BadServer {
  public:
    // silent_titles: takes the stream (answers the first request and reads on) but never answers
    // the title request that comes beside it.
    enum class Kind { closed, garbage, silent, silent_titles };

    explicit BadServer(Kind kind) : _kind(kind) {
        _fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(_fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        getsockname(_fd, reinterpret_cast<sockaddr*>(&a), &len);
        _port = ntohs(a.sin_port);
        if (kind == Kind::closed) {
            close(_fd);  // the port is now known to be free: connecting is refused
            _fd = -1;
            return;
        }
        listen(_fd, 8);
        _thread = std::thread([this] { _serve(); });
    }
    ~BadServer() {
        _quit = true;
        if (_fd >= 0) shutdown(_fd, SHUT_RDWR);
        if (_thread.joinable()) _thread.join();
        for (int c : _clients) shutdown(c, SHUT_RDWR);
        for (auto& r : _readers) r.join();
        for (int c : _clients) close(c);
        if (_fd >= 0) close(_fd);
    }
    int port() const { return _port; }
    int accepted() const { return _accepted.load(); }
    int title_requests() const { return _titles.load(); }

  private:
    void _serve() {
        while (!_quit) {
            const int c = accept(_fd, nullptr, nullptr);
            if (c < 0) return;
            ++_accepted;
            if (_kind == Kind::garbage) {
                const char reply[] = "\x01\x02 nonsense \xff\xfe\r\n\r\n";
                (void)!write(c, reply, sizeof reply - 1);
                close(c);
            } else if (_kind == Kind::silent_titles) {
                _clients.push_back(c);
                _readers.emplace_back([this, c] {
                    std::string head;
                    char buffer[4096];
                    bool seen = false;
                    for (;;) {
                        const ssize_t n = read(c, buffer, sizeof buffer);
                        if (n <= 0 || _quit) return;
                        if (seen) continue;
                        head.append(buffer, static_cast<std::size_t>(n));
                        if (head.find("\r\n\r\n") == std::string::npos) continue;
                        seen = true;
                        if (head.starts_with("GET /admin/metadata")) {
                            ++_titles;  // and never answered
                            continue;
                        }
                        const char ok[] = "HTTP/1.0 200 OK\r\n\r\n";
                        (void)!write(c, ok, sizeof ok - 1);
                    }
                });
            } else {
                _clients.push_back(c);  // kept open, never answered
            }
        }
    }
    Kind _kind;
    int _fd = -1;
    int _port = 0;
    std::atomic<bool> _quit{false};
    std::atomic<int> _accepted{0};
    std::atomic<int> _titles{0};
    std::vector<int> _clients;
    std::vector<std::thread> _readers;
    std::thread _thread;
};

TEST(Streamer, MisbehavingServersAreRetriedAndNeverHoldUpStop) {
    struct Case {
        const char* name;
        BadServer::Kind kind;
    };
    const Case cases[] = {{"nothing listening", BadServer::Kind::closed},
                          {"answers garbage", BadServer::Kind::garbage},
                          {"never answers", BadServer::Kind::silent}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BadServer server(c.kind);
        Streamer streamer(
            Streamer::Options{.interval = 10ms, .retry = 100ms, .connect_timeout = 300ms});
        Streamer::Target target;
        target.host = "127.0.0.1";
        target.port = server.port();
        target.password = "secret";
        ASSERT_EQ(streamer.start(target, 44100), std::nullopt);
        // Sound keeps arriving while nobody takes it; the ring must not overflow.
        std::vector<float> block(2 * 441, 0.1f);
        std::vector<std::string> said;
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < deadline) {
            streamer.push(block.data(), 441);
            for (auto& s : streamer.drain_notices()) said.push_back(s);
            const bool retried = c.kind == BadServer::Kind::closed || server.accepted() >= 2;
            if (!said.empty() && retried) break;
            std::this_thread::sleep_for(10ms);
        }
        ASSERT_EQ(said,
                  std::vector<std::string>{"Cannot reach 127.0.0.1:" +
                                           std::to_string(server.port()) + ". Trying again."});
        EXPECT_FALSE(streamer.connected());
        EXPECT_FALSE(streamer.gave_up());
        EXPECT_EQ(streamer.dropped_frames(), 0u);
        EXPECT_GT(streamer.frames_taken(), 0u);
        const auto before = std::chrono::steady_clock::now();
        streamer.stop();
        // Blocking I/O would keep a silent server's connection waiting for minutes.
        EXPECT_LT(std::chrono::steady_clock::now() - before, 2s);
    }
}

// A stream to a loopback server that takes it and never answers a title request beside it, fed
// with a block every 10 ms while a condition is awaited.
class StreamToSilentTitles : public ::testing::Test {
  protected:
    void start(StreamEncoder::Kind encoder) {
        Streamer::Target target;
        target.host = "127.0.0.1";
        target.port = server.port();
        target.password = "secret";
        target.encoder = encoder;
        ASSERT_EQ(streamer.start(target, 44100), std::nullopt);
        ASSERT_TRUE(pump_until([&] { return streamer.connected(); }));
    }
    template <typename Condition>
    bool pump_until(Condition condition) {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (!condition() && std::chrono::steady_clock::now() < deadline) {
            streamer.push(block.data(), 441);
            std::this_thread::sleep_for(10ms);
        }
        return condition();
    }
    // Seconds the stop took, once a second more of sound went out.
    double stop_after_a_second_of_sound() {
        const std::uint64_t sent = streamer.frames_sent();
        EXPECT_TRUE(pump_until([&] { return streamer.frames_sent() > sent + 44100; }));
        const auto before = std::chrono::steady_clock::now();
        streamer.stop();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count();
    }

    BadServer server{BadServer::Kind::silent_titles};
    Streamer streamer{Streamer::Options{.interval = 10ms, .connect_timeout = 2000ms}};
    std::vector<float> block = std::vector<float>(2 * 441, 0.1f);
};

// An MP3 stream's title goes to the server beside the stream; a server that takes that request
// and never answers used to hold up the sending thread, and End Stream with it, without end.
TEST_F(StreamToSilentTitles, ATitleRequestNeverAnsweredHoldsUpNeitherTheSoundNorTheStop) {
    ASSERT_NO_FATAL_FAILURE(start(StreamEncoder::Kind::mp3));
    streamer.set_title({"Artist", "Song"});
    ASSERT_TRUE(pump_until([&] { return server.title_requests() >= 1; }));
    // The sound goes on while the title waits for its answer.
    const double took = stop_after_a_second_of_sound();
    std::printf("stop with a title request unanswered took %.2f s\n", took);
    EXPECT_LT(took, 5.0);
}

// A track on a share that hangs: its tags are read on the titles thread, so the caller (the
// window) returns at once, the sound goes on and the stop keeps its deadline. A named pipe
// nobody writes to stands in for the hung file: opening it waits.
TEST_F(StreamToSilentTitles, ATrackWhoseTagsHangHoldsUpNeitherTheCallerTheSoundNorTheStop) {
    TempDir dir;
    const auto hung = dir.path() / "hung.flac";
    ASSERT_EQ(mkfifo(hung.c_str(), 0600), 0);
    ASSERT_NO_FATAL_FAILURE(start(StreamEncoder::Kind::vorbis));
    const auto asked = std::chrono::steady_clock::now();
    streamer.set_track(hung, "Hung");
    const double call =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - asked).count();
    const double took = stop_after_a_second_of_sound();
    std::printf("set_track took %.2f ms; a second of sound went on; stop took %.2f s\n", call,
                took);
    EXPECT_LT(call, 100.0);
    EXPECT_LT(took, 5.0);
    // Let the abandoned read end: a writer opens the pipe and goes.
    const int writer = ::open(hung.c_str(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0) ::close(writer);
}

}  // namespace
}  // namespace quorvel::test
