/*
 * Pins GString's behaviour as seen from outside. The first test is a table: each row builds a
 * string with make, changes it with run, and is then checked for bytes, length and capacity
 * together, so a growth error shows even when the text is right. The later tests cover the walk
 * over two-byte characters, searching, comparing and assigning. The expected capacities rest on
 * the process-wide settings of 16 and 16; a test that changed them in the same process would upset
 * the table.
 */
#include "base/file/g_string.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

// Gives a string without buffer a text of its own, so that a row can tell it from an empty string,
// which comes back as "". Both have length 0.
std::string Bytes(const GString& s) {
    return s.GetText() ? std::string(s.GetText()) : "(none)";
}

const std::string k10 = "0123456789";
// With its NUL this fills the 16 bytes of a default string exactly; one more byte forces it to
// grow.
const std::string k15 = "abcdefghijklmno";
// あい: trail bytes A0 and A2 lie outside the lead range. んあ: the trail F1 of ん lies inside it,
// as do those of メ (83 81) and many kanji.
const std::string kAI = "\x82\xA0\x82\xA2";
// At position 2 the byte before the cut is F1, which looks like a lead byte although it ends ん.
// Looking back one byte would therefore report a split here; walking from the start does not.
const std::string kNA = "\x82\xF1\x82\xA0";
// All four bytes lie in the lead range, so nothing but the distance from the start tells a first
// byte from a second.
const std::string kMEME = "\x83\x81\x83\x81";

struct Case {
    const char* name;
    std::function<void(GString&)> run;  // applied to the string made by make
    // Called once for each row, so no row sees what an earlier one did to its string.
    std::function<GString()> make;
    std::string bytes;
    int32_t length;
    // Counts the NUL too: 15 bytes of text fit in 16.
    int32_t capacity;
};

// For the short texts used here this gives a capacity of 32, while Default starts at 16; the same
// text can thus appear with either figure in the table.
GString Text(const std::string& text) {
    return GString(text.c_str());
}
GString Default() {
    return GString();
}

