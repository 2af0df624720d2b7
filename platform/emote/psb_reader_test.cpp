/*
 * Checks the ".psb" parser against what the writer produces, against damaged input and at the
 * format's size limits. The tests on ordinary and damaged files start from SmallDocument and turn
 * it into bytes with Write, so a change to the writer's layout moves the byte offsets that are
 * patched here. The refusal table runs through Parse, the player factory and the texture filter
 * alike, so these entry points must agree on what is invalid. The last test lays its file out by
 * hand in mapped memory instead.
 */
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <functional>

#include "platform/d3d/testing/d3d_test_support.h"
#include "platform/emote/emote.h"
#include "platform/emote/psb_format.h"
#include "platform/emote/testing/psb_fixture.h"

namespace plat::psb {
namespace {

using testing::SmallDocument;

void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        b[at + i] = static_cast<uint8_t>(v >> (8 * i));
    }
}
// Reads lowest byte first. The top byte is widened before its shift because a plain uint8_t
// promotes to int, where 0x80 << 24 would reach the sign bit.
uint32_t Get32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t{b[at + 3]} << 24);
}
// Offset of a table (0 parts .. 5 keys) in a written file.
size_t TableAt(const std::vector<uint8_t>& b, int table) {
    // The header holds a count and an offset for each table from byte 24 on, so the offset of
    // table 0 is at 28 and that of table 5 at 28 + 40 = 68.
    return Get32(b, 28 + 8 * table);
}

// Each of the six tables has at least one field checked. Looking at second and later records also
// catches a wrong record size, which a first record would hide.
TEST(PsbParse, ReadsBackEveryFieldOfTheWrittenSmallDocument) {
    const Document d = SmallDocument();
    const std::vector<uint8_t> bytes = Write(d);
    Document back;
    std::string error;
    ASSERT_TRUE(Parse(bytes, back, &error)) << error;
    EXPECT_EQ(bytes.size() % 4, 0u);
    EXPECT_EQ(back.centreY, 720.0f);
    ASSERT_EQ(back.parts.size(), 2u);
    EXPECT_EQ(back.parts[1].name, "face");
    EXPECT_EQ(back.parts[1].parent, 0);
    EXPECT_EQ(back.parts[1].firstPicture, 1u);
    ASSERT_EQ(back.pictures.size(), 3u);
    EXPECT_EQ(back.pictures[0].dataSize, 8u * 4 * 4);
    EXPECT_EQ(bytes[back.pictures[2].dataOffset + 1], 0xFF);  // green byte of the third
    EXPECT_EQ(back.variables[1].name, "look");
    EXPECT_EQ(back.bindings[1].kind, BindKind::Frame);
    EXPECT_EQ(back.tracks[0].flags, kTrackLoop);
    EXPECT_EQ(back.keys[1].frame, 10.0f);
    EXPECT_EQ(Write(d), bytes);
}

// One way to break a valid file. Each row sets one of the two functions and leaves the other null.
// A change in doc goes through Write, so the table offsets still fit the counts; raw is for damage
// the writer would not produce, such as a misplaced table or a reserved word that is not 0.
struct Refusal {
    const char* rule;
    std::function<void(Document&)> doc;              // a change before writing, or
    std::function<void(std::vector<uint8_t>&)> raw;  // a change of the written bytes
};

