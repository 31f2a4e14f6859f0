// Banks as the settings keep them: bank 1 is the slots setting, untouched byte for byte; the
// other banks, names and cart options go to their own section only once one of them changes;
// damaged entries read as defaults.
#include <gtest/gtest.h>

#include "core/atomic_file.h"
#include "core/cart_banks.h"
#include "core/config.h"
#include "temp_dir.h"

namespace quorvel {
namespace {

using test::TempDir;

std::string read_text(const std::filesystem::path& p) {
    std::string text;
    EXPECT_TRUE(read_whole_file(p, text)) << p;
    return text;
}

TEST(CartBanks, BankOneIsTheSlotsSettingAndTheRestGoesToItsOwnSectionOnlyOnceChanged) {
    TempDir dir;
    const auto file = dir / "config.json";
    const Json slots = {{"q", "C:\\Sounds\\horn.wav"}, {"1", "/home/dj/drop.flac"}};
    {
        Config first(file);
        first.set(keys::sfx::slot_files, slots);
        first.save();
    }
    const std::string before = read_text(file);

    Config config(file);
    CartBanks banks(config);
    EXPECT_EQ(banks.current(), 1);
    EXPECT_EQ(banks.slot_map(1), slots);
    EXPECT_EQ(banks.options(1, "q"), CartOptions{});
    // Nothing that changes nothing writes anything.
    banks.set_current(1);
    banks.set_options(1, "q", CartOptions{});
    banks.set_slot_map(1, slots);
    EXPECT_EQ(read_text(file), before);

    banks.set_slot_map(2, Json{{"w", "/x/two.wav"}});
    banks.set_name(2, "Drops");
    banks.set_name(1, "Station");
    banks.set_options(1, "q", CartOptions{CartMode::toggle, -6.5, true});
    banks.set_current(3);
    const std::string after = read_text(file);
    // Every byte of the file before is still there, and our section follows the last one.
    ASSERT_GT(after.size(), before.size());
    EXPECT_EQ(after.substr(0, before.size() - 2), before.substr(0, before.size() - 2));
    EXPECT_EQ(after.substr(before.size() - 2, 14), ",\n  \"banks\": {");

    // Read back from the file by a new start.
    Config again(file);
    CartBanks read(again);
    EXPECT_EQ(read.current(), 3);
    EXPECT_EQ(read.slot_map(1), slots);
    EXPECT_EQ(read.slot_map(2), (Json{{"w", "/x/two.wav"}}));
    EXPECT_EQ(read.slot_map(3), Json::object());
    EXPECT_EQ(read.sentence(2), "Bank 2: Drops.");
    EXPECT_EQ(read.sentence(3), "Bank 3.");
    EXPECT_EQ(read.options(1, "q"), (CartOptions{CartMode::toggle, -6.5, true}));
    EXPECT_EQ(read.options(2, "q"), CartOptions{});
}

TEST(CartBanks, LabelsNameABankAndASlotOrNothing) {
    const std::pair<const char*, std::optional<std::pair<int, const char*>>> cases[] = {
        {"q", {{0, "q"}}},       {"Q", {{0, "q"}}},      {"3:m", {{3, "m"}}},
        {"10:0", {{10, "0"}}},   {"1:q", {{1, "q"}}},    {"11:q", std::nullopt},
        {"0:q", std::nullopt},   {":q", std::nullopt},   {"3:", std::nullopt},
        {"x:q", std::nullopt},   {"3:qq", std::nullopt}, {"-1:q", std::nullopt},
        {"003:q", std::nullopt}, {"3:;", std::nullopt},  {"", std::nullopt},
    };
    for (const auto& [label, want] : cases) {
        SCOPED_TRACE(label);
        const auto got = parse_cart(label);
        ASSERT_EQ(got.has_value(), want.has_value());
        if (!got) continue;
        EXPECT_EQ(got->bank, want->first);
        EXPECT_EQ(got->slot, want->second);
    }
    EXPECT_EQ(cart_label(1, "q"), "q");
    EXPECT_EQ(cart_label(7, "z"), "7:z");
}

TEST(CartBanks, DamagedEntriesReadAsDefaults) {
    const Json damaged[] = {
        Json::object(),
        Json::array({42, "x", Json::array()}),
        Json::array({Json{{"name", 5}, {"slots", "q"}, {"carts", Json::array()}},
                     Json{{"slots", Json::array()}, {"carts", {{"q", "loud"}}}}}),
        Json::array(
            {Json{{"carts", {{"q", {{"mode", "sometimes"}, {"level_db", "x"}, {"loop", 1}}}}}}}),
    };
    for (const Json& list : damaged) {
        SCOPED_TRACE(list.dump());
        TempDir dir;
        Config config(dir / "config.json");
        config.set(keys::banks::list, list);
        config.set(keys::banks::current, 99);
        CartBanks banks(config);
        EXPECT_EQ(banks.current(), 1);
        for (int bank : {1, 2, 3}) {
            EXPECT_EQ(banks.options(bank, "q"), CartOptions{});
            EXPECT_EQ(banks.sentence(bank), "Bank " + std::to_string(bank) + ".");
        }
        EXPECT_EQ(banks.slot_map(2), Json::object());
        // A damaged list is mended by the next change.
        banks.set_name(2, "Beds");
        EXPECT_EQ(banks.name(2), "Beds");
    }
    // A level past the range is held to it.
    TempDir dir;
    Config config(dir / "config.json");
    config.set(keys::banks::list, Json::array({Json{{"carts", {{"q", {{"level_db", 99}}}}}}}));
    EXPECT_EQ(CartBanks(config).options(1, "q").level_db, 12.0);
}

}  // namespace
}  // namespace quorvel
