/*
 * Converts between CP932 and UTF-16 with UTF-8 as the step between, leaving the CP932 tables to
 * iconv and doing the UTF-16 half by hand. Both public calls build the whole result in a local
 * string before they look at the caller's buffer. A size query therefore counts exactly what the
 * real call writes, and a failed call leaves the output buffer untouched.
 */
#include "platform/text/wide_char.h"

#include <cstring>
#include <string>

#include "platform/text/cp932.h"

namespace plat {
namespace {

bool IsAnsi(UINT codePage) {
    return codePage == CP_ACP || codePage == CP_932;
}

// Strict UTF-8 to UTF-16: iconv produced the input, but a stray sequence still fails.
bool Utf8ToUtf16(const std::string& in, std::u16string& out) {
    out.clear();
    for (size_t i = 0; i < in.size();) {
        const auto b = static_cast<unsigned char>(in[i]);
        uint32_t cp = 0;
        size_t n = 0;
        // The first byte's top bits give the sequence length, and its remaining bits start the
        // code point.
        if (b < 0x80) {
            cp = b;
            n = 1;
        } else if ((b & 0xE0) == 0xC0) {
            cp = b & 0x1F;
            n = 2;
        } else if ((b & 0xF0) == 0xE0) {
            cp = b & 0x0F;
            n = 3;
        } else if ((b & 0xF8) == 0xF0) {
            cp = b & 0x07;
            n = 4;
        } else {
            return false;
        }
        // Checked before the continuation bytes are read, so a sequence cut off by the end of the
        // text fails here.
        if (i + n > in.size()) {
            return false;
        }
        for (size_t k = 1; k < n; ++k) {
            const auto c = static_cast<unsigned char>(in[i + k]);
            if ((c & 0xC0) != 0x80) {
                return false;
            }
            // Each continuation byte adds six bits: E8 A1 A8 goes 0x8, 0x221, 0x8868.
            cp = (cp << 6) | (c & 0x3F);
        }
        i += n;
        if (cp >= 0x10000) {
            // Beyond 0xFFFF a surrogate pair is needed: 0x1F600 less 0x10000 is 0xF600, which
            // splits into D83D and DE00.
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return true;
}

bool Utf16ToUtf8(std::u16string_view in, std::string& out) {
    out.clear();
    for (size_t i = 0; i < in.size(); ++i) {
        uint32_t cp = in[i];
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            // A high surrogate counts only with a low one right after it; the end of the text
            // fails too.
            if (i + 1 >= in.size() || in[i + 1] < 0xDC00 || in[i + 1] > 0xDFFF) {
                return false;
            }
            // Undoes the split above and consumes the second unit: D83D DE00 gives 0x1F600 again.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (in[++i] - 0xDC00);
        } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            // A low surrogate that belongs to a pair was consumed above, so one met here stands
            // alone.
            return false;
        }
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            // Two bytes hold 11 bits: 0xE9 becomes C3 A9.
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return true;
}

// Counts 16-bit units, so a surrogate pair counts as two. The text must not be null and must end
// in a NUL.
size_t WideLength(LPCWSTR text) {
    size_t n = 0;
    while (text[n] != 0) {
        ++n;
    }
    return n;
}

}  // namespace

int MultiByteToWideChar(UINT codePage, DWORD /*flags*/, LPCSTR multiByte, int multiByteLength,
                        LPWSTR wide, int wideLength) {
    if (!IsAnsi(codePage) || multiByte == nullptr || multiByteLength < -1 || wideLength < 0) {
        return 0;
    }
    // Only a length of -1 brings a NUL into the result. An explicit length converts just those
    // bytes, and a length of 0 returns 0, the same value as a failure.
    const bool withNul = multiByteLength == -1;
    const size_t length = withNul ? std::strlen(multiByte) : static_cast<size_t>(multiByteLength);
    std::string utf8;
    std::u16string out;
    if (!Cp932ToUtf8(std::string_view(multiByte, length), utf8) || !Utf8ToUtf16(utf8, out)) {
        return 0;
    }
    if (withNul) {
        out.push_back(u'\0');
    }
    const int needed = static_cast<int>(out.size());
    // The size query comes before the null check, so a caller may pass a null buffer with size 0.
    if (wideLength == 0) {
        return needed;
    }
    if (wide == nullptr || needed > wideLength) {
        return 0;
    }
    // Sizes in this interface count WCHARs, while memcpy needs bytes.
    std::memcpy(wide, out.data(), out.size() * sizeof(WCHAR));
    return needed;
}

int WideCharToMultiByte(UINT codePage, DWORD /*flags*/, LPCWSTR wide, int wideLength,
                        LPSTR multiByte, int multiByteLength, LPCSTR defaultChar,
                        BOOL* usedDefault) {
    // Set ahead of the checks, so a refused call reports FALSE as well.
    if (usedDefault != nullptr) {
        *usedDefault = FALSE;
    }
    if (!IsAnsi(codePage) || wide == nullptr || wideLength < -1 || multiByteLength < 0 ||
        defaultChar != nullptr) {
        return 0;
    }
    const bool withNul = wideLength == -1;
    const size_t length = withNul ? WideLength(wide) : static_cast<size_t>(wideLength);
    std::string utf8;
    std::string out;
    // A lone surrogate already fails in the first step, before iconv sees the text.
    if (!Utf16ToUtf8(std::u16string_view(wide, length), utf8) ||
        (!utf8.empty() && !Utf8ToCp932(utf8, out))) {
        return 0;
    }
    if (withNul) {
        out.push_back('\0');
    }
    const int needed = static_cast<int>(out.size());
    if (multiByteLength == 0) {
        return needed;
    }
    // The result is never cut to fit: a buffer one byte short gets nothing.
    if (multiByte == nullptr || needed > multiByteLength) {
        return 0;
    }
    std::memcpy(multiByte, out.data(), out.size());
    return needed;
}

}  // namespace plat
