#include "audio/media/effect_loader.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "audio/media/audio_file_reader.h"

#if defined(__linux__)
#include <pthread.h>
#endif

namespace quorvel {

EffectLoader::EffectLoader(Done done, unsigned parallel) {
    _state->done = std::move(done);
    _state->parallel = parallel > 0 ? parallel : std::max(2u, std::thread::hardware_concurrency());
    try {
        _dispatcher = std::thread([state = _state] { _dispatch(state); });
    } catch (const std::system_error&) {
        // Without a dispatcher every request is worked on the asking thread (see load).
    }
}

EffectLoader::~EffectLoader() {
    {
        // Waits for a delivery in progress; none starts afterwards.
        std::lock_guard guard(_state->delivery);
        _state->closed = true;
    }
    {
        std::lock_guard guard(_state->lock);
        _state->quit = true;
        _state->queue.clear();
    }
    _state->wake.notify_all();
    if (_dispatcher.joinable()) _dispatcher.join();  // it never waits for a disk
}

void EffectLoader::load(Request request) {
    if (!_dispatcher.joinable()) {
        _work(_state, std::move(request), std::make_shared<const Clock::time_point>());
        return;
    }
    {
        std::lock_guard guard(_state->lock);
        _state->queue.push_back(std::move(request));
    }
    _state->wake.notify_all();
}

void EffectLoader::_dispatch(const std::shared_ptr<State>& state) {
#if defined(__linux__)
    pthread_setname_np(pthread_self(), "effect-loader");
#endif
    std::unique_lock guard(state->lock);
    while (!state->quit) {
        const auto now = Clock::now();
        unsigned moving = 0;
        auto next_stall = Clock::time_point::max();
        for (const auto& started : state->running) {
            if (now - *started < STALLED) {
                ++moving;
                next_stall = std::min(next_stall, *started + STALLED);
            }
        }
        bool no_thread = false;
        // Stalled requests keep their threads: past THREADS_MOST in all, nothing more starts
        // until one of them returns, however many requests wait.
        while (!state->queue.empty() && moving < state->parallel &&
               state->running.size() < THREADS_MOST) {
            auto started = std::make_shared<const Clock::time_point>(now);
            state->running.push_back(started);
            try {
                std::thread(_work, state, state->queue.front(), started).detach();
            } catch (const std::system_error&) {
                state->running.pop_back();
                no_thread = true;
                break;
            }
            state->queue.pop_front();
            ++moving;
            next_stall = std::min(next_stall, now + STALLED);
        }
        if (no_thread) {
            state->wake.wait_for(guard, std::chrono::milliseconds(100));
        } else if (state->queue.empty()) {
            state->wake.wait(guard, [&] { return state->quit || !state->queue.empty(); });
        } else if (state->running.size() >= THREADS_MOST) {
            // Every thread is busy or stuck: only a request ending frees one.
            state->wake.wait(guard,
                             [&] { return state->quit || state->running.size() < THREADS_MOST; });
        } else {
            // Full: a request ending wakes this thread, and so does the first one to stall.
            state->wake.wait_until(guard, next_stall);
        }
    }
}

void EffectLoader::_work(const std::shared_ptr<State>& state, Request request,
                         std::shared_ptr<const Clock::time_point> started) {
    Result result;
    result.ticket = request.ticket;
    result.found = is_media_file(request.path);
    if (result.found)
        result.decoded = load_audio_memory(request.path, request.rate, request.max_bytes);
    {
        std::lock_guard guard(state->delivery);
        if (!state->closed) state->done(std::move(result));
    }
    {
        std::lock_guard guard(state->lock);
        std::erase(state->running, started);
    }
    state->wake.notify_all();
}

}  // namespace quorvel
