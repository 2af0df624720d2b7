// GFileText: an in-memory text of CR LF lines with a cursor. Filled line by line and saved whole,
// or loaded whole and read line by line: the developer window-position file
// "DebugWindowSetting.ini" is held in one. Text bytes are CP932 and are written unchanged.
//
// Writes always leave one byte of the buffer free: a write that would reach the last byte gives
// FILE_END and writes nothing. A line break is a CR and the byte after it.
//
// Reading: ReadLine returns the next line, or a piece of it when it is longer than the
// destination. At the end of the text it returns an empty line, never null, so a reader loops
// until GetCursor() reaches GetBufferSize(), not until a null or empty line.
#pragma once

#include <cstdint>
#include <span>

#include "base/file/g_file_mem.h"

class GFileText : public GFileMem {
public:
    GFileText();
    ~GFileText() override;

    // Counts the line breaks before the cursor into the cached count.
    virtual void CountLines();
    // GFileMem::Alloc, then every byte 0.
    virtual FileResult AllocZeroed(uint32_t size);
    // Saves the bytes before the cursor; an empty text gives FILE_ZERO_LENGTH (the target is left
    // as it was).
    virtual FileResult Save(const char* path);
    // The whole file, read from the top: cursor 0 and the line count not counted, even when a
    // file of the same size was loaded before.
    virtual FileResult Load(const char* path);
    // GFileMem::Seek, after dropping the cached line count.
    virtual FileResult SetCursor(uint32_t position);
    // The text, then CR LF. When only the line end does not fit, the text stays written and the
    // result is FILE_END.
    virtual FileResult WriteLine(const char* text);
    virtual FileResult WriteText(const char* text);
    virtual FileResult WriteNewlines(int32_t count);
    // Pads with spaces up to the column, or moves the cursor back to it (the bytes stay until
    // overwritten). FILE_NO_BUFFER without a buffer.
    virtual FileResult PadToColumn(int32_t column);
    // Copies the line at the cursor into dst without its line end, at most dst.size() - 1 bytes,
    // NUL-terminated, and returns dst.data(). A CR ends the line and the cursor passes it and the
    // byte after it; a longer line comes back in pieces. Null for an empty span or without a
    // buffer.
    virtual const char* ReadLine(std::span<char> dst);
    // Line breaks before the cursor, counted from the start whenever asked (so always right,
    // whatever moved the cursor); FILE_NO_BUFFER (15) without a buffer.
    virtual int32_t GetLineCount();
    // Bytes since the last LF before the cursor (the cursor itself when there is none);
    // FILE_NO_BUFFER (15) without a buffer.
    virtual int32_t GetColumn() const;

private:
    // Writes bytes at the cursor when they leave one byte free; FILE_END otherwise.
    FileResult Put(const void* bytes, uint32_t count);

    int32_t lineCount_ = -1;  // -1: not counted
};
