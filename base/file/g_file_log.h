// GFileLog: a text log bound to a path. Every append opens the file (creating it when missing),
// writes at its end and closes it, so the log is complete on disk after each call and no file
// stays open between calls. "compile.log" of the scenario compiler and "LOC_OVER_LIST.txt" of
// the texture table are written through it.
#pragma once

#include <cstdint>
#include <memory>

#include "base/file/g_file.h"

class GFileLog : public GFile {
public:
    GFileLog();
    ~GFileLog() override;

    // Stores a copy of the path; FILE_NO_MEMORY when it cannot be made.
    FileResult SetPath(const char* path);
    // The text, then max(lineEnds, 1) times CR LF. Without a path FILE_OPEN_FAILED. An empty text
    // appends nothing, not even the line ends, and gives FILE_ZERO_LENGTH. A write that does not
    // reach the file whole gives FILE_IO_FAILED.
    FileResult AppendLine(const char* text, int32_t lineEnds);
    // max(lineEnds, 1) times CR LF.
    FileResult AppendNewlines(int32_t lineEnds);

private:
    FileResult OpenAtEnd();
    FileResult WriteLineEnds(int32_t lineEnds);

    std::unique_ptr<char[]> path_;
};