TEST(GString, OperationsGiveBytesLengthAndCapacity) {
    const Case cases[] = {
        {"default", [](GString&) {}, Default, "", 0, 16},
        {"assign 15 keeps 16", [](GString& s) { s.Assign(k15.c_str()); }, Default, k15, 15, 16},
        {"assign 16 grows to 32", [](GString& s) { s.Assign((k15 + "p").c_str()); }, Default,
         k15 + "p", 16, 32},
        {"16 then 31 stays 32, then 32 gives 48",
         [](GString& s) {
             // With the NUL, 16 bytes need 17, so 16 grows to 32. The next 31 need exactly 32 and
             // stay, and the last 32 need 33 and grow to 48.
             s.Assign(std::string(16, 'x').c_str());
             s.Assign(std::string(31, 'y').c_str());
             // Checked in the middle because the final capacity alone would not show that the
             // second assignment kept the buffer. The next row gets 48 for the same 31 bytes:
             // capacity depends on what the string held before, not on its text alone.
             EXPECT_EQ(s.GetCapacity(), 32);
             s.Assign(std::string(32, 'z').c_str());
         },
         Default, std::string(32, 'z'), 32, 48},
        {"31 into a fresh default reserves 32 bytes: 48",
         [](GString& s) { s.Assign(std::string(31, 'y').c_str()); }, Default, std::string(31, 'y'),
         31, 48},
        {"from the empty text", [](GString&) {}, [] { return GString(""); }, "", 0, 32},
        {"from 3 bytes", [](GString&) {}, [] { return GString("abc"); }, "abc", 3, 32},
        {"from 3 bytes, minimum 100", [](GString&) {}, [] { return GString("abc", 100); }, "abc", 3,
         101},
        {"append 20 to 10 in 16",
         [](GString& s) {
             // 10 + 20 bytes and the NUL make 31: too many for 16, and within the next size of 32.
             s.Assign(k10.c_str());
             s.Append(std::string(20, 'w').c_str());
         },
         Default, k10 + std::string(20, 'w'), 30, 32},
        {"append its own text", [](GString& s) { s.Append(s.GetText()); },
         [] {
             GString s;  // 16 bytes, full: the append must move its own source
             // The doubled text needs 31 bytes, so the buffer is replaced while the argument still
             // points into the old one.
             s.Assign(k15.c_str());
             return s;
         },
         k15 + k15, 30, 32},
        {"assign a tail of itself", [](GString& s) { s.Assign(s.GetText() + 4); },
         [] { return Text(k10); }, "456789", 6, 32},
        {"assign null changes nothing", [](GString& s) { s.Assign(static_cast<char*>(nullptr)); },
         [] { return Text("abc"); }, "abc", 3, 32},
        {"fill", [](GString& s) { s.Fill('#'); }, Default, std::string(15, '#'), 15, 16},

        {"truncate at 3 inside い", [](GString& s) { s.Truncate(3); }, [] { return Text(kAI); },
         "\x82\xA0", 2, 32},
        {"truncate at 2", [](GString& s) { s.Truncate(2); }, [] { return Text(kAI); }, "\x82\xA0",
         2, 32},
        {"truncate んあ at 3", [](GString& s) { s.Truncate(3); }, [] { return Text(kNA); },
         "\x82\xF1", 2, 32},
        {"truncate メメ at 3", [](GString& s) { s.Truncate(3); }, [] { return Text(kMEME); },
         "\x83\x81", 2, 32},
        {"truncate at the length", [](GString& s) { s.Truncate(4); }, [] { return Text(kNA); }, kNA,
         4, 32},
        {"truncate negative", [](GString& s) { s.Truncate(-1); }, [] { return Text(kNA); }, kNA, 4,
         32},

        {"keep right 3 from a trail byte", [](GString& s) { s.KeepRight(3); },
         [] { return Text(kAI); }, "\x82\xA2", 2, 32},
        {"keep right 1 of んあ", [](GString& s) { s.KeepRight(1); }, [] { return Text(kNA); }, "",
         0, 32},
        {"keep right 2 of んあ", [](GString& s) { s.KeepRight(2); }, [] { return Text(kNA); },
         "\x82\xA0", 2, 32},
        {"keep right 0", [](GString& s) { s.KeepRight(0); }, [] { return Text(k10); }, "", 0, 32},
        {"keep right all", [](GString& s) { s.KeepRight(10); }, [] { return Text(k10); }, k10, 10,
         32},

        {"middle from -2 count 5", [](GString& s) { s.KeepMiddle(-2, 5); },
         [] { return Text(k10); }, "012", 3, 32},
        {"middle 3 count 4", [](GString& s) { s.KeepMiddle(3, 4); }, [] { return Text(k10); },
         "3456", 4, 32},
        {"middle at the length", [](GString& s) { s.KeepMiddle(10, 3); }, [] { return Text(k10); },
         "", 0, 32},
        {"middle beyond the length", [](GString& s) { s.KeepMiddle(11, 3); },
         [] { return Text(k10); }, k10, 10, 32},
        {"middle starts exactly at start", [](GString& s) { s.KeepMiddle(1, 3); },
         [] { return Text("a" + kAI); }, "\x82\xA0", 2, 32},
        {"middle from a trail byte", [](GString& s) { s.KeepMiddle(1, 3); },
         [] { return Text(kAI); }, "\x82\xA2", 2, 32},
        {"middle of んあ keeps あ", [](GString& s) { s.KeepMiddle(2, 2); },
         [] { return Text(kNA); }, "\x82\xA0", 2, 32},

        {"no buffer", [](GString&) {}, [] { return GString(nullptr); }, "(none)", 0, 0},
        {"no buffer ignores cuts and fill",
         [](GString& s) {
             // Cuts that would leave an empty text must not give the string a buffer: the row
             // expects "(none)" and capacity 0, not "" and 16.
             s.Truncate(0);
             s.KeepRight(0);
             s.KeepMiddle(0, 1);
             s.Fill('x');
         },
         [] { return GString(nullptr); }, "(none)", 0, 0},
        {"append to no buffer", [](GString& s) { s.Append("abc"); },
         [] { return GString(nullptr); }, "abc", 3, 32},
        {"copy of no buffer", [](GString&) {}, [] { return GString(GString(nullptr), 0); },
         "(none)", 0, 0},
    };
    for (const Case& c : cases) {
        GString s = c.make();
        // Any expectation inside run fires before the three common checks and does not carry the
        // row's name.
        c.run(s);
        EXPECT_EQ(Bytes(s), c.bytes) << c.name;
        EXPECT_EQ(s.GetLength(), c.length) << c.name;
        EXPECT_EQ(s.GetCapacity(), c.capacity) << c.name;
    }
}

TEST(GString, SplitsDoubleByteWalksFromTheStart) {
    const GString s((kNA + "a").c_str());  // 82 F1 82 A0 61
    // Indexed by the position. The characters start at 0, 2 and 4, so 1 and 3 split one; 5 is the
    // length and 6 lies beyond it, and both count as no split.
    const bool expected[] = {false, true, false, true, false, false, false};
    for (int32_t pos = 0; pos <= 6; ++pos) {
        EXPECT_EQ(s.SplitsDoubleByte(pos), expected[pos]) << pos;
    }
    EXPECT_FALSE(s.SplitsDoubleByte(-1));
    // A lead byte just before the end is a character of its own.
    EXPECT_FALSE(GString("a\x82").SplitsDoubleByte(2));
}

