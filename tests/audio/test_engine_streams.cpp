// Device resolution, stream opening with its fallbacks, messages, log lines, the monitor ring and
// the diagnostic texts, against the scripted device layer.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "audio/devices/host_apis.h"
#include "audio/engine_fixture.h"

namespace quorvel::test {
namespace {

using ::testing::HasSubstr;

// The comparison covers the whole entry, so a test using this pins every character of a log line,
// down to the double spaces after a full stop. Use the prefix variant below where the tail may
// vary.
bool has_line(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Serves two kinds of check: that a line exists when its tail is of no interest, and, negated,
// that no line of a kind was written at all, whatever device names it would have carried.
bool has_line_starting(const std::vector<std::string>& lines, const std::string& prefix) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& l) { return l.starts_with(prefix); });
}

// The baseline the other start tests vary: nothing stored, so one stereo output at 44100 Hz with
// 256 frames per block, no monitor stream and no input stream.
TEST(EngineStart, NoStoredDevicesOpensTheChosenHostApisDefault) {
    EngineRig rig(usual_machine);
    const auto result = rig.engine->start();
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.message, "Audio ready.");
    EXPECT_TRUE(rig.engine->audio_ok());
    const auto streams = rig.backend->running();
    ASSERT_EQ(streams.size(), 1u);
    // A concrete index is requested, not an empty optional: the chosen host API's default has been
    // resolved before the open. An empty optional means the choice is left to the library, as in
    // the missing host API test below.
    EXPECT_EQ(streams[0].request.device, 0);
    EXPECT_TRUE(streams[0].request.output);
    EXPECT_EQ(streams[0].request.channels, 2);
    EXPECT_EQ(streams[0].request.sample_rate, 44100.0);
    EXPECT_EQ(streams[0].request.frames_per_buffer, 256u);
    EXPECT_FALSE(streams[0].request.auto_convert);
    EXPECT_FALSE(rig.engine->monitor_stream_active());
    // The default input and output are the same card, so its name stands for "the default".
    EXPECT_TRUE(has_line(rig.log_messages(),
                         "Audio started: out='HDA Intel PCH: ALC3246 Analog (hw:0,0)' "
                         "monitor='HDA Intel PCH: ALC3246 Analog (hw:0,0)' rate=44100 block=256"));
}

// Host API, rate and block size are read from the configuration when start() runs, so setting them
// after the rig is built is early enough.
TEST(EngineStart, ChosenHostApiAndSettingsDecideTheStream) {
    EngineRig rig([](ScriptedBackend& b) {
        usual_machine(b);
        const int wasapi = b.add_host_api("Windows WASAPI");
        const int dev = b.add_device("Speakers (Realtek(R) Audio)", wasapi, 2, 0);
        b.set_api_defaults(wasapi, dev, -1);
    });
    rig.config.set(keys::audio::host_api, "Windows WASAPI");
    rig.config.set(keys::audio::sample_rate, 48000);
    rig.config.set(keys::audio::buffer_size, 512);
    const auto result = rig.engine->start();
    EXPECT_EQ(result.message, "Audio ready.");
    const auto streams = rig.backend->running();
    ASSERT_EQ(streams.size(), 1u);
    // The usual machine already holds devices 0 to 2, so the speakers added here get index 3.
    // Getting 3 shows that the chosen API's default was opened and not the library-wide one.
    EXPECT_EQ(streams[0].request.device, 3);
    // A shared-mode WASAPI device only opens at its own rate unless it may convert.
    EXPECT_TRUE(streams[0].request.auto_convert);
    EXPECT_EQ(streams[0].request.sample_rate, 48000.0);
    EXPECT_EQ(streams[0].request.frames_per_buffer, 512u);
    // The engine's own getters must agree with the stream request; otherwise sounds would be
    // prepared for another rate or block size than the one the device plays.
    EXPECT_EQ(rig.engine->rate(), 48000);
    EXPECT_EQ(rig.engine->frames_per_block(), 512);
    // With nothing stored the log names the library-wide default, which is still the card.
    EXPECT_TRUE(has_line_starting(rig.log_messages(), "Audio started: out='HDA Intel"));
}

// The wanted API does not exist on this machine, so it has no default to resolve. The request then
// carries no device index, and the user sees the plain success message without a complaint.
TEST(EngineStart, MissingHostApiFallsBackToTheLibraryDefaultDevice) {
    EngineRig rig(usual_machine);
    rig.config.set(keys::audio::host_api, "Windows WASAPI");
    EXPECT_EQ(rig.engine->start().message, "Audio ready.");
    const auto streams = rig.backend->running();
    ASSERT_EQ(streams.size(), 1u);
    EXPECT_EQ(streams[0].request.device, std::nullopt);
}

TEST(HostApis, PlatformTable) {
    const auto apis = platform_host_apis();
#ifdef _WIN32
    // Order counts in this comparison as well as content, so moving an entry in the platform table
    // fails the test just as adding or removing one does.
    EXPECT_EQ(std::vector<std::string_view>(apis.begin(), apis.end()),
              (std::vector<std::string_view>{"MME", "Windows DirectSound", "Windows WASAPI"}));
    EXPECT_EQ(default_host_api(), "Windows WASAPI");
#else
    EXPECT_EQ(std::vector<std::string_view>(apis.begin(), apis.end()),
              (std::vector<std::string_view>{"ALSA", "JACK Audio Connection Kit"}));
    EXPECT_EQ(default_host_api(), "ALSA");
#endif
    // The default is defined apart from the table, so this guards against a default that the table
    // does not offer.
    EXPECT_NE(std::find(apis.begin(), apis.end(), default_host_api()), apis.end());
    // These lookups go by name alone and give the same answer on every platform, which is why they
    // stand outside the conditional block.
    EXPECT_TRUE(host_api_wants_auto_convert("Windows WASAPI"));
    EXPECT_FALSE(host_api_wants_auto_convert("MME"));
    EXPECT_FALSE(host_api_wants_auto_convert("ALSA"));
}

