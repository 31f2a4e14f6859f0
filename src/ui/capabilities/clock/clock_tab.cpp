// Tab "Clock": the posts of the hour, their calls, the hard post and the alarms.
#include "ui/dialogs/settings/form_tabs.h"
#include "ui/dialogs/settings/setting_rows.h"

namespace quorvel {

// Ties the rows of the form to the clock's config keys. StudioClock reads those keys again as it
// works, so a changed value takes effect without a restart.
std::unique_ptr<SettingsTab> make_clock_tab() {
    namespace c = keys::clock;
    // Built on the first call and shared by later tabs. The call marks are stored as text:
    // "120,30" is parsed by the clock into calls at 120 and 30 seconds before the post. A fade of
    // 0 turns the fade off, because the clock fades while the time to the post is above 0 and at
    // most the fade. The alarms whose labels offer 0 for off are tested there as greater than 0,
    // so 0 must stay within their ranges.
    static const std::vector<Row> rows = {
        text_line("Posts (minutes past the hour, such as 0, 30):", c::posts)
            .named("Posts")
            .written_when_changed(),
        choice("Calls in the headphones before each post:", c::post_calls,
               {{"2 minutes and 30 seconds", "120,30"},
                {"5 minutes, 1 minute and 10 seconds", "300,60,10"},
                {"1 minute and 10 seconds", "60,10"},
                {"None", ""}})
            .named("Calls before each post")
            .written_when_changed(),
        check(c::hard_post, "Hard post: start the post item exactly at each post")
            .written_when_changed(),
        text_line("Post item (a track's file, or key: and a cart's key):", c::post_item)
            .named("Post item")
            .written_when_changed(),
        decimal("Fade before the post (seconds):", c::post_fade, 0.0, 30.0)
            .stepped(0.5, 1)
            .named("Fade before the post")
            .written_when_changed(),
        whole("Dead air alarm after (seconds, 0 for off):", c::dead_air_seconds, 0, 300)
            .named("Dead air alarm")
            .written_when_changed(),
        decimal("Quiet below (dBFS):", c::dead_air_level, -90.0, -20.0)
            .stepped(1.0, 0)
            .named("Quiet level")
            .written_when_changed(),
        whole("Intro alarm (seconds before the intro marker, 0 for off):", c::intro_alarm, 0, 60)
            .named("Intro alarm")
            .written_when_changed(),
        whole("Outro alarm (seconds before the end or the segue, 0 for off):", c::outro_alarm, 0,
              120)
            .named("Outro alarm")
            .written_when_changed(),
        check(c::clip_warning, "Warn when the output clips").written_when_changed(),
        note("Shift+F2 says the time to the next post, Ctrl+F2 when the queue ends, Shift+F8 the "
             "output level and Shift+F4 finds a track by its length.  The calls before a post "
             "follow the time calls: in the headphones only.  Alarms and warnings are said by "
             "the screen reader when there is no monitor output.  Dead air is quiet output "
             "while music plays, or while nothing plays and the microphone is off."),
    };
    // The id tells the settings which tab this is; the rows outlive the form because they are
    // static.
    return std::make_unique<FormTab>(SettingsTabId::clock, rows);
}

}  // namespace quorvel