// Every engine reader (tokenizer, cutters, measurers, glyphs) asks this one rule, so the bytes
// at the ends of the ranges decide the same character ends everywhere.
TEST(GString, LeadBytesAreTheTwoRangesUpToFF) {
    // Takes the values on both sides of each range limit: 80 and 81, 9F and A0, DF and E0, and FF
    // as the last byte.
    const struct {
        uint8_t byte;
        bool lead;
    } cases[] = {{0x40, false}, {0x80, false}, {0x81, true}, {0x9F, true}, {0xA0, false},
                 {0xDF, false}, {0xE0, true},  {0xFC, true}, {0xFD, true}, {0xFF, true}};
    for (const auto& c : cases) {
        // The int makes a failure print the byte as a hex number; a uint8_t would be printed as a
        // character.
        EXPECT_EQ(GString::IsLeadByte(c.byte), c.lead) << std::hex << int{c.byte};
        // Cutting agrees: the byte after a lead byte belongs to its character.
        const char text[] = {'a', static_cast<char>(c.byte), 'b', '\0'};
        // Position 2 lies between the tested byte and 'b'. With 81 the two form one character and
        // the cut splits it; with 80 they are two characters.
        EXPECT_EQ(GString(text).SplitsDoubleByte(2), c.lead) << std::hex << int{c.byte};
    }
}

TEST(GString, SearchesAreByteWiseAndBounded) {
    // "abc" starts at 2 and at 5, and the length is 8. From 6 just two bytes are left, so the
    // search must end without reading past the text.
    const GString s("xyabcabc");
    EXPECT_EQ(s.FindText("abc", 0), 2);
    EXPECT_EQ(s.FindText("abc", 3), 5);
    EXPECT_EQ(s.FindText("abc", 6), -1);
    // An empty text is never found, unlike with strstr, which would report a match at the start.
    EXPECT_EQ(s.FindText("", 0), -1);
    EXPECT_EQ(s.FindText(nullptr, 0), -1);
    // A start equal to the length is already out of range, as is a negative one.
    EXPECT_EQ(s.FindText("x", 8), -1);
    EXPECT_EQ(s.FindText("x", -1), -1);
    EXPECT_EQ(s.FindString(GString("ca"), 0), 4);
    EXPECT_EQ(s.FindChar('c', 5), 7);
    EXPECT_EQ(s.FindChar('z', 0), -1);
    // A search does not know characters: 0x5C is found inside 表 (95 5C).
    EXPECT_EQ(GString("\x95\x5C").FindChar('\\', 0), 1);
    EXPECT_EQ(GString(nullptr).FindChar('a', 0), -1);
}

TEST(GString, ComparesWithoutCase) {
    EXPECT_EQ(GString("Cg\\Title.PNG").CompareText("cg\\title.png"), 0);
    EXPECT_EQ(GString("\x82\x60").CompareString(GString("\x82\x81")), 0);  // Ａ and ａ
    // The second bytes are 41 and 61, the codes of 'A' and 'a'. Folding case byte by byte would
    // make these two different characters equal, so the comparison has to know two-byte
    // characters.
    EXPECT_NE(GString("\x83\x41").CompareText("\x83\x61"), 0);             // ア and ヂ
    // The sign matters as well as equality, so the result can be used for ordering.
    EXPECT_LT(GString("abc").CompareText("abd"), 0);
    // A string without buffer compares equal to the empty text, though GetText tells them apart.
    EXPECT_EQ(GString(nullptr).CompareText(""), 0);
}

TEST(GString, CopyAndMoveAssignment) {
    GString a("first");
    // Longer than the 16 and 32 byte sizes allow for nothing but a real copy: a must take over the
    // whole text, not just what its first buffer held.
    GString b("second, longer than sixteen");
    a = b;
    EXPECT_EQ(Bytes(a), Bytes(b));
    // Here Assign receives the string's own buffer as its source.
    a = a;  // self-assignment keeps the text
    EXPECT_EQ(Bytes(a), "second, longer than sixteen");
    GString c;
    // After the move b is not read again; the test promises nothing about what is left in it.
    c = std::move(b);
    EXPECT_EQ(Bytes(c), "second, longer than sixteen");
    GString none(nullptr);
    c = none;  // a source without buffer changes nothing
    EXPECT_EQ(Bytes(c), "second, longer than sixteen");
    GString moved(std::move(c));
    EXPECT_EQ(Bytes(moved), "second, longer than sixteen");
}

}  // namespace
