/*
 * Sends paths and names from CP932 to UTF-16 and back, then checks the refusals: broken input, a
 * small buffer, a foreign code page and characters without a CP932 form. Return values are
 * compared as well as text, since they carry both the size and the failure.
 */
#include "platform/text/wide_char.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using plat::CP_ACP;

// 表示 (CP932 95 5C 8E A6) has a trail byte 0x5C that must not become a separator; ソ too.
TEST(WideChar, RoundTripsCp932ThroughUtf16) {
    const std::string cases[] = {"", "movie\\BARS.MPG", "\x95\x5C\x8E\xA6\\\x83\x5C.mpg",
                                 "\x82\xA0\x82\xA2 abc"};
    for (const std::string& text : cases) {
        char16_t wide[64] = {};
        const int n = plat::MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, wide, 64);
        ASSERT_GT(n, 0) << text;
        EXPECT_EQ(wide[n - 1], u'\0');
        // The size query must agree with the count the real call returned.
        EXPECT_EQ(plat::MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0), n);
        char back[64] = {};
        const int m = plat::WideCharToMultiByte(CP_ACP, 0, wide, -1, back, 64, nullptr, nullptr);
        // One more than the text, because the length of -1 takes the NUL along.
        ASSERT_EQ(m, static_cast<int>(text.size()) + 1);
        EXPECT_EQ(std::string(back), text);
    }
    char16_t wide[8] = {};
    // Two bytes of one character become one unit, and the NUL makes 2.
    ASSERT_EQ(plat::MultiByteToWideChar(CP_ACP, 0, "\x95\x5C", -1, wide, 8), 2);
    EXPECT_EQ(wide[0], u'\u8868');  // 表
}

TEST(WideChar, RefusesWhatDoesNotConvertOrFit) {
    char16_t wide[4] = {};
    EXPECT_EQ(plat::MultiByteToWideChar(CP_ACP, 0, "\x81", -1, wide, 4), 0);    // lone lead
    EXPECT_EQ(plat::MultiByteToWideChar(CP_ACP, 0, "abcdef", -1, wide, 4), 0);  // too small
    EXPECT_EQ(plat::MultiByteToWideChar(65001, 0, "abc", -1, wide, 4), 0);      // not ANSI
    EXPECT_EQ(plat::MultiByteToWideChar(CP_ACP, 0, "abcdef", 3, wide, 4), 3);   // no NUL
    const char16_t noCp932[] = {u'\u00e9', 0};                                  // é
    const char16_t loneSurrogate[] = {0xD800, 0};
    char out[8] = {};
    // Starts as TRUE so that the check for FALSE proves the call wrote it.
    plat::BOOL used = plat::TRUE;
    EXPECT_EQ(plat::WideCharToMultiByte(CP_ACP, 0, noCp932, -1, out, 8, nullptr, &used), 0);
    EXPECT_EQ(used, plat::FALSE);
    EXPECT_EQ(plat::WideCharToMultiByte(CP_ACP, 0, loneSurrogate, -1, out, 8, nullptr, nullptr), 0);
}

}  // namespace
