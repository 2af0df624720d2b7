// The pack archive file: many small data files in one (the animated-character files in
// "cg\psbpack.dat", the voices and sounds in mira_wave.pck). All numbers little-endian, offsets
// from the start of the file:
//   0          u32 entry count N
//   4          N PackEntry records of 12 bytes (key, offset, size)
//   4 + 12N    N NUL-terminated CP932 names, back to back, each at most 259 bytes
//   after      the entries' data, back to back, in entry order
// There is no magic number, version or checksum; readers use only the offsets and sizes.
#pragma once

#include <cstdint>
#include <span>

// One entry record.
struct PackEntry {
    static constexpr uint32_t kRecordSize = 12;

    uint32_t key = 0;     // given when the entry was added, 0 when none
    uint32_t offset = 0;  // of the data, from the start of the file
    uint32_t size = 0;    // of the data in bytes

    void Store(std::span<uint8_t, kRecordSize> out) const;
    static PackEntry Load(std::span<const uint8_t, kRecordSize> in);
};

// Layout figures and the little-endian helpers of the archive file.
struct PackFile {
    static constexpr uint32_t kCountSize = 4;
    // A name is at most 259 bytes; with its NUL it fills at most this many.
    static constexpr uint32_t kNameLimit = 260;

    // Where the name table starts: after the count and the records (64-bit, never wraps).
    static constexpr uint64_t NameTableOffset(uint64_t count) {
        return kCountSize + PackEntry::kRecordSize * count;
    }

    static uint32_t LoadU32(const uint8_t* in) {
        return uint32_t{in[0]} | uint32_t{in[1]} << 8 | uint32_t{in[2]} << 16 |
               uint32_t{in[3]} << 24;
    }
    static void StoreU32(uint8_t* out, uint32_t value) {
        out[0] = static_cast<uint8_t>(value);
        out[1] = static_cast<uint8_t>(value >> 8);
        out[2] = static_cast<uint8_t>(value >> 16);
        out[3] = static_cast<uint8_t>(value >> 24);
    }
};
