// Shared by the files of the file layer: the handle table and the CP932 path splitting.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fs/file_api.h"

namespace plat::fs_detail {

// Splits a CP932 path at '\' and '/' (never at a trail byte 0x5C), dropping empty components.
std::vector<std::string> SplitComponents(std::string_view path);
bool IsSeparator(char c);
bool HasDriveLetter(std::string_view path);

// Handles are small numbers handed out by one table, so a stale or forged handle is refused
// instead of touching memory.
struct FindState {
    std::vector<WIN32_FIND_DATAA> entries;
    size_t next = 0;
};

HANDLE RegisterFile(int fd);
HANDLE RegisterFind(FindState state);
// The descriptor of a file handle, or -1 (and ERROR_INVALID_HANDLE). The table's lock is not held
// while the caller uses it, so a handle must be used and closed on one thread: a CloseHandle
// elsewhere followed by a new open could hand the number to another file. The engine opens and
// uses every file on the main thread.
int FileDescriptor(HANDLE handle);
// Moves the next entry of a scan into out; false at the end or for a bad handle.
bool NextFound(HANDLE handle, WIN32_FIND_DATAA& out);
// Removes the handle; closes a file's descriptor. False for an unknown handle.
bool ReleaseHandle(HANDLE handle, bool wantFind);

DWORD ErrorFromErrno(int error);

// Tells the case-insensitive name lookup that this layer created, renamed or removed an entry,
// so that no folder is read from its cache in case the change fell within the clock's
// granularity.
void FolderChanged();

}  // namespace plat::fs_detail
