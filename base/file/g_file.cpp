/*
 * Wraps one platform handle and keeps its own position and end flag beside it. The public opens
 * differ just in the access, sharing, creation and flag values they hand to OpenWith, which closes
 * the old file first and resets that state. A null handle means closed, and Read, Write and the
 * seeks test it before anything else. Read and Write advance the position by the bytes really
 * moved, so GetPosition answers without asking the platform.
 */
#include "base/file/g_file.h"

#include "platform/fs/file_api.h"

GFile::GFile() = default;

// Close is virtual; the destructor must not reach an override of a class already destroyed.
GFile::~GFile() {
    GFile::Close();
}

FileResult GFile::OpenWith(const char* path, plat::DWORD access, plat::DWORD share,
                           plat::DWORD creation, plat::DWORD flags) {
    // Closing comes before the path check, so a null path also leaves the object closed instead of
    // still holding the previous file.
    Close();
    if (path == nullptr) {
        return FILE_OPEN_FAILED;
    }
    // The share mode is passed for the record only: the platform does not emulate it.
    plat::HANDLE handle = plat::CreateFileA(path, access, share, nullptr, creation, flags, nullptr);
    // Null counts as a failure too, because a null handle_ is how the other methods recognise a
    // closed file.
    if (handle == plat::INVALID_HANDLE_VALUE || handle == nullptr) {
        return FILE_OPEN_FAILED;
    }
    handle_ = handle;
    position_ = 0;
    endFlag_ = 0;
    return FILE_OK;
}

FileResult GFile::CreateReadWrite(const char* path) {
    return OpenWith(path, plat::GENERIC_READ | plat::GENERIC_WRITE, 0, plat::CREATE_ALWAYS,
                    plat::FILE_FLAG_RANDOM_ACCESS | plat::FILE_ATTRIBUTE_NORMAL);
}

FileResult GFile::OpenAlways(const char* path) {
    return OpenWith(path, plat::GENERIC_READ | plat::GENERIC_WRITE, 0, plat::OPEN_ALWAYS,
                    plat::FILE_FLAG_RANDOM_ACCESS | plat::FILE_ATTRIBUTE_NORMAL);
}

FileResult GFile::OpenRead(const char* path) {
    return OpenWith(path, plat::GENERIC_READ, 0, plat::OPEN_EXISTING, plat::FILE_ATTRIBUTE_NORMAL);
}

FileResult GFile::CreateWrite(const char* path) {
    return OpenWith(path, plat::GENERIC_WRITE, 0, plat::CREATE_ALWAYS, plat::FILE_ATTRIBUTE_NORMAL);
}

FileResult GFile::Close() {
    // The guard makes a second Close harmless, which matters because OpenWith and the destructor
    // call it whether or not a file is open.
    if (handle_ != nullptr) {
        plat::CloseHandle(handle_);
        handle_ = nullptr;
        position_ = 0;
        endFlag_ = 0;
    }
    return FILE_OK;
}

FileResult GFile::Read(void* buffer, uint32_t count) {
    if (handle_ == nullptr) {
        return FILE_NOT_OPEN;
    }
    if (buffer == nullptr) {
        return FILE_NULL_ARGUMENT;
    }
    if (count == 0) {
        return FILE_ZERO_LENGTH;
    }
    plat::DWORD moved = 0;
    if (!plat::ReadFile(handle_, buffer, count, &moved, nullptr)) {
        return FILE_IO_FAILED;
    }
    position_ += static_cast<int32_t>(moved);
    // The flag is set by the read that finds nothing, not by the one that takes the last bytes.
    // For a 10-byte file read in blocks of 8, the reads move 8, 2 and 0 bytes, and IsAtEnd turns 1
    // after the third.
    if (moved == 0) {
        endFlag_ = 1;
    }
    return FILE_OK;
}

FileResult GFile::Write(const void* buffer, uint32_t count) {
    if (handle_ == nullptr) {
        return FILE_NOT_OPEN;
    }
    if (buffer == nullptr) {
        return FILE_NULL_ARGUMENT;
    }
    if (count == 0) {
        return FILE_ZERO_LENGTH;
    }
    plat::DWORD moved = 0;
    const bool ok = plat::WriteFile(handle_, buffer, count, &moved, nullptr);
    // Counted before the result is judged: if 3 of 8 bytes went out, the position grows by 3 and
    // the call still returns FILE_IO_FAILED.
    position_ += static_cast<int32_t>(moved);
    if (moved == 0) {
        endFlag_ = 1;
    }
    return ok && moved == count ? FILE_OK : FILE_IO_FAILED;
}

int32_t GFile::IsAtEnd() const {
    return endFlag_;
}

int32_t GFile::GetPosition() const {
    return position_;
}

FileResult GFile::Seek(int32_t offset) {
    if (handle_ == nullptr) {
        return FILE_NOT_OPEN;
    }
    // Cleared before the move, so the flag is 0 even when the seek fails, while position_ keeps
    // its old value in that case.
    endFlag_ = 0;
    if (plat::SetFilePointer(handle_, offset, nullptr, plat::FILE_BEGIN) ==
        plat::INVALID_SET_FILE_POINTER) {
        return FILE_SEEK_FAILED;
    }
    position_ = offset;
    return FILE_OK;
}

FileResult GFile::SeekToEnd() {
    if (handle_ == nullptr) {
        return FILE_NOT_OPEN;
    }
    // The qualified call takes the size of the platform file itself, even when a derived class
    // overrides GetSize.
    position_ = static_cast<int32_t>(GFile::GetSize());
    if (plat::SetFilePointer(handle_, 0, nullptr, plat::FILE_END) ==
        plat::INVALID_SET_FILE_POINTER) {
        return FILE_SEEK_FAILED;
    }
    return FILE_OK;
}

uint32_t GFile::GetSize() {
    if (handle_ == nullptr) {
        return FILE_NOT_OPEN;
    }
    return plat::GetFileSize(handle_, nullptr);
}

FileResult GFileRW::OpenAlways(const char* path) {
    return OpenWith(path, plat::GENERIC_READ, plat::FILE_SHARE_READ | plat::FILE_SHARE_WRITE,
                    plat::OPEN_EXISTING,
                    plat::FILE_FLAG_RANDOM_ACCESS | plat::FILE_ATTRIBUTE_NORMAL);
}
