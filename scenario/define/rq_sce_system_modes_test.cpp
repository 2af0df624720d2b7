/*
 * Runs RQSceSystem::LoadOrCompile against files in two temporary folders, one set as the program
 * folder and one as the output folder, and checks which define data ends up in the tables for the
 * launch modes. Prepare lays out a source text and a scrambled compiled file, damaged in a chosen
 * way. The tests then compare the return value, the loaded names, stderr and the files on disk.
 * The compiled file holds "prog" and "prog2" while the source defines "new", so the names found
 * afterwards tell which of the two was used.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

#include <optional>
#include <string>
#include <vector>

#include "base/file/g_file_mem.h"
#include "base/file/g_secret.h"
#include "platform/core/program.h"
#include "scenario/define/rq_sce_system.h"
#include "scenario/define/testing/define_test_support.h"
#include "system/main/launch_mode.h"

namespace {

using define_test::PlainWriter;
using define_test::TempFolder;

// Returns void because ASSERT_EQ leaves by a plain return; a failure ends this helper, not the
// test that called it.
void ScrambleToFile(const std::vector<uint8_t>& plain, const std::filesystem::path& path) {
    GFileMem in;
    in.Alloc(static_cast<uint32_t>(plain.size()));
    in.WriteBytes(plain.data(), static_cast<uint32_t>(plain.size()), nullptr);
    GFileMem out;
    GSecretFile secret;
    ASSERT_EQ(secret.Scramble(&in, &out), FILE_OK);
    ASSERT_EQ(out.SaveToFile(path.string().c_str(), 0), FILE_OK);
}

// State of the compiled file before the call. BadTag inverts the first byte of a valid file,
// Header keeps its first 10 bytes and CutPayload drops its last three.
enum class Dat { None, Good, BadTag, Header, CutPayload };

struct ModeCase {
    const char* name;
    int32_t mode;
    std::optional<std::string> source;  // nullopt: no file
    Dat dat;
    // 1 lets the start go on, 0 ends it.
    int32_t result;
    // False in each row of the table; a failing compile has its own test below.
    bool failed;
    std::vector<std::string> cgNames;  // what is loaded afterwards
    bool systemParts;                  // "sp" is a SystemParts name afterwards
    bool diagnostic;
    // Compared with CompileRan() as well as with the file in the output folder, since in these
    // rows a compile that runs also writes.
    bool outputWritten;
};

// Compiles to one CG record, "new", and one system part, "sp". The part is known only after a
// compile: rows that load the compiled file expect it to be absent.
const std::string kSource = "FCGNS new SystemParts { sp }";

class DefineModes : public testing::Test {
protected:
    void SetUp() override { plat::SetProgramFolder(program_.Path().string()); }
    // The program folder is set through a free function and not on the object under test, so it is
    // cleared here, before the TempFolder members delete the folder it names.
    void TearDown() override { plat::SetProgramFolder(""); }

    // Adds files but never removes one, so a file from an earlier call survives Dat::None or a
    // missing source. Only source and dat are read; the other fields may hold fillers.
    void Prepare(const ModeCase& c) {
        // An empty string still creates a file, of zero bytes; only nullopt leaves it out.
        if (c.source) {
            define_test::WriteBytes(program_ / "mira_define.txt", *c.source);
        }
        // Two CG records: type 2, index, name. The second takes 14 bytes (4 + 4 + "prog2" with its
        // NUL), so the three-byte cut of CutPayload is meant to stay inside it and leave "prog"
        // loadable.
        const std::vector<uint8_t> good =
            PlainWriter().I32(2).I32(0).Str("prog").I32(2).I32(1).Str("prog2").Data();
        const std::filesystem::path dat = program_ / "mira_define.dat";
        switch (c.dat) {
            case Dat::None:
                break;
            case Dat::Good:
                ScrambleToFile(good, dat);
                break;
            case Dat::BadTag: {
                ScrambleToFile(good, dat);
                std::vector<uint8_t> bytes = define_test::ReadBytes(dat);
                // Flipping all eight bits makes the byte differ whatever its value was.
                bytes[0] ^= 0xFF;
                define_test::WriteBytes(dat, std::string(bytes.begin(), bytes.end()));
                break;
            }
            case Dat::Header: {
                ScrambleToFile(good, dat);
                const std::vector<uint8_t> bytes = define_test::ReadBytes(dat);
                define_test::WriteBytes(dat, std::string(bytes.begin(), bytes.begin() + 10));
                break;
            }
            case Dat::CutPayload: {
                ScrambleToFile(good, dat);
                const std::vector<uint8_t> bytes = define_test::ReadBytes(dat);
                define_test::WriteBytes(dat, std::string(bytes.begin(), bytes.end() - 3));
                break;
            }
        }
    }

    TempFolder program_;
    TempFolder output_;
};

TEST_F(DefineModes, LoadOrCompile) {
    const std::vector<std::string> prog = {"prog", "prog2"};
    // The rows are positional; the last three flags are systemParts, diagnostic and outputWritten.
    // For example, "mode 4 compiles and ends" expects 0, no names, a known part, no line and a
    // written file: it compiles but does not load the result.
    const std::vector<ModeCase> cases = {
        {"normal start loads the program folder's file", LAUNCH_NORMAL, kSource, Dat::Good, 1,
         false, prog, false, false, false},
        {"no compiled file: empty tables, no line",
         LAUNCH_FLAG_WINDOW,
         std::nullopt,
         Dat::None,
         1,
         false,
         {},
         false,
         false,
         false},
        {"a foreign tag: empty tables and a line",
         LAUNCH_SCENARIO_WINDOW,
         std::nullopt,
         Dat::BadTag,
         1,
         false,
         {},
         false,
         true,
         false},
        {"shorter than its header",
         LAUNCH_NORMAL,
         std::nullopt,
         Dat::Header,
         1,
         false,
         {},
         false,
         true,
         false},
        {"cut inside the last record keeps the first",
         LAUNCH_NORMAL,
         std::nullopt,
         Dat::CutPayload,
         1,
         false,
         {"prog"},
         false,
         true,
         false},
        {"mode 2 loads what it compiled",
         LAUNCH_COMPILE_AND_QUIT,
         kSource,
         Dat::Good,
         1,
         false,
         {"new"},
         true,
         false,
         true},
        {"mode 3 loads what it compiled",
         LAUNCH_COMPILE_AND_RUN,
         kSource,
         Dat::Good,
         1,
         false,
         {"new"},
         true,
         false,
         true},
        {"mode 4 compiles and ends",
         LAUNCH_COMPILE_DEFINE,
         kSource,
         Dat::Good,
         0,
         false,
         {},
         true,
         false,
         true},
        {"mode 4 without a source loads and goes on", LAUNCH_COMPILE_DEFINE, std::nullopt,
         Dat::Good, 1, false, prog, false, true, false},
        {"an empty source does not load", LAUNCH_COMPILE_AND_RUN, "", Dat::Good, 1, false, prog,
         false, true, false},
        {"other modes never compile", LAUNCH_TEXTURE_WINDOW, kSource, Dat::Good, 1, false, prog,
         false, false, false},
    };
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // remove_all deletes the folders themselves too, so they are made again under the same
        // paths before the next row.
        std::filesystem::remove_all(program_.Path());
        std::filesystem::remove_all(output_.Path());
        std::filesystem::create_directories(program_.Path());
        std::filesystem::create_directories(output_.Path());
        Prepare(c);
        // A missing file reads as empty, so the row without a compiled file can use the same
        // comparison at the end.
        const std::vector<uint8_t> datBefore = define_test::ReadBytes(program_ / "mira_define.dat");

        RQSceSystem sys;
        sys.SetOutputFolder(output_.Folder());
        // gtest allows one stderr capture at a time, so it is closed right after the call and
        // before the checks.
        testing::internal::CaptureStderr();
        const int32_t result = sys.LoadOrCompile("mira_define", c.mode);
        const std::string lines = testing::internal::GetCapturedStderr();

        EXPECT_EQ(result, c.result);
        EXPECT_EQ(sys.CompileFailed(), c.failed);
        EXPECT_EQ(sys.CompileRan(), c.outputWritten);
        std::vector<std::string> names;
        for (int32_t i = 0; i < sys.GetCgCount(); ++i) {
            names.emplace_back(sys.GetCgName(i));
        }
        EXPECT_EQ(names, c.cgNames);
        // Asked in upper case although the source says "sp": the lookup ignores case.
        EXPECT_EQ(sys.IsSystemPart("SP"), c.systemParts);
        EXPECT_EQ(!lines.empty(), c.diagnostic) << lines;
        EXPECT_EQ(std::filesystem::exists(output_ / "mira_define.dat"), c.outputWritten);
        // A compile writes to the output folder only; the program folder's file must stay byte for
        // byte the same.
        EXPECT_EQ(define_test::ReadBytes(program_ / "mira_define.dat"), datBefore);
    }
}

TEST_F(DefineModes, FailedWriteEndsTheStartAndKeepsTheProgramFolderFile) {
    Prepare({"", 0, kSource, Dat::Good, 0, false, {}, false, false, false});
    const std::vector<uint8_t> before = define_test::ReadBytes(program_ / "mira_define.dat");
    define_test::WriteBytes(output_ / "plain_file", "x");
    for (const int32_t mode :
         {LAUNCH_COMPILE_AND_QUIT, LAUNCH_COMPILE_AND_RUN, LAUNCH_COMPILE_DEFINE}) {
        SCOPED_TRACE(mode);
        RQSceSystem sys;
        // The output folder is the path of a regular file, which is how the write is made to fail.
        // Modes 2 and 3 return 1 after a good compile, but here they return 0 like mode 4.
        sys.SetOutputFolder(output_.Folder() + "plain_file");
        testing::internal::CaptureStderr();
        EXPECT_EQ(sys.LoadOrCompile("mira_define", mode), 0);
        EXPECT_NE(testing::internal::GetCapturedStderr(), "");
        EXPECT_TRUE(sys.CompileFailed());
        EXPECT_EQ(define_test::ReadBytes(program_ / "mira_define.dat"), before);
    }
}

TEST_F(DefineModes, SourceWithoutRecordsCompilesToNoFile) {
    Prepare({"",
             0,
             "// nothing but a comment\r\nSystemParts { sp }",
             Dat::Good,
             0,
             false,
             {},
             false,
             false,
             false});
    // An older output must be gone afterwards; left in place, it could be taken for the result of
    // this compile.
    define_test::WriteBytes(output_ / "mira_define.dat", "stale");
    RQSceSystem sys;
    sys.SetOutputFolder(output_.Folder());
    EXPECT_EQ(sys.LoadOrCompile("mira_define", LAUNCH_COMPILE_AND_RUN), 1);
    EXPECT_FALSE(sys.CompileFailed());
    EXPECT_FALSE(std::filesystem::exists(output_ / "mira_define.dat"));
    // What was compiled (nothing) is loaded, not the program folder's older file.
    EXPECT_EQ(sys.GetCgCount(), 0);
    // System parts stay on the object although they produce no record and no file.
    EXPECT_TRUE(sys.IsSystemPart("sp"));
}

// Sparse files: an oversized define file is refused unread, with empty tables, and the start goes
// on as for any unreadable define file.
TEST_F(DefineModes, AFileBeyondTheCeilingIsRefusedUnread) {
    const uint64_t ceiling = uint64_t{kDefineMaxDataBytes} + 20;
    // The last size is 30 when cut to 32 bits, so a check on a truncated size would take it for a
    // tiny file.
    for (const uint64_t size : {ceiling + 1, uint64_t{1} << 30, (uint64_t{1} << 32) + 30}) {
        SCOPED_TRACE(size);
        Prepare({"", 0, std::nullopt, Dat::Good, 0, false, {}, false, false, false});
        RQSceSystem sys;
        sys.SetOutputFolder(output_.Folder());
        ASSERT_EQ(sys.LoadOrCompile("mira_define", LAUNCH_NORMAL), 1);
        // Shows that the tables are filled first, so the count of 0 at the end proves that the
        // refused load cleared them.
        ASSERT_EQ(sys.GetCgCount(), 2);
        // Lengthens the file and keeps its valid start, leaving the size as the reason for the
        // refusal.
        ASSERT_EQ(truncate((program_ / "mira_define.dat").c_str(), static_cast<off_t>(size)), 0);
        testing::internal::CaptureStderr();
        EXPECT_EQ(sys.LoadOrCompile("mira_define", LAUNCH_NORMAL), 1);
        const std::string lines = testing::internal::GetCapturedStderr();
        EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 1) << lines;
        EXPECT_NE(lines.find("(result 19)"), std::string::npos) << lines;
        EXPECT_EQ(sys.GetCgCount(), 0);
    }
}

// A null base name gives 0 even in normal mode, where an unreadable file still gives 1.
TEST_F(DefineModes, NullBaseEnds) {
    RQSceSystem sys;
    EXPECT_EQ(sys.LoadOrCompile(nullptr, LAUNCH_NORMAL), 0);
}

}  // namespace
