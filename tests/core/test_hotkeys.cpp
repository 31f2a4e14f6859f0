/*
 * Checks the slot labels, the way Qt key codes lead to them and back, the text shown for a key,
 * and the lookup of a slot's path in a JSON map. Key codes are written as bare numbers, so no Qt
 * header is needed.
 */
#include <gtest/gtest.h>

#include "core/hotkeys.h"

using namespace quorvel;

TEST(Hotkeys, SlotsAndRows) {
    EXPECT_EQ(SLOT_KEYS.size(), 36u);
    std::vector<std::size_t> sizes;
    std::string joined;
    // Joining the rows checks the order of the labels across row borders, and the sizes 10 + 10 +
    // 9 + 7 add up to the 36 slot keys.
    for (auto row : SLOT_ROWS) {
        sizes.push_back(row.size());
        for (auto label : row) joined += label;
    }
    EXPECT_EQ(sizes, (std::vector<std::size_t>{10, 10, 9, 7}));
    EXPECT_EQ(joined, "1234567890qwertyuiopasdfghjklzxcvbnm");
}

TEST(Hotkeys, KeyMap) {
    struct Case {
        int key;
        std::optional<std::string> label;
    } cases[] = {
        {0x30, "0"},
        {0x31, "1"},
        {0x39, "9"},
        {0x51, "q"},
        {0x5A, "z"},
        {0x4D, "m"},
        {0x2C, {}},
        {0x2E, {}},
        {0x20, {}},
        {0x01000030 /* F1 */, {}},
        {0x71 /* lower-case q is not a Qt key code */, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(slot_label_for_qt_key(c.key), c.label);
        // Both functions must agree: a code is a slot key exactly when it has a label.
        EXPECT_EQ(is_slot_key(c.key), c.label.has_value());
    }
    // Every label maps back from its own upper-case code, in order.
    for (std::size_t i = 0; i < SLOT_KEYS.size(); ++i) {
        // Labels are lower case but Qt letter codes are upper case, so "q" goes in as 0x51;
        // toupper leaves digits unchanged.
        EXPECT_EQ(slot_label_for_qt_key(std::toupper(SLOT_KEYS[i][0])), std::string(SLOT_KEYS[i]));
    }
    EXPECT_EQ(SLOT_KEYS[9], "0");
    EXPECT_EQ(SLOT_KEYS[29], "z");
}

TEST(Hotkeys, KeyDisplay) {
    EXPECT_EQ(key_display("m"), "Key M");
    EXPECT_EQ(key_display("0"), "Key 0");
    EXPECT_EQ(key_display("q"), "Key Q");
}

TEST(Hotkeys, SlotPathReadsOnlyATextAssignedToTheLabel) {
    const Json slot_map = {{"q", "/sfx/horn.wav"}, {"w", ""},
                           {"e", nullptr},         {"r", 3},
                           {"t", {"/a"}},          {"Y", "/sfx/upper.wav"}};
    struct Case {
        const char* label;
        std::string path;
    } cases[] = {
        {"q", "/sfx/horn.wav"},
        {"w", ""},  // an empty path is an empty slot
        {"e", ""},
        {"r", ""},
        {"t", ""},
        {"z", ""},  // not in the map
        {"y", ""},  // labels are stored in lower case
    };
    for (const Case& c : cases) EXPECT_EQ(slot_path(slot_map, c.label), c.path) << c.label;
    // A map that is a list or null gives an empty path instead of throwing.
    EXPECT_EQ(slot_path(Json::array({"q"}), "q"), "");
    EXPECT_EQ(slot_path(Json(), "q"), "");
}