// Block size and rate are judged separately, each falling back by itself: {100000000, 44100} loses
// only its block size. The rows mark the edges from both sides: 16 and 8192 frames hold while 8
// and 8193 do not, and 8000 and 384000 Hz hold while 7999 and 384001 do not.
TEST(EngineStart, NonsenseBlockSizeAndRateUseTheDefaults) {
    // Values no device takes fall back like invalid ones; a giant block once asked for 64 blocks
    // of it for the monitor ring and the allocation failure escaped start().
    const struct {
        // Kept as JSON so that a row can hold what a settings file might: text, fractions, or
        // numbers too large for an int. Text such as "512" is refused even though it spells a
        // valid size, while 100.7 is cut down to 100.
        Json buffer_size;
        Json sample_rate;
        std::size_t frames;
        int rate;
    } cases[] = {
        {0, -5, 256, 44100},
        {2147483647, 1, 256, 44100},
        {100000000, 44100, 256, 44100},
        {1e300, 1e300, 256, 44100},
        {8, 7999, 256, 44100},
        {8193, 384001, 256, 44100},
        {"512", "48000", 256, 44100},
        // Inside what devices take, the stored values hold, offered by the dialog or not.
        {512, 48000, 512, 48000},
        {16, 8000, 16, 8000},
        {8192, 384000, 8192, 384000},
        {100.7, 96000.5, 100, 96000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.buffer_size.dump() + " frames at " + c.sample_rate.dump() + " Hz");
        // A new rig for each row keeps a running stream or a stored value of one row from leaking
        // into the next.
        EngineRig rig(usual_machine);
        rig.config.set(keys::audio::buffer_size, c.buffer_size);
        rig.config.set(keys::audio::sample_rate, c.sample_rate);
        // Read at construction too: effects are decoded at the engine's rate before any start.
        AudioEngine fresh(rig.config, nullptr, std::make_unique<ScriptedBackend>());
        // This engine is never started, so the values can only come from its constructor. The
        // checks on the rig's engine further down cover the same rules on the start() path.
        EXPECT_EQ(fresh.rate(), c.rate);
        EXPECT_EQ(fresh.frames_per_block(), static_cast<int>(c.frames));
        // Declared outside the assertion because the statement given to ASSERT_NO_THROW runs in a
        // block of its own; a variable declared in there would be gone before the checks below.
        AudioEngine::StartResult result;
        ASSERT_NO_THROW(result = rig.engine->start());
        EXPECT_TRUE(result.ok);
        EXPECT_EQ(result.message, "Audio ready.");
        EXPECT_EQ(rig.backend->running().at(0).request.frames_per_buffer, c.frames);
        EXPECT_EQ(rig.backend->running().at(0).request.sample_rate, c.rate);
        EXPECT_EQ(rig.engine->rate(), c.rate);
        // Blocks are interleaved stereo, two floats per frame: a block of 512 frames comes back as
        // 1024 values.
        EXPECT_EQ(rig.pump_master().size(), 2 * c.frames);
    }

    EngineRig rig(usual_machine);
    // 1e300 lies outside the range of every integer type, and converting such a double directly is
    // undefined in C++, so the limit has to be bounded before it becomes a count.
    rig.config.set(keys::sfx::voice_limit, 1e300);
    ASSERT_TRUE(rig.engine->start().ok);
    // A voice limit far beyond any whole number still lets effects play side by side.
    auto effect = std::make_shared<const StereoBuffer>(std::vector<float>(2000, 0.1f));
    EXPECT_TRUE(rig.engine->trigger_sfx(effect, "a"));
    EXPECT_TRUE(rig.engine->trigger_sfx(effect, "b"));
    // Each effect holds 2000 floats, which is 1000 stereo frames, and one block takes 256 of them.
    // Both voices are therefore still sounding when they are counted.
    rig.pump_master();
    EXPECT_EQ(internals(*rig.engine)._sfx_voice_count(), 2u);
}

// A stored name that matches nothing does not fail the start. The same sentence reaches the user
// behind "Audio ready." and the log behind "Audio device problem:", so a change of wording has to
// be made for both.
TEST(EngineStart, StoredOutputNotFoundPlaysOnTheDefaultAndSaysSo) {
    EngineRig rig(usual_machine);
    rig.config.set(keys::audio::output.name, "Studio Interface");
    const auto result = rig.engine->start();
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(
        result.message,
        "Audio ready. The output device Studio Interface was not found; using the system default.");
    ASSERT_EQ(rig.backend->running().size(), 1u);
    // The fallback is the chosen API's default with its index, the same device that opens when
    // nothing is stored. This differs from a device that was found but failed to open, where the
    // request goes out without an index.
    EXPECT_EQ(rig.backend->running()[0].request.device, 0);
    const auto lines = rig.log_messages();
    EXPECT_TRUE(
        has_line(lines,
                 "WARNING: Configured output device 'Studio Interface' was not found.  Audio will "
                 "use the system default.  Open Audio Settings to select a different device."));
    EXPECT_TRUE(
        has_line(lines,
                 "Audio device problem: The output device Studio Interface was not found; using "
                 "the system default."));
    // The log gets either the problem line or the started line. With a problem reported, the
    // normal line with names, rate and block size is left out.
    EXPECT_FALSE(has_line_starting(lines, "Audio started:"));
}

// Streams are listed in the order they were opened, the main output first and the monitor second.
// Later tests rely on this when they take the ids from positions 0 and 1.
TEST(EngineStart, SeparateMonitorOpensTwoOutputs) {
    EngineRig rig(usual_machine);
    rig.config.set(keys::audio::monitor.name, "USB Headset: Audio (hw:1,0)");
    const auto result = rig.engine->start();
    EXPECT_EQ(result.message, "Audio ready.");
    const auto streams = rig.backend->running();
    ASSERT_EQ(streams.size(), 2u);
    EXPECT_EQ(streams[0].request.device, 0);
    EXPECT_EQ(streams[1].request.device, 1);
    EXPECT_TRUE(rig.engine->monitor_stream_active());
    EXPECT_TRUE(has_line(rig.log_messages(),
                         "Audio started: out='HDA Intel PCH: ALC3246 Analog (hw:0,0)' monitor='USB "
                         "Headset: Audio (hw:1,0)' rate=44100 block=256"));
}

