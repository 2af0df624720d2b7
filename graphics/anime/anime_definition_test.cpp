/*
 * Pins the record format and the playability rule. Both tests start from the same valid sample:
 * one encodes it, checks raw bytes at literal offsets and decodes it again, the other changes one
 * aspect at a time and asks IsPlayable.
 */
#include "graphics/anime/anime_definition.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <vector>

namespace {

// Assembles the value itself instead of relying on Decode, so an error made alike in both
// directions still shows.
int32_t At(const std::array<uint8_t, kAnimeDefinitionBytes>& b, size_t offset) {
    return static_cast<int32_t>(
        static_cast<uint32_t>(b[offset]) | static_cast<uint32_t>(b[offset + 1]) << 8 |
        static_cast<uint32_t>(b[offset + 2]) << 16 | static_cast<uint32_t>(b[offset + 3]) << 24);
}

// The nine scalars all differ, so two swapped fields are noticed. Negative values and INT32_MIN
// exercise the sign bit. The texts are copied without a terminator because the arrays start
// zeroed.
AnimeDefinition Sample() {
    AnimeDefinition d;
    std::memcpy(d.name.data(), "Cursor", 6);
    std::memcpy(d.sheet.data(), "sheet", 5);
    d.cellX = 1;
    d.cellY = -2;
    d.cellWidth = 40;
    d.cellHeight = 41;
    d.wait = 500;
    d.randomWait = 300;
    d.frameDelay = 100;
    d.loopCount = -1;
    d.frameCount = 2;
    d.frames[0] = 7;
    d.frames[1] = INT32_MIN;
    d.frames[2] = -1;
    d.frameMode = 2;
    return d;
}

TEST(AnimeDefinition, EveryFieldAtItsOffsetAndBack) {
    const AnimeDefinition d = Sample();
    std::array<uint8_t, kAnimeDefinitionBytes> bytes{};
    // Prefilled with a nonzero pattern so that a byte Encode skips does not pass for a written
    // zero.
    bytes.fill(0xCC);
    d.Encode(bytes);
    EXPECT_STREQ(reinterpret_cast<const char*>(bytes.data()), "Cursor");
    EXPECT_EQ(bytes[511], 0);
    EXPECT_STREQ(reinterpret_cast<const char*>(bytes.data() + 512), "sheet");
    EXPECT_EQ(bytes[771], 0);
    // Offset 820 is the first slot after the -1 and 2804 the last of the 500, 808 + 4 * 499; both
    // must be written as zero.
    const std::vector<std::pair<size_t, int32_t>> fields = {
        {772, 1},         {776, -2},  {780, 40}, {784, 41}, {788, 500},
        {792, 300},       {796, 100}, {800, -1}, {804, 2},  {808, 7},
        {812, INT32_MIN}, {816, -1},  {820, 0},  {2804, 0}, {2808, 2},
    };
    for (const auto& [offset, value] : fields) {
        EXPECT_EQ(At(bytes, offset), value) << "offset " << offset;
    }

    const AnimeDefinition back = AnimeDefinition::Decode(bytes);
    EXPECT_EQ(back.name, d.name);
    EXPECT_EQ(back.sheet, d.sheet);
    EXPECT_EQ(back.frames, d.frames);
    EXPECT_EQ(back.frameMode, 2);
    EXPECT_EQ(back.loopCount, -1);
    EXPECT_EQ(back.randomWait, 300);
}

TEST(AnimeDefinition, Playable) {
    struct Case {
        const char* name;
        std::function<void(AnimeDefinition&)> change;
        bool playable;
    };
    const std::vector<Case> cases = {
        {"sample", [](AnimeDefinition&) {}, true},
        {"-1 before the count", [](AnimeDefinition& d) { d.frames[1] = -1; }, true},
        {"no -1 up to the count", [](AnimeDefinition& d) { d.frames[2] = 3; }, false},
        {"499 frames",
         [](AnimeDefinition& d) {
             d.frameCount = 499;
             // The sample's -1 at index 2 has to go, or the list would end there and the last slot
             // would not be tested.
             d.frames[2] = 0;
             d.frames[499] = -1;
         },
         true},
        {"500 frames", [](AnimeDefinition& d) { d.frameCount = 500; }, false},
        {"negative count", [](AnimeDefinition& d) { d.frameCount = -1; }, false},
        {"name fills its field", [](AnimeDefinition& d) { d.name.fill('n'); }, false},
        {"sheet fills its field", [](AnimeDefinition& d) { d.sheet.fill('s'); }, false},
    };
    for (const Case& c : cases) {
        // A fresh sample per case keeps one change from leaking into the next.
        AnimeDefinition d = Sample();
        c.change(d);
        EXPECT_EQ(d.IsPlayable(), c.playable) << c.name;
    }
}

}  // namespace
