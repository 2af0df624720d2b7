/*
 * Feeds short define sources to RQSceSystem and compares the plain record stream, the diagnostics
 * and the return code with values worked out by hand. Each compile runs into its own temporary
 * folder, so numbering and output files start clean. The tables go from single records to braced
 * blocks, then to animation records with their fixed byte layout, and last to limits and the fate
 * of the output file. A malformed entry costs a diagnostic and that entry while the compile still
 * returns 1; a failed write returns 0, and a pattern or wait-pose block without its empty entry
 * ends the process.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <string>
#include <vector>

#include "graphics/anime/anime_definition.h"
#include "scenario/define/rq_sce_system.h"
#include "scenario/define/testing/define_test_support.h"

namespace {

using define_test::Compile;
using define_test::PlainWriter;
using define_test::TempFolder;

// The expected stream is the complete output of the source, so a surplus record fails a case just
// as a lost one does.
struct RecordCase {
    const char* name;
    std::string source;
    PlainWriter expected;
    bool diagnostic;  // a line on stderr is expected
};

// Builds a new system and folder per case, because record numbers count up within a compile and a
// shared system could let one case affect the next. Cases that expect a diagnostic must still
// return 1 and leave CompileFailed() false: a skipped entry is a warning, not a failed compile.
void ExpectRecords(const std::vector<RecordCase>& cases) {
    for (const RecordCase& c : cases) {
        SCOPED_TRACE(c.name);
        RQSceSystem sys;
        TempFolder out;
        const define_test::Compiled got = Compile(sys, c.source, out);
        EXPECT_EQ(got.result, 1);
        EXPECT_EQ(got.plain, c.expected.Data());
        // Works in both directions: an unexpected line on stderr fails the case as well as an
        // absent one, and the captured text is printed to show which it was.
        EXPECT_EQ(!got.diagnostics.empty(), c.diagnostic) << got.diagnostics;
        EXPECT_FALSE(sys.CompileFailed());
    }
}

// Numbered records count per kind, and a keyword's long and short forms share one counter: FMVNS
// m1 gets 0 and FlagMVNameSet m2 gets 1. Flow ids 100 and 110 are quiet while 105 between them
// brings a diagnostic, yet its record is still written. Part words become codes, HEAD 13 and
// ARM_02 16, with 0 for an unknown word, and -1 closes the set. A keyword at the end of the source
// without its operand writes no record at all.
TEST(DefineCompile, RecordBytes) {
    // 0.8f widened to double differs from the double literal 0.8 in its low bits, so the expected
    // bytes have to take the same route through float.
    const double scale = static_cast<double>(0.8f);
    ExpectRecords({
        {"three CG names numbered in order", "FCGNS a FCGNS b\r\nFCGNS c",
         PlainWriter().I32(2).I32(0).Str("a").I32(2).I32(1).Str("b").I32(2).I32(2).Str("c"), false},
        {"keyword in lower case", "flagcgnameset x", PlainWriter().I32(2).I32(0).Str("x"), false},
        {"unknown token before a keyword, comments", "// note\r\nbogus /* x */ FMVNS m",
         PlainWriter().I32(3).I32(0).Str("m"), false},
        {"movie alias counts on", "FMVNS m1 FlagMVNameSet m2",
         PlainWriter().I32(3).I32(0).Str("m1").I32(3).I32(1).Str("m2"), false},
        {"word", "FDICNS word pic FDICNS w2 p2",
         PlainWriter().I32(4).I32(0).Str("word").Str("pic").I32(4).I32(1).Str("w2").Str("p2"),
         false},
        {"save comment", "SaveComment lbl \"a comment\"",
         PlainWriter().I32(7).Str("lbl").Str("a comment"), false},
        {"memory text", "MemoryText 3 title", PlainWriter().I32(8).I32(3).Str("title"), false},
        {"flow node", "FlowXYSet 1 110 20 30",
         PlainWriter().I32(17).I32(1).I32(110).I32(20).I32(30), false},
        {"flow node on an auto-save ring slot is written with a line", "FlowXYSet 0 105 1 2",
         PlainWriter().I32(17).I32(0).I32(105).I32(1).I32(2), true},
        {"flow nodes just past the ring's ends", "FlowXYSet 0 100 1 2 FlowXYSet 0 110 3 4",
         PlainWriter().I32(17).I32(0).I32(100).I32(1).I32(2).I32(17).I32(0).I32(110).I32(3).I32(4),
         false},
        {"flow text", "FlowText 110 \"t t\"", PlainWriter().I32(18).I32(110).Str("t t"), false},
        {"pattern with two pairs and the empty pair",
         "EmotePatSet 2 pat { v1 1.5 v2 -2 \"\" \"\" }",
         PlainWriter()
             .I32(9)
             .I32(2)
             .Str("pat")
             .Str("v1")
             .Str("1.5")
             .Str("v2")
             .Str("-2")
             .Str("")
             .Str(""),
         false},
        {"wait pose", "EmotePatWaitposeSet w { a 0 1 \"\" \"\" \"\" }",
         PlainWriter().I32(10).Str("w").Str("a").Str("0").Str("1").Str("").Str("").Str(""), false},
        {"voice pairs then the closing mark", "EMOTEVoiceSet { A akane B bob }",
         PlainWriter().I32(11).Str("A").Str("akane").Str("B").Str("bob").Str("}"), false},
        {"scale as the double of the float", "EMOTESizeSet 0.8", PlainWriter().I32(12).F64(scale),
         false},
        {"part set", "SaiminPart 3 { HEAD 1 2 3 4 ARM_02 5 6 7 8 }",
         PlainWriter()
             .I32(15)
             .I32(3)
             .I32(13)
             .I32(1)
             .I32(2)
             .I32(3)
             .I32(4)
             .I32(16)
             .I32(5)
             .I32(6)
             .I32(7)
             .I32(8)
             .I32(-1),
         false},
        {"unknown part word", "SaiminPart 0 { knee 1 2 3 4 }",
         PlainWriter().I32(15).I32(0).I32(0).I32(1).I32(2).I32(3).I32(4).I32(-1), false},
        {"part debug", "SaiminPartDebug -5", PlainWriter().I32(16).I32(-5), false},
        {"SystemParts puts nothing", "SystemParts { a b }", PlainWriter(), false},
        {"keyword without its operand", "FCGNS a FCGNS", PlainWriter().I32(2).I32(0).Str("a"),
         true},
    });
}

