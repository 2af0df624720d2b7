// Everything that outlives a play-through: settings, volumes and mutes, the global flags, the
// unlocks, the read marks of text lines and the chosen-choice marks. Owned by g_SysConfig and
// stored whole in "mira_system.dat". The struct mirrors the stored layout of 67,104 bytes; the
// codec (record_codec.h) writes it field by field.
#pragma once

#include <array>
#include <cstdint>

inline constexpr int kGlobalFlagCount = 1000;  // g0-g999
inline constexpr int kCgSeenCount = 800;
inline constexpr int kSceneUnlockCount = 200;
inline constexpr int kMovieSeenCount = 200;
inline constexpr int kTextReadMarkCount = 50000;
inline constexpr int kWordSeenCount = 200;
inline constexpr int kChoiceMarkCount = 300;
inline constexpr int kFontNameBytes = 508;
inline constexpr int kVolumeChannelCount = 19;

// Index of a channel in VolumeBlock::levels and VolumeBlock::mutes.
enum VolumeChannel : int {
    VOLUME_MASTER = 0,
    VOLUME_BGM = 1,  // also the movie volume
    VOLUME_VOICE = 2,
    VOLUME_SE = 3,
    VOLUME_AMBIENT_FIRST = 4,  // four ambient groups
    VOLUME_UNUSED = 8,
    VOLUME_CHARACTER_FIRST = 9,  // ten speakers
};

// The player's levels in percent and their mutes. SystemData holds two: the live one and the
// player's own copy that the volume screen keeps and volume preset 4 brings back, so copying a
// whole block is one assignment.
struct VolumeBlock {
    std::array<uint8_t, kVolumeChannelCount> levels{};
    std::array<uint8_t, 81> reserved19{};
    std::array<uint8_t, kVolumeChannelCount> mutes{};
    std::array<uint8_t, 85> reserved119{};
};
inline constexpr uint32_t kVolumeBlockBytes = 204;
static_assert(sizeof(VolumeBlock) == kVolumeBlockBytes);

struct SystemData {
    uint8_t screenMode = 0;       // 0 window, 1 full screen
    uint8_t effectSetting = 0;    // 2: every scenario effect runs at once
    uint8_t skipUnread = 0;       // 1: skipping goes on over unread text
    uint8_t skipAfterChoice = 0;  // 1: skipping goes on after a choice clicked while skipping
    std::array<uint8_t, 1> reserved4{};
    uint8_t confirmDialogs = 0;  // 1: yes/no boxes are shown
    uint8_t movieSetting = 0;    // 1: a movie recorded in a save plays again on load
    std::array<uint8_t, 1> reserved7{};
    int32_t lastSavedSlot = 0;     // user slot written last, -1 none
    int32_t lastAutoSaveSlot = 0;  // auto-save slot written last, -1 none
    VolumeBlock volumes{};
    VolumeBlock savedVolumes{};
    std::array<uint8_t, 204> reserved424{};
    int32_t textSpeed = 0;
    int32_t autoSpeed = 0;
    std::array<uint8_t, 20> colorBytes{};  // set by the defaults, read by nobody
    uint8_t windowOpacity = 0;
    std::array<uint8_t, 7> reserved657{};
    std::array<uint8_t, 5000> reserved664{};
    std::array<int32_t, kGlobalFlagCount> globalFlags{};  // g5 doubles as a setting
    std::array<int32_t, kCgSeenCount> cgSeen{};
    std::array<int32_t, kSceneUnlockCount> sceneUnlock{};
    std::array<int32_t, kMovieSeenCount> movieSeen{};
    std::array<uint8_t, kTextReadMarkCount> textReadMarks{};  // bit 0: line with that serial shown
    std::array<int32_t, kWordSeenCount> wordSeen{};
    int32_t autoSaveNext = 0;                     // next position 0-9 of the auto-save ring
    std::array<int32_t, 4> unusedSettings{};      // 1 by the defaults, read by nobody
    std::array<char, kFontNameBytes> fontName{};  // message font face, NUL-terminated
    int32_t backlogView = 0;                      // 0 list, 1 pages
    int32_t keepVoice = 0;                        // 1: the voice plays on when the text advances
    std::array<int32_t, kChoiceMarkCount> choiceMarks{};
    int32_t mapFlag = 0;  // 1 while the game rests on the destination map
    std::array<uint8_t, 100> reserved67004{};
};

inline constexpr uint32_t kSystemDataBytes = 67104;
static_assert(sizeof(SystemData) == kSystemDataBytes);
