// Windows-style files on Linux: CreateFileA and the calls on its handle, DeleteFileA, folder scans
// (FindFirstFileA), the drive queries, and the path rules below. Called by the base library's file
// classes, the scenario compiler's folder scans, the system main's data-disc search.
//
// Paths are Windows paths in CP932: '\' and '/' both separate, repeated separators collapse,
// "." and ".." resolve as text, every component is matched against its folder without regard to
// case (CP932 fold of lstrcmpiA; an exact match wins, then the first in byte order), and names are
// converted to UTF-8 for the system. A path beginning with a separator is absolute ("\home\me\"
// is /home/me/); a path with a drive letter ("C:\...") names no folder here and fails.
// A create reuses an existing case variant of the last component; only the last component can be
// new. Opening a folder fails, and reading never creates a file.
//
// Share modes are not emulated: POSIX files have no mandatory locks, and the engine never opens
// the same file twice with conflicting modes.
#pragma once

#include <string>

#include "platform/core/last_error.h"
#include "platform/core/win_types.h"

namespace plat {

struct SECURITY_ATTRIBUTES;  // never used; the argument must be null
struct OVERLAPPED;           // asynchronous I/O is not supported; the argument must be null
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;
using LPOVERLAPPED = OVERLAPPED*;
using LPDWORD = DWORD*;
using PLONG = LONG*;

constexpr DWORD GENERIC_READ = 0x80000000u;
constexpr DWORD GENERIC_WRITE = 0x40000000u;

constexpr DWORD FILE_SHARE_READ = 0x1;
constexpr DWORD FILE_SHARE_WRITE = 0x2;

constexpr DWORD CREATE_NEW = 1;
constexpr DWORD CREATE_ALWAYS = 2;
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD OPEN_ALWAYS = 4;
constexpr DWORD TRUNCATE_EXISTING = 5;

// Attribute values are stored by the scan results that the engine compares (16 = folder).
constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x01;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x20;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
constexpr DWORD FILE_FLAG_RANDOM_ACCESS = 0x10000000u;

constexpr DWORD FILE_BEGIN = 0;
constexpr DWORD FILE_CURRENT = 1;
constexpr DWORD FILE_END = 2;
constexpr DWORD INVALID_SET_FILE_POINTER = 0xFFFFFFFFu;
constexpr DWORD INVALID_FILE_SIZE = 0xFFFFFFFFu;

struct FILETIME {
    DWORD dwLowDateTime = 0;
    DWORD dwHighDateTime = 0;
};

struct WIN32_FIND_DATAA {
    DWORD dwFileAttributes = 0;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh = 0;
    DWORD nFileSizeLow = 0;
    CHAR cFileName[MAX_PATH] = {};
};
using LPWIN32_FIND_DATAA = WIN32_FIND_DATAA*;

// Null (not INVALID_HANDLE_VALUE) is never a valid handle either.
HANDLE CreateFileA(LPCSTR fileName, DWORD desiredAccess, DWORD shareMode,
                   LPSECURITY_ATTRIBUTES security, DWORD creationDisposition,
                   DWORD flagsAndAttributes, HANDLE templateFile);

// Both loop until every byte moved, the end of the file, or an error (a signal or a pipe can
// move fewer bytes per system call). *moved receives the bytes moved even when the call fails.
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead,
              LPOVERLAPPED overlapped);
BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten,
               LPOVERLAPPED overlapped);

// Returns the new position (low 32 bits), or INVALID_SET_FILE_POINTER on failure.
DWORD SetFilePointer(HANDLE file, LONG distance, PLONG distanceHigh, DWORD moveMethod);
DWORD GetFileSize(HANDLE file, LPDWORD sizeHigh);
// Flushes the file's data to the disk.
BOOL FlushFileBuffers(HANDLE file);
// Closes file and scan handles alike.
BOOL CloseHandle(HANDLE handle);
BOOL DeleteFileA(LPCSTR fileName);
// Renames a file. Without MOVEFILE_REPLACE_EXISTING an existing target is refused
// (ERROR_ALREADY_EXISTS); with it the target is replaced in one step. Both names must lie on one
// file system.
constexpr DWORD MOVEFILE_REPLACE_EXISTING = 0x1;
BOOL MoveFileExA(LPCSTR existingFileName, LPCSTR newFileName, DWORD flags);

// Folder scans. The pattern's last component may hold '*' and '?' (matched without regard to
// case; a trailing ".*" also matches names without a dot, so "*.*" is every entry). Results come
// sorted by their CP932 names as lstrcmpiA compares them, bytes breaking ties, so that "the
// first match" does not depend on the case a name was saved in or on the folder's layout on
// disk ("." and ".." come first unless a name starts with a byte below '.'); entries whose names
// do not convert to CP932 are skipped. INVALID_HANDLE_VALUE when nothing matches.
HANDLE FindFirstFileA(LPCSTR pattern, LPWIN32_FIND_DATAA findData);
BOOL FindNextFileA(HANDLE find, LPWIN32_FIND_DATAA findData);
BOOL FindClose(HANDLE find);

// Drives. There are no drive letters here: every root is DRIVE_NO_ROOT_DIR and has no volume.
constexpr UINT DRIVE_UNKNOWN = 0;
constexpr UINT DRIVE_NO_ROOT_DIR = 1;
constexpr UINT DRIVE_CDROM = 5;
UINT GetDriveTypeA(LPCSTR rootPath);
BOOL GetVolumeInformationA(LPCSTR rootPath, LPSTR volumeName, DWORD volumeNameSize,
                           LPDWORD serialNumber, LPDWORD maxComponentLength,
                           LPDWORD fileSystemFlags, LPSTR fileSystemName, DWORD fileSystemNameSize);

}  // namespace plat
