// Whole-file load and save of the scrambled data files of the program folder ("mira_system.dat",
// "mira_save.dat"). Both files are ones a player can edit or damage, so a read is accepted only
// when the file has exactly the expected size and unscrambles; problems are one diagnostic line
// each, a missing file none (it is the normal state before the first write).
//
// A file that is there but cannot be read is renamed to its name plus ".bad" (replacing an older
// one) before anything can overwrite it: the next save would otherwise rewrite the whole file and
// every slot, flag and read mark it still holds would be lost without a trace.
#pragma once

#include <atomic>
#include <cstdint>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "base/file/g_file_mem.h"
#include "platform/fs/path.h"

enum class DataFileRead {
    Ok,
    Missing,  // no file: nothing logged
    Damaged,  // logged once, the file kept aside as ".bad"
};

// The program folder followed by the file name.
std::string DataFilePath(const char* fileName);

// Scrambles the plain bytes and saves them through the platform's atomic save; false (and one
// line) when anything fails, leaving any previous file as it was.
bool WriteDataFile(const char* fileName, std::span<const uint8_t> plain);

// Loads and unscrambles the file in one buffer, never reading more than the expected size; on
// Ok, plain holds exactly expectedBytes, otherwise no buffer.
DataFileRead ReadDataFile(const char* fileName, uint32_t expectedBytes, GFileMem& plain);

// Removes what saves interrupted by a kill left in the program folder and its "cg\" folder: the
// temporaries of the data files, the compiled data, the debug window settings and the save
// thumbnails. One line counts them when there were any. Run at start-up, before anything is
// saved.
void RemoveLeftoverSaveFiles();

// One data file's saves, of which the slow half (the flush to the disk and the rename over the
// old file) may run on a thread of its own. The bytes are scrambled into a buffer, let go when
// the save has finished, and written into the temporary file on the calling thread, so a full disk
// or a missing folder is still reported by the call; what the thread can still meet is a failing
// flush or rename, reported by Wait. Every save, read and the end of the program wait for the
// save before: after a kill at any moment the file is the previous or the new one.
class DataFileWriter {
public:
    explicit DataFileWriter(const char* fileName) : fileName_(fileName) {}
    ~DataFileWriter() { Wait(); }
    DataFileWriter(const DataFileWriter&) = delete;
    DataFileWriter& operator=(const DataFileWriter&) = delete;

    // Waits for the save before, then saves. With background false the call returns once the
    // file is on the disk; with true, once the bytes are written into the temporary file.
    bool Write(std::span<const uint8_t> plain, bool background);
    // Waits for a save still being finished; false (and one line) when it failed, in which case
    // the previous file stands. True when nothing was pending.
    bool Wait();
    // True while the thread is still finishing a save, so that a caller can keep drawing frames
    // and take the result with Wait, which then does not block.
    bool IsFinishing() const { return finishing_ && !threadDone_.load(std::memory_order_acquire); }
    // Bytes held for the scrambled copy: only while a save is being written or finished.
    size_t HeldBytes() const { return scrambled_.capacity(); }

private:
    void ReleaseScrambled();

    const char* fileName_;
    std::vector<uint8_t> scrambled_;
    std::thread finisher_;
    plat::PendingSave pending_;
    bool finishing_ = false;  // a save begun whose result Wait has not taken yet
    bool finishedOk_ = false;
    std::atomic<bool> threadDone_{true};  // set by the thread as its last step
    bool existedBefore_ = false;
};
