// An automation file with any bytes in it: it is read or refused without a crash, what is read
// writes out and reads back as the same setup, and planning two hours from it over a small
// library ends, within its bounds, whatever its clocks and rules say.
#include <cstdint>
#include <memory>
#include <string>

#include "core/automation/automation_planner.h"
#include "fuzz_support.h"

using namespace quorvel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto setup = automation_from_json(text, nullptr);
    if (!setup) return 0;
    const auto again = automation_from_json(automation_to_json(*setup), nullptr);
    fuzz::check(again && *again == *setup, "the setup did not read back as written");

    static const std::vector<StationTrack> library = [] {
        std::vector<StationTrack> tracks;
        for (int i = 0; i < 40; ++i) {
            tracks.push_back({"/m/" + std::to_string(i) + ".flac", "T" + std::to_string(i),
                              "A" + std::to_string(i % 5), "T" + std::to_string(i), "B",
                              i % 2 ? "rock" : "pop", 30.0 + i * 7});
        }
        return tracks;
    }();
    // The categories the file names, over the same tracks.
    auto mine = std::make_shared<const CategoryIndex>(library, *setup, nullptr, nullptr);
    AutomationRunner runner(mine, *setup);
    runner.set_mode(AutomationMode::live_assist);
    const double monday = 4 * 86400.0 + 10 * 3600.0;
    const Plan& plan = runner.replan(monday, monday, monday + 7200.0, {"/m/3.flac"});
    fuzz::check(plan.items.size() <= AutomationRunner::MAX_ITEMS, "a plan past its bound");
    for (const PlanItem& item : plan.items)
        fuzz::check(item.track < mine->size(), "a plan item that is no track");
    if (!plan.items.empty()) {
        const PlanItem first = plan.items.front();
        runner.started(first.path, first.start);
        runner.replan(first.start, first.start + first.length, monday + 7200.0, {});
    }
    return 0;
}
