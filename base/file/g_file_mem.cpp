/*
 * Holds the bytes of a file in one heap buffer and serves seeks, reads and writes from it through
 * a cursor. Loading opens the file by way of the base class, fills the buffer and closes the file
 * again; saving hands the buffer to the platform layer. The methods keep two rules: the cursor is
 * at most the size, and there is a buffer exactly when the size is not zero. The subtractions
 * size_ - cursor_ depend on the first.
 */
#include "base/file/g_file_mem.h"

#include <cstring>
#include <new>

#include "platform/core/last_error.h"
#include "platform/fs/file_api.h"
#include "platform/fs/path.h"

GFileMem::GFileMem() = default;

GFileMem::~GFileMem() {
    GFileMem::Free();
    GFile::Close();
}

FileResult GFileMem::Seek(int32_t offset) {
    if (!buffer_) {
        return FILE_NO_BUFFER;
    }
    // A negative offset turns into a very large one and so lands at the end: -1 becomes
    // 4294967295.
    const auto target = static_cast<uint32_t>(offset);
    if (target < size_) {
        cursor_ = target;
        return FILE_OK;
    }
    cursor_ = size_;
    return FILE_END;
}

FileResult GFileMem::SeekToEnd() {
    if (!buffer_) {
        return FILE_NO_BUFFER;
    }
    cursor_ = size_;
    return FILE_OK;
}

FileResult GFileMem::Alloc(uint32_t size) {
    // The old bytes are not cleared here, so a caller that needs zeros has to call Fill.
    if (size == size_) {
        return FILE_OK;
    }
    // Released before the new request, so both buffers never exist at once and a failed allocation
    // leaves size and cursor at 0.
    GFileMem::Free();
    if (size == 0) {
        return FILE_OK;
    }
    // The trailing parentheses zero the bytes, and nothrow gives null instead of an exception.
    buffer_.reset(new (std::nothrow) uint8_t[size]());
    if (!buffer_) {
        return FILE_NO_MEMORY;
    }
    size_ = size;
    return FILE_OK;
}

FileResult GFileMem::Free() {
    buffer_.reset();
    cursor_ = 0;
    size_ = 0;
    return FILE_OK;
}

FileResult GFileMem::Fill(uint8_t byte) {
    if (!buffer_) {
        return FILE_NO_BUFFER;
    }
    std::memset(buffer_.get(), byte, size_);
    return FILE_OK;
}

FileResult GFileMem::SaveToFile(const char* path, uint32_t count) {
    if (!buffer_) {
        return FILE_NO_BUFFER;
    }
    if (count == 0) {
        // The cursor is at most the size, so the range check below can fail for an explicit count
        // alone.
        count = cursor_;
    }
    if (count == 0) {
        return FILE_ZERO_LENGTH;
    }
    if (count > size_) {
        return FILE_END;
    }
    if (path == nullptr) {
        return FILE_OPEN_FAILED;
    }
    switch (plat::SaveWholeFile(path, buffer_.get(), count)) {
        case plat::SaveResult::Ok:
            return FILE_OK;
        case plat::SaveResult::OpenFailed:
            return FILE_OPEN_FAILED;
        case plat::SaveResult::WriteFailed:
            break;
    }
    return FILE_IO_FAILED;
}

FileResult GFileMem::LoadFromFile(const char* path, uint32_t count) {
    // Opened before the buffer is touched: if this fails, the previous contents and cursor remain.
    FileResult result = GFile::OpenRead(path);
    if (result != FILE_OK) {
        return result;
    }
    if (count == 0) {
        count = GFile::GetSize();
        if (count == 0xFFFFFFFFu) {  // the size query failed (or the file is beyond 4 GB)
            GFile::Close();
            return FILE_IO_FAILED;
        }
    }
    result = GFileMem::Alloc(count);
    if (result == FILE_OK) {
        // The file's own pointer, not the cursor: these are the base class's operations.
        result = GFile::Seek(0);
    }
    if (result == FILE_OK) {
        // For an empty file there is no buffer, so Read receives null and its FILE_NULL_ARGUMENT
        // is the result.
        result = GFile::Read(buffer_.get(), count);
    }
    // Needed because Alloc keeps the cursor when the size has not changed.
    cursor_ = 0;
    const FileResult closed = GFile::Close();
    return result != FILE_OK ? result : closed;
}

