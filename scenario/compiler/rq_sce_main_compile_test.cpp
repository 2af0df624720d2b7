// The byte contract: golden images of small sources, the token reader and the four kinds of text
// line, the registry, and the ends of a compile (limits, closing window, unwritable folder).
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/win/win_control.h"
#include "scenario/compiled_scenario.h"
#include "scenario/compiler/sce_image_check.h"
#include "scenario/compiler/testing/sce_compile_fixture.h"
#include "scenario/rq_sce_main.h"
#include "system/main/rq_sys_main.h"

namespace {

// Compiles small sources through the fixture and compares what comes out: the image and debug map
// held by g_SceMain, the files in the output folder and the log. CompileRaw takes the source bytes
// as they stand, while CompileText starts from UTF-8 text with plain newlines. Stream,
// StreamBytes, Texts and Log are read after a compile and compared with the expected values.
class CompileTest : public SceCompileFixture {};

// This warning has its line number in front, where the truncation message has it at the end, so
// the cases write "(Line:1)" before this text.
const std::string kQuoteWarning = "の文字列は、\"で括り忘れている可能性があります";

// Eight header bytes come first, so the stream starts at offset 8 with the one-byte OP_END (01),
// and two zero bytes follow it. The single debug record agrees: its opcode is at 8 and the stream
// goes on at 9.
TEST_F(CompileTest, EmptySourceIsTheElevenByteImage) {
    ASSERT_EQ(CompileRaw(""), 1);
    const auto image = g_SceMain.GetLastImage();
    EXPECT_EQ(std::vector<uint8_t>(image.begin(), image.end()),
              SceHex("09 00 00 00 0A 00 00 00 01 00 00"));
    const auto debug = g_SceMain.GetLastDebugMap();
    ASSERT_EQ(debug.size(), kDebugLineRecordSize);
    const DebugLineRecord r = ReadDebugLineRecord(debug.first<16>());
    EXPECT_EQ(r.after, 9);
    EXPECT_EQ(r.lineMinus1, -1);
    EXPECT_EQ(r.line, 1);
    EXPECT_EQ(r.at, 8);
    EXPECT_TRUE(Exists("mira_sce.dat"));
    EXPECT_TRUE(Exists("rqdebug.bin"));
    EXPECT_FALSE(Exists("compile.log"));
}

struct GoldenCase {
    const char* source;
    const char* stream;  // hexadecimal bytes from offset 8, OP_END left out
};

// Numbers are little-endian and jump targets count from the start of the image, where the stream
// begins at 8. In "if f1 == 1" the opcode 28 tests the opposite (not equal), 40 01 00 is f1 and 43
// 01 00 00 00 the literal; with four target bytes that makes 13, so endif lies at 8 + 13 = 21,
// written 15. The Select needs 2 + 2 * 8 bytes for its options and 2 * 7 for its cases, so it ends
// at 8 + 32 = 40, written 28.
TEST_F(CompileTest, GoldenBytes) {
    const GoldenCase cases[] = {
        {"FlagSet f1 -1", "1E 40 01 00 43 FF FF FF FF"},
        {"w0010001太郎「はい」", "D2 00 00 00 00 01 00 00 00 02 00 00 00 00 00 00 00"},
        {"if f1 == 1\nendif", "28 40 01 00 43 01 00 00 00 15 00 00 00"},
        {"if f1 == g2\nendif", "3B 40 01 00 41 02 00 13 00 00 00"},
        {"FlagCheck f3 >= 10 L\n$ L", "2C 40 03 00 43 0A 00 00 00 15 00 00 00 0A 4C 00"},
        {"FlowOn 12",
         "1E 41 0C 00 43 01 00 00 00 1E 40 0C 00 43 01 00 00 00 1E 40 5A 00 43 0C 00 00 00 "
         "16 0C 00 00 00"},
        {"EF 40 500 1 2 3 4 5", "60 28 F4 01 00 00 01 02 03 04 05"},
        {"EF 70 100 2000", "60 46 64 00 00 00 D0 07 00 00"},
        {"EFNW 71 100 10 2 3 1",
         "5F 47 64 00 00 00 0A 00 00 00 02 00 00 00 03 00 00 00 01 00 00 00"},
        {"EF 1 300", "60 01 2C 01 00 00"},
        {"Select\ncase はい\nbreak\ncase いいえ\nbreak\nendselect",
         "C8 02 00 00 00 00 00 00 00 00 01 00 00 00 01 00 00 00 C9 01 0B 28 00 00 00 C9 02 0B 28 "
         "00 00 00"},
        {"$ A\ng A\ng B\n$ B", "0A 41 00 0B 08 00 00 00 0B 15 00 00 00 0A 42 00"},
    };
    for (const GoldenCase& c : cases) {
        SCOPED_TRACE(c.source);
        ASSERT_EQ(CompileText(c.source), 1) << Log();
        EXPECT_EQ(StreamBytes(), SceHex(c.stream));
        // An empty string means the checker found nothing to report; it gets the debug map
        // together with the image.
        EXPECT_EQ(SceCheckImage(g_SceMain.GetLastImage(), g_SceMain.GetLastDebugMap()), "");
    }
}

TEST_F(CompileTest, SelectCountRecordCarriesTheEndselectLine) {
    ASSERT_EQ(CompileText("Select\ncase A\nbreak\n\nendselect"), 1);
    const auto debug = g_SceMain.GetLastDebugMap();
    ASSERT_GE(debug.size(), 2 * kDebugLineRecordSize);
    const DebugLineRecord count = ReadDebugLineRecord(debug.subspan(16).first<16>());
    EXPECT_EQ(count.at, 9);
    EXPECT_EQ(count.line, 5);
}

struct TokenCase {
    const char* name;
    std::string source;  // CP932 bytes are made from UTF-8 below, CR LF as written
    int result;
    const char* stream;
    std::vector<std::string> log;  // message lines; empty: no log at all
};

// In the stream listing 210 is voice with speaker, 211 speaker, 212 voice without speaker and 213
// plain text. T:- is an empty text, and the last number is the serial of the text line, counted
// from 0. A quote still open at the line end is closed there with a warning, and the next line is
// read as a token of its own.
TEST_F(CompileTest, TokensAndTextLines) {
    const TokenCase cases[] = {
        {"closed quote", "\"a b\"", 1, "213 T:a b 0\n", {}},
        {"CR LF before the closing quote",
         "\"abc\r\ndef",
         1,
         "213 T:abc 0\n213 T:def 1\n",
         {"(Line:1)" + kQuoteWarning}},
        {"LF before the closing quote",
         "\"abc\ndef",
         1,
         "213 T:abc 0\n213 T:def 1\n",
         {"(Line:1)" + kQuoteWarning}},
        {"LF-only lines before a closed quote", "A\n\n\"b c\"", 1, "213 T:A 0\n213 T:b c 1\n", {}},
        {"quoted keyword is text", "\"Wait\"", 1, "213 T:Wait 0\n", {}},
        {"keyword", "Wait 100", 1, "150 100\n", {}},
        {"voice and speaker",
         "w0010001太郎「はい」",
         1,
         "210 T:w0010001 T:太郎 T:「はい」 0\n",
         {}},
        {"voice without speaker",
         "w0010002@!はい（小声）",
         1,
         "212 T:w0010002 T:はい（小声） 0\n",
         {}},
        {"speaker", "太郎（小声）…", 1, "211 T:太郎 T:（小声）… 0\n", {}},
        {"plain", "「はい」", 1, "213 T:「はい」 0\n", {}},
        {"short w token", "w01", 1, "212 T:w01 T:- 0\n", {}},
        {"voice alone", "w0010003", 1, "212 T:w0010003 T:- 0\n", {}},
        {"@! alone", "@!", 1, "213 T:- 0\n", {}},
        {"trail byte before u", "メu「はい」", 1, "211 T:メu T:「はい」 0\n", {}},
        {"trailing CR LF", "「はい」\r\n", 1, "213 T:「はい」 0\n", {}},
        {"endif last", "if f1 == 1\r\nendif\r\n", 1, "40 f1 =1 @21\n", {}},
        {"serials count text lines", "A\r\nWait 1\r\nB", 1, "213 T:A 0\n150 1\n213 T:B 1\n", {}},
    };
    for (const TokenCase& c : cases) {
        SCOPED_TRACE(c.name);
        // CompileRaw keeps the line ends as written. CompileText would turn the bare LF cases into
        // CR LF and so test the same thing twice.
        ASSERT_EQ(CompileRaw(Sjis(c.source)), c.result) << Log();
        EXPECT_EQ(Stream(), c.stream);
        // The log is compared on success too, because the open-quote warnings leave the result at
        // 1.
        EXPECT_EQ(Log(), c.log.empty() ? "" : ExpectedLog(c.log, c.result == 1));
    }
}

TEST_F(CompileTest, NulAfterATokenFails) {
    // The explicit length 7 keeps the leading NUL and the command behind it; without it the
    // literal would end at once and add nothing to the source.
    EXPECT_EQ(CompileRaw(Sjis("「はい」") + std::string("\0Wait 5", 7)), 0);
    EXPECT_EQ(Log(), ExpectedLog({"スクリプトの途中にNUL文字があります。(Line:1)"}, false));
    EXPECT_FALSE(Exists("mira_sce.dat"));
}

TEST_F(CompileTest, OverLongTextsAreCutToWholeCharacters) {
    // 600 two-byte characters: 1200 bytes, cut at 998 so that no lead byte is left alone.
    std::string text;
    for (int i = 0; i < 600; ++i) {
        text += "あ";
    }
    ASSERT_EQ(CompileText("SS " + text), 1);
    ASSERT_EQ(Texts().size(), 1u);
    EXPECT_EQ(Sjis(Texts()[0]).size(), 998u);
    EXPECT_EQ(Log(),
              ExpectedLog({"文字列が999バイトを超えているため、切り詰めました。(Line:1)"}, true));

    // A quoted text longer than the maximum is split after its first 1000 bytes.
    ASSERT_EQ(CompileRaw("\"" + std::string(1200, 'a') + "\""), 1);
    // Of the first 1000 bytes one is lost to the 999-byte limit, and the remaining 200 become a
    // second text, so 1199 of the 1200 letters survive.
    ASSERT_EQ(Texts().size(), 2u);
    EXPECT_EQ(Texts()[0], std::string(999, 'a'));
    EXPECT_EQ(Texts()[1], std::string(200, 'a'));
    EXPECT_EQ(Log(), ExpectedLog({"(Line:1)" + kQuoteWarning,
                                  "文字列が999バイトを超えているため、切り詰めました。(Line:1)"},
                                 true));
}

TEST_F(CompileTest, Registry) {
    // Two CF commands share one entry for bg01, but the two equal text lines add an entry each.
    // The table is therefore bg01 = 0, はい = 1, はい = 2.
    ASSERT_EQ(CompileText("CF bg01\nCF bg01\nはい\nはい\nSS はい"), 1);
    EXPECT_EQ(Stream(), "75 T:bg01\n75 T:bg01\n213 T:はい 0\n213 T:はい 1\n20 T:はい\n");
    EXPECT_EQ(Texts(), (std::vector<std::string>{"bg01", "はい", "はい"}));
    const auto stream = StreamBytes();
    // SS reuses the first entry equal to its text: the first text line's.
    EXPECT_EQ(stream[stream.size() - 4], 1);
}

TEST_F(CompileTest, EmptyTextsAreNeverRegistered) {
    ASSERT_EQ(CompileText("SS \"\"\nw0010001"), 1);
    // An empty text appears as T:- and takes no place in the table, so the voice name is the sole
    // entry.
    EXPECT_EQ(Stream(), "20 T:-\n212 T:w0010001 T:- 0\n");
    EXPECT_EQ(Texts(), (std::vector<std::string>{"w0010001"}));
}

struct LimitCase {
    const char* name;
    std::string (*line)(int i);
    int limit;
};

TEST_F(CompileTest, TableLimits) {
    const LimitCase cases[] = {
        {"labels", [](int i) { return "$ L" + std::to_string(i); }, kSceMaxLabels},
        {"jumps", [](int) { return std::string("g L\r\n$ L"); }, kSceMaxJumps},
        {"texts", [](int i) { return "T" + std::to_string(i); }, kSceMaxTexts},
    };
    for (const LimitCase& c : cases) {
        // A table that reaches its limit fails the compile, so limit - 1 is the largest count that
        // passes. This refusal writes no log, which is why compile.log must be absent in both
        // runs.
        for (int count : {c.limit - 1, c.limit}) {
            SCOPED_TRACE(std::string(c.name) + " " + std::to_string(count));
            std::string source;
            // The jumps share one label defined at the end, so the jump table reaches its limit
            // while the label table holds a single entry.
            if (std::string(c.name) == "jumps") {
                for (int i = 0; i < count; ++i) {
                    source += "g L\r\n";
                }
                source += "$ L\r\n";
            } else {
                for (int i = 0; i < count; ++i) {
                    source += c.line(i) + "\r\n";
                }
            }
            const int expected = count < c.limit ? 1 : 0;
            EXPECT_EQ(CompileRaw(source), expected);
            EXPECT_EQ(Exists("mira_sce.dat"), expected == 1);
            EXPECT_FALSE(Exists("compile.log"));
            if (expected == 1) {
                EXPECT_EQ(SceCheckImage(g_SceMain.GetLastImage(), g_SceMain.GetLastDebugMap()), "");
            }
            // A failed compile leaves an earlier image in place, so the file from the limit - 1
            // run has to go before the run at the limit checks that none was written. Removing a
            // file that does not exist is no error.
            std::filesystem::remove(output_ + "mira_sce.dat");
        }
    }
}

TEST_F(CompileTest, ClosingTheWindowStopsAtTheNextToken) {
    g_SysMain.SetStageIndex(35);
    EXPECT_EQ(CompileText("Wait 1"), 0);
    EXPECT_FALSE(Exists("mira_sce.dat"));
    EXPECT_FALSE(Exists("rqdebug.bin"));
    // g_SysMain is shared by the whole test program; left at 35, it would stop the compiles of
    // later tests too. The checks above are EXPECT and not ASSERT, so this line is reached even
    // when one of them fails.
    g_SysMain.SetStageIndex(0);
}

TEST_F(CompileTest, ProgressLineAfterEveryToken) {
    const uint64_t before = plat::WinTextOutCount();
    ASSERT_EQ(CompileText("Wait 1\nWait 2"), 1);
    // One line is drawn for each command, not for its argument: two Waits give two. The counter is
    // compared with its value at the start because earlier tests have drawn lines as well.
    EXPECT_EQ(plat::WinTextOutCount(), before + 2);
    const auto texts = plat::WinRecordedTextOut();
    ASSERT_GE(texts.size(), 2u);
    EXPECT_EQ(Utf8(texts[texts.size() - 2]), "処理済みの行：1");
    EXPECT_EQ(Utf8(texts.back()), "処理済みの行：2");
    // A long compile keeps only the newest lines, not one per token for the life of the program.
    std::string many;
    for (int i = 0; i < 100; ++i) {
        many += "Wait 1\n";
    }
    ASSERT_EQ(CompileText(many), 1);
    EXPECT_EQ(plat::WinTextOutCount(), before + 102);
    const auto kept = plat::WinRecordedTextOut();
    // The total is now at least 102 lines, so this holds as long as kWinTextOutKept is no larger
    // than that; raise the 100 above if it grows.
    EXPECT_EQ(kept.size(), plat::kWinTextOutKept);
    EXPECT_EQ(Utf8(kept.back()), "処理済みの行：100");
}

TEST_F(CompileTest, UnwritableOutputFolderFails) {
    // The folder is never created, so a result of 0 also shows that the compiler does not make it
    // by itself.
    g_SceMain.SetOutputFolder(root_ + "missing/");
    EXPECT_EQ(CompileText("Wait 1"), 0);
}

TEST_F(CompileTest, FailedCompileKeepsTheOldImage) {
    ASSERT_EQ(CompileText("Wait 1"), 1);
    std::ifstream before(output_ + "mira_sce.dat", std::ios::binary);
    const std::string old((std::istreambuf_iterator<char>(before)), {});
    // The missing endif makes this compile fail after the first one has written its image; the
    // file must still hold the same bytes.
    EXPECT_EQ(CompileText("if f1 == 1"), 0);
    std::ifstream after(output_ + "mira_sce.dat", std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(after)), {}), old);
}

}  // namespace
