// Code page 932 (Shift-JIS as Windows has it): the lead-byte test, the ANSI string functions the
// engine calls (lstrlenA, lstrcpyA, lstrcatA, lstrcmpiA), the search for the last backslash of a
// path, and conversion to and from UTF-8 where text leaves the engine (file names, fonts,
// message boxes, the window title).
//
// Text inside the engine is CP932 bytes. Nothing here depends on the process locale.
#pragma once

#include <string>
#include <string_view>

#include "platform/core/win_types.h"

namespace plat {

// Windows' answer for code page 932: 0x81-0x9F and 0xE0-0xFC; the platform's path and string
// functions follow it. The engine's own text rule, which also counts 0xFD-0xFF, is
// GString::IsLeadByte.
bool IsDBCSLeadByte(BYTE byte);

// Byte length of the text; a null text gives 0.
int lstrlenA(LPCSTR text);

// Copies (appends) the text including its NUL; the destination must be large enough, as with the
// Windows calls. A null source is read as "". Return the destination (null when it is null).
LPSTR lstrcpyA(LPSTR destination, LPCSTR source);
LPSTR lstrcatA(LPSTR destination, LPCSTR source);

// Case-insensitive comparison walking CP932 characters. Folded pairs: ASCII A-Z, the full-width
// Latin letters (0x8260-0x8279 with 0x8281-0x829A), Greek (0x839F-0x83B6 with 0x83BF-0x83D6) and
// Cyrillic (0x8440-0x8460 with 0x8470-0x8491, the lower range skipping 0x847F). A trail byte is
// never folded, and width, kana and accents are not folded. A null text is read as "".
// Negative, zero or positive by the folded character codes; callers test for zero.
int lstrcmpiA(LPCSTR a, LPCSTR b);

// The folded (lower-case) code of one character: a single byte, or lead << 8 | trail.
uint32_t FoldCp932Char(uint32_t code);

// The last '\' of the text that is a character of its own (not the trail byte of a two-byte
// character such as "\x95\x5c"), or null when there is none or the text is null.
LPCSTR FindLastBackslash(LPCSTR text);
LPSTR FindLastBackslash(LPSTR text);

// Conversion with iconv "CP932" (not "SHIFT_JIS", which maps 0x5C to the yen sign and would break
// every path). False when the input holds a sequence that does not convert; out is then empty.
bool Cp932ToUtf8(std::string_view cp932, std::string& utf8);
bool Utf8ToCp932(std::string_view utf8, std::string& cp932);

}  // namespace plat
