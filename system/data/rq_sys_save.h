// g_SysSave holds the play state: the current SaveRecord (the live game, written by the
// interpreter, the scene, the sound front-end and the screens as the game runs) and the 500 slot
// records of "mira_save.dat". Saving copies the current record into a slot and writes all slots;
// loading copies a slot back; RestoreSlot also puts the interpreter back where the game stood.
// Called by the title and replay screens (new game), the save and load screens, the scenario's
// auto-saves, the flowchart and start-up/shut-down.
//
// A save the player made is never thrown away by a load: when the last write failed, the slots
// in memory are newer than the file, so a load takes them from memory instead of re-reading.
//
// A save costs the player as little of a frame as the format allows: the encoded bytes of all
// slots are kept from one write to the next and a save re-encodes only the slots changed since
// (through ClearSlot and SaveToSlot, or repaired by a read); after a failed write every slot is
// encoded again, so a caller may put a record back in place after a failure. With background
// writes on, the flush and the rename of "mira_save.dat" run on a thread; every write, read and
// load, and FinishWrite, wait for it first, and a flush or rename that failed there is written
// again whole by that wait, so a late failure is never lost silently.
#pragma once

#include <array>
#include <bitset>
#include <span>

#include "base/file/g_file_mem.h"
#include "system/data/data_file.h"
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
    // False when the file is missing or damaged (kept aside as "mira_save.dat.bad"); the slots
    // are then as they were.
    bool ReadFile();

    // Off at first: a save's SaveToSlot then returns with the file on the disk. The program turns
    // it on; a save then returns once its bytes are written, and the file replaces the old one
    // within a few tens of milliseconds, before the next save, read or load can start. A caller
    // that tells the player the save is made waits for that first (IsWriteFinishing, then
    // FinishWrite).
    void SetBackgroundWrites(bool on) { background_ = on; }
    // True while the last write is still being finished on its thread.
    bool IsWriteFinishing() const { return writer_.IsFinishing(); }
    // Waits for a write still being finished. When that failed, the same bytes are written again
    // at once; false when that fails too (the slots in memory are then newer than the file and
    // are kept). Called by every write, read and load, by the screens before they confirm a
    // save, and at the end of the program.
    bool FinishWrite();

private:
    static bool IsSlot(int slot) { return slot >= 0 && slot < kSaveSlotCount; }
    // Encodes the stale slots (all of them when the image is not valid) and writes the image.
    bool WriteImage();

    SaveRecord current_{};
    std::array<SaveRecord, kSaveSlotCount> slots_{};
    // Set by a failed write, cleared by a good read or write.
    bool slotsNewerThanFile_ = false;

    GFileMem image_;  // the plain bytes of all slots as last read or written
    bool imageValid_ = false;
    std::bitset<kSaveSlotCount> stale_;  // slots changed since the image was made
    bool background_ = false;
    DataFileWriter writer_{"mira_save.dat"};
};

extern RQSysSave g_SysSave;

// Repairs a decoded record so that no field can index past its table or run past its buffer;
// true when it changed anything.
bool SanitizeSaveRecord(SaveRecord& record);
