// The animated-character archive "cg\psbpack.dat": opened once at start-up, then asked for entry
// names by the scene code and the scenario compiler's asset checks and image report.
#include <string>

#include "system/main/rq_sys_main.h"

void RQSysMain::OpenArchive() {
    const std::string path = std::string(GetExeDir()) + "cg\\psbpack.dat";
    archive_.Open(path.c_str());
}

bool RQSysMain::HasArchiveEntry(const char* name) const {
    PackEntry entry;
    return name != nullptr && archive_.GetEntryByName(name, &entry) == FILE_OK && entry.size > 0;
}

uint32_t RQSysMain::GetArchiveEntrySize(const char* name) const {
    PackEntry entry;
    return name != nullptr && archive_.GetEntryByName(name, &entry) == FILE_OK ? entry.size : 0;
}

std::span<const char* const> RQSysMain::GetArchiveEntryNames() const {
    return archive_.GetEntryNames();
}

bool RQSysMain::ReadArchiveEntry(const char* name, GFileMem& out) {
    // The pack reads each entry anew from the file, read-only, and never creates the archive.
    if (!HasArchiveEntry(name) || archive_.ReadByName(name, &out) != FILE_OK) {
        out.Free();
        return false;
    }
    return true;
}
