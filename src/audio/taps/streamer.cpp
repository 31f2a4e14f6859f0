#include "audio/taps/streamer.h"

#include <curl/curl.h>
#include <shout/shout.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>

#include "audio/taps/stream_link.h"
#include "audio/taps/track_tags.h"
#if !defined(_WIN32)
#include <csignal>
#endif

namespace quorvel {

namespace {

// Frames encoded at once.
constexpr std::size_t ENCODE_FRAMES = 4096;

std::once_flag g_shout_init;

// A libshout connection, closed and freed with its owner.
struct Shout {
    shout_t* handle = nullptr;
    Shout() {
        std::call_once(g_shout_init, [] { shout_init(); });
        handle = shout_new();
    }
    ~Shout() {
        if (!handle) return;
        shout_close(handle);
        shout_free(handle);
    }
    Shout(const Shout&) = delete;
    Shout& operator=(const Shout&) = delete;
};

bool configure(shout_t* s, const Streamer::Target& t, int rate) {
    const bool mp3 = t.encoder == StreamEncoder::Kind::mp3;
    const std::string kbps = std::to_string(t.kbps);
    const std::string hz = std::to_string(rate);
    const bool ok =
        shout_set_host(s, t.host.c_str()) == SHOUTERR_SUCCESS &&
        shout_set_port(s, static_cast<unsigned short>(t.port)) == SHOUTERR_SUCCESS &&
        shout_set_user(s, t.user.c_str()) == SHOUTERR_SUCCESS &&
        shout_set_password(s, t.password.c_str()) == SHOUTERR_SUCCESS &&
        shout_set_protocol(s, t.protocol == Streamer::Protocol::shoutcast
                                  ? SHOUT_PROTOCOL_ICY
                                  : SHOUT_PROTOCOL_HTTP) == SHOUTERR_SUCCESS &&
        shout_set_content_format(s, mp3 ? SHOUT_FORMAT_MP3 : SHOUT_FORMAT_OGG, SHOUT_USAGE_AUDIO,
                                 nullptr) == SHOUTERR_SUCCESS &&
        shout_set_tls(s, t.tls ? SHOUT_TLS_RFC2818 : SHOUT_TLS_DISABLED) == SHOUTERR_SUCCESS &&
        shout_set_nonblocking(s, 1) == SHOUTERR_SUCCESS &&
        shout_set_agent(s, "Quorvel") == SHOUTERR_SUCCESS;
    if (!ok) return false;
    // The ICY protocol has no mount point.
    if (t.protocol == Streamer::Protocol::icecast &&
        shout_set_mount(s, t.mount.c_str()) != SHOUTERR_SUCCESS)
        return false;
    (void)shout_set_audio_info(s, SHOUT_AI_BITRATE, kbps.c_str());
    (void)shout_set_audio_info(s, SHOUT_AI_SAMPLERATE, hz.c_str());
    (void)shout_set_audio_info(s, SHOUT_AI_CHANNELS, "2");
    if (!t.station.empty()) (void)shout_set_meta(s, SHOUT_META_NAME, t.station.c_str());
    return true;
}

// The server's address for libcurl: https when the stream is encrypted. libcurl reads its
// authorities from its own built-in file, so a chosen one (SSL_CERT_FILE, as OpenSSL and libshout
// take it) is handed on.
std::string base_url(CURL* curl, const Streamer::Target& t) {
    const bool literal_v6 = t.host.find(':') != std::string::npos;
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, t.tls ? "https" : "http");
    if (t.tls) {
        if (const char* authorities = std::getenv("SSL_CERT_FILE"); authorities && *authorities)
            curl_easy_setopt(curl, CURLOPT_CAINFO, authorities);
    }
    return std::string(t.tls ? "https://" : "http://") +
           (literal_v6 ? "[" + t.host + "]" : t.host) + ":" + std::to_string(t.port);
}

// The HTTP status an Icecast server gives our source request, 0 when it gives none within
// `limit` (or `quit` turns true). libshout reports every answer but success as a failed login,
// garbage from some other service included; only a real 401 means the password was refused.
// libcurl resolves the name on a thread of its own and reads only the status line.
int source_status(const Streamer::Target& t, std::chrono::milliseconds limit,
                  const std::function<bool()>& quit) {
    static std::once_flag curl_ready;
    std::call_once(curl_ready, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    CURL* curl = curl_easy_init();
    if (!curl) return 0;
    const std::string url = base_url(curl, t) + t.mount;
    const std::string content_type =
        std::string("Content-Type: ") +
        (t.encoder == StreamEncoder::Kind::mp3 ? "audio/mpeg" : "application/ogg");
    curl_slist* headers = curl_slist_append(nullptr, content_type.c_str());
    struct Reply {
        int status = 0;
        const std::function<bool()>* quit = nullptr;
    } reply;
    reply.quit = &quit;
    // The first line says it all; stopping there ends the request before any stream is due.
    const auto on_header = +[](char* data, std::size_t size, std::size_t count, void* user) {
        auto* r = static_cast<Reply*>(user);
        const std::string line(data, size * count);
        int code = 0;
        if (std::sscanf(line.c_str(), "HTTP/%*d.%*d %d", &code) == 1) r->status = code;
        return std::size_t{0};
    };
    const auto on_progress = +[](void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
        return (*static_cast<Reply*>(user)->quit)() ? 1 : 0;
    };
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, "SOURCE");
    curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_0);
    curl_easy_setopt(curl, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
    curl_easy_setopt(curl, CURLOPT_USERNAME, t.user.c_str());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, t.password.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "Quorvel");
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &reply);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &reply);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(limit.count()));
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_perform(curl);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return reply.status;
}

