/*
 * Appends text and line ends to the file at a stored path. Both append methods go through
 * OpenAtEnd, write, and close again before they return, so SetPath is the only call that must
 * precede them.
 */
#include "base/file/g_file_log.h"

#include <cstring>
#include <new>

#include "platform/text/cp932.h"

GFileLog::GFileLog() = default;
GFileLog::~GFileLog() {
    Close();
}

FileResult GFileLog::SetPath(const char* path) {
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

FileResult GFileLog::OpenAtEnd() {
    if (!path_) {
        return FILE_OPEN_FAILED;
    }
    if (FileResult r = OpenAlways(path_.get()); r != FILE_OK) {
        return r;
    }
    if (FileResult r = SeekToEnd(); r != FILE_OK) {
        // The callers return at once when this method fails, so the file opened above has to be
        // closed here.
        Close();
        return r;
    }
    return FILE_OK;
}

FileResult GFileLog::WriteLineEnds(int32_t lineEnds) {
    // Zero and negative counts still give one line end.
    const int32_t n = lineEnds > 1 ? lineEnds : 1;
    for (int32_t i = 0; i < n; ++i) {
        if (FileResult r = Write("\r\n", 2); r != FILE_OK) {
            return r;
        }
    }
    return FILE_OK;
}

FileResult GFileLog::AppendLine(const char* text, int32_t lineEnds) {
    if (FileResult r = OpenAtEnd(); r != FILE_OK) {
        return r;
    }
    FileResult r = Write(text, static_cast<uint32_t>(plat::lstrlenA(text)));
    // An empty text fails in Write, which is why no line ends follow it.
    if (r == FILE_OK) {
        r = WriteLineEnds(lineEnds);
    }
    // Closing happens whatever the writes gave, and the first error is the one returned.
    const FileResult closed = Close();
    return r != FILE_OK ? r : closed;
}

FileResult GFileLog::AppendNewlines(int32_t lineEnds) {
    if (FileResult r = OpenAtEnd(); r != FILE_OK) {
        return r;
    }
    const FileResult r = WriteLineEnds(lineEnds);
    const FileResult closed = Close();
    return r != FILE_OK ? r : closed;
}
