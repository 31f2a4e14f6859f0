#pragma once
// ScopedNoDenormals: while it lives, the current thread's floating-point unit treats numbers
// below the smallest normal float as zero, on the way in and on the way out. A decaying state
// (a reverb line, a fade towards silence, a float file whose tail fades into the noise floor)
// otherwise passes through the denormal range, where x86 processors take a microcode assist of
// a hundred cycles or more per operation: a block that normally takes a tenth of a millisecond
// can then take longer than the block lasts. Nothing audible lives down there (-758 dB).
//
// The previous mode comes back when the guard ends, so the host's thread is left as it was.
// On processors without such a mode (or compilers without access to it) the guard does nothing.
//
// Thread use: the thread that made it (a callback makes one on its own stack); real-time safe.
#include <cstdint>

#if defined(__SSE__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 1)
#include <xmmintrin.h>
#define QUORVEL_DENORMALS_MXCSR 1
#elif defined(__aarch64__) && (defined(__GNUC__) || defined(__clang__))
#define QUORVEL_DENORMALS_FPCR 1
#endif

namespace quorvel {

class ScopedNoDenormals {
  public:
    ScopedNoDenormals() noexcept {
#if defined(QUORVEL_DENORMALS_MXCSR)
        _saved = _mm_getcsr();
        // Flush-to-zero (bit 15) for results, denormals-are-zero (bit 6) for operands.
        _mm_setcsr(static_cast<unsigned>(_saved) | 0x8040u);
#elif defined(QUORVEL_DENORMALS_FPCR)
        std::uint64_t fpcr = 0;
        __asm__ __volatile__("mrs %0, fpcr" : "=r"(fpcr));
        _saved = fpcr;
        fpcr |= std::uint64_t{1} << 24;  // FZ: flush inputs and results to zero
        __asm__ __volatile__("msr fpcr, %0" : : "r"(fpcr));
#endif
    }

    ~ScopedNoDenormals() {
#if defined(QUORVEL_DENORMALS_MXCSR)
        _mm_setcsr(static_cast<unsigned>(_saved));
#elif defined(QUORVEL_DENORMALS_FPCR)
        __asm__ __volatile__("msr fpcr, %0" : : "r"(_saved));
#endif
    }

    ScopedNoDenormals(const ScopedNoDenormals&) = delete;
    ScopedNoDenormals& operator=(const ScopedNoDenormals&) = delete;

  private:
    [[maybe_unused]] std::uint64_t _saved = 0;
};

}  // namespace quorvel
