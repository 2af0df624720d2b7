// Writes a ".psb" file: the header, the six tables in header order and then the pictures' data,
// each 4-aligned, with every reserved and padding byte 0 so that the output is deterministic.
#include <cstring>

#include "platform/emote/psb_format.h"

namespace plat::psb {
namespace {

// Appends fields to the caller's vector, lowest byte first whatever the machine's own order. It
// keeps only a reference, so the vector must outlive it.
class Out {
public:
    explicit Out(std::vector<uint8_t>& bytes) : bytes_(bytes) {}
    void U32(uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            bytes_.push_back(static_cast<uint8_t>(v >> (8 * i)));
        }
    }
    void U16(uint16_t v) {
        bytes_.push_back(static_cast<uint8_t>(v));
        bytes_.push_back(static_cast<uint8_t>(v >> 8));
    }
    // Copies the bit pattern unchanged, so even a NaN or an infinity is written as it is and left
    // for the parser to refuse.
    void F32(float f) {
        uint32_t bits;
        std::memcpy(&bits, &f, sizeof bits);
        U32(bits);
    }
    // The name cut to leave room for its NUL, padded with zeros.
    void Name(const std::string& name, uint32_t field) {
        // At most field - 1 characters are kept: a name of 40 in a field of 32 becomes 31
        // characters and one zero.
        const size_t n = std::min<size_t>(name.size(), field - 1);
        bytes_.insert(bytes_.end(), name.begin(), name.begin() + static_cast<ptrdiff_t>(n));
        bytes_.insert(bytes_.end(), field - n, 0);
    }
    void PutU32(size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            bytes_[at + i] = static_cast<uint8_t>(v >> (8 * i));
        }
    }

private:
    std::vector<uint8_t>& bytes_;
};

}  // namespace

// Lays the file out first and writes it second. Both passes must go through tables and pictures in
// the same order, or the stored offsets point at the wrong bytes. The document is not checked, so
// an invalid one gives an invalid file.
std::vector<uint8_t> Write(const Document& doc) {
    const uint32_t counts[6] = {
        static_cast<uint32_t>(doc.parts.size()),     static_cast<uint32_t>(doc.pictures.size()),
        static_cast<uint32_t>(doc.variables.size()), static_cast<uint32_t>(doc.bindings.size()),
        static_cast<uint32_t>(doc.tracks.size()),    static_cast<uint32_t>(doc.keys.size())};
    constexpr uint32_t kRecord[6] = {kPartSize,    kPictureSize, kVariableSize,
                                     kBindingSize, kTrackSize,   kKeySize};
    uint32_t offsets[6];
    uint64_t cursor = kHeaderSize;
    // Offsets follow from the counts alone: with 2 parts of 64 bytes and 3 pictures of 24 after a
    // header of 72, the pictures start at 200 and the variables at 272.
    for (int i = 0; i < 6; ++i) {
        offsets[i] = static_cast<uint32_t>(cursor);
        cursor += uint64_t{counts[i]} * kRecord[i];
    }
    std::vector<uint32_t> dataOffsets;
    for (const Picture& p : doc.pictures) {
        // Rounds up to a multiple of 4: 521 becomes 524, while 520 stays.
        cursor = (cursor + 3) & ~uint64_t{3};
        dataOffsets.push_back(static_cast<uint32_t>(cursor));
        cursor += p.pixels.size();
    }
    cursor = (cursor + 3) & ~uint64_t{3};

    std::vector<uint8_t> bytes;
    bytes.reserve(static_cast<size_t>(cursor));
    Out o(bytes);
    bytes.insert(bytes.end(), {'V', 'P', 'S', 'B'});
    o.U16(kVersion);
    o.U16(0);
    o.U32(static_cast<uint32_t>(cursor));
    o.U32(0);
    o.F32(doc.centreX);
    o.F32(doc.centreY);
    for (int i = 0; i < 6; ++i) {
        o.U32(counts[i]);
        o.U32(offsets[i]);
    }
    for (const Part& p : doc.parts) {
        o.Name(p.name, kPartNameSize);
        // A parent of -1 is stored as 0xFFFFFFFF.
        o.U32(static_cast<uint32_t>(p.parent));
        o.F32(p.x);
        o.F32(p.y);
        o.F32(p.opacity);
        o.U32(p.firstPicture);
        o.U32(p.pictureCount);
        o.U32(p.defaultFrame);
        o.U32(0);
    }
    for (size_t i = 0; i < doc.pictures.size(); ++i) {
        const Picture& p = doc.pictures[i];
        o.U32(p.width);
        o.U32(p.height);
        o.F32(p.pivotX);
        o.F32(p.pivotY);
        o.U32(dataOffsets[i]);
        // The size comes from the pixels held, not from width times height.
        o.U32(static_cast<uint32_t>(p.pixels.size()));
    }
    for (const Variable& v : doc.variables) {
        o.Name(v.name, kVariableNameSize);
        o.F32(v.defaultValue);
        o.F32(v.minValue);
        o.F32(v.maxValue);
        o.U32(0);
    }
    for (const Binding& b : doc.bindings) {
        o.U32(b.variable);
        o.U32(b.part);
        o.U32(static_cast<uint32_t>(b.kind));
        o.F32(b.in0);
        o.F32(b.in1);
        o.F32(b.out0);
        o.F32(b.out1);
    }
    for (const Track& t : doc.tracks) {
        o.U32(t.variable);
        o.U32(t.flags);
        o.U32(t.firstKey);
        o.U32(t.keyCount);
    }
    for (const Key& k : doc.keys) {
        o.F32(k.frame);
        o.F32(k.value);
    }
    for (size_t i = 0; i < doc.pictures.size(); ++i) {
        // Adds the zeros that lead up to the offset already stored in the record. It never cuts
        // bytes off, because the offsets were computed from these same sizes.
        bytes.resize(dataOffsets[i], 0);
        bytes.insert(bytes.end(), doc.pictures[i].pixels.begin(), doc.pictures[i].pixels.end());
    }
    // Pads the tail to the total stated in the header.
    bytes.resize(static_cast<size_t>(cursor), 0);
    return bytes;
}

}  // namespace plat::psb
