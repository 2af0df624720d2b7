// One sprite-sheet animation as the define file declares it: the sheet, the cell area, the
// timing and the frame list. The define compiler encodes it into the 2812-byte record of
// "mira_define.dat"; the define loader decodes it and hands it to g_SysAnime. The record layout
// is the file format, so it is written and read field by field, little-endian.
#pragma once

#include <array>
#include <cstdint>
#include <span>

inline constexpr uint32_t kAnimeDefinitionBytes = 2812;
inline constexpr int kAnimeNameBytes = 512;
inline constexpr int kAnimeSheetBytes = 260;
inline constexpr int kAnimeFrameSlots = 500;
// The list always keeps room for its -1, so a definition has at most this many frames.
inline constexpr int kAnimeMaxFrames = kAnimeFrameSlots - 1;

struct AnimeDefinition {
    std::array<char, kAnimeNameBytes> name{};    // found ignoring case
    std::array<char, kAnimeSheetBytes> sheet{};  // texture name under "cg\"
    int32_t cellX = 0;
    int32_t cellY = 0;
    int32_t cellWidth = 0;
    int32_t cellHeight = 0;
    int32_t wait = 0;        // ms the first frame stays
    int32_t randomWait = 0;  // 0, or the range of an extra random wait
    int32_t frameDelay = 0;  // ms every other frame stays
    int32_t loopCount = 0;
    int32_t frameCount = 0;
    std::array<int32_t, kAnimeFrameSlots> frames{};  // the used ones, then -1
    int32_t frameMode = 0;                           // 0 cell numbers, 1 x offsets, 2 y offsets

    void Encode(std::span<uint8_t, kAnimeDefinitionBytes> out) const;
    static AnimeDefinition Decode(std::span<const uint8_t, kAnimeDefinitionBytes> in);

    // What the player relies on: both texts end inside their fields, the frame count leaves room
    // for the -1, and a -1 ends the list at or before index frameCount (the player copies
    // frameCount + 1 entries and walks them up to the -1).
    bool IsPlayable() const;
};
