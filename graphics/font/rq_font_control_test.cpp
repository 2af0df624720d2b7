// The markup parser and the font list.
#include "graphics/font/rq_font_control.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Shift-JIS bytes of the characters the cases use.
#define KAN "\x8a\xbf"  // 漢
// Each character is a literal of its own because a hex escape takes every hex digit that follows
// it. In KAN "a" the escape ends with its literal before the two are joined, while one literal
// ending in bfa would read the letter as part of the number.
#define JI "\x8e\x9a"   // 字
#define KA "\x82\xa9"   // か
#define N_ "\x82\xf1"   // ん
#define JI2 "\x82\xb6"  // じ
#define ZOU "\x8f\xdb"  // 象
#define ZO "\x83\x5d"   // ゾ (trail byte is "]")
#define U_ "\x83\x45"   // ウ

constexpr uint16_t C = MARKUP_CHAR;
constexpr uint16_t E = MARKUP_END;

struct Parsed {
    std::vector<uint16_t> codes;  // up to and with MARKUP_END
    std::string plain;
};

class ParserTest : public ::testing::Test {
protected:
    // The tests read ruby entries from index 0, so each starts with the fill count at zero.
    void SetUp() override { font_.ClearTextCounters(); }

    Parsed Parse(const std::string& text, int32_t rubyWidth = 30) {
        // Filled with a value that is not the end mark, so an end mark found below was written by
        // this parse and not left by the one before.
        codes_.fill(0xAAAA);
        // No byte is NUL beforehand, so the terminator found below can only come from the parser.
        plain_.fill('\x7f');
        font_.ParseMarkup(text.c_str(), codes_, plain_, rubyWidth);
        Parsed p;
        // If no end mark was written the loop copies the whole array, and the check on the last
        // element then fails.
        for (uint16_t c : codes_) {
            p.codes.push_back(c);
            if (c == MARKUP_END) {
                break;
            }
        }
        EXPECT_EQ(p.codes.back(), MARKUP_END) << "no end mark";
        // The search is bounded by the array size, so a missing terminator is reported instead of
        // being read past.
        const void* nul = std::memchr(plain_.data(), '\0', plain_.size());
        EXPECT_NE(nul, nullptr) << "plain text not terminated";
        if (nul != nullptr) {
            p.plain.assign(plain_.data(),
                           static_cast<size_t>(static_cast<const char*>(nul) - plain_.data()));
        }
        ExpectInStep(p);
        return p;
    }

    // Every MARKUP_CHAR is one character of the plain text by the lead-byte rule, operands of
    // colour, width and height codes aside.
    static void ExpectInStep(const Parsed& p) {
        size_t chars = 0;
        for (size_t i = 0; i < p.codes.size(); ++i) {
            const uint16_t c = p.codes[i];
            // Two operands follow a colour code: "@cFF0000FF" gives 0xFF04, 0xFF00, 0x00FF. They
            // are arbitrary values and may equal a code, so they are stepped over and not
            // compared.
            if (c == MARKUP_TEXT_COLOR || c == MARKUP_SHADOW_COLOR) {
                i += 2;
            } else if (c == MARKUP_CHAR_WIDTH || c == MARKUP_LINE_HEIGHT) {
                i += 1;
            } else if (c == MARKUP_CHAR) {
                ++chars;
            }
        }
        size_t inPlain = 0;
        for (size_t i = 0; i < p.plain.size(); ++i) {
            // The trail byte is skipped together with its lead byte, so the three bytes of KAN "a"
            // count as two characters.
            if (GString::IsLeadByte(static_cast<uint8_t>(p.plain[i]))) {
                ++i;
            }
            ++inPlain;
        }
        EXPECT_EQ(chars, inPlain) << "codes and characters out of step";
    }

    struct TestFont : RQFontControl {
        void ClearTextCounters() { ClearText(-5); }
    } font_;
    std::array<uint16_t, kTextLimit> codes_{};
    std::array<char, kTextLimit> plain_{};
};

