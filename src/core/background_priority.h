#pragma once
// Work that may wait (analyses, reading lengths) runs only when nothing else wants the processor,
// so that it never takes time from the audio threads, the readers or the interface.
// Thread use: the thread that lowers itself.
namespace quorvel {

void run_this_thread_in_the_background() noexcept;

}  // namespace quorvel
