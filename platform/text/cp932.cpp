/*
 * Handles CP932 text, in which a character is one byte or a lead byte with its trail byte. The
 * comparison and the backslash search step through NextChar, so neither takes a trail byte for a
 * letter or a separator, while the copying calls work on plain bytes. Both conversions share one
 * iconv helper, which keeps its converters per thread and hands over a result only when the whole
 * input converted.
 */
#include "platform/text/cp932.h"

#include <errno.h>
#include <iconv.h>

#include <cstring>

namespace plat {
namespace {

// One character at p: its code and its byte count. A lead byte followed by the NUL counts as a
// character of its own, so a damaged text never makes a walker step over its terminator.
uint32_t NextChar(const unsigned char* p, int& bytes) {
    if (IsDBCSLeadByte(p[0]) && p[1] != 0) {
        bytes = 2;
        return static_cast<uint32_t>(p[0]) << 8 | p[1];
    }
    bytes = 1;
    return p[0];
}

// One converter per direction and thread, opened on first use and kept: opening one costs more
// than converting a file name, and folder scans convert every entry.
class Converters {
public:
    ~Converters() {
        for (iconv_t cd : cds_) {
            if (cd != kNone) {
                iconv_close(cd);
            }
        }
    }
    // The direction alone picks the slot, so each number must keep its pair of names: 0 is CP932
    // to UTF-8, 1 the reverse. A failed open leaves the slot at kNone, and the next call tries
    // again.
    iconv_t Get(int direction, const char* from, const char* to) {
        iconv_t& cd = cds_[direction];
        if (cd == kNone) {
            cd = iconv_open(to, from);
        } else {
            iconv(cd, nullptr, nullptr, nullptr, nullptr);  // back to the initial shift state
        }
        return cd;
    }

private:
    static inline const iconv_t kNone = reinterpret_cast<iconv_t>(-1);
    iconv_t cds_[2] = {kNone, kNone};
};

bool Convert(int direction, const char* from, const char* to, std::string_view in,
             std::string& out) {
    // Cleared at once so that every failure leaves out empty; in must therefore not be a view of
    // out.
    out.clear();
    if (in.empty()) {
        return true;
    }
    thread_local Converters converters;
    iconv_t cd = converters.Get(direction, from, to);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        return false;
    }
    std::string result;
    // A first guess at the room needed: 3 input bytes get 28. The loop doubles it when iconv
    // reports E2BIG.
    result.resize(in.size() * 4 + 16);
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    char* dst = result.data();
    size_t dstLeft = result.size();
    bool ok = true;
    while (srcLeft > 0) {
        if (iconv(cd, &src, &srcLeft, &dst, &dstLeft) == static_cast<size_t>(-1)) {
            if (errno == E2BIG) {
                // The resize may move the storage, so dst is rebuilt from the count of bytes
                // written. iconv has already advanced src and srcLeft, and the loop resumes where
                // it stopped.
                const size_t used = result.size() - dstLeft;
                result.resize(result.size() * 2);
                dst = result.data() + used;
                dstLeft = result.size() - used;
                continue;
            }
            // Both an invalid sequence and a character cut off by the end of the input come here.
            ok = false;
            break;
        }
    }
    // A call without input writes out whatever iconv still holds back for the end of the text.
    if (ok && iconv(cd, nullptr, nullptr, &dst, &dstLeft) == static_cast<size_t>(-1)) {
        ok = false;
    }
    if (!ok) {
        return false;
    }
    result.resize(result.size() - dstLeft);
    out = std::move(result);
    return true;
}

}  // namespace

bool IsDBCSLeadByte(BYTE byte) {
    return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

int lstrlenA(LPCSTR text) {
    return text == nullptr ? 0 : static_cast<int>(std::strlen(text));
}

LPSTR lstrcpyA(LPSTR destination, LPCSTR source) {
    if (destination == nullptr) {
        return nullptr;
    }
    const char* from = source == nullptr ? "" : source;
    // The extra byte is the NUL. memmove allows the two texts to overlap, as when a text is
    // shifted within its own buffer.
    std::memmove(destination, from, std::strlen(from) + 1);
    return destination;
}

LPSTR lstrcatA(LPSTR destination, LPCSTR source) {
    if (destination == nullptr) {
        return nullptr;
    }
    const char* from = source == nullptr ? "" : source;
    std::memmove(destination + std::strlen(destination), from, std::strlen(from) + 1);
    return destination;
}

uint32_t FoldCp932Char(uint32_t code) {
    if (code >= 'A' && code <= 'Z') {
        return code - 'A' + 'a';
    }
    if (code >= 0x8260 && code <= 0x8279) {  // full-width Latin capitals
        return code + 0x21;
    }
    if (code >= 0x839F && code <= 0x83B6) {  // Greek capitals
        return code + 0x20;
    }
    if (code >= 0x8440 && code <= 0x8460) {  // Cyrillic capitals; the small ones skip 0x847F
        // 0x844E gives 0x847E and stays; 0x844F gives 0x847F, which is no character, and moves on
        // to 0x8480.
        const uint32_t lower = code - 0x8440 + 0x8470;
        return lower >= 0x847F ? lower + 1 : lower;
    }
    return code;
}

// Stops at the first differing character. The NUL counts as code 0, so "ab" sorts before "abc",
// and every single byte sorts before every two-byte character.
int lstrcmpiA(LPCSTR a, LPCSTR b) {
    const auto* p = reinterpret_cast<const unsigned char*>(a == nullptr ? "" : a);
    const auto* q = reinterpret_cast<const unsigned char*>(b == nullptr ? "" : b);
    for (;;) {
        int np = 0;
        int nq = 0;
        const uint32_t cp = FoldCp932Char(NextChar(p, np));
        const uint32_t cq = FoldCp932Char(NextChar(q, nq));
        if (cp != cq) {
            return cp < cq ? -1 : 1;
        }
        if (cp == 0) {
            return 0;
        }
        p += np;
        q += nq;
    }
}

// Has to walk from the start: seen from the end, a 0x5C byte does not tell whether it is a trail
// byte.
LPCSTR FindLastBackslash(LPCSTR text) {
    if (text == nullptr) {
        return nullptr;
    }
    const char* last = nullptr;
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    while (*p != 0) {
        int n = 0;
        if (NextChar(p, n) == '\\') {
            last = reinterpret_cast<const char*>(p);
        }
        p += n;
    }
    return last;
}

LPSTR FindLastBackslash(LPSTR text) {
    // The cast to LPCSTR picks the const overload; without it this function would call itself
    // forever.
    return const_cast<LPSTR>(FindLastBackslash(static_cast<LPCSTR>(text)));
}

bool Cp932ToUtf8(std::string_view cp932, std::string& utf8) {
    return Convert(0, "CP932", "UTF-8", cp932, utf8);
}

bool Utf8ToCp932(std::string_view utf8, std::string& cp932) {
    return Convert(1, "UTF-8", "CP932", utf8, cp932);
}

}  // namespace plat