struct ParseCase {
    const char* name;
    std::string input;
    std::vector<uint16_t> codes;
    std::string plain;
    std::vector<std::string> rubies;  // entries the parse filled, in order
    int32_t rubyWidth;                // width of the first entry, when there is one
};

// Rows without a ruby leave out the last two arguments. The empty list then also states that the
// parse must fill no entry.
ParseCase Row(const char* name, std::string input, std::vector<uint16_t> codes, std::string plain,
              std::vector<std::string> rubies = {}, int32_t rubyWidth = 0) {
    return {name,     std::move(input), std::move(codes), std::move(plain), std::move(rubies),
            rubyWidth};
}

// Each row checks codes, plain text and ruby entries of one input. The expected width is base
// characters times the 30 that Parse passes: KAN JI is four bytes but two characters, so 60, and
// "ab" is two bytes and also 60.
TEST_F(ParserTest, Table) {
    const std::vector<ParseCase> cases = {
        Row("empty", "", {E}, ""),
        Row("literal at", "a@@b", {C, C, C, E}, "a@b"),
        Row("breaks and reset", "@n@m@b@r", {0xFF01, 0xFF02, 0xFF03, 0xFF08, E}, ""),
        Row("colour", "@cFF0000FF", {0xFF04, 0xFF00, 0x00FF, E}, ""),
        Row("non-hex digits count 0", "@cFFzz00FF", {0xFF04, 0xFF00, 0x00FF, E}, ""),
        Row("shadow colour", "@s80112233", {0xFF05, 0x8011, 0x2233, E}, ""),
        Row("width", "@w1E", {0xFF06, 0x001E, E}, ""),
        Row("height lower-case hex", "@h3c", {0xFF07, 0x003C, E}, ""),
        Row("upper-case selector", "@C12345678", {C, C, C, C, C, C, C, C, E}, "12345678"),
        Row("unknown selector", "a@xb", {C, C, E}, "ab"),
        Row("lone final at", "ab@", {C, C, E}, "ab"),
        Row("at before double-byte", "@" KAN "a", {C, E}, "a"),
        Row("colour cut by the end", "ab@c12", {C, C, E}, "ab"),
        Row("width cut by the end", "a@w1", {C, E}, "a"),
        Row("lead byte cut by the end", "x\x82", {C, E}, "x"),
        Row("ruby", "@[" KAN JI ":" KA N_ JI2 "]", {MARKUP_RUBY, C, C, E}, KAN JI, {KA N_ JI2}, 60),
        Row("single-byte base", "@[ab:x]", {MARKUP_RUBY, C, C, E}, "ab", {"x"}, 60),
        Row("trail byte 0x5D in ruby", "@[" ZOU ":" ZO U_ "]z", {MARKUP_RUBY, C, C, E}, ZOU "z",
            {ZO U_}, 30),
        Row("ruby without end", "@[" KAN ":" KA N_, {C, C, C, C, E}, KAN ":" KA N_),
        Row("ruby without colon", "@[" KAN, {C, E}, KAN),
        Row("text after ruby", "@[" KAN ":" KA "]@n" JI, {MARKUP_RUBY, C, 0xFF01, C, E}, KAN JI,
            {KA}, 30),
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Every row compares the count and reads entries from 0, so rubies of earlier rows must
        // not be counted.
        font_.ClearTextCounters();
        const Parsed p = Parse(c.input);
        EXPECT_EQ(p.codes, c.codes);
        EXPECT_EQ(p.plain, c.plain);
        // Fatal, because the loop below indexes the entries up to this size.
        ASSERT_EQ(font_.GetRubyFillCount(), static_cast<int32_t>(c.rubies.size()));
        for (size_t i = 0; i < c.rubies.size(); ++i) {
            EXPECT_STREQ(font_.GetRubyEntry(static_cast<int>(i)).text.data(), c.rubies[i].c_str());
        }
        if (!c.rubies.empty()) {
            EXPECT_EQ(font_.GetRubyEntry(0).width, c.rubyWidth);
        }
    }
}

