// The single validator of ".psb" files. Every size and offset is computed in 64 bits before it
// is compared with the file size, so no crafted count can wrap an end below the file's length.
#include <cmath>
#include <cstring>
#include <string_view>

#include "platform/emote/psb_format.h"

namespace plat::psb {
namespace {

// Reads little-endian values byte by byte, so neither the alignment of the buffer nor the byte
// order of the machine matters.
class Reader {
public:
    explicit Reader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

    // Callers check the range first; these never read outside the span.
    uint32_t U32(uint64_t at) const {
        const uint8_t* p = bytes_.data() + at;
        // Each byte is widened before its shift; as a plain int, a top byte of 0x80 or more would
        // be shifted into the sign bit.
        return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
               (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
    }
    uint16_t U16(uint64_t at) const {
        const uint8_t* p = bytes_.data() + at;
        return static_cast<uint16_t>(p[0] | (p[1] << 8));
    }
    int32_t I32(uint64_t at) const { return static_cast<int32_t>(U32(at)); }
    float F32(uint64_t at) const {
        const uint32_t bits = U32(at);
        float f;
        // Copies the bit pattern without breaking the aliasing rules. Any pattern can come out,
        // NaN and infinity included, so Parse tests each float it reads.
        std::memcpy(&f, &bits, sizeof f);
        return f;
    }
    // A NUL-terminated name inside a field of `size` bytes; false without the NUL.
    bool Name(uint64_t at, uint32_t size, std::string& out) const {
        const auto* p = reinterpret_cast<const char*>(bytes_.data() + at);
        // The search stops at the field's end, so a 32-byte field holds at most 31 characters.
        // Bytes after the NUL are ignored.
        const void* nul = std::memchr(p, 0, size);
        if (nul == nullptr) {
            return false;
        }
        out.assign(p, static_cast<const char*>(nul));
        return true;
    }

private:
    std::span<const uint8_t> bytes_;
};

// Returns false so that a check can report its reason and leave Parse in one statement.
bool Fail(std::string* error, const char* what) {
    if (error != nullptr) {
        *error = what;
    }
    return false;
}

// Folds only the ASCII letters, 'A' (65) to 'a' (97) by adding 32; other bytes must match exactly.
bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        if (fold(a[i]) != fold(b[i])) {
            return false;
        }
    }
    return true;
}

// A run of count records starting offset bytes from the beginning of the file.
struct Table {
    uint32_t count;
    uint32_t offset;
};

}  // namespace

