/*
 * Builds archives on disk with GFilePack, opens them again and checks layout, lookups, reads,
 * progress and error codes. Building has a fixed order: BeginBuild, the Add calls, then either
 * WriteAll or BeginWrite followed by WriteNextEntry until FILE_ALL_WRITTEN. Finished archives are
 * read back through a separate object, so the checks see what reached the disk and not what the
 * builder holds. The fixture's folder joins both sides: the pack gets full paths, while the tests
 * inspect the same files by short name.
 */
#include "base/file/g_file_pack.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "platform/fs/testing/fs_test_folder.h"

namespace {

// A fatal assertion here leaves only this helper, not the calling test. Empty input skips the
// copy, because memcpy needs valid pointers even for zero bytes.
void SetBytes(GFileMem& mem, const std::string& bytes) {
    ASSERT_EQ(mem.Alloc(static_cast<uint32_t>(bytes.size())), FILE_OK);
    if (!bytes.empty()) {
        std::memcpy(mem.GetBuffer(), bytes.data(), bytes.size());
    }
}

// Takes the length from the buffer size, so NUL bytes in the data survive. Call it after a read
// that succeeded.
std::string Contents(const GFileMem& mem) {
    return std::string(reinterpret_cast<const char*>(mem.GetBuffer()), mem.GetBufferSize());
}

// Each test runs on a new fixture object and so has its own folder member.
class PackTest : public ::testing::Test {
protected:
    std::string Path(const char* name) const { return dir_.Windows() + name; }

    // Builds an archive of (name, data, key) entries from memory.
    void Build(const char* archive,
               const std::vector<std::tuple<const char*, std::string, uint32_t>>& entries) {
        GFilePack pack;
        ASSERT_EQ(pack.BeginBuild(static_cast<uint32_t>(entries.size())), FILE_OK);
        for (const auto& [name, data, key] : entries) {
            // This buffer is gone before WriteAll runs, so the pack may not depend on it once
            // AddFromMemory has returned.
            GFileMem mem;
            SetBytes(mem, data);
            ASSERT_EQ(pack.AddFromMemory(name, &mem, key), FILE_OK);
        }
        ASSERT_EQ(pack.WriteAll(Path(archive).c_str()), FILE_OK);
    }

