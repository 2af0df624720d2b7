/*
 * Converts animation definitions to and from their fixed-size record and decides whether one can
 * be played. Encode and Decode share the same offsets and the same scalar list, so the two
 * directions cannot drift apart. Decode takes the bytes as they come, so a caller that needs a
 * well-formed definition asks IsPlayable afterwards.
 */
#include "graphics/anime/anime_definition.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr size_t kOffsetSheet = 512;
constexpr size_t kOffsetCellX = 772;
constexpr size_t kOffsetFrames = 808;
constexpr size_t kOffsetFrameMode = 2808;
// These tie the offsets to the field sizes: 512 + 260 = 772, plus 36 = 808, plus 2000 = 2808, plus
// 4 = 2812. Resizing a field stops the build until the offsets follow.
static_assert(kOffsetCellX == kOffsetSheet + kAnimeSheetBytes);
static_assert(kOffsetFrames == kOffsetCellX + 9 * 4);
static_assert(kOffsetFrameMode == kOffsetFrames + 4 * kAnimeFrameSlots);
static_assert(kAnimeDefinitionBytes == kOffsetFrameMode + 4);

void PutI32(std::span<uint8_t, kAnimeDefinitionBytes> out, size_t at, int32_t value) {
    // Shifting the unsigned form gives the same bytes on any host; -2 becomes FE FF FF FF.
    const auto u = static_cast<uint32_t>(value);
    out[at] = static_cast<uint8_t>(u);
    out[at + 1] = static_cast<uint8_t>(u >> 8);
    out[at + 2] = static_cast<uint8_t>(u >> 16);
    out[at + 3] = static_cast<uint8_t>(u >> 24);
}

int32_t GetI32(std::span<const uint8_t, kAnimeDefinitionBytes> in, size_t at) {
    // Each byte is widened first, since a plain uint8_t promotes to signed int and a high byte
    // shifted by 24 would reach its sign bit.
    const uint32_t u = static_cast<uint32_t>(in[at]) | static_cast<uint32_t>(in[at + 1]) << 8 |
                       static_cast<uint32_t>(in[at + 2]) << 16 |
                       static_cast<uint32_t>(in[at + 3]) << 24;
    return static_cast<int32_t>(u);
}

// The nine integers between the sheet and the frame list, in record order.
template <typename Def>
auto Scalars(Def& d) {
    // The order here is the file order. A const definition yields pointers to const, so one list
    // serves both directions.
    return std::array{&d.cellX,      &d.cellY,      &d.cellWidth, &d.cellHeight, &d.wait,
                      &d.randomWait, &d.frameDelay, &d.loopCount, &d.frameCount};
}

}  // namespace

void AnimeDefinition::Encode(std::span<uint8_t, kAnimeDefinitionBytes> out) const {
    std::memcpy(out.data(), name.data(), name.size());
    std::memcpy(out.data() + kOffsetSheet, sheet.data(), sheet.size());
    size_t at = kOffsetCellX;
    for (const int32_t* field : Scalars(*this)) {
        PutI32(out, at, *field);
        at += 4;
    }
    for (size_t i = 0; i < frames.size(); ++i) {
        PutI32(out, kOffsetFrames + 4 * i, frames[i]);
    }
    PutI32(out, kOffsetFrameMode, frameMode);
}

AnimeDefinition AnimeDefinition::Decode(std::span<const uint8_t, kAnimeDefinitionBytes> in) {
    AnimeDefinition d;
    std::memcpy(d.name.data(), in.data(), d.name.size());
    std::memcpy(d.sheet.data(), in.data() + kOffsetSheet, d.sheet.size());
    size_t at = kOffsetCellX;
    for (int32_t* field : Scalars(d)) {
        *field = GetI32(in, at);
        at += 4;
    }
    for (size_t i = 0; i < d.frames.size(); ++i) {
        d.frames[i] = GetI32(in, kOffsetFrames + 4 * i);
    }
    d.frameMode = GetI32(in, kOffsetFrameMode);
    return d;
}

bool AnimeDefinition::IsPlayable() const {
    if (std::find(name.begin(), name.end(), '\0') == name.end() ||
        std::find(sheet.begin(), sheet.end(), '\0') == sheet.end()) {
        return false;
    }
    // Must precede the iterator arithmetic below: with at most 499 frames, the end stays within
    // the 500 slots.
    if (frameCount < 0 || frameCount > kAnimeMaxFrames) {
        return false;
    }
    // A frameCount of 2 searches indices 0 to 2.
    const auto end = frames.begin() + frameCount + 1;
    return std::find(frames.begin(), end, -1) != end;
}
