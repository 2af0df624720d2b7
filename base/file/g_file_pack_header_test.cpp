// Opening damaged archives: every check happens before anything is read past the file, and a
// failed open leaves an empty object.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/file/g_file_pack.h"
#include "platform/fs/testing/fs_test_folder.h"

namespace {

// The bytes go through the pack code's own StoreU32, so the hand-made headers use the byte order
// the archive code writes.
std::string U32(uint32_t v) {
    std::string s(4, '\0');
    PackFile::StoreU32(reinterpret_cast<uint8_t*>(s.data()), v);
    return s;
}

// One 12-byte directory record. The field order key, offset, size is part of the format, and the
// offset counts from the start of the file.
std::string Record(uint32_t key, uint32_t offset, uint32_t size) {
    return U32(key) + U32(offset) + U32(size);
}

// One entry "ab" with 3 data bytes: 4 + 12 + 3 + 3 = 22 bytes.
std::string Valid() {
    // The name "ab" and its NUL fill bytes 16 to 18, so the data starts at 19 and ends exactly at
    // the file size, 22. The explicit length 6 keeps the bytes after the embedded NUL.
    return U32(1) + Record(0, 19, 3) + std::string("ab\0xyz", 6);
}

// Asks for name "ab" and key 0, the entry of Valid(), so an entry left over from an earlier open
// would be found. Lookups and reads report emptiness with different codes.
void ExpectEmpty(GFilePack& pack, const char* what) {
    EXPECT_EQ(pack.GetEntryCount(), 0) << what;
    EXPECT_FALSE(pack.IsOpen()) << what;
    PackEntry entry;
    EXPECT_EQ(pack.GetEntryByName("ab", &entry), FILE_PACK_EMPTY) << what;
    EXPECT_EQ(pack.GetEntryByKey(0, &entry), FILE_PACK_EMPTY) << what;
    GFileMem mem;
    EXPECT_EQ(pack.ReadByName("ab", &mem), FILE_NOT_READY) << what;
    EXPECT_EQ(pack.ReadByKey(0, &mem), FILE_NOT_READY) << what;
    std::array<uint8_t, 8> buffer{};
    EXPECT_EQ(pack.ReadByNameInto("ab", buffer), FILE_NOT_READY) << what;
}

TEST(PackHeader, DamagedFilesFailToOpen) {
    struct Case {
        const char* what;
        std::string bytes;
        FileResult result;
    };
    const std::string longName(260, 'n');
    // The wrap case needs a sum wider than 32 bits: 0xFFFFFFF0 + 0x20 wraps to 16, which would
    // pass as inside the 19-byte file.
    const Case cases[] = {
        {"empty file", "", FILE_END},
        {"three bytes", std::string("\x01\0\0", 3), FILE_END},
        {"count 0", U32(0), FILE_ZERO_LENGTH},
        {"ends inside the records", U32(2) + Record(0, 0, 0), FILE_END},
        {"count 0xFFFFFFFF", U32(0xFFFFFFFFu) + Record(0, 0, 0), FILE_END},
        {"names run to the end", U32(2) + Record(0, 28, 0) + Record(0, 28, 0) + "ab", FILE_END},
        {"no names at all", U32(1) + Record(0, 16, 0), FILE_END},
        {"a 260-byte name", U32(1) + Record(0, 16, 0) + longName + std::string(1, '\0'), FILE_END},
        {"data one byte past the end", U32(1) + Record(0, 19, 4) + std::string("ab\0xyz", 6),
         FILE_END},
        {"offset + size wraps", U32(1) + Record(0, 0xFFFFFFF0u, 0x20) + std::string("ab\0", 3),
         FILE_END},
    };
    TestFolder dir;
    for (const Case& c : cases) {
        dir.Write("bad.pck", c.bytes);
        GFilePack pack;
        EXPECT_EQ(pack.Open((dir.Windows() + "bad.pck").c_str()), c.result) << c.what;
        ExpectEmpty(pack, c.what);
    }

    dir.Write("ok.pck", Valid());
    GFilePack pack;
    ASSERT_EQ(pack.Open((dir.Windows() + "ok.pck").c_str()), FILE_OK);
    EXPECT_EQ(pack.GetEntryCount(), 1);
    // A good archive, then a damaged one: the object forgets the first.
    dir.Write("bad.pck", U32(0));
    EXPECT_EQ(pack.Open((dir.Windows() + "bad.pck").c_str()), FILE_ZERO_LENGTH);
    ExpectEmpty(pack, "after a good one");
}

TEST(PackHeader, MissingArchiveIsNotCreated) {
    TestFolder dir;
    GFilePack pack;
    EXPECT_EQ(pack.Open((dir.Windows() + "none.pck").c_str()), FILE_OPEN_FAILED);
    EXPECT_FALSE(dir.Exists("none.pck"));
    ExpectEmpty(pack, "missing");
}

TEST(PackHeader, TruncatedAfterOpenFailsTheRead) {
    TestFolder dir;
    dir.Write("t.pck", Valid());
    GFilePack pack;
    ASSERT_EQ(pack.Open((dir.Windows() + "t.pck").c_str()), FILE_OK);
    // Twenty bytes keep the header and name whole but only one of the three data bytes. The open
    // pack still holds the old size, so the read itself must notice the shortage.
    dir.Write("t.pck", Valid().substr(0, 20));
    GFileMem mem;
    EXPECT_EQ(pack.ReadByName("AB", &mem), FILE_END);
    EXPECT_EQ(mem.GetBuffer(), nullptr) << "no half-filled buffer";
    std::array<uint8_t, 3> buffer{};
    EXPECT_EQ(pack.ReadByKeyInto(0, buffer), FILE_END);
    std::remove((dir.Root() + "/t.pck").c_str());
    // The entry is still known, yet the read fails to open: data is fetched from the path at read
    // time.
    EXPECT_EQ(pack.ReadByName("ab", &mem), FILE_OPEN_FAILED);
    EXPECT_FALSE(dir.Exists("t.pck"));
}

}  // namespace