// Covers blocks that close early, at each position inside a row. A row cut short is dropped whole
// while the block's end mark is still written: "A a B }" stores A, a and the closing mark, and
// "HEAD 1 2 3 4 CHEST 1 }" stores the HEAD row and -1. The FCGNS x behind most blocks must come
// out as an ordinary record, which shows that reading resumes right after the brace and does not
// swallow the next keyword.
TEST(DefineCompile, Blocks) {
    const PlainWriter after = PlainWriter().I32(2).I32(0).Str("x");
    // Appends the record of the trailing FCGNS x. The parameter is a copy and the deduced return
    // type is a value, so the result does not refer to the lambda's local writer.
    auto then = [&](PlainWriter w) { return w.Bytes(after.Data()); };
    ExpectRecords({
        {"pattern closed at a variable", "EmotePatSet 0 p { a 1 \"\" \"\" } FCGNS x",
         then(PlainWriter().I32(9).I32(0).Str("p").Str("a").Str("1").Str("").Str("")), false},
        {"pattern closed at a value after the empty pair",
         "EmotePatSet 0 p { \"\" \"\" a } FCGNS x",
         then(PlainWriter().I32(9).I32(0).Str("p").Str("").Str("")), true},
        {"pairs after the empty pair are not written",
         "EmotePatSet 0 p { a 1 \"\" \"\" b 2 c 3 } FCGNS x",
         then(PlainWriter().I32(9).I32(0).Str("p").Str("a").Str("1").Str("").Str("")), true},
        {"pattern ended by the source after its empty pair", "EmotePatSet 0 p { a 1 \"\" \"\"",
         PlainWriter().I32(9).I32(0).Str("p").Str("a").Str("1").Str("").Str(""), false},
        {"wait pose closed at a minimum", "EmotePatWaitposeSet w { \"\" \"\" \"\" a } FCGNS x",
         then(PlainWriter().I32(10).Str("w").Str("").Str("").Str("")), true},
        {"wait pose closed at a maximum", "EmotePatWaitposeSet w { \"\" \"\" \"\" a 1 } FCGNS x",
         then(PlainWriter().I32(10).Str("w").Str("").Str("").Str("")), true},
        {"voice closed at a prefix", "EMOTEVoiceSet { A a B } FCGNS x",
         then(PlainWriter().I32(11).Str("A").Str("a").Str("}")), true},
        {"voice ended by the source", "EMOTEVoiceSet { A a B",
         PlainWriter().I32(11).Str("A").Str("a").Str("}"), true},
        {"part set closed inside the values", "SaiminPart 1 { HEAD 1 2 3 4 CHEST 1 } FCGNS x",
         then(PlainWriter().I32(15).I32(1).I32(13).I32(1).I32(2).I32(3).I32(4).I32(-1)), true},
        {"part set ended by the source", "SaiminPart 1 { HEAD 1 2",
         PlainWriter().I32(15).I32(1).I32(-1), true},
        {"SystemParts ended by the source", "FCGNS x SystemParts { a b", after, false},
    });
}

