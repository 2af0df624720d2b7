/*
 * Drives the pack and scramble programs as child processes and checks their exit status, their
 * printed output and the files they leave in a TestFolder. Archives are also opened directly with
 * GFilePack, so what build wrote is confirmed without relying on the tool's own list or extract.
 * The refusal tests compare the whole folder listing or the old file's content, which catches
 * stray output as well as a wrong status.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/file/g_file_pack.h"
#include "base/file/g_secret.h"
#include "platform/fs/testing/fs_test_folder.h"

namespace {

struct ToolRun {
    // Remains -1 if the tool cannot be started and becomes -1 if it dies by a signal. The refusal
    // tests ask only for a status other than 0, so they accept that value too.
    int status = -1;
    std::string out;
};

std::string Quote(const std::string& s) {
    std::string q = "'";
    for (const char c : s) {
        // Closes the quoted string, adds an escaped quote and opens it again, since the shell
        // knows no escape inside single quotes: a'b becomes 'a'\''b'.
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return q + "'";
}

// Runs the tool with the arguments; stdout is captured, stderr is passed through.
ToolRun Tool(const char* tool, const std::vector<std::string>& args) {
    std::string command = Quote(tool);
    for (const std::string& a : args) {
        command += " " + Quote(a);
    }
    ToolRun run;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return run;
    }
    std::array<char, 4096> chunk{};
    size_t n;
    // The output is drained before pclose waits for the tool, or a long listing could fill the
    // pipe and block both sides.
    while ((n = std::fread(chunk.data(), 1, chunk.size(), pipe)) > 0) {
        run.out.append(chunk.data(), n);
    }
    const int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

size_t Lines(const std::string& s) {
    size_t n = 0;
    for (const char c : s) {
        // Counts newline characters, so a last line without one is not counted.
        n += c == '\n';
    }
    return n;
}

std::vector<std::string> Files(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
        // Folders are listed as well as files, by their path relative to dir; an unwanted empty
        // folder therefore shows up too.
        names.push_back(std::filesystem::relative(e.path(), dir).string());
    }
    // Directory iteration has no fixed order, and the tests compare whole lists.
    std::sort(names.begin(), names.end());
    return names;
}

const std::string kTest = "\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88.txt";  // テスト.txt, UTF-8
const std::string kTestCp932 = "\x83\x65\x83\x58\x83\x67.txt";         // the same in CP932

TEST(PackTool, BuildListExtract) {
    TestFolder dir;
    // The explicit length of 9 is needed because the data starts with a NUL, which would otherwise
    // end the literal at once. It shows that content is stored as bytes and not as text.
    dir.Write("in/b.bin", std::string("\0\1\2binary", 9));
    dir.Write("in/a.txt", "alpha");
    dir.Write("in/" + kTest, "japanese name");
    dir.Write("in/sub/ignored", "folders are not taken");
    const std::string archive = dir.Root() + "/x.pck";
    ASSERT_EQ(Tool(PACK_TOOL, {"build", archive, dir.Root() + "/in"}).status, 0);

    GFilePack pack;
    ASSERT_EQ(pack.Open(archive.c_str()), FILE_OK);
    ASSERT_EQ(pack.GetEntryCount(), 3);
    EXPECT_STREQ(pack.GetEntryNames()[0], "a.txt") << "sorted by name";
    // The Japanese name comes last because its first UTF-8 byte, 0xE3, sorts after the ASCII
    // letters.
    EXPECT_EQ(pack.FindName(kTestCp932.c_str()), 2) << "the name is stored in CP932";
    const std::pair<std::string, std::string> stored[] = {
        {"a.txt", "in/a.txt"}, {"b.bin", "in/b.bin"}, {kTestCp932, "in/" + kTest}};
    for (const auto& [name, file] : stored) {
        GFileMem mem;
        ASSERT_EQ(pack.ReadByName(name.c_str(), &mem), FILE_OK) << name;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(mem.GetBuffer()), mem.GetBufferSize()),
                  dir.Read(file));
    }

    const ToolRun list = Tool(PACK_TOOL, {"list", archive});
    EXPECT_EQ(list.status, 0);
    EXPECT_EQ(Lines(list.out), 3u);
    // Stored in CP932, but printed in UTF-8 again.
    EXPECT_NE(list.out.find(kTest), std::string::npos) << list.out;

    ASSERT_EQ(Tool(PACK_TOOL, {"extract", archive, dir.Root() + "/out"}).status, 0);
    EXPECT_EQ(Files(dir.Root() + "/out"), (std::vector<std::string>{"a.txt", "b.bin", kTest}));
    for (const std::string& name : {std::string("a.txt"), std::string("b.bin"), kTest}) {
        EXPECT_EQ(dir.Read("out/" + name), dir.Read("in/" + name)) << name;
    }

    // Listed files, in the order given; extracting one entry by name.
    ASSERT_EQ(
        Tool(PACK_TOOL, {"build", archive, dir.Root() + "/in/b.bin", dir.Root() + "/in/a.txt"})
            .status,
        0);
    // The same object is opened a second time and must now show the new archive, not the entries
    // of the first.
    ASSERT_EQ(pack.Open(archive.c_str()), FILE_OK);
    EXPECT_STREQ(pack.GetEntryNames()[0], "b.bin");
    // The lookup ignores case, but the file written takes the stored name, a.txt.
    ASSERT_EQ(Tool(PACK_TOOL, {"extract", archive, dir.Root() + "/one", "A.TXT"}).status, 0);
    EXPECT_EQ(Files(dir.Root() + "/one"), std::vector<std::string>{"a.txt"});
    // The folder exists by now, so the failure comes from the name that is not in the archive.
    EXPECT_NE(Tool(PACK_TOOL, {"extract", archive, dir.Root() + "/one", "none"}).status, 0);
}

// In CP932 the second byte of "ソ" and "表" is 0x5C, the byte of a backslash.
TEST(PackTool, NamesWithABackslashSecondByteRoundTrip) {
    TestFolder dir;
    const std::string so = "\xE3\x82\xBD.txt";   // ソ.txt
    const std::string hyo = "\xE8\xA1\xA8.dat";  // 表.dat
    dir.Write("in/" + so, "so");
    dir.Write("in/" + hyo, "hyo");
    const std::string archive = dir.Root() + "/x.pck";
    ASSERT_EQ(Tool(PACK_TOOL, {"build", archive, dir.Root() + "/in"}).status, 0);
    GFilePack pack;
    ASSERT_EQ(pack.Open(archive.c_str()), FILE_OK);
    // Looks for the raw bytes 0x83 0x5C. Code that took the second one for a path separator would
    // have stored the entry as ".txt".
    EXPECT_GE(pack.FindName("\x83\x5C.txt"), 0);
    ASSERT_EQ(Tool(PACK_TOOL, {"extract", archive, dir.Root() + "/out"}).status, 0);
    EXPECT_EQ(dir.Read("out/" + so), "so");
    EXPECT_EQ(dir.Read("out/" + hyo), "hyo");
}

TEST(PackTool, RefusedBuildsLeaveNoOutput) {
    TestFolder dir;
    // Two separate files only on a file system that tells case apart, as is usual on Linux.
    dir.Write("dup/A.eog", "1");
    dir.Write("dup/a.eog", "2");
    std::filesystem::create_directories(dir.Root() + "/empty");
    dir.Write("keep.pck", "old archive");
    struct Case {
        const char* what;
        std::vector<std::string> inputs;
    };
    const Case cases[] = {
        {"names equal ignoring case", {dir.Root() + "/dup"}},
        {"an empty folder", {dir.Root() + "/empty"}},
        {"a missing file", {dir.Root() + "/missing.bin"}},
    };
    for (const Case& c : cases) {
        // Each case runs twice: first to an output that does not exist, which must stay absent
        // together with its ".partial" file, then over an existing archive, which must keep its
        // content. The tool finds all three faults before it starts to write.
        std::vector<std::string> args = {"build", dir.Root() + "/new.pck"};
        args.insert(args.end(), c.inputs.begin(), c.inputs.end());
        EXPECT_NE(Tool(PACK_TOOL, args).status, 0) << c.what;
        EXPECT_FALSE(dir.Exists("new.pck")) << c.what;
        EXPECT_FALSE(dir.Exists("new.pck.partial")) << c.what;
        args[1] = dir.Root() + "/keep.pck";
        EXPECT_NE(Tool(PACK_TOOL, args).status, 0) << c.what;
        EXPECT_EQ(dir.Read("keep.pck"), "old archive") << c.what;
    }
}

TEST(PackTool, ExtractWritesOnlyPlainNamesInsideTheFolder) {
    TestFolder dir;
    GFilePack pack;
    ASSERT_EQ(pack.BeginBuild(5), FILE_OK);
    // Built in memory, because the build command never produces such names. Only "good.txt" may be
    // extracted: the others hold a separator or a colon, are empty, mean the parent folder, or, as
    // 0x85 0xFF, are no valid CP932 pair.
    const char* names[] = {"..\\x", "a/b", "", "..", "good.txt", "c:d", "\x85\xff"};
    for (const char* name : names) {
        GFileMem mem;
        ASSERT_EQ(mem.Alloc(4), FILE_OK);
        std::memcpy(mem.GetBuffer(), "data", 4);
        ASSERT_EQ(pack.AddFromMemoryNoKey(name, &mem), FILE_OK);
    }
    const std::string archive = dir.Root() + "/evil.pck";
    ASSERT_EQ(pack.WriteAll(archive.c_str()), FILE_OK);

    // Only "out" is made here; the tool adds "deep". An entry that climbed one level would land in
    // "out", still inside the folder whose full listing is compared below.
    std::filesystem::create_directories(dir.Root() + "/out");
    // Skipped entries make the status nonzero even though the good one is written.
    EXPECT_NE(Tool(PACK_TOOL, {"extract", archive, dir.Root() + "/out/deep"}).status, 0);
    EXPECT_EQ(Files(dir.Root()),
              (std::vector<std::string>{"evil.pck", "out", "out/deep", "out/deep/good.txt"}));
}

TEST(PackTool, MissingArchiveFailsAndCreatesNothing) {
    TestFolder dir;
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"list", dir.Root() + "/none.pck"},
          std::vector<std::string>{"extract", dir.Root() + "/none.pck", dir.Root() + "/out"}}) {
        EXPECT_NE(Tool(PACK_TOOL, args).status, 0) << args[0];
        // Extract has to open the archive before it makes its target folder, or "out" would appear
        // here.
        EXPECT_TRUE(Files(dir.Root()).empty()) << args[0];
    }
}

TEST(ScrambleTool, ScrambleAndGaxRoundTrips) {
    TestFolder dir;
    const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "fake image body";
    dir.Write("a.png", png);
    dir.Write("data.bin", "some plain data of the program");
    const std::string root = dir.Root() + "/";

    ASSERT_EQ(Tool(SCRAMBLE_TOOL, {"scramble", root + "data.bin", root + "data.dat"}).status, 0);
    ASSERT_EQ(Tool(SCRAMBLE_TOOL, {"scramble", root + "data.bin", root + "again.dat"}).status, 0);
    // The same input scrambled twice must differ, so these tests can compare only the unscrambled
    // result.
    EXPECT_NE(dir.Read("data.dat"), dir.Read("again.dat")) << "fresh key states";
    ASSERT_EQ(Tool(SCRAMBLE_TOOL, {"unscramble", root + "data.dat", root + "back.bin"}).status, 0);
    EXPECT_EQ(dir.Read("back.bin"), dir.Read("data.bin"));

    // Without an output argument the name is derived from the input: a.png gives a.gax.
    ASSERT_EQ(Tool(SCRAMBLE_TOOL, {"gax", root + "a.png"}).status, 0);
    const std::string gax = dir.Read("a.gax");
    // Scrambling adds 20 bytes, and the first byte of the result is the low byte of GSecret::kTag.
    ASSERT_EQ(gax.size(), png.size() + 20);
    EXPECT_EQ(static_cast<uint8_t>(gax[0]), GSecret::kTag & 0xFF);
    // The same unscramble command undoes both scramble and gax.
    ASSERT_EQ(Tool(SCRAMBLE_TOOL, {"unscramble", root + "a.gax", root + "b.png"}).status, 0);
    EXPECT_EQ(dir.Read("b.png"), png);
}

TEST(ScrambleTool, RefusalsWriteNothing) {
    TestFolder dir;
    const std::string root = dir.Root() + "/";
    dir.Write("text.txt", "not a picture");
    // At 40 bytes it is longer than the 20 that scrambling adds, so it is not refused merely for
    // being too short.
    dir.Write("foreign.dat", std::string(40, 'x'));
    EXPECT_NE(Tool(SCRAMBLE_TOOL, {"gax", root + "text.txt", root + "text.gax"}).status, 0);
    EXPECT_NE(Tool(SCRAMBLE_TOOL, {"unscramble", root + "foreign.dat", root + "out"}).status, 0);
    EXPECT_NE(Tool(SCRAMBLE_TOOL, {"scramble", root + "missing", root + "out"}).status, 0);
    EXPECT_NE(Tool(SCRAMBLE_TOOL, {"bogus"}).status, 0);
    EXPECT_EQ(Files(dir.Root()), (std::vector<std::string>{"foreign.dat", "text.txt"}));
}

}  // namespace
