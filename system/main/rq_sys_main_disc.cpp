// The data disc (on Linux the mounted volume that carries the disc's label, whatever drive,
// image or copy carries it), the millisecond wait and the two formatting helpers.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "base/file/g_string.h"
#include "platform/core/clock.h"
#include "platform/fs/volume.h"
#include "platform/text/cp932.h"
#include "system/main/rq_sys_main.h"

std::string RQSysMain::FindDataDisc() {
    return plat::FindVolumeByLabel(GetDiscLabel());
}

void RQSysMain::StartWait(uint32_t ms) {
    waitDeadline_ = plat::timeGetTime() + ms;
}

bool RQSysMain::IsWaiting() const {
    // The signed difference stays right when now or the deadline has wrapped past 2^32.
    return static_cast<int32_t>(plat::timeGetTime() - waitDeadline_) <= 0;
}

void FormatInt(int value, char* buffer, int radix) {
    if (buffer == nullptr) {
        return;
    }
    buffer[0] = '\0';
    if (radix < 2 || radix > 36) {
        return;
    }
    const bool negative = radix == 10 && value < 0;
    uint32_t rest = negative ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    char digits[40];
    int n = 0;
    do {
        const uint32_t d = rest % static_cast<uint32_t>(radix);
        digits[n++] = static_cast<char>(d < 10 ? '0' + d : 'a' + (d - 10));
        rest /= static_cast<uint32_t>(radix);
    } while (rest != 0);
    int out = 0;
    if (negative) {
        buffer[out++] = '-';
    }
    while (n > 0) {
        buffer[out++] = digits[--n];
    }
    buffer[out] = '\0';
}

void FormatText(char* buffer, const char* format, ...) {
    constexpr size_t kBytes = 260;
    if (buffer == nullptr) {
        return;
    }
    buffer[0] = '\0';
    if (format == nullptr) {
        return;
    }
    char wide[4096];
    va_list args;
    va_start(args, format);
    const int written = std::vsnprintf(wide, sizeof(wide), format, args);
    va_end(args);
    if (written < 0) {
        return;
    }
    // Whole CP932 characters only, so a cut never leaves a lone lead byte before the NUL.
    size_t length = 0;
    const size_t total = std::strlen(wide);
    while (length < total) {
        const size_t step =
            GString::IsLeadByte(static_cast<uint8_t>(wide[length])) && length + 1 < total ? 2 : 1;
        if (length + step > kBytes - 1) {
            break;
        }
        length += step;
    }
    std::memcpy(buffer, wide, length);
    buffer[length] = '\0';
}
