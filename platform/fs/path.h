// The path rules of file_api.h as functions of their own, for the file calls and for the engine's
// checks of names that come from game data, scripts or save files.
#pragma once

#include <atomic>
#include <string>
#include <string_view>

#include "platform/core/win_types.h"

namespace plat {

enum class PathUse {
    Existing,  // every component must exist
    Create,    // every component but the last must exist; the last may be new
};

// Maps a Windows path (CP932) to the POSIX path (UTF-8) of an existing entry, or of the entry to
// create, choosing each component's case variant. Relative paths stay relative to the current
// folder. False when a component is missing, does not convert, or the path has a drive letter.
bool ResolvePath(LPCSTR windowsPath, PathUse use, std::string& posixPath);

// True when a name taken from game data, a script or a save file may be used below the program
// folder: not empty, not absolute (no leading separator, no drive letter), and no ".." that climbs
// above the folder it is joined to. "cg\..\bgm\01.eog" is accepted, "..\x" and "a\..\..\x" are
// refused. Callers join an accepted name to the program folder; a refused one is treated as a
// missing file.
bool IsSafeRelativeName(LPCSTR name);

// True when an absolute Windows path lies below an absolute folder once separators, "." and ".."
// are resolved as text; components are compared as ResolvePath compares them (CP932, without
// regard to case). The folder itself, relative paths and drive letters are never inside.
// Nothing is looked up on disk.
bool IsPathInsideFolder(LPCSTR path, LPCSTR folder);

// Whole-file save: the bytes are written to a temporary file in the target's folder, flushed, and
// renamed over the target, so a failed or short write, a full disk or a crash leaves the previous
// file intact. The temporary file is removed on failure.
enum class SaveResult {
    Ok,
    OpenFailed,   // the target's folder is missing, or the temporary file cannot be created
    WriteFailed,  // writing, flushing or renaming failed
};
SaveResult SaveWholeFile(LPCSTR windowsPath, const void* data, DWORD size);

// SaveWholeFile in two halves, for a caller that hands the slow half to another thread. Begin
// resolves the target, creates the temporary file and writes every byte into it (the data may be
// reused once it returns); Finish flushes the temporary, renames it over the target and flushes
// the folder. Until Finish has returned, the target is still the previous file. A save that is
// never finished is abandoned when the object goes: its temporary is closed and removed. Finish
// may run on any thread, one save at a time; each save is finished at most once.
class PendingSave {
public:
    PendingSave() = default;
    ~PendingSave();
    PendingSave(const PendingSave&) = delete;
    PendingSave& operator=(const PendingSave&) = delete;
    PendingSave(PendingSave&& other) noexcept;
    PendingSave& operator=(PendingSave&& other) noexcept;

    bool IsOpen() const { return fd_ >= 0; }

private:
    friend SaveResult BeginWholeFileSave(LPCSTR, const void*, DWORD, PendingSave&);
    friend SaveResult FinishWholeFileSave(PendingSave&);
    void Abandon();

    int fd_ = -1;
    std::string temporary_;
    std::string target_;
};
SaveResult BeginWholeFileSave(LPCSTR windowsPath, const void* data, DWORD size, PendingSave& save);
SaveResult FinishWholeFileSave(PendingSave& save);

// The steps of a finish that a disk can fail late, long after the bytes were accepted.
enum class SaveStep {
    Flush,
    Rename,
};
// Test seam, null in the program: when set, it is asked before each step of a finish, on the
// thread that runs the finish, with the target's POSIX path; a non-zero errno fails the step as
// the system call would have. It may block to hold the finish. Set by platform/fs/testing.
using SaveStepProbe = int (*)(SaveStep step, std::string_view target);
extern std::atomic<SaveStepProbe> g_saveStepProbe;

// Removes the temporary files that saves interrupted by a kill or a power loss left in a folder:
// regular files named as an existing or former target (accepted by isTarget, which gets the name
// without its suffix) followed by ".tmp" and the six letters or digits mkostemp fills in. Nothing
// else is touched, links included. Returns the number removed; a missing folder removes none.
int RemoveSaveLeftovers(LPCSTR windowsFolder, bool (*isTarget)(std::string_view name));

}  // namespace plat
