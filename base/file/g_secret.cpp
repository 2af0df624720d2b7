// The scrambled container: the tag and the eight key-mixing steps below define every save and
// data file of the program. Changing any of them makes every existing "mira_save.dat",
// "mira_system.dat", compiled scenario, compiled define file and ".gax" image unreadable.
//
// They are a file-format choice, not a secret. Scrambling hides data but does not protect it:
// anyone with the program can read and edit such files.
#include "base/file/g_secret.h"

#include <array>
#include <bit>
#include <cstring>

#include "platform/core/crt_rand.h"

// "VLM" and 0x1A: not 0, not the start of a PNG (0x89 "PNG"), and the 0x1A stops a text viewer.
const uint32_t GSecret::kTag = 0x1A4D4C56u;

// The mixing steps. The plain byte b picks step k = b & 7, which increases the eight key bytes
// i whose parity is that of k:
//   s[i] += s[(i + 3) % 16] + s[(i + 13) % 16] + kStepBase[i] + kStepStride * k
//           + (b when i lies in the low half (0-7) for k & 2 == 0, in the high half for k & 2)
// all modulo 256. The two source bytes have the other parity, so every step reads bytes it does
// not write (all of them before the step) and can be undone for a known b: no key state is
// lost. b goes into four of the bytes written, so any change of the feeding byte changes the key
// of the next block.
constexpr std::array<uint8_t, 16> kStepBase = {0x3B, 0x6D, 0x11, 0xC1, 0x97, 0x4F, 0x1D, 0x71,
                                               0x0B, 0xE3, 0x59, 0x35, 0xA7, 0x13, 0x2F, 0x61};
constexpr uint8_t kStepStride = 29;
constexpr int kSourceA = 3;   // s[(i + 3) % 16]
constexpr int kSourceB = 13;  // s[(i + 13) % 16]

