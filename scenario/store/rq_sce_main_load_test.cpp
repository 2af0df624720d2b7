/*
 * Runs the scenario loader against real files in the fixture's program and current folders and
 * checks what it leaves in g_SceMain. The tests build small images byte by byte, scramble them,
 * start the loader in a chosen launch mode and compare the result, the table counts and the logged
 * lines. They cover the choice between compiling and loading, the refusal of damaged or oversized
 * images, the table limits and the extra data of the debug modes. Since g_SceMain is global,
 * several tests load twice in a row to show that a start clears what the previous one left.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "platform/win/win_control.h"
#include "scenario/interpreter/testing/sce_run_fixture.h"
#include "scenario/rq_sce_main.h"

namespace {

using LoadTest = SceRunFixture;

// The condition of the image in the program folder before a case starts.
enum class Dat { Good, Absent, BadTag, BadOffsets };

// Crosses launch modes with the presence of a source and the condition of the image. Modes 2 and 3
// compile when there is a source; the others go straight to the image, even if a source lies
// beside it.
TEST_F(LoadTest, LaunchModes) {
    struct Case {
        int mode;
        bool source;
        Dat dat;
        int result;
        bool compiled;
        bool debug;
    };
    const Case cases[] = {
        {0, false, Dat::Good, 1, false, false},
        {0, true, Dat::Good, 1, false, false},
        {0, true, Dat::Absent, 0, false, false},
        {0, false, Dat::BadTag, 0, false, false},
        {0, false, Dat::BadOffsets, 0, false, false},
        {2, true, Dat::Good, 0, true, false},
        {2, false, Dat::Good, 0, false, false},
        {3, true, Dat::Absent, 1, true, false},  // runs what it compiled
        {3, true, Dat::BadTag, 1, true, false},
        {3, false, Dat::Good, 1, false, false},
        {3, false, Dat::Absent, 0, false, false},
        {4, true, Dat::Good, 1, false, false},
        {4, false, Dat::BadOffsets, 0, false, false},
        {1, false, Dat::Good, 1, false, true},
        {5, true, Dat::Good, 1, false, true},
        {6, false, Dat::Good, 1, false, true},
        {8, true, Dat::Good, 1, false, true},
        {8, false, Dat::Absent, 0, false, false},
    };
    ImageBuilder end;
    end.U8(OP_END);
    ImageBuilder badOffsets;
    badOffsets.U8(OP_END);
    std::vector<uint8_t> bad = badOffsets.Build();
    // Replaces the low byte of the label offset, 9, with 200. That is above the text offset of 10
    // and the size of 11, so the order check refuses it.
    bad[0] = 200;  // label table beyond the image
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " source " << c.source << " dat "
                                        << static_cast<int>(c.dat));
        // Clears what the previous case left, including the image a compiling case wrote to the
        // current folder.
        std::filesystem::remove(folders_.Exe("mira_sce.txt"));
        std::filesystem::remove(folders_.Exe("mira_sce.dat"));
        std::filesystem::remove(folders_.Cwd("mira_sce.dat"));
        if (c.source) {
            WriteWholeFile(folders_.Exe("mira_sce.txt"), SjisCrLf("A\n"));
        }
        const std::string dat = folders_.Exe("mira_sce.dat");
        if (c.dat == Dat::Good) {
            PutScrambledImage(dat, end.Build());
        } else if (c.dat == Dat::BadTag) {
            PutScrambledImage(dat, end.Build());
            std::vector<uint8_t> bytes = ReadWholeFile(dat);
            // Damages the first stored byte after scrambling, so the file is refused while being
            // unscrambled, before its tables are looked at.
            bytes[0] ^= 0x55;
            WriteWholeFile(dat, bytes);
        } else if (c.dat == Dat::BadOffsets) {
            PutScrambledImage(dat, bad);
        }
        EXPECT_EQ(g_SceMain.LoadOrCompile("mira_sce", c.mode), c.result);
        EXPECT_EQ(g_SceMain.CompileRan(), c.compiled);
        // Holds for each case: the one-line source compiles, and a compile that did not run does
        // not count as failed.
        EXPECT_FALSE(g_SceMain.CompileFailed());
        // A refused start has no scenario to debug, so the flag is compared after a successful
        // load.
        if (c.result == 1) {
            EXPECT_EQ(g_SceMain.IsDebugMode(), c.debug);
        }
    }
}

// Puts different images in the two folders: the old one in the program folder, the compiled one in
// the current folder. The text that comes back shows which of them was loaded.
TEST_F(LoadTest, ModeThreeRunsTheImageItCompiled) {
    ImageBuilder stale;
    stale.U8(OP_END);
    PutScrambledImage(folders_.Exe("mira_sce.dat"), stale.Build({"stale"}));
    ASSERT_EQ(CompileAndLoad("fresh\n"), 1);
    EXPECT_TRUE(FileExists(folders_.Cwd("mira_sce.dat")));
    ASSERT_EQ(g_SceMain.GetTextCount(), 1);
    EXPECT_STREQ(g_SceMain.GetText(0), "fresh");
}

// A lone endif has no block to close and does not compile. Both modes return 0, so the two compile
// flags are what tells this from a missing source.
TEST_F(LoadTest, FailedCompileIsRecorded) {
    WriteWholeFile(folders_.Exe("mira_sce.txt"), SjisCrLf("endif\n"));
    for (int mode : {2, 3}) {
        SCOPED_TRACE(mode);
        EXPECT_EQ(g_SceMain.LoadOrCompile("mira_sce", mode), 0);
        EXPECT_TRUE(g_SceMain.CompileRan());
        EXPECT_TRUE(g_SceMain.CompileFailed());
    }
}

// No source is written here, so the log goes away although nothing is compiled.
TEST_F(LoadTest, CompileLogOfTheCurrentFolderIsDeletedFirst) {
    WriteWholeFile(folders_.Cwd("compile.log"), std::string("old"));
    ImageBuilder end;
    end.U8(OP_END);
    EXPECT_EQ(LoadPlainImage(end.Build()), 1);
    EXPECT_FALSE(FileExists(folders_.Cwd("compile.log")));
}

// Overwrites the first eight bytes with the two offsets, lowest byte first: 9 and 10 become 09 00
// 00 00 0A 00 00 00. The image is taken by value, so the caller's copy stays as it was, and it
// must have at least eight bytes.
std::vector<uint8_t> WithOffsets(std::vector<uint8_t> image, int32_t label, int32_t text) {
    for (int i = 0; i < 4; ++i) {
        image[i] = static_cast<uint8_t>(static_cast<uint32_t>(label) >> (8 * i));
        image[4 + i] = static_cast<uint8_t>(static_cast<uint32_t>(text) >> (8 * i));
    }
    return image;
}

// Breaks one condition of the table check at a time, starting from the smallest valid image. A
// refusal must leave no texts, no labels and a stream end of 0.
TEST_F(LoadTest, TablesMustLieInsideTheImage) {
    ImageBuilder end;
    end.U8(OP_END);
    const std::vector<uint8_t> minimal = end.Build();  // 11 bytes: L 9, T 10
    ASSERT_EQ(minimal.size(), 11u);
    std::vector<uint8_t> unterminatedLabel = WithOffsets(minimal, 9, 10);
    // Byte 9 is the whole label table, its closing NUL. With it overwritten there is no NUL before
    // the text table at 10.
    unterminatedLabel[9] = 'x';  // the label name runs into the text table
    std::vector<uint8_t> unterminatedText = minimal;
    unterminatedText[10] = 'y';  // the last text has no NUL before the end
    // With one label the table holds "L" at 9, its NUL at 10, the offset at 11 to 14 and the
    // closing NUL at 15; the texts start at 16.
    std::vector<uint8_t> labelWithoutOffset = end.Build({}, {{"L", 8}});
    labelWithoutOffset.erase(labelWithoutOffset.begin() + 11, labelWithoutOffset.begin() + 15);
    // Moves the text offset from 16 to 12 to follow the erased bytes. After the name one byte is
    // left before the texts, fewer than the four an offset needs.
    labelWithoutOffset[4] = static_cast<uint8_t>(labelWithoutOffset[4] - 4);
    const std::vector<std::pair<const char*, std::vector<uint8_t>>> refused = {
        {"10 bytes", std::vector<uint8_t>(minimal.begin(), minimal.begin() + 10)},
        {"L = 8", WithOffsets(minimal, 8, 10)},
        {"L = T", WithOffsets(minimal, 10, 10)},
        {"L > T", WithOffsets(minimal, 10, 9)},
        {"T = size", WithOffsets(minimal, 9, 11)},
        {"T negative", WithOffsets(minimal, 9, -1)},
        {"unterminated label", unterminatedLabel},
        {"label offset cut off", labelWithoutOffset},
        {"unterminated text", unterminatedText},
    };
    // A refusal logs one line, so the captured lines must match the number of images tried.
    testing::internal::CaptureStderr();
    for (const auto& [name, image] : refused) {
        SCOPED_TRACE(name);
        EXPECT_EQ(LoadPlainImage(image), 0);
        EXPECT_EQ(g_SceMain.GetTextCount(), 0);
        EXPECT_EQ(g_SceMain.GetLabelCount(), 0);
        EXPECT_EQ(g_SceMain.GetStreamEnd(), 0u);
    }
    EXPECT_EQ(CountLines(testing::internal::GetCapturedStderr()), static_cast<int>(refused.size()));
    // The unchanged image still loads after all the refusals, so it was the changes that were
    // refused.
    EXPECT_EQ(LoadPlainImage(minimal), 1);
    EXPECT_EQ(g_SceMain.GetStreamEnd(), 9u);
}

// Sparse files make the oversized cases cheap. Beyond the ceiling the image is refused unread
// with the loader's line, and the start ends as for any unreadable image.
TEST_F(LoadTest, ImagesBeyondTheCeilingAreRefusedUnread) {
    ImageBuilder end;
    end.U8(OP_END);
    // The same limit as the loader's: the largest image plus the scrambled header.
    const uint64_t ceiling = uint64_t{kSceMaxImageBytes} + 20;
    // A size of 4 GiB and 40 bytes would look like 40 if it were cut to 32 bits, so this entry
    // checks that the full size is compared. The last entry passes the size limit and fails at the
    // header instead.
    const struct {
        const char* what;
        uint64_t size;
        const char* line;
    } cases[] = {
        {"one byte over", ceiling + 1, "cannot be read (19)"},
        {"1 GiB", uint64_t{1} << 30, "cannot be read (19)"},
        {"4 GiB and 40 bytes", (uint64_t{1} << 32) + 40, "cannot be read (19)"},
        {"shorter than its header", 10, "not a scenario image"},
    };
    const std::string path = folders_.Exe("mira_sce.dat");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Loads a good image with one text first, so the zero counts below show that its tables
        // were dropped.
        ASSERT_EQ(LoadPlainImage(end.Build({"kept"})), 1);
        // Lengthens the file without writing data, or in the last case shortens it to 10 bytes.
        ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(c.size)), 0);
        testing::internal::CaptureStderr();
        EXPECT_EQ(g_SceMain.LoadOrCompile("mira_sce", 0), 0);
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(CountLines(log), 1);
        EXPECT_NE(log.find(c.line), std::string::npos) << log;
        EXPECT_EQ(g_SceMain.GetTextCount(), 0);
        EXPECT_EQ(g_SceMain.GetStreamEnd(), 0u);
    }
}

// Goes one entry over both limits, 70000 texts and 6000 labels. The surplus is ignored and the
// image still loads.
TEST_F(LoadTest, TableLimits) {
    ImageBuilder end;
    end.U8(OP_END);
    std::vector<std::string> texts(70001, "t");
    // Marks the entry past the limit, index 70000, which must not be reachable.
    texts.back() = "last";
    std::vector<std::pair<std::string, int32_t>> labels;
    // Label i gets the offset 8 + i, so the last one kept, 5999, must give 6007.
    for (int i = 0; i < 6001; ++i) {
        labels.emplace_back("L" + std::to_string(i), 8 + i);
    }
    ASSERT_EQ(LoadPlainImage(end.Build(texts, labels)), 1);
    EXPECT_EQ(g_SceMain.GetTextCount(), 70000);
    EXPECT_EQ(g_SceMain.GetText(70000), nullptr);
    EXPECT_EQ(g_SceMain.GetLabelCount(), 6000);
    EXPECT_STREQ(g_SceMain.GetLabelName(5999), "L5999");
    EXPECT_EQ(g_SceMain.GetLabelOffset(5999), 8 + 5999);

    // A foreign image may hold longer strings than the compiler writes: kept whole.
    const std::string longText(1500, 'w');
    ASSERT_EQ(LoadPlainImage(end.Build({longText})), 1);
    EXPECT_EQ(std::string(g_SceMain.GetText(0)), longText);
    // Works although the table holds nothing but the long text.
    EXPECT_STREQ(g_SceMain.GetText(kSceEmptyText), "");
}

// Builds records of four numbers, lowest byte first, followed by extraBytes of filler as an
// unfinished record. The fourth number, 8 + i, is the one read back as the field at.
std::vector<uint8_t> DebugRecords(int count, int extraBytes) {
    std::vector<uint8_t> bytes;
    for (int i = 0; i < count; ++i) {
        const int32_t fields[4] = {9 + i, i - 1, i + 1, 8 + i};
        for (int32_t f : fields) {
            for (int b = 0; b < 4; ++b) {
                bytes.push_back(static_cast<uint8_t>(static_cast<uint32_t>(f) >> (8 * b)));
            }
        }
    }
    bytes.insert(bytes.end(), extraBytes, 0x11);
    return bytes;
}

TEST_F(LoadTest, DebugRecordsAreCappedAndPartialRecordsDropped) {
    ImageBuilder end;
    end.U8(OP_END);
    PutScrambledImage(folders_.Exe("mira_sce.dat"), end.Build());
    // Three records of 16 bytes and 7 more make 55 bytes; 55 / 16 gives 3 whole records.
    WriteWholeFile(folders_.Exe("rqdebug.bin"), DebugRecords(3, 7));
    ASSERT_EQ(g_SceMain.LoadOrCompile("mira_sce", 5), 1);
    ASSERT_EQ(g_SceMain.GetDebugRecords().size(), 3u);
    EXPECT_EQ(g_SceMain.GetDebugRecords()[2].at, 10);

    // One record more than the limit of 60000.
    WriteWholeFile(folders_.Exe("rqdebug.bin"), DebugRecords(60001, 0));
    ASSERT_EQ(g_SceMain.LoadOrCompile("mira_sce", 5), 1);
    EXPECT_EQ(g_SceMain.GetDebugRecords().size(), 60000u);
    // However large the file, only the records kept are read (a sparse tail of 4 GiB).
    ASSERT_EQ(truncate(folders_.Exe("rqdebug.bin").c_str(), (off_t{1} << 32) + 5), 0);
    ASSERT_EQ(g_SceMain.LoadOrCompile("mira_sce", 5), 1);
    ASSERT_EQ(g_SceMain.GetDebugRecords().size(), 60000u);
    EXPECT_EQ(g_SceMain.GetDebugRecords()[59999].at, 8 + 59999);

    // Outside the debug modes nothing is loaded.
    ASSERT_EQ(g_SceMain.LoadOrCompile("mira_sce", 0), 1);
    EXPECT_TRUE(g_SceMain.GetDebugRecords().empty());
}

TEST_F(LoadTest, SourceLinesNumberTheSameWithCrLfAndLf) {
    ImageBuilder end;
    end.U8(OP_END);
    PutScrambledImage(folders_.Exe("mira_sce.dat"), end.Build());
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"CR LF", "a\r\n\r\nb\r\n", {"1 a\r", "2 \r", "3 b\r"}},
        {"LF", "a\n\nb\n", {"1 a", "2 ", "3 b"}},
        {"no last LF", "a\n\nb", {"1 a", "2 ", "3 b"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteWholeFile(folders_.Exe("mira_sce.txt"), c.text);
        ASSERT_EQ(g_SceMain.LoadOrCompile("mira_sce", 8), 1);
        ASSERT_EQ(g_SceMain.GetSourceLineCount(), static_cast<int32_t>(c.lines.size()));
        for (size_t i = 0; i < c.lines.size(); ++i) {
            EXPECT_EQ(g_SceMain.GetSourceLine(static_cast<int32_t>(i)), c.lines[i]);
        }
    }
}

// Tries exactly the maximum of 60000 lines, then two more. The first must stay silent; the second
// must keep 60000 lines and show one message, not one for each lost line.
TEST_F(LoadTest, SourceLineCapShowsItsMessageOnce) {
    ImageBuilder end;
    end.U8(OP_END);
    PutScrambledImage(folders_.Exe("mira_sce.dat"), end.Build());
    std::string exactly;
    for (int i = 0; i < 60000; ++i) {
        exactly += "x\r\n";
    }
    WriteWholeFile(folders_.Exe("mira_sce.txt"), exactly);
    ASSERT_EQ(g_SceMain.LoadOrCompile("mira_sce", 8), 1);
    EXPECT_EQ(g_SceMain.GetSourceLineCount(), 60000);
    EXPECT_TRUE(plat::WinRecordedMessageBoxes().empty());  // nothing was lost

    WriteWholeFile(folders_.Exe("mira_sce.txt"), exactly + "y\r\nz\r\n");
    ASSERT_EQ(g_SceMain.LoadOrCompile("mira_sce", 8), 1);
    EXPECT_EQ(g_SceMain.GetSourceLineCount(), 60000);
    // The last line kept is the 60000th of the file, not one of the two added.
    EXPECT_STREQ(g_SceMain.GetSourceLine(59999), "60000 x\r");
    const auto boxes = plat::WinRecordedMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "SYSTEM");
}

}  // namespace