// Some values wrap if summed in 32 bits: key table offset 0xFFFFFFF8 plus 16 bytes of keys gives
// 8, picture data at 0xFFFFFFF0 plus 16 bytes gives 0, and first picture 0xFFFFFFFF plus 2 gives
// 1. Others miss by one: 1 + 3 pictures exceeds 3, and 1 + 2 keys exceeds 2. "MOVE" has to collide
// with "move", and "Layer_Alpha" with the reserved name, so names compare without case. In the
// last row both keys lie at frame 0, which is in order but leaves a loop no length.
const Refusal kRefusals[] = {
    {"bad magic", nullptr, [](auto& b) { b[0] = 'X'; }},
    {"version 2", nullptr, [](auto& b) { b[4] = 2; }},
    {"version high word", nullptr, [](auto& b) { b[6] = 1; }},
    {"size too large", nullptr, [](auto& b) { Put32(b, 8, Get32(b, 8) + 4); }},
    {"size too small", nullptr, [](auto& b) { b.resize(b.size() - 4); }},
    {"reserved header word", nullptr, [](auto& b) { b[12] = 1; }},
    {"centre NaN", [](Document& d) { d.centreX = NAN; }, nullptr},
    {"no parts", nullptr, [](auto& b) { Put32(b, 24, 0); }},
    {"257 parts", nullptr, [](auto& b) { Put32(b, 24, 257); }},
    {"1025 pictures", nullptr, [](auto& b) { Put32(b, 32, 1025); }},
    {"257 variables", nullptr, [](auto& b) { Put32(b, 40, 257); }},
    {"4097 bindings", nullptr, [](auto& b) { Put32(b, 48, 4097); }},
    {"257 tracks", nullptr, [](auto& b) { Put32(b, 56, 257); }},
    {"65537 keys", nullptr, [](auto& b) { Put32(b, 64, 65537); }},
    {"table misaligned", nullptr, [](auto& b) { Put32(b, 68, Get32(b, 68) + 2); }},
    {"table past the end", nullptr, [](auto& b) { Put32(b, 68, 0xFFFFFFF8u); }},
    {"table over the header", nullptr, [](auto& b) { Put32(b, 28, 16); }},
    {"tables out of order", nullptr, [](auto& b) { Put32(b, 36, Get32(b, 28)); }},
    {"picture width 0", [](Document& d) { d.pictures[0].width = 0; }, nullptr},
    {"picture height 2049", nullptr, [](auto& b) { Put32(b, TableAt(b, 1) + 4, 2049); }},
    {"picture pivot infinite", [](Document& d) { d.pictures[1].pivotY = INFINITY; }, nullptr},
    {"picture data size", nullptr, [](auto& b) { Put32(b, TableAt(b, 1) + 20, 4); }},
    {"picture data misaligned", nullptr,
     [](auto& b) { Put32(b, TableAt(b, 1) + 16, Get32(b, TableAt(b, 1) + 16) + 1); }},
    {"picture data inside the tables", nullptr,
     [](auto& b) { Put32(b, TableAt(b, 1) + 16, TableAt(b, 5)); }},
    {"picture data overlaps the previous", nullptr,
     [](auto& b) { Put32(b, TableAt(b, 1) + 24 + 16, Get32(b, TableAt(b, 1) + 16)); }},
    {"picture data past the end", nullptr,
     [](auto& b) { Put32(b, TableAt(b, 1) + 48 + 16, 0xFFFFFFF0u); }},
    {"part name without NUL", nullptr, [](auto& b) { std::memset(&b[TableAt(b, 0)], 'a', 32); }},
    {"part parent itself", [](Document& d) { d.parts[1].parent = 1; }, nullptr},
    {"part parent later", [](Document& d) { d.parts[0].parent = 1; }, nullptr},
    {"part parent -2", [](Document& d) { d.parts[0].parent = -2; }, nullptr},
    {"part opacity NaN", [](Document& d) { d.parts[0].opacity = NAN; }, nullptr},
    {"part pictures past the table", [](Document& d) { d.parts[1].pictureCount = 3; }, nullptr},
    {"part first picture wraps", [](Document& d) { d.parts[1].firstPicture = 0xFFFFFFFFu; },
     nullptr},
    {"part default frame", [](Document& d) { d.parts[1].defaultFrame = 2; }, nullptr},
    {"part reserved word", nullptr, [](auto& b) { b[TableAt(b, 0) + 60] = 1; }},
    {"variable name empty", [](Document& d) { d.variables[0].name.clear(); }, nullptr},
    {"variable name layer_alpha", [](Document& d) { d.variables[1].name = "Layer_Alpha"; },
     nullptr},
    {"variable name duplicate", [](Document& d) { d.variables[1].name = "MOVE"; }, nullptr},
    {"variable name without NUL", nullptr,
     [](auto& b) { std::memset(&b[TableAt(b, 2)], 'v', 64); }},
    {"variable default below min", [](Document& d) { d.variables[0].defaultValue = -11; }, nullptr},
    {"variable min above max", [](Document& d) { d.variables[1].minValue = 2; }, nullptr},
    {"variable max NaN", [](Document& d) { d.variables[1].maxValue = NAN; }, nullptr},
    {"variable reserved word", nullptr, [](auto& b) { b[TableAt(b, 2) + 79] = 1; }},
    {"binding variable", [](Document& d) { d.bindings[0].variable = 2; }, nullptr},
    {"binding part", [](Document& d) { d.bindings[0].part = 2; }, nullptr},
    {"binding kind", nullptr, [](auto& b) { Put32(b, TableAt(b, 3) + 8, 4); }},
    {"binding in0 equals in1", [](Document& d) { d.bindings[1].in1 = 0; }, nullptr},
    {"binding out1 infinite", [](Document& d) { d.bindings[1].out1 = -INFINITY; }, nullptr},
    {"track variable", [](Document& d) { d.tracks[0].variable = 5; }, nullptr},
    {"track flags", [](Document& d) { d.tracks[0].flags = 2; }, nullptr},
    {"track without keys", [](Document& d) { d.tracks[0].keyCount = 0; }, nullptr},
    {"track keys past the table", [](Document& d) { d.tracks[0].firstKey = 1; }, nullptr},
    {"key frame negative", [](Document& d) { d.keys[0].frame = -1; }, nullptr},
    {"key frames decreasing", [](Document& d) { d.keys[0].frame = 11; }, nullptr},
    {"key value NaN", [](Document& d) { d.keys[1].value = NAN; }, nullptr},
    {"looping track ends at 0", [](Document& d) { d.keys[1].frame = 0; }, nullptr},
};

