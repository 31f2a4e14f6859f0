// The speech synthesizer and the time-call worker: real speech from libespeak-ng, brought to the
// engine's rate, rendered once and kept.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include "audio/speech/speech_synth.h"
#include "audio/speech/time_call_voices.h"
#include "eventually.h"

namespace quorvel {
namespace {

using test::eventually;

float peak(const std::vector<float>& samples) {
    float p = 0.0f;
    for (float s : samples) p = std::max(p, std::fabs(s));
    return p;
}

TEST(SpeechSynth, SpeaksASentenceThatStartsAndEndsSounding) {
    auto synth = make_speech_synth();
    ASSERT_TRUE(synth->ok()) << synth->error();
    const SpeechAudio ten = synth->render("10");
    const SpeechAudio longer = synth->render("30 seconds. Nothing queued.");
    ASSERT_GT(ten.rate, 0);
    // A short word is a few tenths of a second; the longer sentence is longer.
    EXPECT_GT(ten.samples.size(), static_cast<std::size_t>(ten.rate / 10));
    EXPECT_LT(ten.samples.size(), static_cast<std::size_t>(ten.rate));
    EXPECT_GT(longer.samples.size(), 2 * ten.samples.size());
    EXPECT_GT(peak(ten.samples), 0.05f);
    // Trimmed: the first and last samples are already part of the speech.
    EXPECT_GT(std::fabs(ten.samples.front()), 1e-3f);
    EXPECT_GT(std::fabs(ten.samples.back()), 1e-3f);
    // A slower rate takes longer; an unknown voice is refused and the old one stays.
    synth->set_rate(90);
    EXPECT_GT(synth->render("10").samples.size(), ten.samples.size() * 5 / 4);
    EXPECT_FALSE(synth->set_voice("no-such-voice"));
    EXPECT_FALSE(synth->render("10").samples.empty());
}

TEST(SpeechSynth, TrimSilenceKeepsOnlyTheSoundingStretch) {
    std::vector<float> s = {0.0f, 0.0005f, 0.2f, 0.0f, -0.3f, 0.0001f, 0.0f};
    trim_silence(s);
    EXPECT_EQ(s, (std::vector<float>{0.2f, 0.0f, -0.3f}));
    std::vector<float> quiet(10, 0.0001f);
    trim_silence(quiet);
    EXPECT_TRUE(quiet.empty());
}

TEST(TimeCallVoices, RendersOnTheWorkerAtTheOutputRateAndKeepsIt) {
    auto direct = make_speech_synth();
    ASSERT_TRUE(direct->ok());
    const std::size_t native = direct->render("5").samples.size();
    const int native_rate = direct->render("5").rate;

    TimeCallVoices voices(make_speech_synth());
    ASSERT_TRUE(voices.ok());
    voices.configure("en-us", 175, 48000);
    EXPECT_EQ(voices.find("5"), nullptr);
    voices.request("5");
    ASSERT_TRUE(eventually([&] { return voices.find("5") != nullptr; }));
    const auto five = voices.find("5");
    const double expected = static_cast<double>(native) * 48000.0 / native_rate;
    // The synthesizer's own output varies by a few milliseconds from one rendering to the next.
    EXPECT_NEAR(static_cast<double>(five->size()), expected, 0.05 * expected);
    // Asked again: the same buffer, nothing rendered.
    voices.request("5");
    EXPECT_EQ(voices.pending(), 0u);
    EXPECT_EQ(voices.find("5"), five);
    // Another output rate drops what was kept.
    voices.configure("en-us", 175, 44100);
    EXPECT_EQ(voices.find("5"), nullptr);
    voices.request("5");
    ASSERT_TRUE(eventually([&] { return voices.find("5") != nullptr; }));
    EXPECT_LT(voices.find("5")->size(), five->size());
}

// A synthesizer whose render never returns until the test lets it go (a stuck speech library).
struct HangingSynth final : SpeechSynth {
    std::shared_ptr<std::atomic<bool>> release;
    std::shared_ptr<std::atomic<bool>> entered;
    bool ok() const override { return true; }
    std::string error() const override { return {}; }
    bool set_voice(const std::string&) override { return true; }
    void set_rate(int) override {}
    SpeechAudio render(std::string_view) override {
        entered->store(true);
        while (!release->load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return {std::vector<float>(100, 0.1f), 22050};
    }
};

TEST(TimeCallVoices, ASynthesizerThatNeverReturnsHoldsUpNeitherTheCallerNorTheEnd) {
    auto release = std::make_shared<std::atomic<bool>>(false);
    auto entered = std::make_shared<std::atomic<bool>>(false);
    auto synth = std::make_unique<HangingSynth>();
    synth->release = release;
    synth->entered = entered;
    const auto ended_at = [&] {
        TimeCallVoices voices(std::move(synth));
        voices.configure("en-us", 175, 44100);
        voices.request("10");
        EXPECT_TRUE(eventually([&] { return entered->load(); }));
        voices.request("5");  // asked while the worker is stuck: returns at once
        EXPECT_EQ(voices.find("10"), nullptr);
        const auto start = std::chrono::steady_clock::now();
        return start;
    }();
    // The end waited for the stuck render at most the worker's deadline, then left it behind.
    EXPECT_LT(std::chrono::steady_clock::now() - ended_at,
              Worker::DEFAULT_DEADLINE + std::chrono::seconds(1));
    // Let go, the thread left behind finishes on its own and frees what it held.
    release->store(true);
    EXPECT_TRUE(eventually([&] { return release.use_count() == 1; }));
}

}  // namespace
}  // namespace quorvel
