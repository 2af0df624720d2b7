// g_SysSave holds the play state: the current SaveRecord (the live game, written by the
// interpreter, the scene, the sound front-end and the screens as the game runs) and the 500 slot
// records of "mira_save.dat". Saving copies the current record into a slot and writes all slots;
// loading copies a slot back; RestoreSlot also puts the interpreter back where the game stood.
// Called by the title and replay screens (new game), the save and load screens, the scenario's
// auto-saves, the flowchart and start-up/shut-down.
//
// A save the player made is never thrown away by a load: when the last write failed, the slots
// in memory are newer than the file, so a load takes them from memory instead of re-reading.
#pragma once

#include <array>
#include <span>

#include "system/data/save_record.h"

class RQSysSave {
public:
    SaveRecord* GetCurrentRecord() { return &current_; }
    std::span<SaveRecord, kSaveSlotCount> GetSlotRecords() { return slots_; }

    // A new game: zeroed, scales 1.0, every option offered, default positions, no patterns,
    // the default wait pose every 2 s.
    void ResetCurrent();

    // All of these refuse slot numbers outside 0-499 (false, nothing changed).
    bool ClearSlot(int slot);   // memory only: callers write the file after their clears
    bool SaveToSlot(int slot);  // stamps the local time, copies, marks used, writes the file
    bool LoadSlot(int slot);    // copies the slot into the current record
    // Loads the slot and rebuilds the game from it: scene, animated characters, animations,
    // sounds, movie, positions and effects, then the interpreter where it stood. Values from the
    // file are brought into range first; input given meanwhile is dropped.
    void RestoreSlot(int slot);

    bool WriteFile();
    bool ReadFile();

private:
    static bool IsSlot(int slot) { return slot >= 0 && slot < kSaveSlotCount; }

    SaveRecord current_{};
    std::array<SaveRecord, kSaveSlotCount> slots_{};
    // Set by a failed write, cleared by a good read or write.
    bool slotsNewerThanFile_ = false;
};

extern RQSysSave g_SysSave;

// Repairs a decoded record so that no field can index past its table or run past its buffer.
void SanitizeSaveRecord(SaveRecord& record);
