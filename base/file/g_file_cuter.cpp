/*
 * Moves one block between a caller's buffer and a file, with the path as the one thing kept
 * between calls. Both transfers follow the same course: check the arguments, open, seek, transfer,
 * compare the file position before and after, close. SetPath has to come first.
 */
#include "base/file/g_file_cuter.h"

#include <cstring>
#include <new>

GFileCuter::GFileCuter() = default;
GFileCuter::~GFileCuter() {
    Close();
}

FileResult GFileCuter::SetPath(const char* path) {
    // The old path goes first, so a null argument or a failed allocation leaves no path and later
    // block calls are refused.
    path_.reset();
    if (path == nullptr) {
        return FILE_OK;
    }
    const size_t n = std::strlen(path) + 1;
    path_.reset(new (std::nothrow) char[n]);
    if (!path_) {
        return FILE_NO_MEMORY;
    }
    std::memcpy(path_.get(), path, n);
    return FILE_OK;
}

FileResult GFileCuter::WriteBlock(const void* buffer, uint32_t offset, uint32_t count) {
    if (!path_) {
        return FILE_OPEN_FAILED;
    }
    if (buffer == nullptr) {
        return FILE_NULL_ARGUMENT;
    }
    if (FileResult r = OpenAlways(path_.get()); r != FILE_OK) {
        return r;
    }
    FileResult r = Seek(static_cast<int32_t>(offset));
    if (r == FILE_OK) {
        // The distance the position moves shows how much was really written: 60 bytes moved for a
        // count of 100 is a failure even if Write gave FILE_OK.
        const int32_t before = GetPosition();
        r = Write(buffer, count);
        if (r == FILE_OK && static_cast<uint32_t>(GetPosition() - before) != count) {
            r = FILE_IO_FAILED;
        }
    }
    // Runs after a failed seek or write too, so the file does not stay open. The earlier error
    // takes precedence over that of closing.
    const FileResult closed = Close();
    return r != FILE_OK ? r : closed;
}

FileResult GFileCuter::ReadBlock(void* buffer, uint32_t offset, uint32_t count) {
    if (!path_) {
        return FILE_OPEN_FAILED;
    }
    if (buffer == nullptr) {
        return FILE_NULL_ARGUMENT;
    }
    if (FileResult r = OpenRead(path_.get()); r != FILE_OK) {
        return r;
    }
    FileResult r = Seek(static_cast<int32_t>(offset));
    if (r == FILE_OK) {
        const int32_t before = GetPosition();
        r = Read(buffer, count);
        // A short read means the file no longer holds what the caller was told it does.
        if (r == FILE_OK && static_cast<uint32_t>(GetPosition() - before) != count) {
            r = FILE_END;
        }
    }
    const FileResult closed = Close();
    return r != FILE_OK ? r : closed;
}