// The title of an MP3 stream, sent beside it the way the server takes it: Icecast's metadata
// request with the source login in a header; a Shoutcast server has it only with the password in
// the address. Waits at most `limit`, and not at all once `quit` turns true. True when the server
// took it.
bool send_side_title(const Streamer::Target& t, const StreamTitle& title,
                     std::chrono::milliseconds limit, const std::function<bool()>& quit) {
    static std::once_flag curl_ready;
    std::call_once(curl_ready, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    CURL* curl = curl_easy_init();
    if (!curl) return false;
    const auto escaped = [curl](const std::string& text) {
        char* e = curl_easy_escape(curl, text.c_str(), static_cast<int>(text.size()));
        std::string out = e ? e : "";
        curl_free(e);
        return out;
    };
    std::string url = base_url(curl, t);
    if (t.protocol == Streamer::Protocol::icecast) {
        url += "/admin/metadata?mount=" + escaped(t.mount) +
               "&mode=updinfo&charset=UTF-8&song=" + escaped(title.text());
        curl_easy_setopt(curl, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
        curl_easy_setopt(curl, CURLOPT_USERNAME, t.user.c_str());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, t.password.c_str());
    } else {
        url += "/admin.cgi?pass=" + escaped(t.password) +
               "&mode=updinfo&song=" + escaped(title.text());
    }
    const auto on_progress = +[](void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
        return (*static_cast<const std::function<bool()>*>(user))() ? 1 : 0;
    };
    const auto ignore =
        +[](char*, std::size_t size, std::size_t count, void*) { return size * count; };
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "Quorvel");
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, ignore);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &quit);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(limit.count()));
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    const CURLcode done = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(curl);
    return done == CURLE_OK && status >= 200 && status < 300;
}

}  // namespace

struct Streamer::Core {
    Options options;
    Target target;
    int rate = 44100;
    std::unique_ptr<FrameRing> ring;
    std::atomic<bool> connected{false};
    std::atomic<bool> gave_up{false};
    std::atomic<std::uint64_t> dropped{0};
    std::atomic<std::uint64_t> sent{0};
    std::atomic<std::uint64_t> taken{0};
    std::atomic<std::uint64_t> side_titles{0};
    // Counts the connections made: a new one is told its title again.
    std::atomic<std::uint64_t> connections{0};

    std::mutex lock;  // the notices, the title and the track asked for
    std::vector<std::string> notices;
    StreamTitle title;
    std::uint64_t title_version = 0;
    std::optional<std::pair<std::filesystem::path, std::string>> track;

    void notify(std::string sentence) {
        std::lock_guard guard(lock);
        notices.push_back(std::move(sentence));
    }
    StreamTitle current_title(std::uint64_t& version) {
        std::lock_guard guard(lock);
        version = title_version;
        return title;
    }
    void set_title(StreamTitle next) {
        std::lock_guard guard(lock);
        if (next == title) return;
        title = std::move(next);
        ++title_version;
    }

    void run_sender(Worker::Control& control);
    void run_titles(Worker::Control& control);
};

void Streamer::Core::run_titles(Worker::Control& control) {
    const bool side = !StreamEncoder::make(target.encoder, rate, target.kbps)->titles_in_stream();
    std::uint64_t sent_version = ~std::uint64_t{0};
    std::uint64_t sent_connection = 0;
    const std::function<bool()> quitting = [&control] { return control.stopping(); };
    for (;;) {
        if (control.wait(std::chrono::milliseconds(100))) return;
        std::optional<std::pair<std::filesystem::path, std::string>> asked;
        {
            std::lock_guard guard(lock);
            asked.swap(track);
        }
        // May wait on a stalled share: only this thread waits.
        if (asked) set_title(track_title(asked->first, asked->second));
        if (!side || !connected.load(std::memory_order_acquire)) continue;
        std::uint64_t version = 0;
        const StreamTitle now = current_title(version);
        const std::uint64_t connection = connections.load(std::memory_order_acquire);
        if (version == sent_version && connection == sent_connection) continue;
        sent_version = version;
        sent_connection = connection;
        // A title the server did not take is not worth a sentence: the next one may get through.
        if (!now.text().empty() && send_side_title(target, now, options.title_timeout, quitting))
            side_titles.fetch_add(1, std::memory_order_relaxed);
    }
}

