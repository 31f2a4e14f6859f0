/*
 * Sends the programme's sound to an Icecast or Shoutcast server from a thread of its own. push
 * writes frames into a ring, and the thread in _run reads them, encodes them and hands the bytes
 * to libshout, moving between waiting, connecting and live as the connection comes and goes.
 * Titles and notices cross threads under _lock, while the counters and the armed and connected
 * flags are atomic, so push takes no lock. start and stop create and join the thread, and both
 * belong to the controlling side.
 */
#include "audio/streamer.h"

#include <curl/curl.h>
#include <shout/shout.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <mutex>

#include "audio/stream_link.h"
#include "core/thread_name.h"
#if !defined(_WIN32)
#include <csignal>
#endif

namespace quorvel {

namespace {

// Frames encoded at once.
constexpr std::size_t ENCODE_FRAMES = 4096;

// shout_init is needed once per process, however many connections are made.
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
        // Closing comes before freeing, and a failed shout_new leaves nothing to do. Copying is
        // deleted because a second owner would free the handle again.
        shout_close(handle);
        shout_free(handle);
    }
    Shout(const Shout&) = delete;
    Shout& operator=(const Shout&) = delete;
};

// Settings must be in place before shout_open. The chain stops at the first refusal and gives
// false; the audio details and station name are optional, so their results are ignored.
bool configure(shout_t* s, const Streamer::Target& t, int rate) {
    const bool mp3 = t.encoder == StreamEncoder::Kind::mp3;
    const std::string kbps = std::to_string(t.kbps);
    const std::string hz = std::to_string(rate);
    const bool ok = shout_set_host(s, t.host.c_str()) == SHOUTERR_SUCCESS &&
                    shout_set_port(s, static_cast<unsigned short>(t.port)) == SHOUTERR_SUCCESS &&
                    shout_set_user(s, t.user.c_str()) == SHOUTERR_SUCCESS &&
                    shout_set_password(s, t.password.c_str()) == SHOUTERR_SUCCESS &&
                    shout_set_protocol(s, t.protocol == Streamer::Protocol::shoutcast
                                              ? SHOUT_PROTOCOL_ICY
                                              : SHOUT_PROTOCOL_HTTP) == SHOUTERR_SUCCESS &&
                    shout_set_content_format(s, mp3 ? SHOUT_FORMAT_MP3 : SHOUT_FORMAT_OGG,
                                             SHOUT_USAGE_AUDIO, nullptr) == SHOUTERR_SUCCESS &&
                    shout_set_tls(s, SHOUT_TLS_DISABLED) == SHOUTERR_SUCCESS &&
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

// Titles of a stream whose format cannot carry them go to the server beside it. A title the
// server did not take is not worth a sentence: the next one may get through.
bool send_side_title(shout_t* s, const StreamTitle& title) {
    shout_metadata_t* meta = shout_metadata_new();
    if (!meta) return false;
    bool sent = false;
    if (shout_metadata_add(meta, "song", title.text().c_str()) == SHOUTERR_SUCCESS)
        sent = shout_set_metadata_utf8(s, meta) == SHOUTERR_SUCCESS;
    // Freed whether or not the server call worked, since the metadata object belongs to this
    // function.
    shout_metadata_free(meta);
    return sent;
}

// The HTTP status an Icecast server gives our source request, 0 when it gives none within
// `limit` (or `quit` turns true). libshout reports every answer but success as a failed login,
// garbage from some other service included; only a real 401 means the password was refused.
// libcurl resolves the name on a thread of its own and reads only the status line.
int source_status(const Streamer::Target& t, std::chrono::milliseconds limit,
                  const std::function<bool()>& quit) {
    // libcurl's global setup must not run on two threads at once, hence the flag.
    static std::once_flag curl_ready;
    std::call_once(curl_ready, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    CURL* curl = curl_easy_init();
    if (!curl) return 0;
    const bool literal_v6 = t.host.find(':') != std::string::npos;
    const std::string url = "http://" + (literal_v6 ? "[" + t.host + "]" : t.host) + ":" +
                            std::to_string(t.port) + t.mount;
    const std::string content_type =
        std::string("Content-Type: ") +
        (t.encoder == StreamEncoder::Kind::mp3 ? "audio/mpeg" : "application/ogg");
    curl_slist* headers = curl_slist_append(nullptr, content_type.c_str());
    struct Reply {
        int status = 0;
        const std::function<bool()>* quit = nullptr;
    } reply;
    // Points at the caller's function, which outlives the transfer because the request below is
    // synchronous.
    reply.quit = &quit;
    // The first line says it all; stopping there ends the request before any stream is due.
    const auto on_header = +[](char* data, std::size_t size, std::size_t count, void* user) {
        // curl passes header data without a terminating zero, so it is copied into a string before
        // sscanf reads it.
        auto* r = static_cast<Reply*>(user);
        const std::string line(data, size * count);
        int code = 0;
        // "HTTP/1.0 401 Unauthorized" gives 401; the version numbers are matched but not stored. A
        // line of another shape leaves the status at 0.
        if (std::sscanf(line.c_str(), "HTTP/%*d.%*d %d", &code) == 1) r->status = code;
        // Taking fewer bytes than offered makes curl abort the transfer.
        return std::size_t{0};
    };
    const auto on_progress = +[](void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
        // A non-zero answer aborts the transfer, so stopping the streamer need not wait for the
        // whole time limit.
        return (*static_cast<Reply*>(user)->quit)() ? 1 : 0;
    };
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http");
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
    // Keeps curl from using signals for timeouts, which would be unsound in a program with several
    // threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // The result is ignored: the header callback aborts on purpose, so even a useful answer ends
    // as an error here.
    curl_easy_perform(curl);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return reply.status;
}

}  // namespace

Streamer::Streamer() : Streamer(Options{}) {}

Streamer::Streamer(Options options) : _options(options) {}

Streamer::~Streamer() {
    // The thread uses this object and must be joined before the members go; destroying a joinable
    // std::thread ends the program.
    stop();
}

std::string Streamer::server_name(const Target& target) {
    return target.host + ":" + std::to_string(target.port);
}

// Gives nothing on success or a message when the encoder refuses the settings. A running stream is
// stopped in either case. A server that cannot be reached is not an error here; the thread reports
// that through the notices.
std::optional<std::string> Streamer::start(Target target, int rate) {
    stop();
    if (!StreamEncoder::make(target.encoder, rate, target.kbps)) return std::string(BAD_ENCODER);
    _target = std::move(target);
    _rate = rate;
    // Half a second at 44100 would be 22050 frames. Rounding up and the minimum of one frame keep
    // the ring from being empty.
    const auto frames = static_cast<std::size_t>(std::ceil(_options.ring_seconds * rate));
    _ring = std::make_unique<FrameRing>(std::max<std::size_t>(frames, 1), 2);
    _dropped = 0;
    _sent = 0;
    _taken = 0;
    _connected = false;
    _gave_up = false;
    {
        std::lock_guard guard(_lock);
        // Left true by an earlier stop, this would end the new thread at its first wait.
        _quit = false;
        _notices.clear();
    }
    _running = true;
    _thread = std::thread([this] { _run(); });
    // Comes last: the release store, paired with the acquire in push, makes the new ring visible
    // before any frame is written to it.
    _armed.store(true, std::memory_order_release);
    return std::nullopt;
}

void Streamer::push(const float* frames, std::size_t count) noexcept {
    if (!_armed.load(std::memory_order_acquire)) return;
    // A full ring takes only part of the frames. The rest are counted as dropped, so the caller
    // never waits for the network.
    const std::size_t taken = _ring->write(frames, count);
    _taken.fetch_add(taken, std::memory_order_relaxed);
    if (taken < count) _dropped.fetch_add(count - taken, std::memory_order_relaxed);
}

void Streamer::stop() {
    if (!_running) return;
    // Disarmed first, so later pushes return early while the thread winds down.
    _armed.store(false, std::memory_order_release);
    {
        std::lock_guard guard(_lock);
        // Set under the lock, so the thread cannot check the flag, miss the change and then sleep
        // through the notification.
        _quit = true;
    }
    _wake.notify_all();
    _thread.join();
    _running = false;
    _connected = false;
}

void Streamer::set_title(StreamTitle title) {
    std::lock_guard guard(_lock);
    // Setting the same title again must not raise the version, which would restart an Ogg stream
    // for nothing.
    if (title == _title) return;
    _title = std::move(title);
    ++_title_version;
}

std::vector<std::string> Streamer::drain_notices() {
    std::lock_guard guard(_lock);
    std::vector<std::string> out;
    // The swap empties the list in one step, so each notice is handed out once.
    out.swap(_notices);
    return out;
}

void Streamer::_notify(std::string sentence) {
    // Takes _lock, which is not recursive, so _run must have released it before reporting
    // anything.
    std::lock_guard guard(_lock);
    _notices.push_back(std::move(sentence));
}

void Streamer::_run() {
    name_this_thread("quorvel-stream");
#if !defined(_WIN32)
    // A server that goes away turns the next send into SIGPIPE; this thread takes it as an error.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    // The mask applies to this thread alone; other threads keep their own handling of the signal.
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
#endif
    using Clock = std::chrono::steady_clock;
    StreamLink link(server_name(_target));
    std::unique_ptr<StreamEncoder> encoder =
        StreamEncoder::make(_target.encoder, _rate, _target.kbps);
    std::unique_ptr<Shout> shout;
    // Waiting means no connection, until next_attempt comes. Connecting means a non-blocking login
    // is under way, up to the deadline. Live means sound is being sent.
    enum class Phase { waiting, connecting, live } phase = Phase::waiting;
    auto next_attempt = Clock::now();
    auto deadline = Clock::now();
    std::vector<float> frames(ENCODE_FRAMES * 2);
    std::vector<unsigned char> bytes;
    // The largest value stands for no title sent yet, so the comparison with the current version
    // fails and the title goes out.
    std::uint64_t title_sent = ~std::uint64_t{0};
    // Icecast 2.4 was seen to ignore the first Ogg stream sent after a non-blocking login (it
    // names no codec and passes nothing on to listeners) while it takes a chained one at once;
    // so a second stream starts a moment after each connection.
    std::optional<Clock::time_point> restart_at;
    // One kilobit per second is 125 bytes per second: at 128 kbps, a limit of 10 seconds would be
    // 160000 bytes waiting.
    const auto stall_bytes = static_cast<long long>(_options.stall_seconds * _target.kbps * 125.0);

    const auto say = [this](std::optional<std::string> sentence) {
        if (sentence) _notify(std::move(*sentence));
    };
    // Reads the title and its version under one lock, so a change in between cannot pair the new
    // title with the old number.
    const auto current_title = [this](std::uint64_t& version) {
        std::lock_guard guard(_lock);
        version = _title_version;
        return _title;
    };
    // Finishing closes the encoder so that the next connection begins anew; its last bytes have
    // nowhere to go and are thrown away. The connection is closed after that, and the ring is
    // emptied while waiting.
    const auto drop_connection = [&] {
        _connected.store(false, std::memory_order_release);
        bytes.clear();
        encoder->finish(bytes);
        bytes.clear();
        shout.reset();
        phase = Phase::waiting;
    };
    // Takes _lock, so whatever calls this, the status request included, has to run while the loop
    // has let go of it.
    const auto quitting = [this] {
        std::lock_guard guard(_lock);
        return _quit;
    };
    // Shared end of every failed attempt: works out whether the password was refused, reports it,
    // drops the connection and sets the next try. The link decides whether trying again makes
    // sense; if not, _gave_up is set and the waiting phase makes no more attempts.
    const auto failed = [&](int code) {
        bool refused = code == SHOUTERR_NOLOGIN;
        // The ICY protocol answers a wrong password in words of its own; libshout knows those.
        if (refused && _target.protocol == Protocol::icecast)
            refused = source_status(_target, _options.connect_timeout, quitting) == 401;
        say(link.attempted(refused ? StreamLink::Attempt::refused_password
                                   : StreamLink::Attempt::failed));
        drop_connection();
        // The clock is read again because the status request may have used up much of the time
        // since the pass began.
        next_attempt = Clock::now() + _options.retry;
        if (!link.worth_retrying()) _gave_up.store(true, std::memory_order_release);
    };
    // Reached from an immediate login and from one that finished later. The phase changes only
    // after the encoder has begun, since a refusal there counts as a failed attempt.
    const auto went_live = [&] {
        std::uint64_t version = 0;
        const StreamTitle title = current_title(version);
        bytes.clear();
        if (!encoder->begin(title, bytes)) {
            failed(SHOUTERR_INSANE);
            return;
        }
        if (!encoder->titles_in_stream() && !title.title.empty())
            send_side_title(shout->handle, title);
        title_sent = version;
        restart_at = Clock::now() + std::chrono::milliseconds(500);
        phase = Phase::live;
        _connected.store(true, std::memory_order_release);
        say(link.attempted(StreamLink::Attempt::connected));
    };

    // The lock is held while waiting and released for the work of each pass, so setting a title
    // never waits for the network or the encoder.
    std::unique_lock lock(_lock);
    for (;;) {
        // Sleeps one interval or until stop; a true result means quit was set, and the loop ends.
        if (_wake.wait_for(lock, _options.interval, [this] { return _quit; })) break;
        lock.unlock();
        const auto now = Clock::now();
        if (phase != Phase::live) {
            // Not on the air: the sound of the gap is let go.
            while (_ring->read(frames.data(), ENCODE_FRAMES) > 0) {
            }
        }
        if (phase == Phase::waiting && link.worth_retrying() && now >= next_attempt) {
            shout = std::make_unique<Shout>();
            if (!shout->handle || !configure(shout->handle, _target, _rate)) {
                failed(SHOUTERR_INSANE);
            } else {
                // The connection is non-blocking, so this may answer busy; later passes then ask
                // for the outcome instead of waiting here.
                const int opened = shout_open(shout->handle);
                if (opened == SHOUTERR_SUCCESS || opened == SHOUTERR_CONNECTED) {
                    went_live();
                } else if (opened == SHOUTERR_BUSY) {
                    phase = Phase::connecting;
                    deadline = now + _options.connect_timeout;
                } else {
                    failed(opened);
                }
            }
        } else if (phase == Phase::connecting) {
            const int state = shout_get_connected(shout->handle);
            if (state == SHOUTERR_CONNECTED) {
                went_live();
            } else if (state == SHOUTERR_BUSY) {
                // libshout would stay busy for as long as the server keeps silent, so the deadline
                // turns that into a failure.
                if (now >= deadline) failed(SHOUTERR_NOCONNECT);
            } else {
                failed(state);
            }
        } else if (phase == Phase::live) {
            bytes.clear();
            std::uint64_t version = 0;
            {
                std::lock_guard guard(_lock);
                version = _title_version;
            }
            if (restart_at && now >= *restart_at) {
                restart_at.reset();
                // Forces the title branch below: an Ogg stream is finished and begun again, while
                // for MP3 the title is just sent to the server once more.
                title_sent = ~std::uint64_t{0};
            }
            if (version != title_sent) {
                // Fetches the version again along with the title, as it may have changed since the
                // check above.
                const StreamTitle title = current_title(version);
                if (encoder->titles_in_stream()) {
                    // Both calls append to the same buffer, so the end of the old stream comes
                    // directly before the headers of the new one.
                    encoder->finish(bytes);
                    encoder->begin(title, bytes);
                } else {
                    send_side_title(shout->handle, title);
                }
                title_sent = version;
            }
            std::size_t n = 0;
            while ((n = _ring->read(frames.data(), ENCODE_FRAMES)) > 0) {
                encoder->encode(frames.data(), n, bytes);
                // Counts frames once encoded, before the send, so it does not show that the server
                // received them.
                _sent.fetch_add(n, std::memory_order_relaxed);
            }
            int sent = SHOUTERR_SUCCESS;
            // Busy is no failure here: libshout keeps the unsent bytes in its queue and tries them
            // again with a later send.
            if (!bytes.empty()) sent = shout_send(shout->handle, bytes.data(), bytes.size());
            const bool broken = (sent != SHOUTERR_SUCCESS && sent != SHOUTERR_BUSY) ||
                                shout_queuelen(shout->handle) > stall_bytes;
            if (broken) {
                say(link.lost());
                drop_connection();
                // Straight back to the server: a short outage may already be over.
                next_attempt = now;
            }
        }
        // Taken again before the next wait, which needs it held.
        lock.lock();
    }
    lock.unlock();
    if (phase == Phase::live) {
        // On a stop while live, the encoder's last bytes close the stream properly for listeners.
        bytes.clear();
        encoder->finish(bytes);
        // The end of the stream, if the server still takes it; closing follows either way.
        const int last = bytes.empty() ? SHOUTERR_SUCCESS
                                       : shout_send(shout->handle, bytes.data(), bytes.size());
        static_cast<void>(last);
    }
    // Closes the connection before the thread ends, so stop returns with the server released.
    shout.reset();
    _connected.store(false, std::memory_order_release);
}

}  // namespace quorvel