TEST(EngineStart, MonitorOnTheOutputDeviceIsOneStream) {
    EngineRig rig(usual_machine);
    rig.config.set(keys::audio::output.name, "HDA Intel PCH: ALC3246 Analog (hw:0,0)");
    // Differs from the output's name in case and by a double space, so the texts are unequal but
    // resolve to the same device. The decision for a single stream must therefore compare resolved
    // devices, not stored names.
    rig.config.set(keys::audio::monitor.name, "hda intel pch:  alc3246 analog (hw:0,0)");
    EXPECT_EQ(rig.engine->start().message, "Audio ready.");
    EXPECT_EQ(rig.backend->running().size(), 1u);
    EXPECT_FALSE(rig.engine->monitor_stream_active());
}

// A missing monitor costs only the separate stream: the monitor mix moves to the main output and
// the start still succeeds. Unlike a missing output, the log line here carries no WARNING prefix.
TEST(EngineStart, MonitorNotFoundPlaysOnTheMainOutput) {
    EngineRig rig(usual_machine);
    rig.config.set(keys::audio::monitor.name, "Gone Headphones");
    EXPECT_EQ(
        rig.engine->start().message,
        "Audio ready. The monitor device Gone Headphones was not found; the monitor plays on the "
        "main output.");
    EXPECT_EQ(rig.backend->running().size(), 1u);
    EXPECT_FALSE(rig.engine->monitor_stream_active());
    EXPECT_TRUE(
        has_line(rig.log_messages(),
                 "Monitor device 'Gone Headphones' was not found; using main output for monitor."));
}

