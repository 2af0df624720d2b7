// g_SysConfig owns the SystemData block: the settings, volumes, global flags, unlocks, read marks
// and chosen-choice marks that outlive a play-through. Every service reads and writes the fields
// directly through GetData(); the block is stored whole, scrambled, in "mira_system.dat" in the
// program folder. Written by the normal end of the program and by the writers its users list
// (global-flag commands, CG unlocks, the save screen, leaving the settings and volume screens,
// the data resets); read once at start-up.
//
// The file is one a player can edit or damage, so reading accepts only a block of exactly the
// stored size and then repairs the fields that other services use as indices or C strings.
#pragma once

#include "system/data/system_data.h"

class RQSysConfig {
public:
    // The block as a first start sees it: zeroed, SetDefaults, volume preset 0 copied to the
    // player's own volumes, no saved or auto-saved slot.
    RQSysConfig();

    SystemData& GetData() { return data_; }
    const SystemData& GetData() const { return data_; }

    // The settings' defaults; leaves flags (but g5), unlocks, read marks, volumes and slot numbers.
    void SetDefaults();
    // 0-3 set fixed levels; 4 brings back the player's own copy; other values do nothing.
    void ApplyVolumePreset(int preset);
    // Falls back to the default face when the stored one is not among the installed fonts.
    void CheckFontName();

    // Scramble and save atomically; false (old file untouched, one diagnostic line) on failure.
    bool WriteFile();
    // False when the file is missing (quietly) or damaged (one line, the file kept aside as
    // "mira_system.dat.bad"); the block is then unchanged.
    bool ReadFile();

    // Back to the state of construction (tests, and the program's own restart).
    void ResetToFirstStart();

private:
    SystemData data_{};
};

extern RQSysConfig g_SysConfig;

// The default message font, "ＭＳ ゴシック" in Shift-JIS.
inline constexpr char kDefaultFontName[] = "\x82\x6c\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4e";

// Repairs a decoded block in place so that no field can index past its table or run past its
// buffer: the font name is terminated, slot numbers outside their ranges become "none".
void SanitizeSystemData(SystemData& data);