    TestFolder dir_;
};

TEST_F(PackTest, LayoutAndLookups) {
    // "Voice2" and "VOICE2" are equal when case is ignored, while "voice02" differs by its zero.
    // The keys are all different, so a key found tells which of the equal names was chosen.
    Build("a.pck", {{"v0001", "first", 7},
                    {"Voice2", "second!", 8},
                    {"voice02", "3", 9},
                    {"VOICE2", "dup", 10}});
    const std::string file = dir_.Read("a.pck");
    // 4 + 48 + 6 + 7 + 8 + 7 names: the data starts at 80.
    ASSERT_EQ(file.size(), 80u + 5 + 7 + 1 + 3);

    GFilePack pack;
    ASSERT_EQ(pack.Open(Path("a.pck").c_str()), FILE_OK);
    ASSERT_EQ(pack.GetEntryCount(), 4);
    EXPECT_STREQ(pack.GetEntryNames()[2], "voice02");
    EXPECT_EQ(pack.GetEntries()[0].offset, 80u);
    for (const PackEntry& e : pack.GetEntries()) {
        // The sum is made in 64 bits so that a large offset cannot wrap and pass the check.
        EXPECT_LE(uint64_t{e.offset} + e.size, file.size());
    }
    EXPECT_EQ(file.substr(pack.GetEntries()[1].offset, 7), "second!");

    struct Case {
        const char* name;
        int32_t index;
    };
    // "voice" is only a prefix of stored names and must not match. Hits give the position in the
    // order of adding.
    for (const Case& c : {Case{"voice2", 1}, Case{"V0001", 0}, Case{"VOICE02", 2},
                          Case{"voice", -1}, Case{"", -1}}) {
        EXPECT_EQ(pack.FindName(c.name), c.index) << c.name;
    }
    EXPECT_EQ(pack.FindKey(9), 2);
    EXPECT_EQ(pack.FindKey(99), -1);

    PackEntry entry;
    EXPECT_EQ(pack.GetEntryByName("VOICE2", &entry), FILE_OK);
    EXPECT_EQ(entry.key, 8u) << "the first of equal names wins";
    EXPECT_EQ(pack.GetEntryByName("missing", &entry), FILE_OPEN_FAILED);
    EXPECT_EQ(pack.GetEntryByName("voice2", nullptr), FILE_NULL_ARGUMENT);
    EXPECT_EQ(pack.GetEntryByKey(10, &entry), FILE_OK);
    EXPECT_EQ(entry.size, 3u);
    // An unknown key or name in a filled pack gives FILE_OPEN_FAILED.
    EXPECT_EQ(pack.GetEntryByKey(11, &entry), FILE_OPEN_FAILED);

    GFileMem mem;
    ASSERT_EQ(pack.ReadByName("VoIcE2", &mem), FILE_OK);
    EXPECT_EQ(Contents(mem), "second!");
    // The same buffer object is used again: its size must drop from 7 to 5, or Contents would
    // return stale bytes.
    ASSERT_EQ(pack.ReadByKey(7, &mem), FILE_OK);
    EXPECT_EQ(Contents(mem), "first");
    EXPECT_EQ(pack.ReadByName("missing", &mem), FILE_OPEN_FAILED);

    // The entry has 7 bytes: a span of exactly 7 is enough, and one of 6 is refused.
    std::array<uint8_t, 7> exact{};
    std::array<uint8_t, 6> small{};
    EXPECT_EQ(pack.ReadByNameInto("voice2", exact), FILE_OK);
    EXPECT_EQ(std::memcmp(exact.data(), "second!", 7), 0);
    EXPECT_EQ(pack.ReadByNameInto("voice2", small), FILE_BUFFER_TOO_SMALL);
    EXPECT_EQ(pack.ReadByKeyInto(8, small), FILE_BUFFER_TOO_SMALL);
    // Valid indexes are 0 to 3, so 4 is the first one past the end.
    EXPECT_EQ(pack.ReadEntryData(4, exact), FILE_OPEN_FAILED);
    EXPECT_EQ(pack.ReadEntryData(-1, exact), FILE_OPEN_FAILED);
}

TEST_F(PackTest, FirstDataOfThreeEntriesIsAt61) {
    // Count 4, records 3 * 12 = 36, names with their NULs 6 + 7 + 8 = 21: together 61. The keys
    // are all 0, so building accepts duplicate keys.
    Build("b.pck", {{"a.psb", "x", 0}, {"bb.psb", "yy", 0}, {"ccc.psb", "zzz", 0}});
    GFilePack pack;
    ASSERT_EQ(pack.Open(Path("b.pck").c_str()), FILE_OK);
    const std::string file = dir_.Read("b.pck");
    EXPECT_EQ(pack.GetEntries()[0].offset, 61u);
    const char* data[] = {"x", "yy", "zzz"};
    for (int i = 0; i < 3; ++i) {
        const PackEntry& e = pack.GetEntries()[i];
        EXPECT_EQ(file.substr(e.offset, e.size), data[i]);
    }
}

TEST_F(PackTest, ZeroSizeEntryGivesNoBuffer) {
    Build("z.pck", {{"empty", "", 0}, {"full", "abc", 1}});
    GFilePack pack;
    ASSERT_EQ(pack.Open(Path("z.pck").c_str()), FILE_OK);
    GFileMem mem;
    // Old contents make the null check below meaningful: reading an empty entry must drop them,
    // although it returns an error code.
    SetBytes(mem, "old");
    EXPECT_EQ(pack.ReadByName("empty", &mem), FILE_NULL_ARGUMENT);
    EXPECT_EQ(mem.GetBuffer(), nullptr);
    ASSERT_EQ(pack.ReadByName("full", &mem), FILE_OK);
    EXPECT_EQ(Contents(mem), "abc");
}

TEST_F(PackTest, GrowsOnceAndReportsPercents) {
    GFilePack pack;
    // Room for 50 is a starting size and not a limit. The 51st add raises the capacity to 150,
    // which then holds the remaining entries without another step.
    ASSERT_EQ(pack.BeginBuild(50), FILE_OK);
    std::vector<int32_t> capacities;
    for (int i = 0; i < 150; ++i) {
        GFileMem mem;
        SetBytes(mem, std::string(1, static_cast<char>('a' + i % 26)));
        const std::string name = "e" + std::to_string(i);
        ASSERT_EQ(pack.AddFromMemory(name.c_str(), &mem, static_cast<uint32_t>(i)), FILE_OK);
        // Records a capacity only when it changes, so the list shows each growth step once.
        if (capacities.empty() || capacities.back() != pack.GetCapacity()) {
            capacities.push_back(pack.GetCapacity());
        }
    }
    EXPECT_EQ(capacities, (std::vector<int32_t>{50, 150}));

    ASSERT_EQ(pack.BeginWrite(Path("g.pck").c_str()), FILE_OK);
    int32_t last = 0;
    for (int i = 1; i <= 150; ++i) {
        int32_t index = 0;
        int32_t percent = 0;
        ASSERT_EQ(pack.WriteNextEntry(&index, &percent), FILE_OK);
        EXPECT_EQ(index, i);
        // The index counts entries already written, starting at 1, and the percentage is rounded
        // down: entry 2 gives 200 / 150 = 1, entry 149 gives 99, and only entry 150 gives 100.
        EXPECT_EQ(percent, i * 100 / 150);
        EXPECT_GE(percent, last);
        last = percent;
    }
    EXPECT_EQ(last, 100);
    // Both outputs may be null, and a call after the last entry reports completion.
    EXPECT_EQ(pack.WriteNextEntry(nullptr, nullptr), FILE_ALL_WRITTEN);

    GFilePackWaveCheck check;
    ASSERT_EQ(check.OpenAndRewind(Path("g.pck").c_str()), FILE_OK);
    for (int i = 0; i < 150; ++i) {
        const char* name = check.NextName();
        ASSERT_NE(name, nullptr);
        // Comparing with a std::string compares the text, not the pointers. The null check above
        // must come first.
        EXPECT_EQ(name, "e" + std::to_string(i));
    }
    EXPECT_EQ(check.NextName(), nullptr);
    // Asking again past the end keeps returning null and does not start over.
    EXPECT_EQ(check.NextName(), nullptr);
}

TEST_F(PackTest, BuilderStatesAndLimits) {
    GFilePack pack;
    GFileMem mem;
    SetBytes(mem, "d");
    // Without BeginBuild, adding and writing are both refused.
    EXPECT_EQ(pack.AddFromMemory("x", &mem, 0), FILE_WRONG_STATE);
    EXPECT_EQ(pack.BeginWrite(Path("s.pck").c_str()), FILE_WRONG_STATE);
    EXPECT_EQ(pack.WriteNextEntry(nullptr, nullptr), FILE_WRONG_STATE);
    EXPECT_EQ(pack.BeginBuild(0), FILE_ZERO_LENGTH);
    ASSERT_EQ(pack.BeginBuild(2), FILE_OK);
    // Building has begun but holds no entry yet, which is a different error from not having begun.
    EXPECT_EQ(pack.BeginWrite(Path("s.pck").c_str()), FILE_NOT_READY);

    const std::string longest(259, 'n');
    const std::string tooLong(260, 'n');
    // The limit is 260 bytes with the NUL, so 259 characters fit. The refused name takes no slot,
    // and the buffer remains usable for the next add.
    EXPECT_EQ(pack.AddFromMemory(tooLong.c_str(), &mem, 0), FILE_BUFFER_TOO_SMALL);
    EXPECT_EQ(pack.AddFromMemory(longest.c_str(), &mem, 0), FILE_OK);
    EXPECT_EQ(pack.GetEntryCount(), 1);
    // One of two planned entries is enough to write: the capacity need not be filled.
    ASSERT_EQ(pack.WriteAll(Path("s.pck").c_str()), FILE_OK);

    GFilePack back;
    ASSERT_EQ(back.Open(Path("s.pck").c_str()), FILE_OK);
    EXPECT_EQ(back.FindName(longest.c_str()), 0);
}

TEST_F(PackTest, FileEntriesAreNamedByTheirLastComponent) {
    // "ソ" is 0x83 0x5C: its second byte must not be taken for a separator.
    const std::string so = "\x83\x5c";
    dir_.Write("dir/\xE3\x82\xBD.psb", "so-data");  // the same name in UTF-8
    dir_.Write("dir/plain.psb", "plain");
    GFilePack pack;
    ASSERT_EQ(pack.BeginBuild(4), FILE_OK);
    // The pack takes the name as CP932 bytes, while the folder helper created the file under its
    // UTF-8 name. Both must lead to the same file.
    ASSERT_EQ(pack.AddFromFile((dir_.Windows() + "dir\\" + so + ".psb").c_str(), 5), FILE_OK);
    // A path with forward slashes is cut down to its last component as well.
    ASSERT_EQ(pack.AddFromFileNoKey((dir_.Root() + "/dir/plain.psb").c_str()), FILE_OK);
    // A missing source fails at once, and the count below shows that it left no entry behind.
    EXPECT_EQ(pack.AddFromFile(Path("dir\\missing.psb").c_str(), 0), FILE_OPEN_FAILED);
    ASSERT_EQ(pack.GetEntryCount(), 2);
    EXPECT_EQ(pack.GetEntryNames()[0], so + ".psb");
    EXPECT_STREQ(pack.GetEntryNames()[1], "plain.psb");
    ASSERT_EQ(pack.WriteAll(Path("f.pck").c_str()), FILE_OK);

    GFilePack back;
    ASSERT_EQ(back.Open(Path("f.pck").c_str()), FILE_OK);
    GFileMem mem;
    // Only the ASCII letters of the extension change case here; the two bytes of the character
    // must match as they are.
    ASSERT_EQ(back.ReadByName((so + ".PSB").c_str(), &mem), FILE_OK);
    EXPECT_EQ(Contents(mem), "so-data");
    ASSERT_EQ(back.ReadByName("PLAIN.psb", &mem), FILE_OK);
    EXPECT_EQ(Contents(mem), "plain");
}

TEST_F(PackTest, ASourceThatChangedSizeFailsTheWrite) {
    dir_.Write("src.bin", "1234");
    GFilePack pack;
    ASSERT_EQ(pack.BeginBuild(1), FILE_OK);
    ASSERT_EQ(pack.AddFromFile(Path("src.bin").c_str(), 0), FILE_OK);
    // The size was 4 when the entry was added and is 5 now. BeginWrite still succeeds; the
    // difference shows when the entry's data is written.
    dir_.Write("src.bin", "12345");
    ASSERT_EQ(pack.BeginWrite(Path("c.pck").c_str()), FILE_OK);
    EXPECT_EQ(pack.WriteNextEntry(nullptr, nullptr), FILE_IO_FAILED);
}

TEST_F(PackTest, RawBlocks) {
    GFilePack pack;
    ASSERT_EQ(pack.SetPath(Path("raw.bin").c_str()), FILE_OK);
    std::array<uint8_t, 4> out{};
    EXPECT_EQ(pack.ReadRaw(out.data(), 0, 4), FILE_OPEN_FAILED);
    EXPECT_FALSE(dir_.Exists("raw.bin")) << "reading never creates the file";
    // The first write starts at offset 2 in a file that does not exist yet, and the second fills
    // the gap in front. Neither may truncate what is already there.
    ASSERT_EQ(pack.WriteRaw("abcd", 2, 4), FILE_OK);
    ASSERT_EQ(pack.WriteRaw("XY", 0, 2), FILE_OK);
    EXPECT_EQ(dir_.Read("raw.bin"), "XYabcd");
    ASSERT_EQ(pack.ReadRaw(out.data(), 1, 4), FILE_OK);
    EXPECT_EQ(std::memcmp(out.data(), "Yabc", 4), 0);
    // The file has 6 bytes, so a block of 4 at offset 4 is incomplete and counts as a failure.
    EXPECT_EQ(pack.ReadRaw(out.data(), 4, 4), FILE_END) << "only 2 bytes are there";
    EXPECT_EQ(pack.ReadRaw(nullptr, 0, 4), FILE_NULL_ARGUMENT);
    GFilePack noPath;
    EXPECT_EQ(noPath.ReadRaw(out.data(), 0, 4), FILE_OPEN_FAILED);
    EXPECT_EQ(noPath.WriteRaw("a", 0, 1), FILE_OPEN_FAILED);
}

}  // namespace
