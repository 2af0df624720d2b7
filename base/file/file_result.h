// FileResult: the result code of every operation of the file classes, the pack archive and the
// scrambler, and of their callers. 0 is success; the base library never throws.
// The numbers are fixed: callers and logs compare them, and GFile::GetSize returns one as a value.
#pragma once

#include <cstdint>

enum FileResult : int32_t {
    FILE_OK = 0,
    FILE_SEEK_FAILED = 1,        // the platform refused to move the file pointer
    FILE_ZERO_LENGTH = 2,        // a byte or entry count of 0 was given
    FILE_NULL_ARGUMENT = 3,      // a required buffer, text or object was null
    FILE_NO_MEMORY = 4,          // an allocation failed
    FILE_NOT_READY = 5,          // no data or table yet
    FILE_BUFFER_TOO_SMALL = 6,   // the caller's buffer is smaller than the entry to read
    FILE_PACK_EMPTY = 9,         // the pack has no entries
    FILE_BAD_TAG = 10,           // a scrambled header's tag does not match
    FILE_OUTPUT_TOO_SMALL = 11,  // scrambler output too small, or input shorter than its header
    FILE_NOT_OPEN = 12,          // no file is open
    FILE_OPEN_FAILED = 13,       // opening or creating failed; a name or key not found
    FILE_IO_FAILED = 14,         // the platform read or write failed
    FILE_NO_BUFFER = 15,         // an in-memory file has no buffer
    FILE_END = 16,               // end of data, or a position outside the buffer (cursor clamped)
    FILE_WRONG_STATE = 17,       // a pack build or write step in the wrong state
    FILE_ALL_WRITTEN = 18,       // a pack write step after the last entry
    FILE_TOO_LARGE = 19,         // a file beyond the ceiling its reader accepts, left unread
};