TEST(EngineStart, FailingOpensFallBackWithTheirSentences) {
    struct Case {
        const char* name;
        const char* output;
        const char* monitor;
        // Maps a device index to the error text its open fails with. Devices without an entry open
        // normally.
        std::map<int, std::string> failures;
        std::string message;
        std::vector<std::optional<int>> devices;  // running streams
        // Whether the monitor is expected to have a stream of its own once all fallbacks are done.
        bool separate;
    };
    // In the second row the output falls back to a request without an index while the stored
    // monitor resolves to 0. An empty optional never equals 0, so the monitor gets its own stream
    // even though the library default may be the same card. In the third row only the first line
    // of the two-line host error reaches the message.
    const std::vector<Case> cases = {
        {"output fails, default takes over",
         "USB Headset: Audio (hw:1,0)",
         nullptr,
         {{1, "Invalid sample rate"}},
         "Audio ready. USB Headset: Audio (hw:1,0) (ALSA) could not be opened (Invalid sample "
         "rate); "
         "using the system default output.",
         {std::nullopt},
         false},
        {"output fails, stored monitor becomes separate",
         "USB Headset: Audio (hw:1,0)",
         "HDA Intel PCH: ALC3246 Analog (hw:0,0)",
         {{1, "Device unavailable"}},
         "Audio ready. USB Headset: Audio (hw:1,0) (ALSA) could not be opened (Device "
         "unavailable); "
         "using the system default output.",
         {std::nullopt, 0},
         true},
        {"monitor fails",
         nullptr,
         "USB Headset: Audio (hw:1,0)",
         {{1, "Unanticipated host error\nsecond line"}},
         "Audio ready. The monitor device USB Headset: Audio (hw:1,0) (ALSA) could not be opened "
         "(Unanticipated host error); the monitor plays on the main output.",
         {0},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EngineRig rig(usual_machine);
        // A null pointer in a row means the setting is left untouched, which is not the same as
        // storing a name that cannot be found.
        if (c.output) rig.config.set(keys::audio::output.name, c.output);
        if (c.monitor) rig.config.set(keys::audio::monitor.name, c.monitor);
        // Set after the engine is built but before start(), because it is start() that opens the
        // streams.
        rig.backend->open_failures = c.failures;
        const auto result = rig.engine->start();
        EXPECT_TRUE(result.ok);
        EXPECT_EQ(result.message, c.message);
        std::vector<std::optional<int>> devices;
        // Collected in the order of opening, so the comparison below checks the sequence as well
        // as the set of devices.
        for (const auto& s : rig.backend->running()) devices.push_back(s.request.device);
        EXPECT_EQ(devices, c.devices);
        EXPECT_EQ(rig.engine->monitor_stream_active(), c.separate);
        // "Audio ready. " is 13 characters long with its trailing space. Cutting it off leaves
        // just the problem sentence, which the log repeats behind its own prefix.
        EXPECT_TRUE(has_line(rig.log_messages(), "Audio device problem: " + c.message.substr(13)));
    }
}

// The input stream follows two separate rules. A stored microphone opens whether or not the
// microphone is switched on, and with nothing stored the default input opens only when it is on
// and not muted. No failure on the input side makes the start fail.
TEST(EngineStart, MicrophoneStreams) {
    {
        SCOPED_TRACE("microphone on, nothing stored: the default input opens, mono");
        EngineRig rig(usual_machine);
        rig.config.set(keys::mic::enabled, true);
        EXPECT_EQ(rig.engine->start().message, "Audio ready.");
        const auto streams = rig.backend->running();
        ASSERT_EQ(streams.size(), 2u);
        // Streams are opened output first, so the input is at position 1. It may use device 0 as
        // well: one card can carry an output stream and an input stream at once.
        EXPECT_FALSE(streams[1].request.output);
        EXPECT_EQ(streams[1].request.channels, 1);
        EXPECT_EQ(streams[1].request.device, 0);
        EXPECT_TRUE(rig.engine->input_open());
    }
    {
        SCOPED_TRACE("microphone on but muted: no input");
        EngineRig rig(usual_machine);
        rig.config.set(keys::mic::enabled, true);
        rig.config.set(keys::mic::muted, true);
        rig.engine->start();
        EXPECT_EQ(rig.backend->running().size(), 1u);
        EXPECT_FALSE(rig.engine->input_open());
    }
    {
        SCOPED_TRACE("stored microphone unplugged, microphone off: nothing, and no complaint");
        EngineRig rig(usual_machine);
        rig.config.set(keys::audio::input.name, "Podcast Mic");
        // The stored name matches no device, but as the microphone is off nobody is waiting for
        // it, so the message stays free of problems.
        EXPECT_EQ(rig.engine->start().message, "Audio ready.");
        EXPECT_EQ(rig.backend->running().size(), 1u);
    }
    {
        SCOPED_TRACE("stored microphone opens even with the microphone off");
        EngineRig rig(usual_machine);
        rig.config.set(keys::audio::input.name, "USB Headset: Audio (hw:1,0)");
        rig.engine->start();
        ASSERT_EQ(rig.backend->running().size(), 2u);
        // Only the stored name asks for this input, since the microphone setting was not touched.
        // Index 1 shows that the stored device was used and not the default input, which is 0.
        EXPECT_EQ(rig.backend->running()[1].request.device, 1);
    }
    {
        SCOPED_TRACE("microphone that fails to open");
        EngineRig rig(usual_machine);
        rig.config.set(keys::audio::input.name, "USB Headset: Audio (hw:1,0)");
        // Scripted failures go by device index, not by direction. The output is put on device 0 so
        // that the failure of device 1 can hit nothing but the microphone.
        rig.config.set(keys::audio::output.name, "HDA Intel PCH: ALC3246 Analog (hw:0,0)");
        rig.backend->open_failures = {{1, "Invalid number of channels"}};
        const auto result = rig.engine->start();
        EXPECT_TRUE(result.ok);
        EXPECT_EQ(
            result.message,
            "Audio ready. The microphone USB Headset: Audio (hw:1,0) (ALSA) could not be opened "
            "(Invalid number of channels).");
        // The sentence for a failed microphone ends without naming a replacement: no other input
        // is tried, and the output remains the only running stream.
        EXPECT_FALSE(rig.engine->input_open());
        EXPECT_EQ(rig.backend->running().size(), 1u);
    }
    {
        SCOPED_TRACE("no default input anywhere");
        EngineRig rig([](ScriptedBackend& b) {
            const int alsa = b.add_host_api("ALSA");
            const int out = b.add_device("Speakers", alsa, 2, 0);
            b.set_api_defaults(alsa, out, -1);
            b.default_output = out;
        });
        rig.config.set(keys::mic::enabled, true);
        // With no input device at all, a switched-on microphone is passed over silently. A
        // complaint is made for a device the user chose by name, not for a default that does not
        // exist.
        EXPECT_EQ(rig.engine->start().message, "Audio ready.");
        EXPECT_EQ(rig.backend->running().size(), 1u);
    }
}

// Problems are reported in a fixed order, output before monitor, each a complete sentence. A
// missing or doubled space between them would show up in this exact comparison.
TEST(EngineStart, ProblemsAreJoinedWithSingleSpaces) {
    EngineRig rig(usual_machine);
    rig.config.set(keys::audio::output.name, "Studio Interface");
    rig.config.set(keys::audio::monitor.name, "Gone Headphones");
    EXPECT_EQ(
        rig.engine->start().message,
        "Audio ready. The output device Studio Interface was not found; using the system default. "
        "The monitor device Gone Headphones was not found; the monitor plays on the main output.");
}

// The main output is the one stream the engine cannot do without. When it fails, the bare error
// text must appear in the start message, in the log and in the later status line, each behind its
// own prefix.
TEST(EngineStart, NoMasterStreamFailsTheStart) {
    struct Case {
        const char* name;
        // A plain function pointer is enough, because the lambdas in the rows capture nothing and
        // convert to it.
        void (*script)(ScriptedBackend&);
        const char* failure;
    };
    const Case cases[] = {
        {"no device at all", [](ScriptedBackend& b) { b.add_host_api("ALSA"); },
         "Error opening OutputStream: Device unavailable"},
        {"the default device fails too",
         [](ScriptedBackend& b) {
             usual_machine(b);
             // Both attempts have to fail: first device 0, then the request without an index,
             // which the script lists as -1. If only the entry for 0 were present, the fallback
             // could still bring the engine up.
             b.open_failures = {{0, "Invalid sample rate"}, {-1, "Invalid sample rate"}};
         },
         "Error opening OutputStream: Invalid sample rate"},
        {"PortAudio missing", [](ScriptedBackend& b) { b.is_available = false; },
         "PortAudio is not available (test)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EngineRig rig(c.script);
        const auto result = rig.engine->start();
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.message, std::string("Audio device could not be opened: ") + c.failure);
        EXPECT_FALSE(rig.engine->audio_ok());
        // A failed start must leave no stream behind that would go on calling into the engine.
        EXPECT_TRUE(rig.backend->running().empty());
        EXPECT_TRUE(has_line(rig.log_messages(), std::string("Audio start failed: ") + c.failure));
        EXPECT_EQ(rig.engine->status_summary(), std::string("Audio unavailable. ") + c.failure);
        auto effect = std::make_shared<const StereoBuffer>(std::vector<float>{0.5f, 0.5f});
        // Without an output an effect is refused and the caller learns it from the return value,
        // instead of a voice being queued that no callback would ever play.
        EXPECT_FALSE(rig.engine->trigger_sfx(effect, "q"));
    }
}

// The last failure text is empty until a start has failed, so the summary ends in the space after
// the full stop. Trimming it would break this exact match.
TEST(EngineStart, StatusSummaryBeforeAnyStartIsThePrefixAlone) {
    EngineRig rig(usual_machine);
    EXPECT_EQ(rig.engine->status_summary(), "Audio unavailable. ");
}

// Within the wanted API every kind of match is tried before another API is considered, and within
// one search exact beats normalised, which beats prefix. Equal matches go to the lowest index.
// "Line Out (Studio)" thus gives 3 with no wanted API, 4 when WASAPI is wanted.
TEST(EngineDevices, ResolutionRules) {
    // 0: MME name cut to 31 characters; 1: the same card under WASAPI; 2: input-only twin;
    // 3: exact twin under MME of device 4's name; 4: a WASAPI device.
    auto script = [](ScriptedBackend& b) {
        const int mme = b.add_host_api("MME");
        const int wasapi = b.add_host_api("Windows WASAPI");
        b.add_device("Speakers (Realtek High Definiti", mme, 2, 0);
        b.add_device("Speakers (Realtek High Definition Audio)", wasapi, 2, 0);
        b.add_device("Microphone (Realtek High Definition Audio)", wasapi, 0, 2);
        b.add_device("Line Out (Studio)", mme, 2, 0);
        b.add_device("Line Out (Studio)", wasapi, 2, 0);
        // Device 5 equals devices 3 and 4 once case and repeated spaces are evened out. It proves
        // both that an exact match wins over a lower index and that a merely normalised one goes
        // to the lowest index.
        b.add_device("Line  OUT (studio)", mme, 2, 0);
        // Device 6 has a name of only 17 characters that begins many longer ones. Without a
        // minimum length for prefix matches, a stored "Speakers (Realtek Pro" would wrongly land
        // here.
        b.add_device("Speakers (Realtek", wasapi, 2, 0);
        // The indices follow the order of the calls above: 1 is the full-length speakers, 2 the
        // microphone.
        b.set_api_defaults(wasapi, 1, 2);
    };
    struct Case {
        const char* name;
        const char* key;
        const char* stored;
        // The API stored together with this one device setting. It outranks the general host API
        // when both are given.
        const char* key_api;
        const char* host_api;
        // Empty means the setting resolves to no device. What follows from that, a fallback or no
        // stream at all, is decided by the caller.
        std::optional<int> expected;
    };
    // Prefix matching works in both directions, since either the stored name or the device's name
    // may be the cut one. The rows show that 31 shared characters are enough while 17 and 19 are
    // not; the shortest accepted length lies in between and is not pinned here.
    const Case cases[] = {
        {"cut MME name finds the full WASAPI name", "output_device",
         "Speakers (Realtek High Definiti", nullptr, "Windows WASAPI", 1},
        {"without a wanted API the exact MME name wins", "output_device",
         "Speakers (Realtek High Definiti", nullptr, nullptr, 0},
        {"full name finds itself", "output_device", "Speakers (Realtek High Definition Audio)",
         nullptr, "MME", 0},  // prefix under MME beats exact under WASAPI
        {"normalised match", "output_device", "line out (STUDIO)", nullptr, nullptr, 3},
        {"exact match beats a normalised one", "output_device", "Line  OUT (studio)", nullptr,
         nullptr, 5},
        {"lowest index among exact matches", "output_device", "Line Out (Studio)", nullptr, nullptr,
         3},
        {"wanted API first", "output_device", "Line Out (Studio)", nullptr, "Windows WASAPI", 4},
        {"key's own API beats the general one", "output_device", "Line Out (Studio)",
         "Windows WASAPI", "MME", 4},
        {"19 characters never match by prefix", "output_device", "Speakers (Realtek H", nullptr,
         nullptr, std::nullopt},
        {"17-character device name is too short to be a prefix", "output_device",
         "Speakers (Realtek Pro", nullptr, "Windows WASAPI", std::nullopt},
        {"an output never resolves to an input-only device", "output_device",
         "Microphone (Realtek High Definition Audio)", nullptr, nullptr, std::nullopt},
        {"the monitor uses output devices", "monitor_device", "Line Out (Studio)", nullptr, nullptr,
         3},
        {"the microphone uses input devices", "input_device",
         "Microphone (Realtek High Definition Audio)", nullptr, nullptr, 2},
        {"the microphone never resolves to an output-only device", "input_device",
         "Line Out (Studio)", nullptr, nullptr, std::nullopt},
        {"nothing stored: output is the API default", "output_device", nullptr, nullptr,
         "Windows WASAPI", 1},
        {"nothing stored: the monitor is none", "monitor_device", nullptr, nullptr,
         "Windows WASAPI", std::nullopt},
        {"nothing stored: the microphone is none", "input_device", "", nullptr, "Windows WASAPI",
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EngineRig rig(script);
        // The null pointer is turned into a JSON null explicitly, because building a JSON string
        // from a null character pointer would read through it.
        rig.config.set("audio", c.key, c.stored ? Json(c.stored) : Json(nullptr));
        // The API of a device setting lives beside it under the same key with "_api" added, so
        // "output_device" is paired with "output_device_api".
        if (c.key_api) rig.config.set("audio", std::string(c.key) + "_api", c.key_api);
        if (c.host_api) rig.config.set(keys::audio::host_api, c.host_api);
        // The engine is not started here: resolving needs only the configuration and the device
        // list.
        EXPECT_EQ(internals(*rig.engine)._resolve_device(c.key), c.expected);
    }
}

// The stored headset exists on this machine and would resolve to 1; only the failing queries
// prevent it. Each lookup must give its empty answer instead of passing the failure on, as the
// interface asks for these lists and labels too.
TEST(EngineDevices, FailingQueriesResolveToNothing) {
    EngineRig rig(usual_machine);
    rig.config.set(keys::audio::output.name, "USB Headset: Audio (hw:1,0)");
    rig.backend->fail_queries = true;
    EXPECT_EQ(internals(*rig.engine)._resolve_device("output_device"), std::nullopt);
    EXPECT_EQ(internals(*rig.engine)._api_default(true), std::nullopt);
    EXPECT_TRUE(rig.engine->list_devices().empty());
    EXPECT_EQ(internals(*rig.engine)._device_label(1), "Device 1");
}

TEST(EngineDevices, DefaultInput) {
    {
        SCOPED_TRACE("the chosen API's default input");
        EngineRig rig(usual_machine);
        EXPECT_EQ(internals(*rig.engine)._default_input(), 0);
    }
    {
        SCOPED_TRACE("no API default: the library's default if it has input channels");
        // No API defaults are set here, which forces the second step, the library's own default
        // input.
        EngineRig rig([](ScriptedBackend& b) {
            const int alsa = b.add_host_api("ALSA");
            b.add_device("Speakers", alsa, 2, 0);
            b.add_device("Mic", alsa, 0, 1);
            b.default_input = 1;
        });
        EXPECT_EQ(internals(*rig.engine)._default_input(), 1);
        // Device 0 is output-only, with no input channels. The library's default is therefore
        // checked before use and dropped, not handed on to an open that could not succeed.
        rig.backend->default_input = 0;
        EXPECT_EQ(internals(*rig.engine)._default_input(), std::nullopt);
    }
}

TEST(EngineDevices, CatalogueRecords) {
    EngineRig rig([](ScriptedBackend& b) {
        const int alsa = b.add_host_api("ALSA");
        b.add_device("Both", alsa, 2, 2);
        b.add_device("Out", alsa, 8, 0);
        b.add_device("In", alsa, 0, 1);
        b.add_device("Neither", alsa, 0, 0);
        // Host API index 7 does not exist. The device must still be listed, with an empty API
        // name, so that one bad record does not cost the user the rest of the list.
        b.add_device("Lost", 7, 2, 0);
    });
    const auto records = rig.engine->list_devices();
    ASSERT_EQ(records.size(), 5u);
    const std::vector<std::string> labels = {"Both (output, input)", "Out (output)", "In (input)",
                                             "Neither ()", "Lost (output)"};
    for (std::size_t i = 0; i < records.size(); ++i) {
        SCOPED_TRACE(i);
        // A record's index equals its position in the list. Devices without any channels, such as
        // "Neither", are kept for this reason too: dropping one would shift every later entry away
        // from its device index.
        EXPECT_EQ(records[i].index, static_cast<int>(i));
        EXPECT_EQ(records[i].label, labels[i]);
        EXPECT_EQ(records[i].hostapi, i < 4 ? "ALSA" : "");
    }
    EXPECT_EQ(records[1].out_channels, 8);
    EXPECT_EQ(records[2].in_channels, 1);
    // Switched on while the engine is alive. The names disappear from the next list, so the
    // catalogue is queried anew at each call and not kept from the first.
    rig.backend->fail_host_api_query = true;
    for (const auto& r : rig.engine->list_devices()) EXPECT_EQ(r.hostapi, "");
}

TEST(EngineDevices, LabelsAndNames) {
    EngineRig rig(usual_machine);
    EXPECT_EQ(internals(*rig.engine)._device_label(1), "USB Headset: Audio (hw:1,0) (ALSA)");
    EXPECT_EQ(internals(*rig.engine)._device_label(2), "system (JACK Audio Connection Kit)");
    // An index no device has still gives a printable label, so messages can be built without
    // checking the index first.
    EXPECT_EQ(internals(*rig.engine)._device_label(42), "Device 42");

    rig.config.set(keys::audio::monitor.name, "My Phones");
    // A stored name is returned as it stands, without looking for the device. No "My Phones"
    // exists on this machine.
    EXPECT_EQ(internals(*rig.engine)._device_name("monitor_device"), "My Phones");
    EXPECT_EQ(internals(*rig.engine)._device_name("output_device"),
              "HDA Intel PCH: ALC3246 Analog (hw:0,0)");
    // The default output is still device 0, but the default input is now 1. The card's name is
    // used only while both defaults are the same device; when they differ, or when one is absent,
    // the neutral text takes over.
    rig.backend->default_input = 1;
    EXPECT_EQ(internals(*rig.engine)._device_name("output_device"), "System default");
    rig.backend->default_input.reset();
    EXPECT_EQ(internals(*rig.engine)._device_name("output_device"), "System default");
}

// Reduces a library error to the part worth showing inside brackets in a sentence: the first line,
// without the "Error opening ...Stream: " wording. That wording is removed wherever it stands, so
// text in front of it survives, as in "Host said: busy".
TEST(EngineTexts, ShortError) {
    const struct {
        // Filled with the error's type name and its message. The type name is the last resort when
        // the first line of the message is empty, so the brackets in a sentence are never left
        // blank.
        BackendError error;
        const char* expected;
    } cases[] = {
        {{"PortAudioError", "Error opening OutputStream: Invalid sample rate"},
         "Invalid sample rate"},
        {{"PortAudioError", "Error opening InputStream: Device unavailable\nmore detail"},
         "Device unavailable"},
        {{"PortAudioError", "Host said: Error opening OutputStream: busy"}, "Host said: busy"},
        {{"PortAudioError", ""}, "PortAudioError"},
        {{"PortAudioError", "\nsecond line only"}, "PortAudioError"},
        {{"PortAudioError", "Unanticipated host error"}, "Unanticipated host error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error.message);
        EXPECT_EQ(EngineTestAccess::_short_error(c.error), c.expected);
    }
}

// Single quotes are the rule. Double quotes are used only when the text has a single quote and no
// double one; with both present, single quotes stay and the inner one is escaped. Backslashes and
// line breaks are escaped, which keeps a log entry on one line.
TEST(EngineTexts, QuotedNamesInTheStartLine) {
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {"System default", "'System default'"},
        {"Bob's Phones", "\"Bob's Phones\""},
        {"Say \"hi\"", "'Say \"hi\"'"},
        {"Both ' and \"", "'Both \\' and \"'"},
        {"C:\\Audio\\Out", "'C:\\\\Audio\\\\Out'"},
        {"Line\nBreak", "'Line\\nBreak'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(EngineTestAccess::_quoted(c.text), c.expected);
    }
}

TEST(EngineStatus, SummaryLine) {
    EngineRig rig(usual_machine);
    rig.engine->start();
    EXPECT_EQ(rig.engine->status_summary(),
              "Output: HDA Intel PCH: ALC3246 Analog (hw:0,0), 44100 Hz, buffer 256");
    // Changed without a restart, and the next summary already shows it: device names come from the
    // current configuration. The monitor's name appears now because it no longer equals the
    // output's, although there is still only one stream.
    rig.config.set(keys::audio::output.name, "Studio Interface");
    EXPECT_EQ(rig.engine->status_summary(),
              "Output: Studio Interface, 44100 Hz, buffer 256, Monitor: HDA Intel PCH: ALC3246 "
              "Analog (hw:0,0)");
    // The buffer counts are added once one of them is above zero; the exact comparisons above show
    // that they are left out while both are zero.
    rig.pump_master(STATUS_OUTPUT_UNDERFLOW);
    EXPECT_THAT(rig.engine->status_summary(), HasSubstr(", buffer underruns 1, overruns 0"));
}

TEST(EngineStatus, CallbackFlagsCountOncePerCallback) {
    EngineRig rig(usual_machine);
    rig.engine->start();
    // The expected numbers are running totals over the whole list, so the order of the rows
    // matters. Row three raises underruns from 1 to 2 and ignores the input overflow, since input
    // flags in the output callback are not overruns. The last row carries two underflow flags but
    // adds just one underrun, going from 2 to 3.
    const struct {
        unsigned flags;
        int underruns;
        int overruns;
    } steps[] = {
        {0, 0, 0},
        {STATUS_OUTPUT_UNDERFLOW, 1, 0},
        {STATUS_OUTPUT_UNDERFLOW | STATUS_INPUT_OVERFLOW, 2, 0},
        {STATUS_OUTPUT_OVERFLOW, 2, 1},
        {STATUS_INPUT_UNDERFLOW | STATUS_OUTPUT_OVERFLOW | STATUS_OUTPUT_UNDERFLOW, 3, 2},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.flags);
        rig.pump_master(s.flags);
        EXPECT_EQ(rig.engine->underrun_count(), s.underruns);
        EXPECT_EQ(rig.engine->overrun_count(), s.overruns);
    }
}

TEST(EngineStatus, InputStreamFlagsCountToo) {
    EngineRig rig(usual_machine);
    rig.config.set(keys::mic::enabled, true);
    rig.engine->start();
    const auto streams = rig.backend->running();
    ASSERT_EQ(streams.size(), 2u);
    // The same input flags that leave the overrun count alone in the output callback do count
    // here, on the input's own stream. The block is mono, so 256 frames are 256 values.
    rig.backend->pump_input(streams[1].id, std::vector<float>(256, 0.1f), STATUS_INPUT_OVERFLOW);
    rig.backend->pump_input(streams[1].id, std::vector<float>(256, 0.1f), STATUS_INPUT_UNDERFLOW);
    EXPECT_EQ(rig.engine->underrun_count(), 1);
    EXPECT_EQ(rig.engine->overrun_count(), 1);
}

// With two devices, the main callback puts one block of monitor mix into the ring and the monitor
// callback takes one out. The devices run on separate clocks, so the ring can fill up or run dry;
// the first counts as an overrun, the second as an underrun.
TEST(EngineMonitorRing, CarriesTheMonitorMixAndCountsDrift) {
    EngineRig rig(usual_machine);
    rig.config.set(keys::audio::monitor.name, "USB Headset: Audio (hw:1,0)");
    ASSERT_TRUE(rig.engine->start().ok);
    const auto streams = rig.backend->running();
    ASSERT_EQ(streams.size(), 2u);
    const StreamId master = streams[0].id;
    const StreamId monitor = streams[1].id;
    // The ring starts with a small cushion of silence.
    const int cushion = internals(*rig.engine)._ring_count();
    EXPECT_GT(cushion, 0);
    EXPECT_LT(cushion, EngineTestAccess::RING_BLOCKS);
    std::vector<float> out;
    for (int i = cushion; i < EngineTestAccess::RING_BLOCKS; ++i)
        rig.backend->pump_output(master, out, 256);
    // Starting from the cushion, exactly the free places have been filled. A full ring is not yet
    // a fault, so the overrun count is still zero.
    EXPECT_EQ(internals(*rig.engine)._ring_count(), EngineTestAccess::RING_BLOCKS);
    EXPECT_EQ(rig.engine->overrun_count(), 0);
    rig.backend->pump_output(master, out, 256);
    // With no room left, a further push neither waits nor grows the ring; the number of blocks
    // stays the same and the loss shows only in the counter.
    EXPECT_EQ(internals(*rig.engine)._ring_count(), EngineTestAccess::RING_BLOCKS);
    EXPECT_EQ(rig.engine->overrun_count(), 1);

    // As many reads as there are blocks. The last one empties the ring without an underrun; only
    // the next read finds nothing.
    for (int i = 0; i < EngineTestAccess::RING_BLOCKS; ++i)
        rig.backend->pump_output(monitor, out, 256);
    EXPECT_EQ(internals(*rig.engine)._ring_count(), 0);
    EXPECT_EQ(rig.engine->underrun_count(), 0);
    // Filled with ones beforehand, so the zeros checked below cannot be leftovers from this
    // buffer. A starved monitor has to get real silence, not whatever the buffer held.
    out.assign(512, 1.0f);
    rig.backend->pump_output(monitor, out, 256);
    EXPECT_EQ(rig.engine->underrun_count(), 1);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float s) { return s == 0.0f; }));

    // An effect reaches the monitor through the ring, one block behind each push.
    auto effect = std::make_shared<const StereoBuffer>(std::vector<float>(512, 0.5f));
    // The ring is empty at this point, so the block pushed next is also the next one read. The
    // effect is 512 floats, exactly one block of 256 stereo frames, which is why even the last
    // value, out[511], must carry sound.
    ASSERT_TRUE(rig.engine->trigger_sfx(effect, "q"));
    rig.backend->pump_output(master, out, 256);
    EXPECT_FLOAT_EQ(out[0], 0.5f * 0.8f);
    rig.backend->pump_output(monitor, out, 256);
    EXPECT_FLOAT_EQ(out[0], 0.5f * 0.8f);
    EXPECT_FLOAT_EQ(out[511], 0.5f * 0.8f);
}