// Checks the header, then the place of all six tables, then each table's records. The record loops
// read without range checks of their own, because the table pass has already shown that every
// record lies inside the file. The first broken rule ends the parse.
bool Parse(std::span<const uint8_t> bytes, Document& out, std::string* error) {
    const uint64_t size = bytes.size();
    // Must come first, as the reads up to byte 72 depend on it.
    if (size < kHeaderSize) {
        return Fail(error, "shorter than the header");
    }
    if (size > kMaxFileBytes) {
        return Fail(error, "larger than a character file can be");
    }
    const Reader r(bytes);
    if (std::memcmp(bytes.data(), "VPSB", 4) != 0) {
        return Fail(error, "not a VPSB file");
    }
    if (r.U16(4) != kVersion || r.U16(6) != 0) {
        return Fail(error, "unknown version");
    }
    if (r.U32(8) != size) {
        return Fail(error, "file size does not match the header");
    }
    if (r.U32(12) != 0) {
        return Fail(error, "reserved header word is not 0");
    }
    // resize keeps existing elements and nothing below clears a picture's pixels, so without this
    // a reused document would keep its old ones.
    out = Document{};
    out.centreX = r.F32(16);
    out.centreY = r.F32(20);
    if (!std::isfinite(out.centreX) || !std::isfinite(out.centreY)) {
        return Fail(error, "scale centre is not finite");
    }

    // Parts, pictures, variables, bindings, tracks, keys: in this order in the file, too.
    constexpr uint32_t kRecord[6] = {kPartSize,    kPictureSize, kVariableSize,
                                     kBindingSize, kTrackSize,   kKeySize};
    constexpr uint32_t kCap[6] = {kMaxParts,    kMaxPictures, kMaxVariables,
                                  kMaxBindings, kMaxTracks,   kMaxKeys};
    Table t[6];
    uint64_t cursor = kHeaderSize;
    for (int i = 0; i < 6; ++i) {
        // Six pairs of 8 bytes from byte 24 fill the header exactly to byte 72. The variables, i =
        // 2, have their count at 40 and their offset at 44.
        t[i] = {r.U32(24 + 8 * i), r.U32(28 + 8 * i)};
        if (t[i].count > kCap[i]) {
            return Fail(error, "table count above its cap");
        }
        const uint64_t end = uint64_t{t[i].offset} + uint64_t{t[i].count} * kRecord[i];
        // Each table starts at or after the end of the one before, so tables cannot overlap,
        // though gaps are allowed. One part at offset 72 ends at 136, the lowest offset the
        // picture table may then have. An empty table must still have a valid offset.
        if (t[i].offset % 4 != 0 || t[i].offset < cursor || end > size) {
            return Fail(error, "table outside the file, misaligned or out of order");
        }
        cursor = end;
    }
    if (t[0].count == 0) {
        return Fail(error, "no parts");
    }

    out.pictures.resize(t[1].count);
    // Pixel data starts after the last table and moves forward picture by picture, so no two
    // pictures share bytes and none overlaps a table.
    uint64_t dataCursor = cursor;
    uint64_t pixelBytes = 0;
    for (uint32_t i = 0; i < t[1].count; ++i) {
        const uint64_t at = t[1].offset + uint64_t{i} * kPictureSize;
        Picture& p = out.pictures[i];
        p.width = r.U32(at);
        p.height = r.U32(at + 4);
        p.pivotX = r.F32(at + 8);
        p.pivotY = r.F32(at + 12);
        p.dataOffset = r.U32(at + 16);
        p.dataSize = r.U32(at + 20);
        if (p.width < 1 || p.width > kMaxPictureSide || p.height < 1 ||
            p.height > kMaxPictureSide) {
            return Fail(error, "picture size out of range");
        }
        if (!std::isfinite(p.pivotX) || !std::isfinite(p.pivotY)) {
            return Fail(error, "picture pivot is not finite");
        }
        // A 3 x 2 picture must have exactly 24 bytes. The player copies width x 4 bytes for each
        // row, so this keeps its copy inside the data.
        if (uint64_t{p.dataSize} != uint64_t{p.width} * p.height * 4) {
            return Fail(error, "picture data size is not width x height x 4");
        }
        if (p.dataOffset % 4 != 0 || p.dataOffset < dataCursor ||
            uint64_t{p.dataOffset} + p.dataSize > size) {
            return Fail(error, "picture data outside the file, misaligned or out of order");
        }
        dataCursor = uint64_t{p.dataOffset} + p.dataSize;
        pixelBytes += p.dataSize;
        // Reaching the cap is allowed: four pictures of 2048 x 2048 take 16 MiB each, 64 MiB
        // together.
        if (pixelBytes > kMaxPixelBytes) {
            return Fail(error, "pictures larger together than a character may hold");
        }
    }

    out.parts.resize(t[0].count);
    for (uint32_t i = 0; i < t[0].count; ++i) {
        const uint64_t at = t[0].offset + uint64_t{i} * kPartSize;
        Part& p = out.parts[i];
        if (!r.Name(at, kPartNameSize, p.name)) {
            return Fail(error, "part name without its NUL");
        }
        p.parent = r.I32(at + 32);
        p.x = r.F32(at + 36);
        p.y = r.F32(at + 40);
        p.opacity = r.F32(at + 44);
        p.firstPicture = r.U32(at + 48);
        p.pictureCount = r.U32(at + 52);
        p.defaultFrame = r.U32(at + 56);
        if (r.U32(at + 60) != 0) {
            return Fail(error, "reserved part word is not 0");
        }
        // A parent always comes before its children, so there are no cycles and part 0 must have
        // -1. The cast keeps the comparison signed; against an unsigned i, -1 would turn into a
        // huge number and be refused.
        if (p.parent < -1 || p.parent >= static_cast<int64_t>(i)) {
            return Fail(error, "part parent is not a lower part");
        }
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.opacity)) {
            return Fail(error, "part value is not finite");
        }
        // Added in 64 bits, since 4294967295 + 1 would wrap to 0 and pass.
        if (uint64_t{p.firstPicture} + p.pictureCount > t[1].count) {
            return Fail(error, "part pictures out of range");
        }
        // The default frame counts within the part's own pictures: with three of them 0 to 2 are
        // valid, and with none only 0.
        if (p.pictureCount == 0 ? p.defaultFrame != 0 : p.defaultFrame >= p.pictureCount) {
            return Fail(error, "part default frame out of range");
        }
    }

    out.variables.resize(t[2].count);
    for (uint32_t i = 0; i < t[2].count; ++i) {
        const uint64_t at = t[2].offset + uint64_t{i} * kVariableSize;
        Variable& v = out.variables[i];
        if (!r.Name(at, kVariableNameSize, v.name)) {
            return Fail(error, "variable name without its NUL");
        }
        v.defaultValue = r.F32(at + 64);
        v.minValue = r.F32(at + 68);
        v.maxValue = r.F32(at + 72);
        if (r.U32(at + 76) != 0) {
            return Fail(error, "reserved variable word is not 0");
        }
        // The player matches "layer_alpha" before its own variables, so one with that name could
        // never be reached.
        if (v.name.empty() || EqualNoCase(v.name, kLayerAlphaName)) {
            return Fail(error, "variable name is empty or reserved");
        }
        // Lookup by name ignores case and takes the first match, so a second "Move" after "move"
        // would be out of reach. With at most 256 variables the pairwise search stays small.
        for (uint32_t j = 0; j < i; ++j) {
            if (EqualNoCase(out.variables[j].name, v.name)) {
                return Fail(error, "duplicate variable name");
            }
        }
        // The player passes these limits to std::clamp, which needs min <= max. All three may be
        // equal.
        if (!std::isfinite(v.defaultValue) || !std::isfinite(v.minValue) ||
            !std::isfinite(v.maxValue) || !(v.minValue <= v.defaultValue) ||
            !(v.defaultValue <= v.maxValue)) {
            return Fail(error, "variable range is not finite or not min <= default <= max");
        }
    }

    out.bindings.resize(t[3].count);
    for (uint32_t i = 0; i < t[3].count; ++i) {
        const uint64_t at = t[3].offset + uint64_t{i} * kBindingSize;
        Binding& b = out.bindings[i];
        b.variable = r.U32(at);
        b.part = r.U32(at + 4);
        const uint32_t kind = r.U32(at + 8);
        b.in0 = r.F32(at + 12);
        b.in1 = r.F32(at + 16);
        b.out0 = r.F32(at + 20);
        b.out1 = r.F32(at + 24);
        // The kind is tested as a plain number before the cast, so a BindKind never holds a value
        // outside the enum.
        if (b.variable >= t[2].count || b.part >= t[0].count ||
            kind > static_cast<uint32_t>(BindKind::Frame)) {
            return Fail(error, "binding index or kind out of range");
        }
        b.kind = static_cast<BindKind>(kind);
        // Only equal inputs are refused; in0 may be above in1.
        if (!std::isfinite(b.in0) || !std::isfinite(b.in1) || !std::isfinite(b.out0) ||
            !std::isfinite(b.out1) || b.in0 == b.in1) {
            return Fail(error, "binding values not finite or in0 equals in1");
        }
    }

    // Read before the tracks, although they come later in the file, because the track checks look
    // at the key frames. Order is not checked here, as it matters only within one track's run.
    out.keys.resize(t[5].count);
    for (uint32_t i = 0; i < t[5].count; ++i) {
        const uint64_t at = t[5].offset + uint64_t{i} * kKeySize;
        out.keys[i] = {r.F32(at), r.F32(at + 4)};
        if (!std::isfinite(out.keys[i].frame) || !std::isfinite(out.keys[i].value)) {
            return Fail(error, "key is not finite");
        }
    }

    out.tracks.resize(t[4].count);
    for (uint32_t i = 0; i < t[4].count; ++i) {
        const uint64_t at = t[4].offset + uint64_t{i} * kTrackSize;
        Track& tr = out.tracks[i];
        tr.variable = r.U32(at);
        tr.flags = r.U32(at + 4);
        tr.firstKey = r.U32(at + 8);
        tr.keyCount = r.U32(at + 12);
        if (tr.variable >= t[2].count || (tr.flags & ~kTrackLoop) != 0) {
            return Fail(error, "track variable or flags out of range");
        }
        // An empty track is refused because the player reads the key at firstKey + keyCount - 1.
        // The same key may serve several tracks.
        if (tr.keyCount == 0 || uint64_t{tr.firstKey} + tr.keyCount > t[5].count) {
            return Fail(error, "track keys out of range");
        }
        // Starting at 0 makes the first comparison reject a negative frame. Frames 0, 10, 10 pass,
        // while 0, 10, 5 fail.
        float previous = 0.0f;
        for (uint32_t k = tr.firstKey; k < tr.firstKey + tr.keyCount; ++k) {
            if (out.keys[k].frame < previous) {
                return Fail(error, "key frames negative or decreasing");
            }
            previous = out.keys[k].frame;
        }
        // previous now holds the last key's frame, the length of the loop; the player divides by
        // it with fmod, which gives NaN for 0.
        if ((tr.flags & kTrackLoop) != 0 && !(previous > 0.0f)) {
            return Fail(error, "looping track ends at frame 0");
        }
    }
    return true;
}

}  // namespace plat::psb
