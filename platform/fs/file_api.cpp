/*
 * Implements Win32 file calls on top of POSIX descriptors. Callers hold numbered handles, which a
 * locked table maps to either an open descriptor or the state of a folder search; calls on an open
 * file look the descriptor up first and then do the system call outside the lock. Paths go through
 * ResolvePath before they reach the system, and calls that may have added, removed or renamed an
 * entry report it with FolderChanged. Failures show in the return value, with the reason left as a
 * last-error code.
 */
#include "platform/fs/file_api.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <mutex>
#include <variant>

#include "platform/fs/fs_internal.h"
#include "platform/fs/path.h"

namespace plat {
namespace fs_detail {
namespace {

struct FileState {
    int fd = -1;
};

// One table serves files and searches, so a number names only one thing. The lock guards both the
// entries and the next number.
struct HandleTable {
    std::mutex lock;
    std::map<uintptr_t, std::variant<FileState, FindState>> entries;
    // Goes up by 4 for each handle and never back, so a closed handle's number is not handed out
    // again and a stale one is refused.
    uintptr_t next = 0x100;
};

HandleTable& Handles() {
    // Never destroyed: engine globals built before its first use still close their files while
    // the program's static objects are torn down.
    static HandleTable* const table = new HandleTable;
    return *table;
}

HANDLE Register(std::variant<FileState, FindState> state) {
    std::lock_guard<std::mutex> hold(Handles().lock);
    const uintptr_t id = Handles().next;
    Handles().next += 4;
    Handles().entries.emplace(id, std::move(state));
    return reinterpret_cast<HANDLE>(id);
}

}  // namespace

HANDLE RegisterFile(int fd) {
    return Register(FileState{fd});
}
HANDLE RegisterFind(FindState state) {
    return Register(std::move(state));
}

// Gives -1 and ERROR_INVALID_HANDLE for an unknown number or a search handle. The lock covers only
// the lookup, so the handle has to stay open until the caller is done with the descriptor.
int FileDescriptor(HANDLE handle) {
    std::lock_guard<std::mutex> hold(Handles().lock);
    const auto it = Handles().entries.find(reinterpret_cast<uintptr_t>(handle));
    if (it == Handles().entries.end() || !std::holds_alternative<FileState>(it->second)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return -1;
    }
    return std::get<FileState>(it->second).fd;
}

bool NextFound(HANDLE handle, WIN32_FIND_DATAA& out) {
    std::lock_guard<std::mutex> hold(Handles().lock);
    const auto it = Handles().entries.find(reinterpret_cast<uintptr_t>(handle));
    if (it == Handles().entries.end() || !std::holds_alternative<FindState>(it->second)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    FindState& state = std::get<FindState>(it->second);
    // At the end the position stays put, so further calls keep giving ERROR_NO_MORE_FILES.
    if (state.next >= state.entries.size()) {
        SetLastError(ERROR_NO_MORE_FILES);
        return false;
    }
    out = state.entries[state.next++];
    return true;
}

// With wantFind only a search handle is accepted, otherwise either kind. The entry is removed
// under the lock, so of two threads releasing the same handle only one closes the descriptor.
bool ReleaseHandle(HANDLE handle, bool wantFind) {
    int fd = -1;
    {
        std::lock_guard<std::mutex> hold(Handles().lock);
        const auto it = Handles().entries.find(reinterpret_cast<uintptr_t>(handle));
        if (it == Handles().entries.end() ||
            (wantFind && !std::holds_alternative<FindState>(it->second))) {
            SetLastError(ERROR_INVALID_HANDLE);
            return false;
        }
        // The descriptor is copied out before erase destroys the entry; a search leaves it at -1
        // and has nothing to close.
        if (const auto* file = std::get_if<FileState>(&it->second)) {
            fd = file->fd;
        }
        Handles().entries.erase(it);
    }
    if (fd >= 0) {
        close(fd);
    }
    return true;
}

// Several errno values share one code, and one that is not listed, such as EXDEV from a rename
// across file systems, comes out as ERROR_ACCESS_DENIED.
DWORD ErrorFromErrno(int error) {
    switch (error) {
        case ENOENT:
            return ERROR_FILE_NOT_FOUND;
        case ENOTDIR:
            return ERROR_PATH_NOT_FOUND;
        case EACCES:
        case EPERM:
        case EISDIR:
        case EROFS:
            return ERROR_ACCESS_DENIED;
        case EEXIST:
            return ERROR_FILE_EXISTS;
        case ENOSPC:
        case EDQUOT:
            return ERROR_DISK_FULL;
        case ENAMETOOLONG:
            return ERROR_INVALID_NAME;
        case EINVAL:
            return ERROR_INVALID_PARAMETER;
        default:
            return ERROR_ACCESS_DENIED;
    }
}

}  // namespace fs_detail

using fs_detail::ErrorFromErrno;
using fs_detail::FileDescriptor;

// Share modes are not emulated: POSIX has no mandatory locks, and the engine never opens one file
// twice with conflicting modes. The share argument is accepted and ignored.
HANDLE CreateFileA(LPCSTR fileName, DWORD desiredAccess, DWORD /*shareMode*/,
                   LPSECURITY_ATTRIBUTES /*security*/, DWORD creationDisposition,
                   DWORD /*flagsAndAttributes*/, HANDLE /*templateFile*/) {
    if (fileName == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    const bool read = (desiredAccess & GENERIC_READ) != 0;
    const bool write = (desiredAccess & GENERIC_WRITE) != 0;
    int flags = O_CLOEXEC;
    // With neither access bit set the file is opened for reading.
    flags |= write ? (read ? O_RDWR : O_WRONLY) : O_RDONLY;
    switch (creationDisposition) {
        case CREATE_NEW:
            flags |= O_CREAT | O_EXCL;
            break;
        case CREATE_ALWAYS:
            flags |= O_CREAT | O_TRUNC;
            break;
        case OPEN_EXISTING:
            break;
        case OPEN_ALWAYS:
            flags |= O_CREAT;
            break;
        case TRUNCATE_EXISTING:
            flags |= O_TRUNC;
            break;
        default:
            SetLastError(ERROR_INVALID_PARAMETER);
            return INVALID_HANDLE_VALUE;
    }
    // Reading never creates a file: without write access a create mode opens existing files
    // only, and emptying a file needs write access.
    if (!write) {
        if (flags & O_TRUNC) {
            SetLastError(ERROR_ACCESS_DENIED);
            return INVALID_HANDLE_VALUE;
        }
        // Turns OPEN_ALWAYS without write access into a plain open, and makes the path below
        // resolve as an existing one.
        flags &= ~(O_CREAT | O_EXCL);
    }
    std::string path;
    if (!ResolvePath(fileName, (flags & O_CREAT) ? PathUse::Create : PathUse::Existing, path)) {
        return INVALID_HANDLE_VALUE;
    }
    // Only regular files open: a folder is refused, and a pipe or device could block or never end.
    struct stat info {};
    // Checked before open, which could already block on a pipe. If stat fails, open is left to
    // create the file or report the error.
    if (stat(path.c_str(), &info) == 0) {
        if (!S_ISREG(info.st_mode)) {
            SetLastError(ERROR_ACCESS_DENIED);
            return INVALID_HANDLE_VALUE;
        }
        if (creationDisposition == CREATE_NEW) {
            SetLastError(ERROR_FILE_EXISTS);
            return INVALID_HANDLE_VALUE;
        }
    }
    int fd = -1;
    // A signal can interrupt open before it has a descriptor to return, so it is tried again.
    do {
        fd = open(path.c_str(), flags, 0644);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        SetLastError(ErrorFromErrno(errno));
        return INVALID_HANDLE_VALUE;
    }
    // O_CREAT does not tell whether the file was new, so opening an existing one counts as a
    // change too.
    if ((flags & O_CREAT) != 0) {
        fs_detail::FolderChanged();
    }
    // Repeats the test on the descriptor itself, since the path may have come to name something
    // else between stat and open.
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    SetLastError(ERROR_SUCCESS);
    return fs_detail::RegisterFile(fd);
}

BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead,
              LPOVERLAPPED overlapped) {
    // Cleared first so that the early failures below report 0 bytes.
    if (bytesRead != nullptr) {
        *bytesRead = 0;
    }
    const int fd = FileDescriptor(file);
    if (fd < 0) {
        return FALSE;
    }
    if (overlapped != nullptr || (buffer == nullptr && bytesToRead > 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto* out = static_cast<char*>(buffer);
    DWORD done = 0;
    // One read may return less than asked, so it goes on until the request is filled or the file
    // ends. With 100 bytes left and 4096 requested, it gets 100, then 0, and returns TRUE with a
    // count of 100.
    while (done < bytesToRead) {
        const ssize_t n = read(fd, out + done, bytesToRead - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            if (bytesRead != nullptr) {
                *bytesRead = done;
            }
            SetLastError(errno == EISDIR ? ERROR_ACCESS_DENIED : ERROR_READ_FAULT);
            return FALSE;
        }
        if (n == 0) {
            break;
        }
        done += static_cast<DWORD>(n);
    }
    if (bytesRead != nullptr) {
        *bytesRead = done;
    }
    return TRUE;
}

BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten,
               LPOVERLAPPED overlapped) {
    if (bytesWritten != nullptr) {
        *bytesWritten = 0;
    }
    const int fd = FileDescriptor(file);
    if (fd < 0) {
        return FALSE;
    }
    if (overlapped != nullptr || (buffer == nullptr && bytesToWrite > 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const auto* in = static_cast<const char*>(buffer);
    DWORD done = 0;
    while (done < bytesToWrite) {
        const ssize_t n = write(fd, in + done, bytesToWrite - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // A write of 0 bytes counts as a failure, or the loop might never end. errno is looked at
        // only for negative results, as it means nothing otherwise.
        if (n <= 0) {
            if (bytesWritten != nullptr) {
                *bytesWritten = done;
            }
            SetLastError(n < 0 && (errno == ENOSPC || errno == EDQUOT) ? ERROR_DISK_FULL
                                                                       : ERROR_WRITE_FAULT);
            return FALSE;
        }
        done += static_cast<DWORD>(n);
    }
    if (bytesWritten != nullptr) {
        *bytesWritten = done;
    }
    return TRUE;
}

DWORD SetFilePointer(HANDLE file, LONG distance, PLONG distanceHigh, DWORD moveMethod) {
    const int fd = FileDescriptor(file);
    if (fd < 0) {
        return INVALID_SET_FILE_POINTER;
    }
    // Without a high word the distance is a signed 32-bit value, so -10 moves back by 10.
    int64_t offset = distance;
    if (distanceHigh != nullptr) {
        // The low word is taken as unsigned here, so its sign does not spill into the high half:
        // high -1 with low -10 gives 0xFFFFFFFFFFFFFFF6, again -10, and high 1 with low 0 gives 4
        // GiB.
        offset =
            static_cast<int64_t>(static_cast<uint64_t>(static_cast<uint32_t>(*distanceHigh)) << 32 |
                                 static_cast<uint32_t>(distance));
    }
    int whence = SEEK_SET;
    if (moveMethod == FILE_CURRENT) {
        whence = SEEK_CUR;
    } else if (moveMethod == FILE_END) {
        whence = SEEK_END;
    } else if (moveMethod != FILE_BEGIN) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    const off_t result = lseek(fd, static_cast<off_t>(offset), whence);
    if (result < 0) {
        SetLastError(errno == EINVAL ? ERROR_NEGATIVE_SEEK : ErrorFromErrno(errno));
        return INVALID_SET_FILE_POINTER;
    }
    const auto position = static_cast<uint64_t>(result);
    if (distanceHigh != nullptr) {
        *distanceHigh = static_cast<LONG>(position >> 32);
    }
    // The low half of a valid position can equal INVALID_SET_FILE_POINTER, for instance at
    // 0xFFFFFFFF, so the cleared last error is what tells the caller that the call worked.
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(position);
}

DWORD GetFileSize(HANDLE file, LPDWORD sizeHigh) {
    const int fd = FileDescriptor(file);
    struct stat info {};
    if (fd < 0 || fstat(fd, &info) != 0) {
        return INVALID_FILE_SIZE;
    }
    const auto size = static_cast<uint64_t>(info.st_size);
    if (sizeHigh != nullptr) {
        *sizeHigh = static_cast<DWORD>(size >> 32);
    }
    // As in SetFilePointer, a valid low half can look like the error value. A size of 5 GiB gives
    // high 1 and low 0x40000000.
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(size);
}

BOOL FlushFileBuffers(HANDLE file) {
    const int fd = FileDescriptor(file);
    if (fd < 0) {
        return FALSE;
    }
    // WriteFile keeps no buffer of its own, so only data cached by the system has to be forced
    // out.
    if (fsync(fd) != 0) {
        SetLastError(ERROR_WRITE_FAULT);
        return FALSE;
    }
    return TRUE;
}

BOOL CloseHandle(HANDLE handle) {
    return fs_detail::ReleaseHandle(handle, false) ? TRUE : FALSE;
}

BOOL DeleteFileA(LPCSTR fileName) {
    std::string path;
    if (!ResolvePath(fileName, PathUse::Existing, path)) {
        return FALSE;
    }
    struct stat info {};
    // lstat looks at a link itself, so a link to a folder is removed as a link while a real folder
    // is refused.
    if (lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (unlink(path.c_str()) != 0) {
        SetLastError(ErrorFromErrno(errno));
        return FALSE;
    }
    fs_detail::FolderChanged();
    return TRUE;
}

BOOL MoveFileExA(LPCSTR existingFileName, LPCSTR newFileName, DWORD flags) {
    std::string from;
    std::string to;
    if (!ResolvePath(existingFileName, PathUse::Existing, from) ||
        !ResolvePath(newFileName, PathUse::Create, to)) {
        return FALSE;
    }
    struct stat info {};
    // rename would replace an existing file silently, so the target is looked for first unless
    // replacing is allowed. lstat also finds a link whose own target is missing.
    if ((flags & MOVEFILE_REPLACE_EXISTING) == 0 && lstat(to.c_str(), &info) == 0) {
        SetLastError(ERROR_ALREADY_EXISTS);
        return FALSE;
    }
    if (std::rename(from.c_str(), to.c_str()) != 0) {
        SetLastError(ErrorFromErrno(errno));
        return FALSE;
    }
    fs_detail::FolderChanged();
    return TRUE;
}

UINT GetDriveTypeA(LPCSTR /*rootPath*/) {
    return DRIVE_NO_ROOT_DIR;
}

// Fails for every path, but first empties each output that was passed, so a caller that ignores
// the result reads empty strings and zeros.
BOOL GetVolumeInformationA(LPCSTR /*rootPath*/, LPSTR volumeName, DWORD volumeNameSize,
                           LPDWORD serialNumber, LPDWORD maxComponentLength,
                           LPDWORD fileSystemFlags, LPSTR fileSystemName,
                           DWORD fileSystemNameSize) {
    if (volumeName != nullptr && volumeNameSize > 0) {
        volumeName[0] = '\0';
    }
    if (fileSystemName != nullptr && fileSystemNameSize > 0) {
        fileSystemName[0] = '\0';
    }
    for (LPDWORD out : {serialNumber, maxComponentLength, fileSystemFlags}) {
        if (out != nullptr) {
            *out = 0;
        }
    }
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
}

}  // namespace plat
