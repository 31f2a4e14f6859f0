#pragma once
// EffectLoader: decodes sound-effect files on worker threads, so that whoever asks (the
// soundboard, on the UI thread) never opens, checks or decodes a file itself.
//
// Each request gets a thread of its own; at most `parallel` of them run at once while they make
// progress. A request that has run for longer than STALLED no longer counts against that limit,
// so a file stuck on a sleeping disk or a stalled network share holds up nothing queued behind it;
// but never more than THREADS_MOST threads live at once, stuck ones included.
//
// Thread use: load, construction and destruction from the owner's thread; `done` runs on a worker
// thread, once per request, and never after destruction has begun. Destruction drops the
// requests not started yet and does not wait for one stuck in a read.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "audio/media/decode.h"

namespace quorvel {

class EffectLoader {
  public:
    static constexpr std::chrono::milliseconds STALLED{1000};
    static constexpr std::size_t THREADS_MOST = 8;

    struct Request {
        std::uint64_t ticket = 0;  // the asker's name for the request, handed back with the result
        std::filesystem::path path;
        int rate = 0;                                         // the engine's rate to decode at
        std::size_t max_bytes = DEFAULT_EFFECT_MEMORY_BYTES;  // larger effects are refused
    };
    struct Result {
        std::uint64_t ticket = 0;
        bool found = false;    // the path is an existing regular file
        DecodeResult decoded;  // when found
    };
    using Done = std::function<void(Result result)>;

    // `parallel` of 0 uses every core (at least two).
    explicit EffectLoader(Done done, unsigned parallel = 0);
    ~EffectLoader();
    EffectLoader(const EffectLoader&) = delete;
    EffectLoader& operator=(const EffectLoader&) = delete;

    void load(Request request);

  private:
    using Clock = std::chrono::steady_clock;
    // Shared with the workers, which may outlive the loader.
    struct State {
        std::mutex lock;
        std::condition_variable wake;
        std::deque<Request> queue;
        std::vector<std::shared_ptr<const Clock::time_point>> running;  // start of each request
        bool quit = false;
        std::mutex delivery;  // held while `done` runs, and by destruction to end deliveries
        bool closed = false;
        Done done;
        unsigned parallel = 2;
    };
    static void _dispatch(const std::shared_ptr<State>& state);
    static void _work(const std::shared_ptr<State>& state, Request request,
                      std::shared_ptr<const Clock::time_point> started);

    std::shared_ptr<State> _state = std::make_shared<State>();
    std::thread _dispatcher;
};

}  // namespace quorvel
