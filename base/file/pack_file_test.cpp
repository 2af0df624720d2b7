/*
 * Checks the byte order of an entry record, using twelve different bytes so that a swapped field
 * or byte shows, and the start of the name table.
 */
#include "base/file/pack_file.h"

#include <gtest/gtest.h>

#include <array>

namespace {

TEST(PackEntry, IsTwelveLittleEndianBytes) {
    const PackEntry entry{0x04030201u, 0x08070605u, 0xFFFEFDFCu};
    std::array<uint8_t, 12> bytes{};
    entry.Store(bytes);
    const std::array<uint8_t, 12> expected = {1, 2, 3, 4, 5, 6, 7, 8, 0xFC, 0xFD, 0xFE, 0xFF};
    EXPECT_EQ(bytes, expected);
    const PackEntry back = PackEntry::Load(bytes);
    EXPECT_EQ(back.key, entry.key);
    EXPECT_EQ(back.offset, entry.offset);
    EXPECT_EQ(back.size, entry.size);
}

TEST(PackFile, NameTableOffsetDoesNotWrap) {
    EXPECT_EQ(PackFile::NameTableOffset(3), 40u);
    // The product needs more than 32 bits, so 32-bit arithmetic would give a small, wrong offset.
    EXPECT_EQ(PackFile::NameTableOffset(0xFFFFFFFFu), 4 + 12 * 0xFFFFFFFFull);
}

}  // namespace