void NeverCalled(unsigned char*, unsigned long) {
    ADD_FAILURE() << "callback on refused data";
}

class PsbRefusal : public D3DTest {};

TEST_F(PsbRefusal, EveryRuleRefusesThroughParseThePlayerAndTheFilter) {
    IEmoteDevice* emote = EmoteCreate({device, 0, 0});
    for (const Refusal& r : kRefusals) {
        SCOPED_TRACE(r.rule);
        // Built afresh for each rule so that one row's damage cannot cause the next row's refusal.
        Document d = SmallDocument();
        if (r.doc) {
            r.doc(d);
        }
        std::vector<uint8_t> bytes = Write(d);
        if (r.raw) {
            r.raw(bytes);
        }
        Document out;
        std::string error;
        EXPECT_FALSE(Parse(bytes, out, &error));
        EXPECT_FALSE(error.empty());
        // A non-null value that is never dereferenced. It proves that a failed creation sets the
        // caller's pointer to null instead of leaving it untouched.
        auto* sentinel = reinterpret_cast<EmotePlayer*>(&out);
        EmotePlayer* player = sentinel;
        EXPECT_EQ(
            emote->CreatePlayerFromData(bytes.data(), static_cast<uint32_t>(bytes.size()), &player),
            E_FAIL);
        EXPECT_EQ(player, nullptr);
        // No result is looked at here: the refusal shows only in the callback staying uncalled.
        EmoteFilterTexture(bytes.data(), static_cast<uint32_t>(bytes.size()), NeverCalled);
    }
}

TEST(PsbParse, CutsAndByteChangesNeverReadOutside) {
    const std::vector<uint8_t> good = Write(SmallDocument());
    Document out;
    // Each shorter prefix, from empty to one byte missing, either lacks part of the header or is
    // smaller than the size stated there.
    for (size_t n = 0; n < good.size(); ++n) {
        std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<ptrdiff_t>(n));
        EXPECT_FALSE(Parse(cut, out)) << n;
    }
    // Every header and table byte; the sanitizers catch any read outside the copy.
    const size_t tablesEnd = Get32(good, TableAt(good, 1) + 16);
    // tablesEnd is the first picture's data offset, 520 in this file, because the writer puts the
    // pixels straight after the tables.
    for (size_t at = 0; at < tablesEnd; ++at) {
        for (uint8_t v : {uint8_t{0x00}, uint8_t{0x80}, uint8_t{0xFF}}) {
            std::vector<uint8_t> b = good;
            b[at] = v;
            Document doc;
            if (Parse(b, doc)) {
                // Whatever passes must still describe data inside the file.
                for (const Picture& p : doc.pictures) {
                    // Added in 64 bits, or an offset near 4 GiB could wrap and look valid.
                    ASSERT_LE(uint64_t{p.dataOffset} + p.dataSize, b.size());
                }
            }
        }
    }
}

