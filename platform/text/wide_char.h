// The wide-character conversions of the ANSI code page, for the interfaces that take UTF-16
// names (the movie graph). The ANSI code page is always 932 here, whatever the locale.
#pragma once

#include "platform/core/win_types.h"

namespace plat {

using WCHAR = char16_t;
using LPWSTR = WCHAR*;
using LPCWSTR = const WCHAR*;

constexpr UINT CP_ACP = 0;
constexpr UINT CP_932 = 932;
constexpr DWORD MB_ERR_INVALID_CHARS = 0x8;

// As on Windows: a length of -1 converts up to and including the NUL; an output size of 0 asks
// for the size needed. 0 on failure: another code page, a sequence that does not convert (CP932
// text must be valid; there is no replacement character), or an output that is too small.
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR multiByte, int multiByteLength,
                        LPWSTR wide, int wideLength);
// defaultChar must be null; usedDefault, when given, is always set to FALSE, since a
// character without a CP932 form fails the call instead of being replaced.
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wide, int wideLength, LPSTR multiByte,
                        int multiByteLength, LPCSTR defaultChar, BOOL* usedDefault);

}  // namespace plat