namespace {

// The key state lives in one 16-byte vector register (GCC vector extensions), so a whole block
// is one XOR and a step is a handful of vector operations without a branch: a data-dependent
// switch would be mispredicted on nearly every block. The 64-bit lane view of the bytes is
// little-endian.
static_assert(std::endian::native == std::endian::little);

using Bytes16 = uint8_t __attribute__((vector_size(16)));
using Words8 = uint16_t __attribute__((vector_size(16)));
using Lanes2 = uint64_t __attribute__((vector_size(16)));

constexpr size_t kBlock = ScrambledHeader::kKeySize;
// Plain byte 14 of each block feeds the mix after the block.
constexpr int kFeed = kBlock - 2;

constexpr Bytes16 Splat(uint8_t v) {
    return Bytes16{} + v;
}

constexpr Bytes16 kEvenBytes = {255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0};
constexpr Bytes16 kLowHalf = {255, 255, 255, 255, 255, 255, 255, 255, 0, 0, 0, 0, 0, 0, 0, 0};

Bytes16 Load(const uint8_t* p) {
    Bytes16 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

void Store(uint8_t* p, Bytes16 v) {
    std::memcpy(p, &v, sizeof v);
}

// Every byte of the result is byte `kFeed` of v.
Bytes16 SplatFeed(Bytes16 v) {
    return __builtin_shuffle(v, Splat(kFeed));
}

// Byte i of the result is s[(i + r) % 16].
template <int r>
Bytes16 Rotate(Bytes16 s) {
    static_assert(r > 0 && r < 16 && r != 8);
    const Lanes2 lanes = reinterpret_cast<Lanes2>(s);
    const Lanes2 swapped = __builtin_shuffle(lanes, Lanes2{1, 0});
    if constexpr (r < 8) {
        return reinterpret_cast<Bytes16>(lanes >> (8 * r) | swapped << (64 - 8 * r));
    } else {
        return reinterpret_cast<Bytes16>(swapped >> (8 * (r - 8)) | lanes << (128 - 8 * r));
    }
}

// One step; b holds the feeding byte in every lane.
Bytes16 Mix(Bytes16 s, Bytes16 b) {
    const Bytes16 odd = reinterpret_cast<Bytes16>((b & 1) == 1);
    const Bytes16 high = reinterpret_cast<Bytes16>((b & 2) == 2);
    const Bytes16 targets = kEvenBytes ^ odd;
    const Bytes16 fed = b & (kLowHalf ^ high);
    // k * 29 stays below 256, so the 16-bit multiply never carries into the next byte.
    const Bytes16 steps = reinterpret_cast<Bytes16>(reinterpret_cast<Words8>(b & 7) *
                                                    static_cast<uint16_t>(kStepStride));
    Bytes16 base;
    std::memcpy(&base, kStepBase.data(), sizeof base);
    const Bytes16 delta = Rotate<kSourceA>(s) + Rotate<kSourceB>(s) + base + steps + fed;
    return s + (delta & targets);
}

template <bool plainIsInput>
void Transform(const uint8_t* in, uint8_t* out, size_t n, const GSecret::KeyState& start) {
    Bytes16 key = Load(start.data());
    size_t i = 0;
    for (; i + kBlock <= n; i += kBlock) {
        const Bytes16 data = Load(in + i);
        const Bytes16 result = data ^ key;
        Store(out + i, result);
        key = Mix(key, SplatFeed(plainIsInput ? data : result));
    }
    std::array<uint8_t, kBlock> tail;
    Store(tail.data(), key);
    for (size_t j = 0; i + j < n; ++j) {
        out[i + j] = in[i + j] ^ tail[j];
    }
}

}  // namespace

void GSecret::MixKeyState(KeyState& state, uint8_t b) {
    Store(state.data(), Mix(Load(state.data()), Splat(b)));
}

GSecret::GSecret() = default;
GSecret::~GSecret() = default;

uint64_t GSecret::ScrambledSize(uint64_t plainSize) const {
    return plainSize + ScrambledHeader::kSize;
}

uint32_t GSecret::PlainSize(uint32_t scrambledSize) const {
    return scrambledSize < ScrambledHeader::kSize ? 0 : scrambledSize - ScrambledHeader::kSize;
}

FileResult GSecret::ScrambleBuffer(std::span<const uint8_t> src, std::span<uint8_t> dst,
                                   uint32_t* written) {
    if (src.data() == nullptr || dst.data() == nullptr || written == nullptr) {
        return FILE_NULL_ARGUMENT;
    }
    *written = 0;
    const uint64_t total = uint64_t{src.size()} + ScrambledHeader::kSize;
    if (total > dst.size() || total > UINT32_MAX) {
        return FILE_OUTPUT_TOO_SMALL;
    }
    ScrambledHeader header;
    header.tag = kTag;
    for (uint8_t& byte : header.key) {
        byte = static_cast<uint8_t>(plat::rand() & 0xFF);
    }
    header.Store(dst.first<ScrambledHeader::kSize>());
    Transform<true>(src.data(), dst.data() + ScrambledHeader::kSize, src.size(), header.key);
    *written = static_cast<uint32_t>(total);
    return FILE_OK;
}

FileResult GSecret::UnscrambleBuffer(std::span<const uint8_t> src, std::span<uint8_t> dst,
                                     uint32_t* written) {
    if (src.data() == nullptr || dst.data() == nullptr || written == nullptr) {
        return FILE_NULL_ARGUMENT;
    }
    *written = 0;
    // The size is tested before the header is taken off, so it never wraps.
    if (src.size() < ScrambledHeader::kSize) {
        return FILE_OUTPUT_TOO_SMALL;
    }
    const size_t payload = src.size() - ScrambledHeader::kSize;
    if (payload > dst.size() || payload > UINT32_MAX) {
        return FILE_OUTPUT_TOO_SMALL;
    }
    const ScrambledHeader header = ScrambledHeader::Load(src.first<ScrambledHeader::kSize>());
    if (header.tag != kTag) {
        return FILE_BAD_TAG;
    }
    Transform<false>(src.data() + ScrambledHeader::kSize, dst.data(), payload, header.key);
    *written = static_cast<uint32_t>(payload);
    return FILE_OK;
}

GSecretFile::GSecretFile() = default;
GSecretFile::~GSecretFile() = default;

FileResult GSecretFile::Scramble(const GFileMem* src, GFileMem* dst) {
    if (src == nullptr || dst == nullptr) {
        return FILE_NULL_ARGUMENT;
    }
    if (src == dst) {
        return FILE_NULL_ARGUMENT;  // the new buffer would free the data being scrambled
    }
    const uint64_t size = ScrambledSize(src->GetBufferSize());
    if (size > UINT32_MAX) {
        dst->Free();
        return FILE_OUTPUT_TOO_SMALL;
    }
    FileResult r = dst->Alloc(static_cast<uint32_t>(size));
    if (r == FILE_OK && dst->GetBufferSize() != size) {
        r = FILE_NO_MEMORY;
    }
    uint32_t written = 0;
    if (r == FILE_OK) {
        r = ScrambleBuffer({src->GetBuffer(), src->GetBufferSize()},
                           {dst->GetBuffer(), dst->GetBufferSize()}, &written);
    }
    if (r != FILE_OK) {
        dst->Free();
        return r;
    }
    dst->Seek(static_cast<int32_t>(written));
    return FILE_OK;
}

FileResult GSecretFile::Unscramble(const GFileMem* src, GFileMem* dst) {
    if (src == nullptr || dst == nullptr) {
        return FILE_NULL_ARGUMENT;
    }
    if (src == dst) {
        return FILE_NULL_ARGUMENT;
    }
    if (src->GetBufferSize() < ScrambledHeader::kSize) {
        dst->Free();
        return FILE_OUTPUT_TOO_SMALL;
    }
    const uint32_t size = PlainSize(src->GetBufferSize());
    FileResult r = dst->Alloc(size);
    if (r == FILE_OK && dst->GetBufferSize() != size) {
        r = FILE_NO_MEMORY;
    }
    uint32_t written = 0;
    if (r == FILE_OK) {
        // A header without payload leaves dst without a buffer: FILE_NULL_ARGUMENT here.
        r = UnscrambleBuffer({src->GetBuffer(), src->GetBufferSize()},
                             {dst->GetBuffer(), dst->GetBufferSize()}, &written);
    }
    if (r != FILE_OK) {
        dst->Free();
        return r;
    }
    dst->Seek(static_cast<int32_t>(written));
    return FILE_OK;
}

FileResult GSecretFile::UnscrambleInPlace(GFileMem* file) {
    if (file == nullptr) {
        return FILE_NULL_ARGUMENT;
    }
    const uint32_t size = file->GetBufferSize();
    FileResult r = FILE_OUTPUT_TOO_SMALL;
    uint32_t written = 0;
    if (size == ScrambledHeader::kSize) {
        r = FILE_NULL_ARGUMENT;  // no payload, as Unscramble
    } else if (size > ScrambledHeader::kSize) {
        r = UnscrambleBuffer({file->GetBuffer(), size}, {file->GetBuffer(), size}, &written);
    }
    if (r != FILE_OK) {
        file->Free();
        return r;
    }
    file->Shrink(written);
    file->SeekToEnd();
    return FILE_OK;
}
