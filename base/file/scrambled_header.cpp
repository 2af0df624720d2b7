/*
 * Writes and reads the 20-byte header: the tag in bytes 0 to 3, low byte first, and the key
 * unchanged in bytes 4 to 19. Load accepts any tag; comparing it is left to the caller.
 */
#include "base/file/scrambled_header.h"

#include <algorithm>

void ScrambledHeader::Store(std::span<uint8_t, kSize> out) const {
    out[0] = static_cast<uint8_t>(tag);
    out[1] = static_cast<uint8_t>(tag >> 8);
    out[2] = static_cast<uint8_t>(tag >> 16);
    out[3] = static_cast<uint8_t>(tag >> 24);
    std::copy(key.begin(), key.end(), out.begin() + 4);
}

ScrambledHeader ScrambledHeader::Load(std::span<const uint8_t, kSize> in) {
    ScrambledHeader header;
    header.tag =
        uint32_t{in[0]} | uint32_t{in[1]} << 8 | uint32_t{in[2]} << 16 | uint32_t{in[3]} << 24;
    std::copy(in.begin() + 4, in.end(), header.key.begin());
    return header;
}
