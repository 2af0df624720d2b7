#include "base/file/g_file_text.h"

#include <cstring>

#include "platform/text/cp932.h"

GFileText::GFileText() = default;
GFileText::~GFileText() = default;

void GFileText::CountLines() {
    int32_t lines = 0;
    for (uint32_t i = 0; i < m_cursor; ++i) {
        if (m_buffer[i] == '\r') {
            ++lines;
            ++i;  // the byte after a CR belongs to the line break
        }
    }
    m_lineCount = lines;
}

FileResult GFileText::AllocZeroed(uint32_t size) {
    if (FileResult r = Alloc(size); r != FILE_OK) {
        return r;
    }
    return Fill(0);
}

FileResult GFileText::Save(const char* path) {
    return SaveToFile(path, 0);
}

FileResult GFileText::Load(const char* path) {
    m_lineCount = -1;
    m_cursor = 0;
    FileResult r = LoadFromFile(path, 0);
    // A text is always read from the top, also after a reload into a buffer of the same size.
    m_cursor = 0;
    return r;
}

FileResult GFileText::SetCursor(uint32_t position) {
    m_lineCount = -1;
    return Seek(static_cast<int32_t>(position > INT32_MAX ? uint32_t{INT32_MAX} : position));
}

FileResult GFileText::Put(const void* bytes, uint32_t count) {
    if (!m_buffer) {
        return FILE_NO_BUFFER;
    }
    if (uint64_t{m_cursor} + count >= m_size) {
        return FILE_END;
    }
    if (count != 0) {
        std::memcpy(m_buffer.get() + m_cursor, bytes, count);
        m_cursor += count;
    }
    return FILE_OK;
}

FileResult GFileText::WriteText(const char* text) {
    if (!m_buffer) {
        return FILE_NO_BUFFER;
    }
    if (text == nullptr) {
        return FILE_NULL_ARGUMENT;
    }
    return Put(text, static_cast<uint32_t>(plat::lstrlenA(text)));
}

FileResult GFileText::WriteNewlines(int32_t count) {
    if (!m_buffer) {
        return FILE_NO_BUFFER;
    }
    const uint32_t n = count > 0 ? static_cast<uint32_t>(count) : 0;
    if (uint64_t{m_cursor} + 2 * uint64_t{n} >= m_size) {
        return FILE_END;
    }
    for (uint32_t i = 0; i < n; ++i) {
        m_buffer[m_cursor++] = '\r';
        m_buffer[m_cursor++] = '\n';
    }
    return FILE_OK;
}

FileResult GFileText::WriteLine(const char* text) {
    if (FileResult r = WriteText(text); r != FILE_OK) {
        return r;
    }
    return Put("\r\n", 2);
}

FileResult GFileText::PadToColumn(int32_t column) {
    if (!m_buffer) {
        return FILE_NO_BUFFER;
    }
    const int32_t wanted = column > 0 ? column : 0;
    const int32_t current = GetColumn();
    if (wanted > current) {
        const uint32_t pad = static_cast<uint32_t>(wanted - current);
        if (uint64_t{m_cursor} + pad >= m_size) {
            return FILE_END;
        }
        std::memset(m_buffer.get() + m_cursor, ' ', pad);
        m_cursor += pad;
    } else {
        // The column never exceeds the cursor, so this stays inside the buffer.
        m_cursor -= static_cast<uint32_t>(current - wanted);
    }
    return FILE_OK;
}

const char* GFileText::ReadLine(std::span<char> dst) {
    if (!m_buffer || dst.empty()) {
        return nullptr;
    }
    const size_t max = dst.size() - 1;
    size_t n = 0;
    while (n < max && m_cursor < m_size) {
        const uint8_t byte = m_buffer[m_cursor];
        if (byte == '\r') {
            m_cursor = m_cursor + 2 <= m_size ? m_cursor + 2 : m_size;
            break;
        }
        dst[n++] = static_cast<char>(byte);
        ++m_cursor;
    }
    dst[n] = '\0';
    return dst.data();
}

int32_t GFileText::GetLineCount() {
    if (!m_buffer) {
        return FILE_NO_BUFFER;
    }
    CountLines();
    return m_lineCount;
}

int32_t GFileText::GetColumn() const {
    if (!m_buffer) {
        return FILE_NO_BUFFER;
    }
    uint32_t i = m_cursor;
    while (i > 0 && m_buffer[i - 1] != '\n') {
        --i;
    }
    return static_cast<int32_t>(m_cursor - i);
}