TEST(EngineLifecycle, RestartReallocatesForANewBlockSize) {
    EngineRig rig(usual_machine);
    rig.config.set(keys::audio::monitor.name, "USB Headset: Audio (hw:1,0)");
    ASSERT_TRUE(rig.engine->start().ok);
    // Makes the underrun count 1 on purpose; without it, the zero checked after the restart would
    // prove nothing.
    rig.pump_master(STATUS_OUTPUT_UNDERFLOW);
    // One second of stereo sound, 44100 frames. The test uses up 256 frames before the restart and
    // 1024 after it, so the voice cannot end by itself.
    auto effect = std::make_shared<const StereoBuffer>(std::vector<float>(2 * 44100, 0.25f));
    ASSERT_TRUE(rig.engine->trigger_sfx(effect, "w"));
    rig.pump_master();

    rig.config.set(keys::audio::buffer_size, 1024);
    const auto result = rig.engine->restart();
    EXPECT_EQ(result.message, "Audio ready.");
    // A restart makes the library look for devices again, and does so once, so that hardware
    // plugged in since the last start can be found.
    EXPECT_EQ(rig.backend->refresh_count, 1);
    EXPECT_EQ(rig.engine->underrun_count(), 0);
    // The list of opened streams keeps closed ones: two from the first start and two from the
    // restart. The first two must be closed, or the old callbacks would go on running with the
    // former block size.
    const auto all = rig.backend->opened();
    ASSERT_EQ(all.size(), 4u);
    EXPECT_TRUE(all[0].closed);
    EXPECT_TRUE(all[1].closed);
    const auto streams = rig.backend->running();
    ASSERT_EQ(streams.size(), 2u);
    EXPECT_EQ(streams[0].request.frames_per_buffer, 1024u);
    EXPECT_EQ(streams[1].request.frames_per_buffer, 1024u);
    // The voice survived and plays across the whole bigger block.
    const auto out = rig.pump_master();
    ASSERT_EQ(out.size(), 2048u);
    EXPECT_FLOAT_EQ(out[0], 0.25f * 0.8f);
    // Index 2047 is the last value of the 1024-frame block. If a mixing buffer had kept its 256
    // frames, the sound would stop short of it.
    EXPECT_FLOAT_EQ(out[2047], 0.25f * 0.8f);
    EXPECT_EQ(internals(*rig.engine)._master_bus().frames(), 1024u);
    std::vector<float> mon;
    // Pumps the monitor side with the larger block as well, since the ring's blocks have to grow
    // along with the main buffers.
    rig.backend->pump_output(streams[1].id, mon, 1024);
    EXPECT_EQ(mon.size(), 2048u);
}

