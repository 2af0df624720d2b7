/*
 * Cuts CP932 text at character borders, fills fixed char fields, reads floats from text and sends
 * diagnostic lines. The functions keep no state between calls. CopyToField gets its length from
 * WholeCharPrefix; ParseValueText and DefineDiagnostic stand alone.
 */
#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>

#include "base/file/g_string.h"
#include "platform/core/debug_out.h"
#include "platform/text/cp932.h"
#include "scenario/define/rq_sce_system_private.h"

// Walks from the start because a byte alone doesn't show whether it is a trail byte. With two-byte
// characters and a limit of 99, pos reaches 98 and stops, as 98 + 2 exceeds 99.
size_t WholeCharPrefix(std::string_view text, size_t maxBytes) {
    size_t pos = 0;
    while (pos < text.size()) {
        const bool lead = GString::IsLeadByte(static_cast<uint8_t>(text[pos]));
        const size_t width = lead ? 2 : 1;
        if (pos + width > text.size() || pos + width > maxBytes) {
            break;
        }
        pos += width;
    }
    return pos;
}

void CopyToField(std::span<char> field, std::string_view text) {
    // Without this, size() - 1 would wrap around for an empty field.
    if (field.empty()) {
        return;
    }
    const size_t n = WholeCharPrefix(text, field.size() - 1);
    std::copy_n(text.data(), n, field.data());
    std::fill(field.begin() + static_cast<std::ptrdiff_t>(n), field.end(), '\0');
}

namespace {

// std::isspace would depend on the locale and is undefined for negative char values, which CP932
// bytes can give.
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

float ParseValueText(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && IsBlank(text[i])) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // The accepted form is copied out and handed to from_chars, which rounds correctly and never
    // looks at the locale; it sees only digits, one point and an exponent.
    const size_t start = i;
    size_t digits = 0;
    while (i < text.size() && IsDigit(text[i])) {
        ++i;
        ++digits;
    }
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && IsDigit(text[i])) {
            ++i;
            ++digits;
        }
    }
    if (digits == 0) {
        return 0.0f;
    }
    // An exponent counts only with a digit: "2e+" reads as 2, "2e-1" as 0.2.
    size_t end = i;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        size_t j = i + 1;
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) {
            ++j;
        }
        if (j < text.size() && IsDigit(text[j])) {
            while (j < text.size() && IsDigit(text[j])) {
                ++j;
            }
            end = j;
        }
    }
    double value = 0.0;
    const auto [ptr, ec] =
        std::from_chars(text.data() + start, text.data() + end, value, std::chars_format::general);
    if (ec == std::errc::result_out_of_range) {
        // from_chars leaves the value alone then; tell overflow from underflow by the exponent.
        const std::string_view mantissaEnd = text.substr(start, end - start);
        const size_t e = mantissaEnd.find_first_of("eE");
        // "1e-999" becomes 0, "1e999" becomes FLT_MAX.
        const bool tiny =
            e != std::string_view::npos && mantissaEnd.find('-', e) != std::string_view::npos;
        value = tiny ? 0.0 : static_cast<double>(FLT_MAX);
    } else if (ec != std::errc() || ptr != text.data() + end) {
        value = 0.0;
    }
    // 1e39 fits a double but not a float, and casting it unclamped would be undefined.
    if (value > static_cast<double>(FLT_MAX)) {
        value = static_cast<double>(FLT_MAX);
    }
    const auto result = static_cast<float>(value);
    return negative ? -result : result;
}

void DefineDiagnostic(std::string_view line) {
    // A string_view need not end in NUL, so the line is copied before c_str() is passed on.
    std::string text(line);
    text += '\n';
    plat::OutputDebugStringA(text.c_str());
}
