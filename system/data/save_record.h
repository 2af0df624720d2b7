// The play state of one game: what the interpreter, the scene, the sounds and the screens need to
// put a saved game back exactly where it stood. The current record is the live game (owned by
// g_SysSave); a save copies it into one of the 500 slots of "mira_save.dat".
// The struct mirrors the stored layout of 23,856 bytes; the codec (record_codec.h) writes it
// field by field, so the in-memory layout is a convenience, not the contract.
#pragma once

#include <array>
#include <cstdint>

#include "graphics/effect/effect_params.h"
#include "graphics/texture/rq_texture_control.h"

inline constexpr int kSaveSlotCount = 500;          // SLOT_COUNT
inline constexpr int kSaveUserFirst = 0;            // SLOT_USER_FIRST
inline constexpr int kSaveUserCount = 100;          // SLOT_USER_COUNT
inline constexpr int kSaveAutoFirst = 100;          // SLOT_AUTO_FIRST
inline constexpr int kSaveAutoCount = 10;           // SLOT_AUTO_COUNT
inline constexpr int kSaveFlowFirst = 101;          // SLOT_FLOW_FIRST
inline constexpr int kLocalFlagCount = 1000;        // f0-f999
inline constexpr int kGosubDepthMax = 10;           // return offsets the gosub stack holds
inline constexpr int kCharacterPositionCount = 10;  // positions 0-9 of the character tables
inline constexpr int kEmotePatternGroups = 30;
inline constexpr int kAnimeSlotsSaved = 10;  // sprite-animation slots 0-9 are restored
inline constexpr int kAmbientTypeCount = 21;
inline constexpr int kNameBytes = 260;

using NameBuffer = std::array<char, kNameBytes>;

struct SaveRecord {
    uint8_t used = 0;  // 1 in a slot that holds a save
    std::array<uint8_t, 1> reserved1{};
    uint16_t year = 0;  // local time of the save
    uint8_t month = 0;
    uint8_t day = 0;
    uint8_t hour = 0;
    uint8_t minute = 0;
    uint8_t second = 0;
    std::array<char, 100> comment{};
    std::array<uint8_t, 3> reserved109{};
    int32_t returnOffset = 0;  // the screen-opening command whose screen is up; 0 otherwise
    int32_t resumeOffset = 0;  // where a restored game resumes
    uint8_t bgmNumber = 0;
    uint8_t gosubDepth = 0;
    std::array<uint8_t, 2> reserved122{};
    std::array<int32_t, kGosubDepthMax> gosubStack{};
    NameBuffer backgroundName{};
    int32_t backgroundX = 0;
    int32_t backgroundY = 0;
    std::array<int32_t, kCharacterPositionCount> characterX{};
    std::array<int32_t, kCharacterPositionCount> characterY{};
    std::array<double, kCharacterPositionCount> characterScale{};
    std::array<NameBuffer, kCharacterPositionCount> characterName{};
    std::array<int32_t, kCharacterPositionCount> emoteX{};
    std::array<int32_t, kCharacterPositionCount> emoteY{};
    std::array<int32_t, kCharacterPositionCount> emoteSize{};  // thousandths; 0 none
    std::array<std::array<int32_t, kEmotePatternGroups>, kCharacterPositionCount> emotePattern{};
    std::array<int32_t, kCharacterPositionCount> faceMouth{};
    std::array<std::array<char, 100>, kCharacterPositionCount> waitPoseSet{};
    std::array<int32_t, kCharacterPositionCount> emoteStack{};
    std::array<int32_t, kCharacterPositionCount> waitPoseDelay{};  // ms
    int32_t environmentEffect = 0;
    std::array<uint8_t, 260> reserved5636{};
    std::array<uint8_t, 4> fadeColor{};  // red, green, blue, alpha of the last colour fade
    std::array<NameBuffer, kAnimeSlotsSaved> animeName{};
    std::array<int32_t, kAnimeSlotsSaved> animeX{};
    std::array<int32_t, kAnimeSlotsSaved> animeY{};
    std::array<int32_t, kAnimeSlotsSaved> animeParamA{};
    std::array<int32_t, kAnimeSlotsSaved> animeParamB{};
    uint8_t animeBehind = 0;
    NameBuffer movieName{};
    std::array<uint8_t, 3> reserved8921{};
    int32_t movieLayerMode = 0;
    int32_t movieLoop = 0;
    std::array<NameBuffer, kAmbientTypeCount> ambientName{};  // ambient types 1-21
    std::array<uint8_t, 2340> reserved14392{};
    std::array<int32_t, kLocalFlagCount> localFlags{};
    int32_t replayScene = 0;
    int32_t endingListNo = 0;
    std::array<uint8_t, 408> reserved20740{};
    EffectParams savedEffect{};
    uint8_t moveAllOn = 0;  // the whole-scene move of the scenario
    std::array<uint8_t, 7> reserved21185{};
    double moveAllX = 0.0;
    double moveAllY = 0.0;
    int32_t moveAllC = 0;
    int32_t moveAllD = 0;
    std::array<double, kCharacterPositionCount> positionX{};
    std::array<double, kCharacterPositionCount> positionY{};
    std::array<double, 5> emotePositionX{};
    std::array<double, 5> emotePositionY{};
    std::array<int32_t, 10> choiceEnabled{};  // 1 when option n + 1 of the next choice is offered
    int32_t lastWord = 0;
    std::array<uint8_t, 4> reserved21500{};
    ColorFilterParams pendingFilter{};
    ColorFilterParams backgroundFilter{};
    std::array<ColorFilterParams, kCharacterPositionCount> positionFilter{};
    std::array<uint8_t, 1680> reserved22176{};
};

inline constexpr uint32_t kSaveRecordBytes = 23856;
inline constexpr uint32_t kSaveFileBytes = kSaveRecordBytes * kSaveSlotCount;  // 11,928,000
// The struct happens to need no padding; the codec does not rely on it.
static_assert(sizeof(SaveRecord) == kSaveRecordBytes);