void Streamer::Core::run_sender(Worker::Control& control) {
#if !defined(_WIN32)
    // A server that goes away turns the next send into SIGPIPE; this thread takes it as an error.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
#endif
    using Clock = std::chrono::steady_clock;
    StreamLink link(server_name(target));
    std::unique_ptr<StreamEncoder> encoder = StreamEncoder::make(target.encoder, rate, target.kbps);
    std::unique_ptr<Shout> shout;
    enum class Phase { waiting, connecting, live } phase = Phase::waiting;
    auto next_attempt = Clock::now();
    auto deadline = Clock::now();
    std::vector<float> frames(ENCODE_FRAMES * 2);
    std::vector<unsigned char> bytes;
    std::uint64_t title_sent = ~std::uint64_t{0};
    // Icecast 2.4 was seen to ignore the first Ogg stream sent after a non-blocking login (it
    // names no codec and passes nothing on to listeners) while it takes a chained one at once;
    // so a second stream starts a moment after each connection.
    std::optional<Clock::time_point> restart_at;
    const auto stall_bytes = static_cast<long long>(options.stall_seconds * target.kbps * 125.0);

    const auto say = [this](std::optional<std::string> sentence) {
        if (sentence) notify(std::move(*sentence));
    };
    const auto drop_connection = [&] {
        connected.store(false, std::memory_order_release);
        bytes.clear();
        encoder->finish(bytes);
        bytes.clear();
        shout.reset();
        phase = Phase::waiting;
    };
    const std::function<bool()> quitting = [&control] { return control.stopping(); };
    const auto failed = [&](int code) {
        bool refused = code == SHOUTERR_NOLOGIN;
        // The ICY protocol answers a wrong password in words of its own; libshout knows those.
        if (refused && target.protocol == Protocol::icecast)
            refused = source_status(target, options.connect_timeout, quitting) == 401;
        say(link.attempted(refused                       ? StreamLink::Attempt::refused_password
                           : code == SHOUTERR_TLSBADCERT ? StreamLink::Attempt::untrusted
                                                         : StreamLink::Attempt::failed));
        drop_connection();
        next_attempt = Clock::now() + options.retry;
        if (!link.worth_retrying()) gave_up.store(true, std::memory_order_release);
    };
    const auto went_live = [&] {
        std::uint64_t version = 0;
        const StreamTitle now = current_title(version);
        bytes.clear();
        if (!encoder->begin(now, bytes)) {
            failed(SHOUTERR_INSANE);
            return;
        }
        title_sent = version;
        restart_at = Clock::now() + std::chrono::milliseconds(500);
        phase = Phase::live;
        connections.fetch_add(1, std::memory_order_acq_rel);
        connected.store(true, std::memory_order_release);
        say(link.attempted(StreamLink::Attempt::connected));
    };

    for (;;) {
        if (control.wait(options.interval)) break;
        const auto now = Clock::now();
        if (phase != Phase::live) {
            // Not on the air: the sound of the gap is let go.
            while (ring->read(frames.data(), ENCODE_FRAMES) > 0) {
            }
        }
        if (phase == Phase::waiting && link.worth_retrying() && now >= next_attempt) {
            shout = std::make_unique<Shout>();
            if (!shout->handle || !configure(shout->handle, target, rate)) {
                failed(SHOUTERR_INSANE);
            } else {
                const int opened = shout_open(shout->handle);
                if (opened == SHOUTERR_SUCCESS || opened == SHOUTERR_CONNECTED) {
                    went_live();
                } else if (opened == SHOUTERR_BUSY) {
                    phase = Phase::connecting;
                    deadline = now + options.connect_timeout;
                } else {
                    failed(opened);
                }
            }
        } else if (phase == Phase::connecting) {
            const int state = shout_get_connected(shout->handle);
            if (state == SHOUTERR_CONNECTED) {
                went_live();
            } else if (state == SHOUTERR_BUSY) {
                if (now >= deadline) failed(SHOUTERR_NOCONNECT);
            } else {
                failed(state);
            }
        } else if (phase == Phase::live) {
            bytes.clear();
            std::uint64_t version = 0;
            {
                std::lock_guard guard(lock);
                version = title_version;
            }
            if (restart_at && now >= *restart_at) {
                restart_at.reset();
                title_sent = ~std::uint64_t{0};
            }
            // Titles inside the stream only; the titles thread sends the others.
            if (version != title_sent && encoder->titles_in_stream()) {
                const StreamTitle next = current_title(version);
                encoder->finish(bytes);
                encoder->begin(next, bytes);
            }
            title_sent = version;
            std::size_t n = 0;
            while ((n = ring->read(frames.data(), ENCODE_FRAMES)) > 0) {
                encoder->encode(frames.data(), n, bytes);
                sent.fetch_add(n, std::memory_order_relaxed);
            }
            int result = SHOUTERR_SUCCESS;
            if (!bytes.empty()) result = shout_send(shout->handle, bytes.data(), bytes.size());
            const bool broken = (result != SHOUTERR_SUCCESS && result != SHOUTERR_BUSY) ||
                                shout_queuelen(shout->handle) > stall_bytes;
            if (broken) {
                say(link.lost());
                drop_connection();
                // Straight back to the server: a short outage may already be over.
                next_attempt = now;
            }
        }
    }
    if (phase == Phase::live) {
        bytes.clear();
        encoder->finish(bytes);
        // The end of the stream, if the server still takes it; closing follows either way.
        const int last = bytes.empty() ? SHOUTERR_SUCCESS
                                       : shout_send(shout->handle, bytes.data(), bytes.size());
        static_cast<void>(last);
    }
    shout.reset();
    connected.store(false, std::memory_order_release);
}