// The accepting side of the limits: first as many parts as allowed with the other five tables
// empty, then as many keys as allowed in one looping track.
TEST(PsbParse, AcceptsEmptyOptionalTablesAndTheCaps) {
    Document d;
    d.parts.assign(kMaxParts, Part{"p", -1, 0, 0, 1, 0, 0, 0});
    Document out;
    EXPECT_TRUE(Parse(Write(d), out));
    // Equal frames count as ordered, and since the last one is above 0 the looping track below has
    // a length.
    d.keys.assign(kMaxKeys, Key{1.0f, 0.0f});
    d.variables = {Variable{"v", 0, 0, 0}};
    d.tracks = {Track{0, kTrackLoop, 0, kMaxKeys}};
    EXPECT_TRUE(Parse(Write(d), out));
    EXPECT_EQ(out.keys.size(), kMaxKeys);
}

// Files at the size ceilings, as zero pages of an anonymous mapping: only the header and the
// tables are ever written or read, so the 64 MiB of pixels cost nothing.
TEST(PsbParse, RefusesFilesAndPicturesBeyondWhatTheFormatHolds) {
    const size_t mapped = kMaxFileBytes + 1;
    // Fresh anonymous pages read as zero, which also supplies the reserved words, the centre and
    // the part's empty name.
    void* map = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(map, MAP_FAILED);
    auto* bytes = static_cast<uint8_t*>(map);
    const auto put = [bytes](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            bytes[at + i] = static_cast<uint8_t>(v >> (8 * i));
        }
    };
    // One part showing none of five pictures: four of 2048 x 2048 and one of 1 x 1, 4 bytes more
    // than a character holds, in a file that the size ceiling still lets through.
    constexpr uint32_t kPictures = 5;
    const uint32_t parts = kHeaderSize;
    const uint32_t pictures = parts + kPartSize;
    const uint32_t rest = pictures + kPictures * kPictureSize;
    // The tables after the pictures are empty, so the pixels can start at rest: 72 + 64 + 5 * 24 =
    // 256.
    uint32_t data = rest;
    std::memcpy(bytes, "VPSB", 4);
    put(4, kVersion);
    put(24, 1);
    put(28, parts);
    put(32, kPictures);
    put(36, pictures);
    for (int table = 2; table < 6; ++table) {
        put(28 + 8 * table, rest);
    }
    put(parts + 32, static_cast<uint32_t>(-1));
    put(parts + 44, 0x3F800000);  // opacity 1.0
    // The four large pictures take 4 * 2048 * 2048 * 4 = 67108864 bytes, and the fifth adds 4.
    for (uint32_t i = 0; i < kPictures; ++i) {
        const uint32_t side = i < 4 ? kMaxPictureSide : 1;
        const uint32_t at = pictures + i * kPictureSize;
        put(at, side);
        put(at + 4, side);
        put(at + 16, data);
        put(at + 20, side * side * 4);
        data += side * side * 4;
    }
    Document out;
    std::string why;
    // The stated size is kept equal to the span's length each time, so that a refusal comes from
    // the rule under test.
    put(8, data);
    EXPECT_FALSE(Parse(std::span<const uint8_t>(bytes, data), out, &why));
    EXPECT_EQ(why, "pictures larger together than a character may hold");
    put(8, data - 4);
    put(pictures + 4 * kPictureSize + 20, 0);  // without the last picture's 4 bytes: accepted
    // With the count at four, the fifth record becomes unused bytes between the picture table and
    // the next table, which the parser has to accept.
    put(32, kPictures - 1);
    EXPECT_TRUE(Parse(std::span<const uint8_t>(bytes, data - 4), out, &why)) << why;
    put(8, static_cast<uint32_t>(mapped));
    EXPECT_FALSE(Parse(std::span<const uint8_t>(bytes, mapped), out, &why));
    EXPECT_EQ(why, "larger than a character file can be");
    munmap(map, mapped);
}

}  // namespace
}  // namespace plat::psb