TEST(EngineLifecycle, StopStreamsClosesEverythingAndKeepsAudioOk) {
    EngineRig rig(usual_machine);
    rig.config.set(keys::audio::monitor.name, "USB Headset: Audio (hw:1,0)");
    rig.config.set(keys::mic::enabled, true);
    ASSERT_TRUE(rig.engine->start().ok);
    // Main output, monitor and microphone: the test needs all three kinds open to show that none
    // of them is forgotten on closing.
    EXPECT_EQ(rig.backend->running().size(), 3u);
    rig.engine->stop_streams();
    EXPECT_TRUE(rig.backend->running().empty());
    for (const auto& s : rig.backend->opened()) EXPECT_TRUE(s.closed);
    // This flag tells that the last start worked, not that a stream is running now. Code that
    // needs a running stream cannot rely on it after stop_streams().
    EXPECT_TRUE(rig.engine->audio_ok());
    EXPECT_FALSE(rig.engine->monitor_stream_active());
    EXPECT_FALSE(rig.engine->input_open());
    // Emptied on closing, so that the next start begins with its fresh cushion and not with old
    // sound.
    EXPECT_EQ(internals(*rig.engine)._ring_count(), 0);
    // A second start does not leave the first streams running.
    rig.engine->start();
    rig.engine->start();
    // Three and not six: a start on a running engine closes the earlier streams before it opens
    // new ones.
    EXPECT_EQ(rig.backend->running().size(), 3u);
    rig.engine->stop();
    EXPECT_TRUE(rig.backend->running().empty());
}

}  // namespace
}  // namespace quorvel::test

