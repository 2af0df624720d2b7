/*
 * Checks the CP932 functions at the points where bytes and characters differ: trail bytes that
 * look like letters or backslashes, the edges of the lead-byte ranges, and lead bytes without a
 * trail. Null and empty texts are covered too. The conversions are compared byte by byte in both
 * directions.
 */
#include "platform/text/cp932.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Reduces a result to -1, 0 or 1, since callers may rely on the sign only.
int Sign(int v) {
    return v < 0 ? -1 : (v > 0 ? 1 : 0);
}

struct CompareCase {
    const char* a;
    const char* b;
    int sign;
    const char* why;
};

TEST(Lstrcmpi, FoldsOnlyTheLetterPairs) {
    const CompareCase cases[] = {
        {"Mira_SCE.Dat", "mira_sce.DAT", 0, "ASCII case"},
        {"abc", "abd", -1, "ASCII order"},
        {"b", "A", 1, "ASCII order is by folded letters"},
        {"\x82\x60\x82\x79", "\x82\x81\x82\x9A", 0, "full-width A Z / a z"},
        {"\x83\x9F\x83\xB6", "\x83\xBF\x83\xD6", 0, "Greek Alpha Omega / alpha omega"},
        {"\x84\x40\x84\x4E\x84\x4F\x84\x60", "\x84\x70\x84\x7E\x84\x80\x84\x91", 0,
         "Cyrillic, the small letters skipping 0x847F"},
        {"\x83\x41", "\x83\x61", -1, "ア (83 41) is not ヂ (83 61): trail bytes never fold"},
        {"\x82\x60", "A", 1, "width is not folded"},
        {"\x82\xA0", "\x83\x41", -1, "hiragana あ is not katakana ア"},
        {"\x95\x5C", "\x95\x7C", -1, "表 with trail 0x5C is one character"},
        {nullptr, "", 0, "null is empty"},
        {nullptr, nullptr, 0, "both null"},
        {"", "a", -1, "empty sorts first"},
        {"\x83", "\x83", 0, "a lone lead byte at the end"},
        {"ab", "abc", -1, "prefix"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Sign(plat::lstrcmpiA(c.a, c.b)), c.sign) << c.why;
        // Swapping the arguments must flip the sign, which also runs each row's null or shorter
        // text through the other parameter.
        EXPECT_EQ(Sign(plat::lstrcmpiA(c.b, c.a)), -c.sign) << c.why << " (swapped)";
    }
}

TEST(Cp932, LeadBytesAndStringCalls) {
    // The values sit on both sides of the range ends, so a limit that is off by one shows up.
    EXPECT_FALSE(plat::IsDBCSLeadByte(0x80));
    EXPECT_TRUE(plat::IsDBCSLeadByte(0x81));
    EXPECT_TRUE(plat::IsDBCSLeadByte(0x9F));
    EXPECT_FALSE(plat::IsDBCSLeadByte(0xA0));  // half-width katakana are single bytes
    EXPECT_FALSE(plat::IsDBCSLeadByte(0xDF));
    EXPECT_TRUE(plat::IsDBCSLeadByte(0xE0));
    EXPECT_TRUE(plat::IsDBCSLeadByte(0xFC));
    EXPECT_FALSE(plat::IsDBCSLeadByte(0xFD));

    EXPECT_EQ(plat::lstrlenA(nullptr), 0);
    // Counts bytes: the two-byte character and the z make 3.
    EXPECT_EQ(plat::lstrlenA("\x83\x41z"), 3);
    char buffer[16] = "x";
    EXPECT_EQ(plat::lstrcpyA(buffer, "ab"), buffer);
    plat::lstrcatA(buffer, "cd");
    // Appending null must leave "abcd" as it is.
    plat::lstrcatA(buffer, nullptr);
    EXPECT_STREQ(buffer, "abcd");
    plat::lstrcpyA(buffer, nullptr);
    EXPECT_STREQ(buffer, "");
}

TEST(Cp932, LastBackslashSkipsTrailBytes) {
    // "\dir\表" : the 0x5C of 表 (95 5C) is not a separator.
    const char* path = "\\dir\\\x95\x5C";
    // The separator after "dir" is at index 4; a plain byte search would return index 6, inside
    // the last character.
    EXPECT_EQ(plat::FindLastBackslash(path), path + 4);
    const char* bare = "\x95\x5C\x95\x5C";
    EXPECT_EQ(plat::FindLastBackslash(bare), nullptr);
    EXPECT_EQ(plat::FindLastBackslash(static_cast<const char*>(nullptr)), nullptr);
    const char* last = "a\\b\\";
    // A backslash that ends the text counts as well, here at index 3.
    EXPECT_EQ(plat::FindLastBackslash(last), last + 3);
}

TEST(Cp932, ConvertsBothWaysKeepingTheBackslash) {
    std::string utf8;
    ASSERT_TRUE(plat::Cp932ToUtf8("cg\\\x95\x5C\x8E\xA6.png", utf8));
    // 95 5C becomes E8 A1 A8 and 8E A6 becomes E7 A4 BA, while the real separator remains a single
    // 5C.
    EXPECT_EQ(utf8, "cg\\\xE8\xA1\xA8\xE7\xA4\xBA.png");  // 表示, and the backslash stays one
    std::string back;
    ASSERT_TRUE(plat::Utf8ToCp932(utf8, back));
    EXPECT_EQ(back, "cg\\\x95\x5C\x8E\xA6.png");

    ASSERT_TRUE(plat::Utf8ToCp932("\xEF\xBD\x9E", back));  // full-width tilde, a CP932 mapping
    EXPECT_EQ(back, "\x81\x60");

    EXPECT_FALSE(plat::Cp932ToUtf8("\x83", utf8));              // cut in half
    EXPECT_FALSE(plat::Utf8ToCp932("\xF0\x9F\x98\x80", back));  // an emoji has no CP932 form
    // back still held 81 60 from the conversion above, so this shows that a failure empties the
    // output.
    EXPECT_TRUE(back.empty());
    // Empty input is a success with an empty result, not a failure.
    EXPECT_TRUE(plat::Cp932ToUtf8("", utf8));
    EXPECT_TRUE(utf8.empty());
}

}  // namespace
