/*
 * Turns a pack entry into its 12 bytes (key at 0, offset at 4, size at 8) and back; the fixed span
 * sizes make a length check needless.
 */
#include "base/file/pack_file.h"

void PackEntry::Store(std::span<uint8_t, kRecordSize> out) const {
    PackFile::StoreU32(out.data(), key);
    PackFile::StoreU32(out.data() + 4, offset);
    PackFile::StoreU32(out.data() + 8, size);
}

PackEntry PackEntry::Load(std::span<const uint8_t, kRecordSize> in) {
    return PackEntry{PackFile::LoadU32(in.data()), PackFile::LoadU32(in.data() + 4),
                     PackFile::LoadU32(in.data() + 8)};
}
