/*
 * Writes and reads CR LF text in the buffer inherited from GFileMem, with cursor_ as the single
 * position for both directions. WriteText and WriteLine pass through Put, while WriteNewlines and
 * PadToColumn repeat its bounds check for themselves. Line count and column are derived from the
 * bytes before the cursor, so they follow overwriting and cursor moves.
 */
#include "base/file/g_file_text.h"

#include <cstring>

#include "platform/text/cp932.h"

GFileText::GFileText() = default;
GFileText::~GFileText() = default;

// With "a\r\nb\r\n" and the cursor at 6, the CRs at 1 and 4 give 2. A CR directly before the
// cursor also counts.
void GFileText::CountLines() {
    int32_t lines = 0;
    for (uint32_t i = 0; i < cursor_; ++i) {
        if (buffer_[i] == '\r') {
            ++lines;
            ++i;  // the byte after a CR belongs to the line break
        }
    }
    lineCount_ = lines;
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
    lineCount_ = -1;
    cursor_ = 0;
    FileResult r = LoadFromFile(path, 0);
    // A text is always read from the top, also after a reload into a buffer of the same size.
    cursor_ = 0;
    return r;
}

FileResult GFileText::SetCursor(uint32_t position) {
    lineCount_ = -1;
    // Seek takes a signed value: 0x80000000 would turn negative without the cap.
    return Seek(static_cast<int32_t>(position > INT32_MAX ? uint32_t{INT32_MAX} : position));
}

FileResult GFileText::Put(const void* bytes, uint32_t count) {
    if (!buffer_) {
        return FILE_NO_BUFFER;
    }
    // With size 10 and cursor 0, 9 bytes fit and 10 do not. The 64-bit sum cannot wrap.
    if (uint64_t{cursor_} + count >= size_) {
        return FILE_END;
    }
    if (count != 0) {
        std::memcpy(buffer_.get() + cursor_, bytes, count);
        cursor_ += count;
    }
    return FILE_OK;
}

FileResult GFileText::WriteText(const char* text) {
    if (!buffer_) {
        return FILE_NO_BUFFER;
    }
    if (text == nullptr) {
        return FILE_NULL_ARGUMENT;
    }
    return Put(text, static_cast<uint32_t>(plat::lstrlenA(text)));
}

FileResult GFileText::WriteNewlines(int32_t count) {
    if (!buffer_) {
        return FILE_NO_BUFFER;
    }
    const uint32_t n = count > 0 ? static_cast<uint32_t>(count) : 0;
    // Checks all pairs before writing one, so the breaks are written completely or not at all.
    if (uint64_t{cursor_} + 2 * uint64_t{n} >= size_) {
        return FILE_END;
    }
    for (uint32_t i = 0; i < n; ++i) {
        buffer_[cursor_++] = '\r';
        buffer_[cursor_++] = '\n';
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
    // Must precede GetColumn, whose error code would otherwise be taken for a column.
    if (!buffer_) {
        return FILE_NO_BUFFER;
    }
    const int32_t wanted = column > 0 ? column : 0;
    const int32_t current = GetColumn();
    if (wanted > current) {
        const uint32_t pad = static_cast<uint32_t>(wanted - current);
        if (uint64_t{cursor_} + pad >= size_) {
            return FILE_END;
        }
        std::memset(buffer_.get() + cursor_, ' ', pad);
        cursor_ += pad;
    } else {
        // The column never exceeds the cursor, so this stays inside the buffer.
        cursor_ -= static_cast<uint32_t>(current - wanted);
    }
    return FILE_OK;
}

const char* GFileText::ReadLine(std::span<char> dst) {
    if (!buffer_ || dst.empty()) {
        return nullptr;
    }
    // One byte is kept for the NUL. A line that fills dst exactly leaves its CR for the next call,
    // which then returns an empty piece.
    const size_t max = dst.size() - 1;
    size_t n = 0;
    while (n < max && cursor_ < size_) {
        const uint8_t byte = buffer_[cursor_];
        if (byte == '\r') {
            // A CR as the last byte has no partner, so the cursor stops at the size.
            cursor_ = cursor_ + 2 <= size_ ? cursor_ + 2 : size_;
            break;
        }
        dst[n++] = static_cast<char>(byte);
        ++cursor_;
    }
    dst[n] = '\0';
    return dst.data();
}

int32_t GFileText::GetLineCount() {
    if (!buffer_) {
        return FILE_NO_BUFFER;
    }
    CountLines();
    return lineCount_;
}

int32_t GFileText::GetColumn() const {
    if (!buffer_) {
        return FILE_NO_BUFFER;
    }
    uint32_t i = cursor_;
    // Searches backwards for LF, not CR: in "ab\r\ncd" with the cursor at 6 it stops at 4, giving
    // column 2.
    while (i > 0 && buffer_[i - 1] != '\n') {
        --i;
    }
    return static_cast<int32_t>(cursor_ - i);
}
