/*
 * Turns results and names of the engine's file layer into text for the command line, and paths the
 * other way. Text crosses between UTF-8 outside and CP932 inside, and a failed conversion is
 * either reported to the caller or replaced by an escaped form. Both Fail overloads return 1, so a
 * caller can print and leave in one statement.
 */
#include "tools/tool_support.h"

#include <cstdio>

#include "platform/text/cp932.h"

namespace tool {

const char* ResultName(FileResult result) {
    // There is no default case, so a compiler can warn when a new code lacks a name.
    switch (result) {
        case FILE_OK:
            return "FILE_OK";
        case FILE_SEEK_FAILED:
            return "FILE_SEEK_FAILED";
        case FILE_ZERO_LENGTH:
            return "FILE_ZERO_LENGTH";
        case FILE_NULL_ARGUMENT:
            return "FILE_NULL_ARGUMENT";
        case FILE_NO_MEMORY:
            return "FILE_NO_MEMORY";
        case FILE_NOT_READY:
            return "FILE_NOT_READY";
        case FILE_BUFFER_TOO_SMALL:
            return "FILE_BUFFER_TOO_SMALL";
        case FILE_PACK_EMPTY:
            return "FILE_PACK_EMPTY";
        case FILE_BAD_TAG:
            return "FILE_BAD_TAG";
        case FILE_OUTPUT_TOO_SMALL:
            return "FILE_OUTPUT_TOO_SMALL";
        case FILE_NOT_OPEN:
            return "FILE_NOT_OPEN";
        case FILE_OPEN_FAILED:
            return "FILE_OPEN_FAILED";
        case FILE_IO_FAILED:
            return "FILE_IO_FAILED";
        case FILE_NO_BUFFER:
            return "FILE_NO_BUFFER";
        case FILE_END:
            return "FILE_END";
        case FILE_WRONG_STATE:
            return "FILE_WRONG_STATE";
        case FILE_ALL_WRITTEN:
            return "FILE_ALL_WRITTEN";
        case FILE_TOO_LARGE:
            return "FILE_TOO_LARGE";
    }
    return "unknown result";
}

bool EnginePath(const std::string& linuxPath, std::string& enginePath) {
    // An empty path is refused before any conversion is tried.
    return !linuxPath.empty() && plat::Utf8ToCp932(linuxPath, enginePath);
}

int Fail(const char* tool, const std::string& step, FileResult result) {
    std::fprintf(stderr, "%s: %s: %s (%d)\n", tool, step.c_str(), ResultName(result),
                 static_cast<int>(result));
    return 1;
}

int Fail(const char* tool, const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", tool, message.c_str());
    return 1;
}

std::string PrintableName(std::string_view cp932) {
    // A control character forces the escaped form even where the name would convert, so a newline
    // in a name cannot split the output line.
    bool control = false;
    for (const char c : cp932) {
        control = control || static_cast<unsigned char>(c) < 0x20;
    }
    std::string utf8;
    if (!control && plat::Cp932ToUtf8(cp932, utf8)) {
        return utf8;
    }
    std::string out;
    for (const char c : cp932) {
        const auto byte = static_cast<unsigned char>(c);
        // The backslash is escaped too, so an escape cannot be mistaken for plain text: a\b
        // becomes a\x5Cb. On this path every byte from 0x7F up is escaped, even those of
        // characters that would convert.
        if (byte < 0x20 || byte >= 0x7F || c == '\\') {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", byte);
            out += hex;
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace tool
