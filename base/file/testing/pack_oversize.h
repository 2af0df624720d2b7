// Test support: a pack archive whose first entry claims more bytes than a reader should take.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/file/pack_file.h"

// Gives the first entry of the pack at `path` the size `size` in its index and lengthens the file
// so that the entry lies inside it. The new length is a hole, so the oversized entry costs no disk.
inline void OversizeFirstPackEntry(const std::string& path, uint32_t size) {
    uint8_t record[12];
    {
        std::ifstream in(path, std::ios::binary);
        in.seekg(4);
        in.read(reinterpret_cast<char*>(record), sizeof record);
    }
    const uint32_t offset = PackFile::LoadU32(record + 4);
    const uint8_t le[4] = {static_cast<uint8_t>(size), static_cast<uint8_t>(size >> 8),
                           static_cast<uint8_t>(size >> 16), static_cast<uint8_t>(size >> 24)};
    {
        std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(4 + 8);
        f.write(reinterpret_cast<const char*>(le), sizeof le);
    }
    std::filesystem::resize_file(path, uint64_t{offset} + size);
}