// System parts leave no record, so they are checked through the system itself. The FCGNS between
// the two blocks shows that a second block adds to the list even when other keywords come in
// between.
TEST(DefineCompile, SystemPartsBlocksAppend) {
    RQSceSystem sys;
    TempFolder out;
    const define_test::Compiled got =
        Compile(sys, "SystemParts { a b } FCGNS x SystemParts { c }", out);
    EXPECT_EQ(got.result, 1);
    const std::vector<std::string> parts(sys.GetSystemParts().begin(), sys.GetSystemParts().end());
    EXPECT_EQ(parts, (std::vector<std::string>{"a", "b", "c"}));
    // The source spells this part in lower case, so the lookup has to ignore case.
    EXPECT_TRUE(sys.IsSystemPart("B"));
    EXPECT_TRUE(sys.IsSystemPart("c"));
    EXPECT_FALSE(sys.IsSystemPart("d"));
    // An empty name must not match, although the list is not empty.
    EXPECT_FALSE(sys.IsSystemPart(""));

    // A new compile starts a new list.
    Compile(sys, "SystemParts { d }", out);
    EXPECT_FALSE(sys.IsSystemPart("a"));
    EXPECT_TRUE(sys.IsSystemPart("d"));
}

// The expected record is built from offsets here, not through AnimeDefinition::Encode.
std::vector<uint8_t> AnimeRecord(const std::string& name, const std::string& sheet,
                                 std::vector<std::pair<size_t, int32_t>> fields,
                                 std::vector<int32_t> frames) {
    // A four-byte kind tag followed by the fixed-size definition. Starting from zeros means that
    // every byte not set below is expected to be zero in the output too, including the rest of the
    // name and sheet fields.
    std::vector<uint8_t> r(4 + kAnimeDefinitionBytes, 0);
    // Stores a value in little-endian order at an offset counted from behind the tag. Going
    // through uint32_t keeps the shift well defined for negative values: -1 becomes four bytes of
    // 0xFF.
    auto put = [&](size_t at, int32_t v) {
        for (int i = 0; i < 4; ++i) {
            r[4 + at + i] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
        }
    };
    // The kind fits in the lowest byte; the other three bytes of the tag stay zero.
    r[0] = 6;
    std::copy(name.begin(), name.end(), r.begin() + 4);
    // The sheet field starts 512 bytes into the definition. Neither string is copied with its
    // terminator; the zero fill supplies it, so a name passed in must be shorter than 512 bytes.
    std::copy(sheet.begin(), sheet.end(), r.begin() + 4 + 512);
    for (const auto& [at, v] : fields) {
        put(at, v);
    }
    // The frame array runs from offset 808 to the frame mode at 2808, which is 2000 bytes or 500
    // slots. A longer list passed in here would overwrite the mode, and the closing -1 takes a
    // slot as well.
    for (size_t i = 0; i < frames.size(); ++i) {
        put(808 + 4 * i, frames[i]);
    }
    return r;
}

