// GFile: one platform file handle with the position and end flag the base library keeps; the root
// of every file class (in-memory file, tokenisers, text buffer, log, block reader, pack archive).
// GFileRW opens existing files read-only with shared access, for reading pack entries by offset
// (sound objects, system main).
//
// Sizes and offsets are 32-bit. Every operation returns a FileResult; nothing is shown or logged.
#pragma once

#include <cstdint>

#include "base/file/file_result.h"
#include "platform/core/win_types.h"

class GFile {
public:
    GFile();
    GFile(const GFile&) = delete;
    GFile& operator=(const GFile&) = delete;
    virtual ~GFile();

    // Every open first closes the current file; on failure the object stays closed and the
    // result is FILE_OPEN_FAILED, on success the position is 0.
    virtual FileResult CreateReadWrite(const char* path);  // read/write, emptied or created
    virtual FileResult OpenAlways(const char* path);       // read/write, created when missing
    virtual FileResult OpenRead(const char* path);         // read, existing file only
    virtual FileResult CreateWrite(const char* path);      // write, emptied or created
    virtual FileResult Close();                            // always FILE_OK
    // A short read is a success: the position moved by the bytes read, and a read that moved
    // nothing sets the end flag. Checks run in the order handle, buffer, count.
    virtual FileResult Read(void* buffer, uint32_t count);
    // Succeeds only when every byte was written. The position follows the bytes that reached the
    // file, even on failure, so it always matches the file pointer.
    virtual FileResult Write(const void* buffer, uint32_t count);
    virtual int32_t IsAtEnd() const;
    virtual int32_t GetPosition() const;
    // Offset from the start of the file; clears the end flag.
    virtual FileResult Seek(int32_t offset);
    virtual FileResult SeekToEnd();
    // The size of the open file. A closed file gives FILE_NOT_OPEN (12) as the value: check
    // IsOpen first, 12 is also a valid size.
    virtual uint32_t GetSize();

    bool IsOpen() const { return handle_ != nullptr; }

protected:
    FileResult OpenWith(const char* path, plat::DWORD access, plat::DWORD share,
                        plat::DWORD creation, plat::DWORD flags);

    plat::HANDLE handle_ = nullptr;
    int32_t position_ = 0;
    int32_t endFlag_ = 0;
};

class GFileRW : public GFile {
public:
    // Opens an existing file read-only, sharing reads and writes. A missing file is
    // FILE_OPEN_FAILED: reading never creates a file.
    FileResult OpenAlways(const char* path) override;
};
