// The number readers of GFileAnalyzeCpp. Byte-wise and locale-free on purpose: the sources are
// CP932 and must read the same on every machine, and the integer forms wrap at 32 bits.
#include <cstdint>

#include "base/file/g_file_analyze_cpp.h"

namespace {

// The -1 for a foreign byte is what ends the digit loops, and the terminating NUL gives it too.
int HexDigit(uint8_t c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

bool IsDecimal(uint8_t c) {
    return c >= '0' && c <= '9';
}

// Bit of a binary digit after "0b": 1 * o O are one, 0 - x X zero; -1 for anything else.
int BinaryDigit(uint8_t c) {
    switch (c) {
        case '1':
        case '*':
        case 'o':
        case 'O':
            return 1;
        case '0':
        case '-':
        case 'x':
        case 'X':
            return 0;
        default:
            return -1;
    }
}

// A pattern symbol: as a binary digit, without the digits 0 and 1.
int PatternDigit(uint8_t c) {
    return c == '0' || c == '1' ? -1 : BinaryDigit(c);
}

// The token is NUL-terminated once TokenForNumber has returned true, so the digit loops need no
// length. Unsigned bytes keep CP932 values from 0x80 up positive.
const uint8_t* Bytes(std::span<char> token) {
    return reinterpret_cast<const uint8_t*>(token.data());
}

uint32_t ReadHexDigits(const uint8_t* p, int limit) {
    uint32_t value = 0;
    for (int i = 0; i < limit; ++i) {
        const int d = HexDigit(p[i]);
        if (d < 0) {
            break;
        }
        // Unsigned shifts drop the highest digits past eight. "123456789" without a limit gives
        // 0x23456789, the last eight digits, while a limit of 8 gives 0x12345678, the first eight.
        value = value << 4 | static_cast<uint32_t>(d);
    }
    return value;
}

// The digit function decides which symbols count and so where reading stops. "ooxo" gives 1, 1, 0,
// 1, which is 13; past 32 symbols the first ones are shifted out.
uint32_t ReadBits(const uint8_t* p, int (*digit)(uint8_t)) {
    uint32_t value = 0;
    for (; *p != 0; ++p) {
        const int d = digit(*p);
        if (d < 0) {
            break;
        }
        value = value << 1 | static_cast<uint32_t>(d);
    }
    return value;
}

uint32_t ReadDecimal(const uint8_t* p) {
    uint32_t value = 0;
    for (; IsDecimal(*p); ++p) {
        // Wraps modulo 2 to the 32nd by unsigned arithmetic, which is defined where signed
        // overflow is not: "4294967297" gives 1.
        value = value * 10 + static_cast<uint32_t>(*p - '0');
    }
    return value;
}

// The second byte is read only after the first proved to be '0', so an empty token is never read
// past its NUL.
bool HasPrefix(const uint8_t* p, char lower) {
    return p[0] == '0' && (p[1] == lower || p[1] == lower - 'a' + 'A');
}

// Larger than any real token, so the NUL or a foreign byte ends the digits first.
constexpr int kNoLimit = 1 << 30;

// The prefixes are tested first, then the patterns, then decimal. starPattern decides what a
// leading '-' means: for "-12" it is a sign when false, giving -12; when true it is a zero bit,
// and the '1' after it ends the pattern, giving 0.
int32_t ReadIntegerForms(const uint8_t* p, bool starPattern) {
    uint32_t value;
    if (HasPrefix(p, 'x')) {
        value = ReadHexDigits(p + 2, kNoLimit);
    } else if (HasPrefix(p, 'b')) {
        value = ReadBits(p + 2, BinaryDigit);
    } else if (p[0] == 'o' || p[0] == 'O' || p[0] == 'x' || p[0] == 'X' ||
               (starPattern && (p[0] == '*' || p[0] == '-'))) {
        value = ReadBits(p, PatternDigit);
    } else if (!starPattern && p[0] == '-') {
        // Negated while unsigned, so "-2147483648" reaches INT32_MIN without a signed overflow.
        value = 0u - ReadDecimal(p + 1);
    } else {
        value = ReadDecimal(p);
    }
    return static_cast<int32_t>(value);
}

}  // namespace

// Sets the status on success and failure alike. A caller needs it to tell a 0 that was read from
// the 0 of a failed read; a plain NextToken leaves it untouched.
bool GFileAnalyzeCpp::TokenForNumber(std::span<char> token) {
    status_ = NextToken(token);
    return status_ == FILE_OK;
}

int32_t GFileAnalyzeCpp::ReadInt(std::span<char> token) {
    if (!TokenForNumber(token)) {
        return 0;
    }
    return ReadIntegerForms(Bytes(token), false);
}

int32_t GFileAnalyzeCpp::ReadPatternInt(std::span<char> token) {
    if (!TokenForNumber(token)) {
        return 0;
    }
    return ReadIntegerForms(Bytes(token), true);
}

int32_t GFileAnalyzeCpp::ReadHex(std::span<char> token) {
    if (!TokenForNumber(token)) {
        return 0;
    }
    const uint8_t* p = Bytes(token);
    return static_cast<int32_t>(ReadHexDigits(HasPrefix(p, 'x') ? p + 2 : p, kNoLimit));
}

int32_t GFileAnalyzeCpp::ReadHex8(std::span<char> token) {
    if (!TokenForNumber(token)) {
        return 0;
    }
    return static_cast<int32_t>(ReadHexDigits(Bytes(token), 8));
}

double GFileAnalyzeCpp::ReadFloat(std::span<char> token) {
    if (!TokenForNumber(token)) {
        return 0.0;
    }
    const uint8_t* p = Bytes(token);
    const bool negative = *p == '-';
    if (negative) {
        ++p;
    }
    double value = 0.0;
    int fractionDigits = 0;
    bool point = false;
    for (; *p != 0; ++p) {
        // Only the first point is accepted. A second one fails the digit test below and ends the
        // number, so "1.2.3" reads as 1.2.
        if (*p == '.' && !point) {
            point = true;
            continue;
        }
        if (!IsDecimal(*p)) {
            break;
        }
        value = value * 10.0 + (*p - '0');
        if (point) {
            ++fractionDigits;
        }
    }
    // "1.25" collects 125 with two fraction digits, then goes through 12.5 to 1.25. One division
    // by a power of ten could round differently in the last bit.
    for (int i = 0; i < fractionDigits; ++i) {
        value /= 10.0;
    }
    return negative ? -value : value;
}