TEST(DefineCompile, SetAnimeFields) {
    // Gives the seven leading numbers distinct values, so two swapped fields change the bytes. The
    // mode sits behind the frame array at 2808, although the source gives it before the sheet
    // name.
    const auto header = [](int32_t mode, int32_t count) {
        return std::vector<std::pair<size_t, int32_t>>{
            {772, 1}, {776, 2}, {780, 3},  {784, 4},     {788, 5},
            {792, 6}, {796, 7}, {800, -1}, {804, count}, {2808, mode}};
    };
    struct Case {
        const char* source;
        std::vector<uint8_t> expected;
    };
    // Mode 0 takes one frame value per count. Modes 1 and 2 take a single step and multiply it
    // out: count 4 with step 64 gives 0, 64, 128, 192. The step may be hexadecimal, and twice
    // 0x40000000 wraps to INT32_MIN without a diagnostic. Mode 7 takes no frame values and stores
    // just the closing -1, but keeps its count of 5.
    const std::vector<Case> cases = {
        {"SA an 0 sh 1 2 3 4 5 6 7 -1 3 10 11 12",
         AnimeRecord("an", "sh", header(0, 3), {10, 11, 12, -1})},
        {"SetAnime an 1 sh 1 2 3 4 5 6 7 -1 4 64",
         AnimeRecord("an", "sh", header(1, 4), {0, 64, 128, 192, -1})},
        {"SA an 2 sh 1 2 3 4 5 6 7 -1 3 0x40000000",
         AnimeRecord("an", "sh", header(2, 3), {0, 0x40000000, INT32_MIN, -1})},
        {"SA an 7 sh 1 2 3 4 5 6 7 -1 5", AnimeRecord("an", "sh", header(7, 5), {-1})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        RQSceSystem sys;
        TempFolder out;
        const define_test::Compiled got = Compile(sys, c.source, out);
        EXPECT_EQ(got.plain, c.expected);
        EXPECT_EQ(got.diagnostics, "");
    }
}

// All 600 declared values must be consumed though they do not all fit; otherwise the leftover
// numbers would be read in place of the keyword that follows. The stored count is lowered to match
// what was kept.
TEST(DefineCompile, SetAnimeLongFrameListKeepsTheNextKeyword) {
    std::string source = "SA an 0 sh 0 0 8 8 0 0 50 -1 600";
    std::vector<int32_t> frames;
    for (int i = 0; i < 600; ++i) {
        source += " " + std::to_string(1000 + i);
        // 500 slots less the closing -1 leave 499 values, so 1000 to 1498 are kept and 1499 to
        // 1599 are dropped.
        if (i < 499) {
            frames.push_back(1000 + i);
        }
    }
    frames.push_back(-1);
    source += " FCGNS after";
    RQSceSystem sys;
    TempFolder out;
    const define_test::Compiled got = Compile(sys, source, out);
    // Lists just the fields that are not zero; offset 804 holds the reduced count 499, not the 600
    // from the source.
    std::vector<uint8_t> expected =
        AnimeRecord("an", "sh", {{780, 8}, {784, 8}, {796, 50}, {800, -1}, {804, 499}}, frames);
    const std::vector<uint8_t> cg = PlainWriter().I32(2).I32(0).Str("after").Data();
    expected.insert(expected.end(), cg.begin(), cg.end());
    EXPECT_EQ(got.plain, expected);
    // The diagnostic has to quote the declared count, which the record itself no longer shows.
    EXPECT_NE(got.diagnostics.find("600"), std::string::npos) << got.diagnostics;
}

TEST(DefineCompile, SetAnimeNameIsCutOnWholeCharacters) {
    // "a" and 300 times "あ": 601 bytes, of which 1 + 255 characters fit in 511.
    std::string name = "a";
    for (int i = 0; i < 300; ++i) {
        name += "\x82\xA0";
    }
    RQSceSystem sys;
    TempFolder out;
    const define_test::Compiled got = Compile(sys, "SA " + name + " 0 sh 0 0 0 0 0 0 0 0 0", out);
    // Fatal on purpose: the reads below use fixed offsets into the record and would run past the
    // end of a shorter stream.
    ASSERT_EQ(got.plain.size(), 4 + kAnimeDefinitionBytes);
    // Building the string from a pointer stops at the first zero byte, so this yields the name as
    // a reader of the field would see it.
    const std::string stored(reinterpret_cast<const char*>(got.plain.data()) + 4);
    EXPECT_EQ(stored, name.substr(0, 511));
    // The last byte of the 512-byte name field must remain the terminator. If the cut name filled
    // it, the name would run on into the sheet field.
    EXPECT_EQ(got.plain[4 + 511], 0);
    EXPECT_NE(got.diagnostics, "");
}

// A token keeps its first 999 characters. The other 501 are thrown away instead of being taken as
// a second token, so FCGNS b is still recognized and gets number 1.
TEST(DefineCompile, OverlongTokenIsCutAndTheCompileGoesOn) {
    const std::string longName(1500, 'n');
    RQSceSystem sys;
    TempFolder out;
    const define_test::Compiled got = Compile(sys, "FCGNS " + longName + " FCGNS b", out);
    EXPECT_EQ(
        got.plain,
        PlainWriter().I32(2).I32(0).Str(longName.substr(0, 999)).I32(2).I32(1).Str("b").Data());
    EXPECT_NE(got.diagnostics, "");
}

// Mode 7 needs no frame values, which keeps the source lines short while each record still has its
// full fixed size.
TEST(DefineCompile, RecordsBeyondTheFirstBufferAreAllWritten) {
    // Over 3,000,000 bytes of animations: the buffer grows instead of overrunning.
    std::string source;
    const int count = 1100;
    for (int i = 0; i < count; ++i) {
        source += "SA a" + std::to_string(i) + " 7 s 0 0 0 0 0 0 0 0 0\r\n";
    }
    RQSceSystem sys;
    TempFolder out;
    const define_test::Compiled got = Compile(sys, source, out);
    // Checks the total size first, since the offset of the last record below relies on all records
    // being present and equally long.
    ASSERT_EQ(got.plain.size(), static_cast<size_t>(count) * (4 + kAnimeDefinitionBytes));
    const size_t last = static_cast<size_t>(count - 1) * (4 + kAnimeDefinitionBytes);
    // Skips the kind tag of the last record. Finding a1099 there shows that the end of the stream
    // holds real data and not merely the right number of bytes.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(got.plain.data()) + last + 4), "a1099");
}

// With no record to write, a file left by an earlier compile must go, or its old definitions would
// outlive the source. SystemParts does not count as a record, and the compile is still a success.
TEST(DefineCompile, SourceWithoutRecordsDeletesTheOldFile) {
    RQSceSystem sys;
    TempFolder out;
    define_test::WriteBytes(out / "mira_define.dat", "old");
    const define_test::Compiled got =
        Compile(sys, "// only\r\nunknown words SystemParts { a }", out);
    EXPECT_EQ(got.result, 1);
    EXPECT_FALSE(std::filesystem::exists(out / "mira_define.dat"));
    EXPECT_FALSE(sys.CompileFailed());
}

TEST(DefineCompile, FailedWriteReportsFailure) {
    RQSceSystem sys;
    TempFolder out;
    define_test::WriteBytes(out / "file", "x");
    // Uses a regular file as if it were a folder. No file can be opened beneath it, which makes
    // the write fail without depending on permissions.
    sys.SetOutputFolder((out.Folder() + "file/").c_str());
    define_test::SetSource(sys, "FCGNS a");
    // The capture starts after the setup and has to be closed by GetCapturedStderr(), which also
    // hands back the text.
    testing::internal::CaptureStderr();
    // Unlike the skipped entries in the tables above, a failed write shows in both the return
    // value and CompileFailed().
    EXPECT_EQ(sys.CompileDefine(), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(sys.CompileFailed());
}

// A pattern or wait-pose block without its empty entry ends the program with exit code 1 and the
// message box, and writes nothing.
TEST(DefineCompileDeathTest, MissingTerminator) {
    // The default (fork) style keeps the parent's folders, so the checks below see what the
    // child would have written.
    struct Case {
        const char* source;
        // Selects which half of "writes nothing" is checked: an existing file must keep its bytes,
        // or no file may appear.
        bool oldFile;
    };
    // Both block kinds are ended once by a brace and once by the end of the source. Where FCGNS a
    // comes first, a valid record is already compiled before the exit, and it must not reach the
    // disk either. The blocks are all named pat1 because the message quotes the name.
    const Case cases[] = {
        {"FCGNS a EmotePatSet 0 pat1 { a 1 } FCGNS b", false},
        {"EmotePatSet 0 pat1 { a 1 b 2", true},
        {"EmotePatWaitposeSet pat1 { a 0 1 } FCGNS b", true},
        {"FCGNS a EmotePatWaitposeSet pat1 { a 0 1", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        TempFolder out;
        if (c.oldFile) {
            define_test::WriteBytes(out / "mira_define.dat", "old bytes");
        }
        // The statement runs in a child process, so the exit does not end the test program, and
        // the parent can inspect the folder afterwards. The expected text is a regular expression:
        // the space and plus where the two literals join match one or more spaces, not a plus
        // sign.
        EXPECT_EXIT(
            {
                plat::WinSetHeadless(true);
                RQSceSystem sys;
                sys.SetOutputFolder(out.Folder());
                define_test::SetSource(sys, c.source);
                sys.CompileDefine();
            },
            testing::ExitedWithCode(1),
            "ScriptSystem: pat1には、終端が存在しません。 "
            "+エラーになるので、終端を追加してください。");
        if (c.oldFile) {
            const std::vector<uint8_t> bytes = define_test::ReadBytes(out / "mira_define.dat");
            EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "old bytes");
        } else {
            EXPECT_FALSE(std::filesystem::exists(out / "mira_define.dat"));
        }
    }
}

}  // namespace
