// Tab "Time Calls": spoken time calls in the headphones.
#include "ui/capabilities/time_calls/time_calls.h"
#include "ui/dialogs/settings/form_tabs.h"
#include "ui/dialogs/settings/setting_rows.h"

namespace quorvel {

// The mark choices store comma-separated text that parse_marks turns into seconds: "15,10,5"
// becomes 15, 10 and 5. A new choice has to keep that form, because parts that are not positive
// whole numbers are silently left out.
std::unique_ptr<SettingsTab> make_time_calls_tab() {
    namespace t = keys::time_calls;
    // Static, so the rows are built once and outlive each tab made from them. The limits of the
    // speaking rate, 80 to 450, are the ones read_time_call_settings clamps to; change both
    // together, or a rate chosen here would be spoken as another. The reminder's limit of 60
    // minutes exists only in this form, while its minimum of 1 is also kept on reading.
    static const std::vector<Row> rows = {
        check(t::enabled, "Speak time calls in the headphones").written_when_changed(),
        check(t::intro_countdown, "Count down to the intro marker").written_when_changed(),
        choice("Intro countdown from:", t::intro_marks,
               {{"10 and 5 seconds", "10,5"},
                {"15, 10 and 5 seconds", "15,10,5"},
                {"10, 5, 3, 2 and 1 seconds", "10,5,3,2,1"},
                {"5 seconds", "5"}})
            .named("Intro countdown")
            .written_when_changed(),
        check(t::end_countdown, "Count down to the end or the outro marker").written_when_changed(),
        choice("End countdown from:", t::end_marks,
               {{"30, 10 and 5 seconds", "30,10,5"},
                {"60, 30, 10 and 5 seconds", "60,30,10,5"},
                {"30, 20, 10, 5, 3, 2 and 1 seconds", "30,20,10,5,3,2,1"},
                {"10 and 5 seconds", "10,5"}})
            .named("End countdown")
            .written_when_changed(),
        check(t::nothing_queued, "Say \"Nothing queued\" when the end countdown starts")
            .written_when_changed(),
        check(t::mic_reminder, "Remind me while the microphone stays on").written_when_changed(),
        whole("Microphone reminder every (minutes):", t::mic_interval, 1, 60)
            .named("Microphone reminder interval")
            .written_when_changed(),
        choice("Voice:", t::voice,
               {{"English (America)", "en-us"},
                {"English (Britain)", "en"},
                {"German", "de"},
                {"French", "fr"},
                {"Spanish", "es"}})
            .written_when_changed(),
        whole("Speaking rate (words per minute):", t::rate, 80, 450)
            .stepped(5, 0)
            .named("Speaking rate")
            .written_when_changed(),
        percent("Level of the calls:", t::level, 0, 100)
            .named("Level of the calls")
            .written_when_changed(),
        note("Time calls sound on the monitor output only, never on the main output.  Without a "
             "monitor output, the first call of the end countdown and \"Nothing queued\" are "
             "said by the screen reader instead."),
    };
    // No row here depends on another, so the plain FormTab is enough, where the streaming tab
    // needs a class of its own for its changing privacy line.
    return std::make_unique<FormTab>(SettingsTabId::time_calls, rows);
}

}  // namespace quorvel
