// Whole-buffer effect resampling and block-by-block music streaming, ours beside the usual
// libraries. Each case reports frames per second as items_per_second.
#include <benchmark/benchmark.h>
#include <samplerate.h>
#include <soxr.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "audio/dsp/resample.h"

namespace {

using quorvel::AudioView;

// Times two kinds of rate conversion on one generated stereo signal. The effect cases convert a
// four-second buffer in a single call per iteration; the stream cases walk through twenty seconds
// block by block, carrying their position between iterations and going back to the start before
// the input runs out. All of them read from source(), which makes the signal on first use, ahead
// of the timed loops.
constexpr int kFromRate = 48000;
constexpr int kToRate = 44100;
constexpr std::size_t kEffectFrames = 4 * kFromRate;  // four seconds of stereo
// Input frames per output frame, close to 48000 / 44100; a full block of 4096 output frames uses
// about 4458 input frames.
constexpr double kStreamRatio = 1.0884;
constexpr std::size_t kBlock = 4096;

// Music-like material: a few tones and some noise, stereo interleaved.
const std::vector<float>& source(std::size_t frames) {
    // Shared by every case and never shrunk, so it may hold more than the caller asked for:
    // callers must go by their own frame count, not by size(). Growing it can move the samples, so
    // a data() pointer must not be kept across a call that asks for more.
    static std::vector<float> data;
    if (data.size() < frames * 2) {
        data.resize(frames * 2);
        // The seed is fixed and filling restarts at frame 0, so a longer buffer begins with the
        // same samples as a shorter one and the order of the cases does not change their input.
        std::mt19937 gen(5);
        std::uniform_real_distribution<float> noise(-0.05f, 0.05f);
        for (std::size_t k = 0; k < frames; ++k) {
            const double t = double(k) / kFromRate;
            const double v = 0.3 * std::sin(2 * std::numbers::pi * 220 * t) +
                             0.2 * std::sin(2 * std::numbers::pi * 3520 * t);
            data[2 * k] = float(v) + noise(gen);
            data[2 * k + 1] = float(-v) + noise(gen);
        }
    }
    return data;
}

void resample_sfx_ours_sinc(benchmark::State& state) {
    const auto& src = source(kEffectFrames);
    const AudioView view(src.data(), kEffectFrames, 2);
    for (auto _ : state) {
        // The ratio here is input over output, about 1.088, the inverse of libsamplerate's
        // src_ratio.
        auto out = quorvel::resample_sinc(view, double(kFromRate) / kToRate);
        benchmark::DoNotOptimize(out.output.samples.data());
    }
    state.SetItemsProcessed(state.iterations() * kEffectFrames);
}

void lsr_whole(benchmark::State& state, int converter) {
    const auto& src = source(kEffectFrames);
    // Room for 192000 * 44100 / 48000 = 176,400 frames plus 64 spare, times two channels.
    // Multiplying first matters, since 44100 / 48000 is 0 in integers.
    std::vector<float> out((kEffectFrames * kToRate / kFromRate + 64) * 2);
    for (auto _ : state) {
        SRC_DATA d{};
        d.data_in = src.data();
        d.input_frames = long(kEffectFrames);
        d.data_out = out.data();
        // Both lengths are in frames, so the float count is halved for stereo.
        d.output_frames = long(out.size() / 2);
        d.src_ratio = double(kToRate) / kFromRate;
        if (src_simple(&d, converter, 2) != 0) state.SkipWithError("src_simple failed");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kEffectFrames);
}

void resample_sfx_peer_lsr_fastest(benchmark::State& state) {
    lsr_whole(state, SRC_SINC_FASTEST);
}
void resample_sfx_peer_lsr_best(benchmark::State& state) {
    lsr_whole(state, SRC_SINC_BEST_QUALITY);
}

void resample_sfx_peer_soxr_hq(benchmark::State& state) {
    const auto& src = source(kEffectFrames);
    std::vector<float> out((kEffectFrames * kToRate / kFromRate + 64) * 2);
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t q = soxr_quality_spec(SOXR_HQ, 0);
    for (auto _ : state) {
        // Receives the number of frames written; the count of input frames used is not asked for,
        // hence the first nullptr in the call.
        size_t done = 0;
        const soxr_error_t err =
            soxr_oneshot(kFromRate, kToRate, 2, src.data(), kEffectFrames, nullptr, out.data(),
                         out.size() / 2, &done, &io, &q, nullptr);
        // soxr_error_t is a message string, null on success, so it can be passed on as it is.
        if (err) state.SkipWithError(err);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kEffectFrames);
}

// The music reader's step: 4096 output frames per call, four context frames in front, the
// fraction carried from block to block.
void stream_hermite_ours(benchmark::State& state) {
    const std::size_t frames = 20 * kFromRate;
    const auto& src = source(frames);
    std::vector<float> block(kBlock * 2);
    // Starts at 4 so that the four context frames exist; a smaller value would make the unsigned
    // start - 4 wrap around.
    double pos = 4.0;
    for (auto _ : state) {
        const auto start = static_cast<std::size_t>(pos);
        // 4458 frames for the block plus 12 for the context in front and a margin behind: 4470.
        const std::size_t need = static_cast<std::size_t>(kBlock * kStreamRatio) + 8 + 4;
        if (start - 4 + need > frames) {
            pos = 4.0;
            continue;
        }
        const AudioView piece(src.data() + (start - 4) * 2, need, 2);
        // Frame 4 of the piece is source frame start, so the position is rebased to 4 plus the
        // fraction. After a full first block pos is 4462.0864, the piece begins at frame 4458 and
        // the call gets 4.0864.
        const std::size_t produced = quorvel::resample_hermite_into(
            piece, kStreamRatio, kBlock, 4.0 + (pos - start), block.data());
        benchmark::DoNotOptimize(block.data());
        // Advances by what was really produced, so a short block would leave no gap.
        pos += produced * kStreamRatio;
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}

void stream_hermite_peer_lsr_linear(benchmark::State& state) {
    const std::size_t frames = 20 * kFromRate;
    const auto& src = source(frames);
    std::vector<float> block(kBlock * 2);
    int err = 0;
    SRC_STATE* s = src_new(SRC_LINEAR, 2, &err);
    std::size_t at = 0;
    for (auto _ : state) {
        // No context frames in front: the converter state keeps what it needs from the previous
        // call.
        const std::size_t need = static_cast<std::size_t>(kBlock * kStreamRatio) + 8;
        if (at + need > frames) {
            // Clears that history, so the end of the signal does not run into its beginning.
            src_reset(s);
            at = 0;
        }
        SRC_DATA d{};
        d.data_in = src.data() + at * 2;
        d.input_frames = long(need);
        d.data_out = block.data();
        d.output_frames = long(kBlock);
        d.src_ratio = 1.0 / kStreamRatio;
        if (src_process(s, &d) != 0) state.SkipWithError("src_process failed");
        benchmark::DoNotOptimize(block.data());
        // The converter may take less than it was offered; the unused frames are offered again in
        // the next block.
        at += std::size_t(d.input_frames_used);
    }
    src_delete(s);
    state.SetItemsProcessed(state.iterations() * kBlock);
}

}  // namespace

BENCHMARK(resample_sfx_ours_sinc)->Name("resample_sfx/ours_sinc")->Unit(benchmark::kMillisecond);
BENCHMARK(resample_sfx_peer_lsr_fastest)
    ->Name("resample_sfx/peer_lsr_fastest")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(resample_sfx_peer_lsr_best)
    ->Name("resample_sfx/peer_lsr_best")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(resample_sfx_peer_soxr_hq)
    ->Name("resample_sfx/peer_soxr_hq")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(stream_hermite_ours)->Name("stream_hermite/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(stream_hermite_peer_lsr_linear)
    ->Name("stream_hermite/peer_lsr_linear")
    ->Unit(benchmark::kMicrosecond);
