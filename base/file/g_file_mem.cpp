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
    if (!m_buffer) {
        return FILE_NO_BUFFER;
    }
    const auto target = static_cast<uint32_t>(offset);
    if (target < m_size) {
        m_cursor = target;
        return FILE_OK;
    }
    m_cursor = m_size;
    return FILE_END;
}

FileResult GFileMem::SeekToEnd() {
    if (!m_buffer) {
        return FILE_NO_BUFFER;
    }
    m_cursor = m_size;
    return FILE_OK;
}

FileResult GFileMem::Alloc(uint32_t size) {
    if (size == m_size) {
        return FILE_OK;
    }
    GFileMem::Free();
    if (size == 0) {
        return FILE_OK;
    }
    m_buffer.reset(new (std::nothrow) uint8_t[size]());
    if (!m_buffer) {
        return FILE_NO_MEMORY;
    }
    m_size = size;
    return FILE_OK;
}

FileResult GFileMem::Free() {
    m_buffer.reset();
    m_cursor = 0;
    m_size = 0;
    return FILE_OK;
}

FileResult GFileMem::Fill(uint8_t byte) {
    if (!m_buffer) {
        return FILE_NO_BUFFER;
    }
    std::memset(m_buffer.get(), byte, m_size);
    return FILE_OK;
}

FileResult GFileMem::SaveToFile(const char* path, uint32_t count) {
    if (!m_buffer) {
        return FILE_NO_BUFFER;
    }
    if (count == 0) {
        count = m_cursor;
    }
    if (count == 0) {
        return FILE_ZERO_LENGTH;
    }
    if (count > m_size) {
        return FILE_END;
    }
    if (path == nullptr) {
        return FILE_OPEN_FAILED;
    }
    switch (plat::SaveWholeFile(path, m_buffer.get(), count)) {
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
        result = GFile::Read(m_buffer.get(), count);
    }
    m_cursor = 0;
    const FileResult closed = GFile::Close();
    return result != FILE_OK ? result : closed;
}

FileResult GFileMem::LoadFromFileUpTo(const char* path, uint32_t maxBytes, Oversize oversize) {
    Free();  // the derived files reset their own state too
    FileResult result = GFile::OpenRead(path);
    if (result != FILE_OK) {
        return result;
    }
    plat::DWORD high = 0;
    const plat::DWORD low = plat::GetFileSize(m_handle, &high);
    if (low == plat::INVALID_FILE_SIZE && plat::GetLastError() != plat::ERROR_SUCCESS) {
        GFile::Close();
        return FILE_IO_FAILED;
    }
    const uint64_t size = uint64_t{high} << 32 | low;
    uint32_t count = static_cast<uint32_t>(size);
    if (size > maxBytes) {
        if (oversize == Oversize::Refuse) {
            GFile::Close();
            return FILE_TOO_LARGE;
        }
        count = maxBytes;
    }
    if (count == 0) {
        GFile::Close();
        return FILE_NULL_ARGUMENT;
    }
    result = GFileMem::Alloc(count);
    uint32_t done = 0;
    while (result == FILE_OK && done < count) {
        const int32_t before = GFile::GetPosition();
        result = GFile::Read(m_buffer.get() + done, count - done);
        const auto moved = static_cast<uint32_t>(GFile::GetPosition() - before);
        if (result == FILE_OK && moved == 0) {
            result = FILE_IO_FAILED;  // the file shrank while it was read
        }
        done += moved;
    }
    m_cursor = 0;
    GFile::Close();
    if (result != FILE_OK) {
        GFileMem::Free();
    }
    return result;
}

void GFileMem::Shrink(uint32_t size) {
    if (size >= m_size) {
        return;
    }
    m_size = size;
    if (m_size == 0) {
        m_buffer.reset();
    }
    if (m_cursor > m_size) {
        m_cursor = m_size;
    }
}

uint32_t GFileMem::GetCursor() const {
    return m_cursor;
}

FileResult GFileMem::MoveCursor(int32_t delta) {
    if (!m_buffer) {
        return FILE_NO_BUFFER;
    }
    if (delta > 0) {
        if (static_cast<uint32_t>(delta) >= m_size - m_cursor) {
            m_cursor = m_size;
            return FILE_END;
        }
        m_cursor += static_cast<uint32_t>(delta);
    } else if (delta < 0) {
        const uint32_t back = static_cast<uint32_t>(-static_cast<int64_t>(delta));
        if (back > m_cursor) {
            m_cursor = 0;
            return FILE_END;
        }
        m_cursor -= back;
    }
    return FILE_OK;
}

FileResult GFileMem::WriteBytes(const void* source, uint32_t count, uint32_t* written) {
    if (!m_buffer) {
        return FILE_NO_BUFFER;
    }
    if (source == nullptr) {
        return FILE_NULL_ARGUMENT;
    }
    if (count == 0) {
        return FILE_ZERO_LENGTH;
    }
    const uint32_t n = count < m_size - m_cursor ? count : m_size - m_cursor;
    std::memmove(m_buffer.get() + m_cursor, source, n);
    m_cursor += n;
    if (written != nullptr) {
        *written = n;
    }
    return FILE_OK;
}

FileResult GFileMem::ReadBytes(void* destination, uint32_t count, uint32_t* read) {
    if (!m_buffer) {
        return FILE_NO_BUFFER;
    }
    if (destination == nullptr) {
        return FILE_NULL_ARGUMENT;
    }
    if (count == 0) {
        return FILE_ZERO_LENGTH;
    }
    const uint32_t n = count < m_size - m_cursor ? count : m_size - m_cursor;
    std::memmove(destination, m_buffer.get() + m_cursor, n);
    m_cursor += n;
    if (read != nullptr) {
        *read = n;
    }
    return FILE_OK;
}

uint32_t GFileMem::GetBufferSize() const {
    return m_size;
}

uint8_t* GFileMem::GetBuffer() {
    return m_buffer.get();
}
