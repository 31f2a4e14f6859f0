#pragma once
// Helpers for the music voice tests: audio files written at test time with libsndfile, waiting
// for the reader on a condition, and an engine-like driver that renders block by block.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

#include "audio/engine/music_voice.h"
#include "eventually.h"
#include "wav_file.h"

namespace quorvel::test {

// The left channel of a marked file holds the frame's index times this (exact in float for
// files below 2^18 frames); the right channel holds MARK_LEVEL. An output frame therefore tells
// which source position it came from (left / right * MARK_LEVEL / MARK_STEP) and at what gain
// it was played (right / MARK_LEVEL).
inline constexpr float MARK_STEP = 1.0f / 262144.0f;
inline constexpr float MARK_LEVEL = 0.5f;

// Every frame of a file as libsndfile decodes it front to back, interleaved; `channels` is set.
inline std::vector<float> read_whole(const std::filesystem::path& path, int& channels) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    EXPECT_NE(file, nullptr) << sf_strerror(nullptr);
    if (file == nullptr) return {};
    channels = info.channels;
    std::vector<float> data(static_cast<std::size_t>(info.frames * info.channels));
    const sf_count_t got = sf_readf_float(file, data.data(), info.frames);
    sf_close(file);
    data.resize(static_cast<std::size_t>(got * info.channels));
    return data;
}

inline void write_marked_wav(const std::filesystem::path& path, int rate, std::size_t frames) {
    write_wav(path, rate, 2, frames, [](std::size_t f, int c) {
        return c == 0 ? static_cast<float>(f) * MARK_STEP : MARK_LEVEL;
    });
}

// Source position an output frame of a marked file came from (valid while it is not silent).
inline double mark_position(const float* frame) {
    return static_cast<double>(frame[0]) / static_cast<double>(frame[1]) * MARK_LEVEL / MARK_STEP;
}

// Plays a voice the way the engine's render cycle does: one block of `frames` frames per cycle
// into zeroed buses. Unless told otherwise, each cycle first waits until the reader has a block
// ready (or has ended), so the output does not depend on how fast the reader thread runs.
struct Deck {
    MusicVoice& voice;
    std::size_t frames = 256;
    int rate = 44100;
    std::vector<float> master;
    std::vector<float> monitor;

    Deck(MusicVoice& v, std::size_t block, int engine_rate)
        : voice(v), frames(block), rate(engine_rate) {}

    double dt() const { return static_cast<double>(frames) / rate; }

    // Enough blocks for one cycle whatever is left of the block in play.
    bool wait_ready() {
        const std::size_t need = frames / READER_CHUNK_OUT + 1;
        return eventually([&] { return voice.queued_items() >= need || voice.reader_done(); });
    }

    // One cycle through `render`; returns false when the reader never got ready.
    bool cycle(bool wait = true, double gain = 1.0) {
        if (wait && !wait_ready()) return false;
        master.assign(2 * frames, 0.0f);
        monitor.assign(2 * frames, 0.0f);
        voice.render(master.data(), monitor.data(), frames, gain, dt());
        return true;
    }

    // Cycles until the voice finishes (or `max_cycles`); every master block appended to `out`.
    int play_out(std::vector<float>& out, int max_cycles) {
        int cycles = 0;
        while (!voice.finished() && cycles < max_cycles) {
            if (!cycle()) break;
            out.insert(out.end(), master.begin(), master.end());
            ++cycles;
        }
        return cycles;
    }
};

}  // namespace quorvel::test
