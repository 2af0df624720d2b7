/*
 * Holds the one in-memory block of settings, volumes and progress marks, and moves it to and from
 * disk. A reset zeroes the block, lays the defaults over it, applies a volume preset and copies
 * the result to the player's own levels. Writing encodes the block into a flat byte buffer for the
 * data-file layer; reading takes the opposite path and ends in the repair step, so a loaded block
 * has its slot numbers in range and its font name terminated.
 */
#include "system/data/rq_sys_config.h"

#include <cstring>
#include <vector>

#include "graphics/font/rq_font_control.h"
#include "platform/text/cp932.h"
#include "system/data/data_file.h"
#include "system/data/record_codec.h"

RQSysConfig g_SysConfig;

namespace {

constexpr char kSystemFileName[] = "mira_system.dat";

struct VolumePreset {
    uint8_t master, bgm, voice, se;
    std::array<uint8_t, 4> ambient;
    uint8_t characters;
};
constexpr std::array<VolumePreset, 4> kVolumePresets{{
    {100, 70, 100, 80, {70, 70, 70, 70}, 100},
    {100, 70, 100, 0, {80, 90, 0, 0}, 100},
    {100, 70, 100, 60, {90, 70, 60, 60}, 100},
    {100, 70, 100, 80, {80, 80, 80, 80}, 80},
}};

constexpr std::array<uint8_t, 20> kColorBytes{255, 255, 255, 255, 255, 0, 0,   0,   255, 255,
                                              255, 255, 255, 0,   0,   0, 255, 255, 255, 255};

// The zero fill and a copy limit one below the buffer size keep the last byte zero, so a name that
// is too long is cut but still terminated.
void SetFontName(SystemData& d, const char* name) {
    d.fontName.fill(0);
    std::strncpy(d.fontName.data(), name, d.fontName.size() - 1);
}

}  // namespace

RQSysConfig::RQSysConfig() {
    ResetToFirstStart();
}

void RQSysConfig::ResetToFirstStart() {
    data_ = SystemData{};
    SetDefaults();
    ApplyVolumePreset(0);
    // Must follow the preset: copied earlier, the player's own levels would be zeros and preset 4
    // would silence everything.
    data_.savedVolumes = data_.volumes;
    // The zeroed block would name slot 0, which is a real slot, so "none" has to be written as -1.
    data_.lastSavedSlot = -1;
    data_.lastAutoSaveSlot = -1;
    data_.autoSaveNext = 0;
    data_.mapFlag = 0;
}

void RQSysConfig::SetDefaults() {
    data_.screenMode = 0;
    data_.effectSetting = 0;
    data_.skipUnread = 0;
    data_.skipAfterChoice = 0;
    data_.reserved4.fill(0);
    data_.confirmDialogs = 1;
    data_.movieSetting = 1;
    data_.textSpeed = 30;
    data_.autoSpeed = 50;
    data_.colorBytes = kColorBytes;
    data_.windowOpacity = 204;
    data_.reserved657.fill(0);
    data_.globalFlags[5] = 0;  // g5 doubles as a setting of the settings screen
    data_.unusedSettings.fill(1);
    data_.backlogView = 0;
    SetFontName(data_, kDefaultFontName);
    // These marks count as settings here, so going back to the defaults also forgets them, unlike
    // the read marks.
    data_.choiceMarks.fill(-1);
}

void RQSysConfig::ApplyVolumePreset(int preset) {
    if (preset == 4) {
        // The player's own levels. The stored int that would also overwrite keepVoice is never
        // set by anyone, so keepVoice is left as the player chose it.
        data_.volumes = data_.savedVolumes;
        return;
    }
    if (preset < 0 || preset >= static_cast<int>(kVolumePresets.size())) {
        return;
    }
    const VolumePreset& p = kVolumePresets[preset];
    // Presets 0-3 leave the mutes, the unused channel and savedVolumes alone, which is what lets
    // preset 4 bring the player's levels back afterwards.
    auto& levels = data_.volumes.levels;
    levels[VOLUME_MASTER] = p.master;
    levels[VOLUME_BGM] = p.bgm;
    levels[VOLUME_VOICE] = p.voice;
    levels[VOLUME_SE] = p.se;
    for (size_t i = 0; i < p.ambient.size(); ++i) {
        levels[VOLUME_AMBIENT_FIRST + i] = p.ambient[i];
    }
    for (size_t i = VOLUME_CHARACTER_FIRST; i < levels.size(); ++i) {
        levels[i] = p.characters;
    }
}

void RQSysConfig::CheckFontName() {
    // The comparison below reads up to a zero byte, so the name is terminated first.
    data_.fontName.back() = 0;
    for (int i = 0; i < g_FontNameCount && i < static_cast<int>(g_FontNames.size()); ++i) {
        if (plat::lstrcmpiA(data_.fontName.data(), g_FontNames[i].GetText()) == 0) {
            return;
        }
    }
    SetFontName(data_, kDefaultFontName);
}

bool RQSysConfig::WriteFile() {
    std::vector<uint8_t> plain(kSystemDataBytes);
    EncodeSystemData(data_, std::span<uint8_t, kSystemDataBytes>(plain.data(), kSystemDataBytes));
    return WriteDataFile(kSystemFileName, plain);
}

bool RQSysConfig::ReadFile() {
    GFileMem plain;
    if (ReadDataFile(kSystemFileName, kSystemDataBytes, plain) != DataFileRead::Ok) {
        return false;
    }
    // Decoding starts after the read has succeeded, so a refused file leaves data_ as it was.
    DecodeSystemData(
        std::span<const uint8_t, kSystemDataBytes>(plain.GetBuffer(), kSystemDataBytes), data_);
    SanitizeSystemData(data_);
    return true;
}

void SanitizeSystemData(SystemData& data) {
    data.fontName.back() = 0;
    if (data.autoSaveNext < 0 || data.autoSaveNext > 9) {
        data.autoSaveNext = 0;
    }
    if (data.lastSavedSlot < -1 || data.lastSavedSlot > 99) {
        data.lastSavedSlot = -1;
    }
    // A stored -1 also falls below 100 and is rewritten as -1, so one test covers both "none" and
    // damage. Slot 99 is valid for lastSavedSlot but becomes -1 here.
    if (data.lastAutoSaveSlot < 100 || data.lastAutoSaveSlot > 109) {
        data.lastAutoSaveSlot = -1;
    }
}