TEST_F(ParserTest, LongTextsAreCutBeforeTheFirstItemThatDoesNotFit) {
    std::string kanji;
    for (int i = 0; i < 750; ++i) {
        kanji += KAN;
    }
    Parsed p = Parse(kanji);
    EXPECT_EQ(p.plain.size(), 998u);  // 499 whole characters; the 500th would need byte 1000
    EXPECT_EQ(p.codes.size(), 500u);

    std::string breaks;
    // Breaks add codes but no plain text, so here the code array is the limit: the end mark takes
    // its last slot.
    for (int i = 0; i < 1200; ++i) {
        breaks += "@n";
    }
    p = Parse(breaks);
    ASSERT_EQ(p.codes.size(), static_cast<size_t>(kTextLimit));
    EXPECT_EQ(p.codes[998], MARKUP_NEWLINE);

    // A colour code needs three codes: with two left it is not started.
    std::string colours(997, 'a');
    p = Parse(colours + "@cFFFFFFFFb");
    // 997 characters and the end mark. The "b" behind the colour is dropped as well, although it
    // would fit alone, because parsing stops at the first item that does not.
    EXPECT_EQ(p.codes.size(), 998u);
    EXPECT_EQ(p.plain, std::string(997, 'a'));

    // A ruby goes whole or not at all, and takes no table entry when it does not fit.
    p = Parse(std::string(998, 'a') + "@[" KAN ":" KA "]");
    EXPECT_EQ(p.plain, std::string(998, 'a'));
    EXPECT_EQ(font_.GetRubyFillCount(), 0);
    // One character fewer leaves two codes, enough for the ruby mark at 997 and its base character
    // at 998. The plain text is then 997 + 2 = 999 bytes.
    p = Parse(std::string(997, 'a') + "@[" KAN ":" KA "]");
    EXPECT_EQ(p.plain, std::string(997, 'a') + KAN);
    EXPECT_EQ(p.codes[997], MARKUP_RUBY);
}

TEST_F(ParserTest, DamagedTextsStayInBoundsAndInStep) {
    // Scenario text may be damaged: random runs of markup bytes, lead and trail bytes, at any
    // length up to past the limits. Parse checks the end mark, the NUL and the step each time.
    const std::string alphabet = std::string("@@@[[]]::cswhnmbrFf0a9 ") + "\x82\x83\x5d\x40\xe0";
    // The seed is fixed, so a failing round meets the same text on every run.
    uint32_t seed = 12345;
    // Unsigned arithmetic wraps by definition. The upper 16 bits are returned because the low bits
    // of such a generator repeat in short cycles.
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 16;
    };
    for (int round = 0; round < 400; ++round) {
        // Lengths run from 0 to 1399, so some texts are empty and some overrun the arrays.
        std::string text(next() % 1400, ' ');
        for (char& ch : text) {
            ch = alphabet[next() % alphabet.size()];
        }
        SCOPED_TRACE(round);
        // Clearing only every eighth round lets rubies of several texts add up, which puts
        // pressure on the table limit checked below.
        if (round % 8 == 0) {
            font_.ClearTextCounters();
        }
        Parse(text);
        ASSERT_LE(font_.GetRubyFillCount(), 100);
    }
}

TEST_F(ParserTest, LongRubyTextIsCutOnACharacterBoundary) {
    // The single byte shifts the double-byte characters to odd offsets, so a cut by byte count
    // alone could split one.
    std::string ruby = "a";
    for (int i = 0; i < 600; ++i) {
        ruby += KA;
    }
    Parse("@[" KAN ":" + ruby + "]");
    // 1 + 2 x 499 = 999 bytes; one more character would not fit.
    EXPECT_EQ(std::strlen(font_.GetRubyEntry(0).text.data()), 999u);
}

