/*
 * Reports the fixed time while one is set, and otherwise reads the real-time clock and converts it
 * to local time. A mutex guards the fixed value, which setter and reader may reach from different
 * threads.
 */
#include "platform/core/local_time.h"

#include <ctime>
#include <mutex>
#include <optional>

namespace plat {
namespace {

std::mutex g_lock;
std::optional<SYSTEMTIME> g_fixed;

}  // namespace

void GetLocalTime(SYSTEMTIME* out) {
    if (out == nullptr) {
        return;
    }
    {
        std::lock_guard<std::mutex> hold(g_lock);
        if (g_fixed) {
            *out = *g_fixed;
            return;
        }
    }
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    // tm counts years from 1900 and months from 0, so 124 and 0 become 2024 and 1.
    out->wYear = static_cast<WORD>(local.tm_year + 1900);
    out->wMonth = static_cast<WORD>(local.tm_mon + 1);
    out->wDayOfWeek = static_cast<WORD>(local.tm_wday);
    out->wDay = static_cast<WORD>(local.tm_mday);
    out->wHour = static_cast<WORD>(local.tm_hour);
    out->wMinute = static_cast<WORD>(local.tm_min);
    // A leap second (60) is reported as 59, as Windows never shows one.
    out->wSecond = static_cast<WORD>(local.tm_sec > 59 ? 59 : local.tm_sec);
    // The division cuts down, so 999,999,999 ns gives 999 and the field stays below 1000.
    out->wMilliseconds = static_cast<WORD>(now.tv_nsec / 1000000);
}

void SetFixedLocalTime(const SYSTEMTIME* fixed) {
    std::lock_guard<std::mutex> hold(g_lock);
    if (fixed != nullptr) {
        g_fixed = *fixed;
    } else {
        g_fixed.reset();
    }
}

}  // namespace plat
