#include "core/background_priority.h"

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#endif

namespace quorvel {

void run_this_thread_in_the_background() noexcept {
#if defined(_WIN32)
    SetThreadPriority(GetCurrentThread(), THREAD_MODE_BACKGROUND_BEGIN);
#elif defined(__linux__)
    sched_param param{};
    if (pthread_setschedparam(pthread_self(), SCHED_IDLE, &param) == 0) return;
    // Linux keeps a nice value per thread: who = 0 is the calling thread.
    setpriority(PRIO_PROCESS, 0, 19);
#endif
}

}  // namespace quorvel