// Bytes that are not hex digits give 0, which is what the "zz" row of Table depends on.
TEST_F(ParserTest, HexDigitValue) {
    const std::vector<std::pair<char, int>> digits = {{'0', 0},  {'9', 9},  {'A', 10}, {'F', 15},
                                                      {'a', 10}, {'f', 15}, {'G', 0},  {'@', 0}};
    for (const auto& [byte, value] : digits) {
        EXPECT_EQ(RQFontControl::HexDigitValue(static_cast<uint8_t>(byte)), value) << byte;
    }
}

TEST(ColorTest, ArgbSurvivesTheRoundTripThroughTheStyle) {
    // 0x01020304 has four different bytes, so channels swapped in one direction only would show.
    for (uint32_t argb : {0xFFCC8888u, 0xFF8888FFu, 0x80FFFFFFu, 0x01020304u, 0xFE7F8081u}) {
        EXPECT_EQ(ArgbFromColor(ColorFromArgb(argb)), argb) << std::hex << argb;
    }
}

class FontListTest : public ::testing::Test {
protected:
    // The list is global and outlives a test. Resetting the count is enough to empty it, since
    // entries from the count on are not read here.
    void SetUp() override { g_FontNameCount = 0; }
    void TearDown() override { g_FontNameCount = 0; }

    // Calls the enumeration callback directly, as the system would for one family. A result of 1
    // asks for the next family and 0 ends the enumeration.
    static int Feed(const char* name, plat::DWORD type = plat::TRUETYPE_FONTTYPE) {
        plat::LOGFONTA font;
        std::strncpy(font.lfFaceName, name, plat::LF_FACESIZE - 1);
        plat::TEXTMETRICA metrics;
        return CollectFontFamily(&font, &metrics, type, 0);
    }
};

TEST_F(FontListTest, KeepsHorizontalScalableFamiliesOnly) {
    EXPECT_EQ(Feed("Alpha"), 1);
    // A skipped family still returns 1, or the families after it would be lost. The mixed-case
    // name shows that the symbol face is matched without regard to case.
    for (const char* skipped : {"@Alpha", "$X", "&X", "sYmBoL"}) {
        EXPECT_EQ(Feed(skipped), 1) << skipped;
    }
    EXPECT_EQ(Feed("Raster", 1), 1);
    // The TrueType bit is set here and the family is still skipped, so the type must match as a
    // whole value and not by that bit.
    EXPECT_EQ(Feed("Device", 2 | plat::TRUETYPE_FONTTYPE), 1);
    ASSERT_EQ(g_FontNameCount, 1);
    EXPECT_STREQ(g_FontNames[0].GetText(), "Alpha");
}

TEST_F(FontListTest, StopsAtTheThousandAndFirstFamily) {
    for (int i = 0; i < 1000; ++i) {
        ASSERT_EQ(Feed(("F" + std::to_string(i)).c_str()), 1);
    }
    // The full list refuses the name and returns 0, leaving the count at 1000 and the last entry
    // as it was.
    EXPECT_EQ(Feed("Extra"), 0);
    EXPECT_EQ(g_FontNameCount, 1000);
    EXPECT_STREQ(g_FontNames[999].GetText(), "F999");
}

TEST_F(FontListTest, AFaceFieldWithoutNulIsReadWithinItsBytes) {
    plat::LOGFONTA font;
    // No NUL is left in the field, so an unbounded string read would run into the members behind
    // it. All LF_FACESIZE bytes are expected to be kept.
    std::memset(font.lfFaceName, 'Q', sizeof(font.lfFaceName));
    plat::TEXTMETRICA metrics;
    EXPECT_EQ(CollectFontFamily(&font, &metrics, plat::TRUETYPE_FONTTYPE, 0), 1);
    EXPECT_EQ(std::string(g_FontNames[0].GetText()), std::string(plat::LF_FACESIZE, 'Q'));
}

}  // namespace
