// The per-block DSP steps run on the audio callback or the music reader and must not allocate.
// This binary replaces the global allocation functions to count every allocation.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "audio/dsp/gain_ramp.h"
#include "audio/dsp/resample.h"
#include "audio/dsp/reverb_tail.h"

namespace {
std::atomic<long> g_allocations{0};
// Out of line so the compiler does not pair an inlined operator new with free().
[[gnu::noinline]] void release(void* p) noexcept {
    std::free(p);
}
}  // namespace

void* operator new(std::size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    return operator new(size);
}
void operator delete(void* p) noexcept {
    release(p);
}
void operator delete[](void* p) noexcept {
    release(p);
}
void operator delete(void* p, std::size_t) noexcept {
    release(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    release(p);
}

namespace quorvel {
namespace {

TEST(DspRealtime, PerBlockStepsDoNotAllocate) {
    constexpr std::size_t kFrames = 256;
    ReverbTail tail(44100);
    StereoBuffer bus(kFrames);
    std::vector<float> source(5000 * 2);
    for (std::size_t i = 0; i < source.size(); ++i) source[i] = float(i % 97) / 97.0f - 0.5f;
    std::vector<float> block(4096 * 2);
    std::vector<float> mono(kFrames, 0.25f);
    StereoBuffer stereo(kFrames);

    const long before = g_allocations.load();
    double pos = 4.0;
    for (int cycle = 0; cycle < 1000; ++cycle) {
        for (std::size_t i = 0; i < bus.samples.size(); ++i)
            bus.samples[i] = float((i * 7 + cycle) % 13) / 20.0f;
        tail.process(bus);
        apply_gain_ramp(bus, 1.0 - cycle / 1000.0, 1.0 - (cycle + 1) / 1000.0);
        apply_gain_ramp(bus, 0.5, 0.5);
        mix_stereo_into(AudioView(mono.data(), kFrames, 1), stereo.data());
        const auto start = static_cast<std::size_t>(pos);
        const AudioView piece(source.data() + (start - 4) * 2, 400, 2);
        const std::size_t produced =
            resample_hermite_into(piece, 1.0884, 256, 4.0 + (pos - start), block.data());
        pos += produced * 1.0884;
        if (pos > 4500) pos = 4.0;
    }
    const long during = g_allocations.load() - before;
    EXPECT_EQ(during, 0);
    EXPECT_TRUE(tail.alive());  // the tail really ran for the whole test
}

TEST(DspRealtime, TheCounterSeesAllocations) {
    const long before = g_allocations.load();
    auto* p = new std::vector<float>(16);
    delete p;
    EXPECT_GE(g_allocations.load() - before, 2);
}

}  // namespace
}  // namespace quorvel