// ---- taps and start listeners ----

namespace quorvel::test {
namespace {

// Keeps what the engine hands it.
struct TakenBlocks final : OutputTap {
    // Everything received so far, as interleaved stereo, one block after another.
    std::vector<float> frames;
    void take(const float* block, std::size_t count) noexcept override {
        // The count is in frames, hence twice as many floats. The values are copied because the
        // pointer belongs to the engine and is only lent for the call.
        frames.insert(frames.end(), block, block + 2 * count);
    }
};

TEST(EngineTaps, EveryAttachedTapHearsTheMainOutputOnceAndNothingAfterItLeaves) {
    EngineRig rig(usual_machine);
    ASSERT_TRUE(rig.engine->start().ok);
    // 4096 frames last for 16 blocks of 256, so the effect is still sounding in both blocks pumped
    // below.
    ASSERT_TRUE(rig.engine->trigger_sfx(
        std::make_shared<const StereoBuffer>(std::vector<float>(2 * 4096, 0.25f)), "q"));
    TakenBlocks a, b;
    ASSERT_TRUE(rig.engine->attach_tap(a));
    ASSERT_TRUE(rig.engine->attach_tap(a));  // twice is still once
    ASSERT_TRUE(rig.engine->attach_tap(b));
    const std::vector<float> heard = rig.pump_master();
    // Equality with the returned block proves two things at once: the tap gets the finished
    // output, and the doubly attached tap got it a single time, or its data would be twice as
    // long.
    EXPECT_EQ(a.frames, heard);
    EXPECT_EQ(b.frames, heard);
    // Makes sure that the comparisons above were made on sound; equal silence would say little
    // about what a tap hears.
    EXPECT_TRUE(std::any_of(heard.begin(), heard.end(), [](float s) { return s != 0.0f; }));

    rig.engine->detach_tap(a);
    const std::vector<float> next = rig.pump_master();
    // After leaving, the first tap stays at one block, 512 values, while the second goes on to two
    // blocks, 1024 values.
    EXPECT_EQ(a.frames.size(), heard.size());
    EXPECT_EQ(b.frames.size(), heard.size() + next.size());

    // The room is fixed: the callback never sees the list grow.
    std::vector<TakenBlocks> more(EngineTaps::MAX_TAPS);
    std::size_t taken = 1;  // b
    // One place is held by b, and the detached tap must have given its place back. Of the MAX_TAPS
    // attempts all but the last succeed, and that one is refused through the return value.
    for (TakenBlocks& tap : more) taken += rig.engine->attach_tap(tap) ? 1 : 0;
    EXPECT_EQ(taken, EngineTaps::MAX_TAPS);
}

TEST(EngineTaps, StartListenersHearEveryStartInOrderUntilRemoved) {
    EngineRig rig(usual_machine);
    ASSERT_TRUE(rig.engine->start().ok);
    std::vector<std::string> heard;
    // The returned number is the only handle for removing this listener later; the second listener
    // stays, so its number is not kept.
    const int first = rig.engine->add_start_listener(
        [&](const PlayStart& start) { heard.push_back("first " + start.label); });
    rig.engine->add_start_listener(
        [&](const PlayStart& start) { heard.push_back("second " + start.label); });
    const auto sound = std::make_shared<const StereoBuffer>(std::vector<float>(512, 0.1f));
    ASSERT_TRUE(rig.engine->trigger_sfx(sound, "q"));
    // Removed straight after the trigger, with no block pumped in between. That "first q" is still
    // heard shows that listeners are called during the trigger itself, not later from the audio
    // callback.
    rig.engine->remove_start_listener(first);
    ASSERT_TRUE(rig.engine->trigger_sfx(sound, "w"));
    // For one start the listeners run in the order they were added. Removing the first leaves the
    // second in place and hearing later starts.
    EXPECT_EQ(heard, (std::vector<std::string>{"first q", "second q", "second w"}));
}

}  // namespace
}  // namespace quorvel::test
