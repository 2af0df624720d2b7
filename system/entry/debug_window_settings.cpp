/*
 * Stores window positions as tagged text lines and reads them back. Writing appends to the shared
 * buffer, which ResetDebugWindowSettings must have allocated first, and saves it whole; reading
 * loads the file into a buffer of its own, so it never disturbs pairs waiting in the shared one.
 */
#include "system/entry/debug_window_settings.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <string>

#include "system/main/rq_sys_main.h"

GFileText g_DebugWindowSettings;

namespace {

// The number starts right after the tag: in "WINDDW:320" it is read from index 7. A line of just
// the tag gives 0.
constexpr size_t kTagLength = 7;
constexpr size_t kLineBytes = 200;

std::string SettingsPath() {
    return std::string(g_SysMain.GetExeDir()) + "DebugWindowSetting.ini";
}

bool AtEnd(GFileText& file) {
    return file.GetCursor() >= file.GetBufferSize();
}

}  // namespace

void ResetDebugWindowSettings() {
    g_DebugWindowSettings.AllocZeroed(kDebugWindowSettingsBytes);
    g_DebugWindowSettings.SetCursor(0);
}

bool ReadDebugWindowPosition(const char* tag, int32_t* x, int32_t* y) {
    GFileText file;
    if (file.Load(SettingsPath().c_str()) != FILE_OK) {
        return false;
    }
    std::array<char, kLineBytes + 1> line{};
    while (!AtEnd(file)) {
        file.ReadLine(line);
        if (std::strstr(line.data(), tag) == nullptr) {
            continue;
        }
        if (std::strlen(line.data()) >= kTagLength) {
            *x = std::atoi(line.data() + kTagLength);
        }
        if (AtEnd(file)) {
            return true;
        }
        file.ReadLine(line);
        if (std::strlen(line.data()) >= kTagLength) {
            *y = std::atoi(line.data() + kTagLength);
        }
        return true;
    }
    return true;
}

bool WriteDebugWindowPosition(const char* tag, int32_t x, int32_t y) {
    const std::string pair =
        std::string("\r\n") + tag + std::to_string(x) + "\r\n" + tag + std::to_string(y);
    // The buffer keeps its last byte free; a pair that would reach it is left out whole.
    const uint64_t end = static_cast<uint64_t>(g_DebugWindowSettings.GetCursor()) + pair.size();
    // With a size of 2000, a pair such as 320 and 180 takes 24 bytes: it fits at cursor 1975 (end
    // 1999) but not at 1976.
    if (g_DebugWindowSettings.GetBufferSize() == 0 ||
        end >= g_DebugWindowSettings.GetBufferSize()) {
        return false;
    }
    if (g_DebugWindowSettings.WriteText(pair.c_str()) != FILE_OK) {
        return false;
    }
    return g_DebugWindowSettings.Save(SettingsPath().c_str()) == FILE_OK;
}
