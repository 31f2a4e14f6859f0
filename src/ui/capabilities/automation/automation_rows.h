#pragma once
// What the automation dialog's rows and fields say of a setup: the texts a screen reader reads
// for each category, clock, step and hours row, and the cart keys as typed. No widget here.
#include <QString>
#include <string>
#include <vector>

#include "core/automation/automation_setup.h"

namespace quorvel {

// "(no name)" for an empty one.
QString shown_name(const std::string& name);
// "Rock: genre Rock", "Drive: 12 steps", "A song from Rock", "A post at :30",
// "Mon to Fri, 6:00 to 10:00: Drive".
QString category_row(const AutomationCategory& category);
QString clock_row(const HourClock& clock);
QString step_text(const ClockStep& step, const AutomationSetup& setup);
QString hours_row(const ClockHours& row, const AutomationSetup& setup);
// The soundboard's slot keys in "q, w e"; anything else typed is no slot and is left out.
std::vector<std::string> parse_carts(const QString& text);
// The keys as the field shows them: "Q W E".
QString carts_field(const std::vector<std::string>& carts);

}  // namespace quorvel