Streamer::Streamer() : Streamer(Options{}) {}

Streamer::Streamer(Options options) : _options(options) {}

Streamer::~Streamer() {
    stop();
}

std::string Streamer::server_name(const Target& target) {
    return target.host + ":" + std::to_string(target.port);
}

std::optional<std::string> Streamer::start(Target target, int rate) {
    stop();
    if (!StreamEncoder::make(target.encoder, rate, target.kbps)) return std::string(BAD_ENCODER);
    auto core = std::make_shared<Core>();
    core->options = _options;
    core->target = std::move(target);
    core->rate = rate;
    const auto frames = static_cast<std::size_t>(std::ceil(_options.ring_seconds * rate));
    core->ring = std::make_unique<FrameRing>(std::max<std::size_t>(frames, 1), 2);
    _core = core;
    _rate = rate;
    _running = true;
    _sender.start("quorvel-stream", [core](Worker::Control& c) { core->run_sender(c); });
    _titles.start("quorvel-titles", [core](Worker::Control& c) { core->run_titles(c); });
    _live.store(core.get(), std::memory_order_release);
    return std::nullopt;
}

void Streamer::push(const float* frames, std::size_t count) noexcept {
    Core* core = _live.load(std::memory_order_acquire);
    if (core == nullptr) return;
    const std::size_t taken = core->ring->write(frames, count);
    core->taken.fetch_add(taken, std::memory_order_relaxed);
    if (taken < count) core->dropped.fetch_add(count - taken, std::memory_order_relaxed);
}

bool Streamer::stop() {
    if (!_running) return true;
    _live.store(nullptr, std::memory_order_release);
    const bool sender_ended = _sender.stop(_options.stop_deadline);
    const bool titles_ended = _titles.stop(_options.stop_deadline);
    _running = false;
    _core->connected.store(false, std::memory_order_release);
    // The notices stay to be read; the password goes, unless a thread left stuck still uses it.
    if (sender_ended && titles_ended)
        std::fill(_core->target.password.begin(), _core->target.password.end(), '\0');
    return sender_ended && titles_ended;
}

void Streamer::set_title(StreamTitle title) {
    if (!_core) return;
    _core->set_title(std::move(title));
    _titles.wake();
}

void Streamer::set_track(const std::filesystem::path& path, const std::string& name) {
    if (!_core) return;
    {
        std::lock_guard guard(_core->lock);
        _core->track = std::make_pair(path, name);
    }
    _titles.wake();
}

bool Streamer::connected() const {
    return _core && _core->connected.load(std::memory_order_acquire);
}

bool Streamer::gave_up() const {
    return _core && _core->gave_up.load(std::memory_order_acquire);
}

std::vector<std::string> Streamer::drain_notices() {
    std::vector<std::string> out;
    if (!_core) return out;
    std::lock_guard guard(_core->lock);
    out.swap(_core->notices);
    return out;
}

std::uint64_t Streamer::dropped_frames() const {
    return _core ? _core->dropped.load(std::memory_order_relaxed) : 0;
}

std::uint64_t Streamer::frames_sent() const {
    return _core ? _core->sent.load(std::memory_order_relaxed) : 0;
}

std::uint64_t Streamer::frames_taken() const {
    return _core ? _core->taken.load(std::memory_order_relaxed) : 0;
}

std::uint64_t Streamer::side_titles_sent() const {
    return _core ? _core->side_titles.load(std::memory_order_relaxed) : 0;
}

}  // namespace quorvel
