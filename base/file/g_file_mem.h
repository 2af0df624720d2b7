// GFileMem: one whole file in a heap buffer with a byte cursor. Loads a file whole, saves the
// buffer (or its first bytes) whole, reads and writes bytes at the cursor, clamped at the end.
// The scrambler works from one GFileMem into another; the tokenisers and the text buffer derive
// from it; loaders of images, animated characters and lip-sync tables use it for whole reads.
//
// The inherited handle and position serve only while a file is loaded; the in-memory operations
// never touch the file. A new buffer is zero-filled.
#pragma once

#include <cstdint>
#include <memory>

#include "base/file/g_file.h"

class GFileMem : public GFile {
public:
    GFileMem();
    ~GFileMem() override;

    // Work on the cursor. Seek: an offset at or beyond the size (unsigned) puts the cursor at the
    // size and gives FILE_END.
    FileResult Seek(int32_t offset) override;
    FileResult SeekToEnd() override;

    // The same size keeps buffer, contents and cursor. Otherwise the old buffer is dropped and a
    // new one of n bytes taken (0: none). FILE_NO_MEMORY when it cannot be had (no buffer then).
    virtual FileResult Alloc(uint32_t size);
    virtual FileResult Free();
    virtual FileResult Fill(uint8_t byte);
    // Saves the first count bytes (0: up to the cursor) through a temporary file that replaces
    // the target only once all bytes are on disk: a failed save leaves the old file intact.
    // Nothing to save gives FILE_ZERO_LENGTH, a count beyond the buffer FILE_END; the target is
    // untouched in both cases.
    virtual FileResult SaveToFile(const char* path, uint32_t count = 0);
    // Loads count bytes (0: the whole file) into a buffer of that size; the cursor is 0 after it.
    // An empty file leaves no buffer and gives FILE_NULL_ARGUMENT; a file shorter than an
    // explicit count fills its length only and succeeds.
    virtual FileResult LoadFromFile(const char* path, uint32_t count = 0);
    // A whole-file load for data that may be damaged or crafted: nothing beyond maxBytes is ever
    // allocated or read. A larger file (4 GiB and beyond included) gives FILE_TOO_LARGE and no
    // buffer, or with ReadPrefix its first maxBytes bytes. An empty file is FILE_NULL_ARGUMENT.
    enum class Oversize { Refuse, ReadPrefix };
    FileResult LoadFromFileUpTo(const char* path, uint32_t maxBytes,
                                Oversize oversize = Oversize::Refuse);
    // Drops the bytes from size on, keeping the buffer (no copy); a larger size does nothing.
    void Shrink(uint32_t size);
    virtual uint32_t GetCursor() const;
    // Clamped at both ends with FILE_END.
    virtual FileResult MoveCursor(int32_t delta);
    // Transfers at most the bytes left after the cursor; a cut transfer still gives FILE_OK and
    // reports the count moved. Checks: buffer, pointer, count.
    virtual FileResult WriteBytes(const void* source, uint32_t count, uint32_t* written);
    virtual FileResult ReadBytes(void* destination, uint32_t count, uint32_t* read);
    virtual uint32_t GetBufferSize() const;
    virtual uint8_t* GetBuffer();
    const uint8_t* GetBuffer() const { return buffer_.get(); }

protected:
    std::unique_ptr<uint8_t[]> buffer_;
    uint32_t cursor_ = 0;
    uint32_t size_ = 0;
};