FileResult GFileMem::LoadFromFileUpTo(const char* path, uint32_t maxBytes, Oversize oversize) {
    Free();  // the derived files reset their own state too
    // The old buffer is already gone here, so a failed open leaves the object empty, unlike in
    // LoadFromFile.
    FileResult result = GFile::OpenRead(path);
    if (result != FILE_OK) {
        return result;
    }
    plat::DWORD high = 0;
    const plat::DWORD low = plat::GetFileSize(handle_, &high);
    // 0xFFFFFFFF can also be the true low half of a large size, so the last error decides.
    if (low == plat::INVALID_FILE_SIZE && plat::GetLastError() != plat::ERROR_SUCCESS) {
        GFile::Close();
        return FILE_IO_FAILED;
    }
    // Both halves are needed: a file of 4 GiB and 10 bytes has a low half of 10 and would
    // otherwise pass as tiny.
    const uint64_t size = uint64_t{high} << 32 | low;
    uint32_t count = static_cast<uint32_t>(size);
    if (size > maxBytes) {
        if (oversize == Oversize::Refuse) {
            GFile::Close();
            return FILE_TOO_LARGE;
        }
        count = maxBytes;
    }
    // A maxBytes of 0 with ReadPrefix ends here too.
    if (count == 0) {
        GFile::Close();
        return FILE_NULL_ARGUMENT;
    }
    result = GFileMem::Alloc(count);
    uint32_t done = 0;
    // One read may deliver less than asked, so the loop goes on from the bytes already received. A
    // read that moves nothing ends it, or it would run forever.
    while (result == FILE_OK && done < count) {
        const int32_t before = GFile::GetPosition();
        result = GFile::Read(buffer_.get() + done, count - done);
        const auto moved = static_cast<uint32_t>(GFile::GetPosition() - before);
        if (result == FILE_OK && moved == 0) {
            result = FILE_IO_FAILED;  // the file shrank while it was read
        }
        done += moved;
    }
    cursor_ = 0;
    GFile::Close();
    // A partly filled buffer is dropped, so after a failure no bytes are left to be mistaken for
    // the file.
    if (result != FILE_OK) {
        GFileMem::Free();
    }
    return result;
}

void GFileMem::Shrink(uint32_t size) {
    if (size >= size_) {
        return;
    }
    // The allocation keeps its length, but Alloc compares with this smaller size, so asking for
    // the former size again takes a new buffer.
    size_ = size;
    if (size_ == 0) {
        buffer_.reset();
    }
    if (cursor_ > size_) {
        cursor_ = size_;
    }
}

uint32_t GFileMem::GetCursor() const {
    return cursor_;
}

FileResult GFileMem::MoveCursor(int32_t delta) {
    if (!buffer_) {
        return FILE_NO_BUFFER;
    }
    if (delta > 0) {
        // Reaching the end exactly already counts as FILE_END: from 4 in a buffer of 10, a delta
        // of 6 gives it. Moving back exactly to 0 gives FILE_OK.
        if (static_cast<uint32_t>(delta) >= size_ - cursor_) {
            cursor_ = size_;
            return FILE_END;
        }
        cursor_ += static_cast<uint32_t>(delta);
    } else if (delta < 0) {
        // Negated in 64 bits because the negative of INT_MIN does not fit in 32.
        const uint32_t back = static_cast<uint32_t>(-static_cast<int64_t>(delta));
        if (back > cursor_) {
            cursor_ = 0;
            return FILE_END;
        }
        cursor_ -= back;
    }
    return FILE_OK;
}

FileResult GFileMem::WriteBytes(const void* source, uint32_t count, uint32_t* written) {
    if (!buffer_) {
        return FILE_NO_BUFFER;
    }
    if (source == nullptr) {
        return FILE_NULL_ARGUMENT;
    }
    if (count == 0) {
        return FILE_ZERO_LENGTH;
    }
    // With size 8, cursor 6 and count 10, n is 2. At the end n is 0 and the result is still
    // FILE_OK, so a loop must watch the reported count.
    const uint32_t n = count < size_ - cursor_ ? count : size_ - cursor_;
    std::memmove(buffer_.get() + cursor_, source, n);
    cursor_ += n;
    if (written != nullptr) {
        *written = n;
    }
    return FILE_OK;
}

// The count behind read is set on success alone; the refusals above the copy leave it as it was.
FileResult GFileMem::ReadBytes(void* destination, uint32_t count, uint32_t* read) {
    if (!buffer_) {
        return FILE_NO_BUFFER;
    }
    if (destination == nullptr) {
        return FILE_NULL_ARGUMENT;
    }
    if (count == 0) {
        return FILE_ZERO_LENGTH;
    }
    const uint32_t n = count < size_ - cursor_ ? count : size_ - cursor_;
    std::memmove(destination, buffer_.get() + cursor_, n);
    cursor_ += n;
    if (read != nullptr) {
        *read = n;
    }
    return FILE_OK;
}

uint32_t GFileMem::GetBufferSize() const {
    return size_;
}

// The pointer holds until the buffer is replaced or released, as by Alloc with another size, Free
// or Shrink to 0.
uint8_t* GFileMem::GetBuffer() {
    return buffer_.get();
}
