// "DebugWindowSetting.ini" in the program folder: where the main window and the debug windows
// stood when they were last destroyed in a debug mode. Every window appends its pair of lines
// (left edge, then top edge, each after its seven-character tag) to the one shared buffer
// g_DebugWindowSettings and saves the buffer whole, so the file holds the pairs of this run in
// the order of destruction. It starts with CR LF and has no final CR LF.
#pragma once

#include <cstdint>

#include "base/file/g_file_text.h"

inline constexpr char kMainWindowTag[] = "WINDDW:";
inline constexpr char kScenarioWindowTag[] = "SCENDW:";
inline constexpr char kFlagWindowTag[] = "FLAGDW:";
inline constexpr char kTextureWindowTag[] = "TEXEDW:";
inline constexpr uint32_t kDebugWindowSettingsBytes = 2000;

extern GFileText g_DebugWindowSettings;

// The shared buffer, empty (start-up).
void ResetDebugWindowSettings();

// Reads the pair of the tag. False when the file cannot be loaded; x and y then keep their
// values. A missing tag also keeps them; a line after the tag that is missing or shorter than
// the tag keeps y.
bool ReadDebugWindowPosition(const char* tag, int32_t* x, int32_t* y);

// Appends the pair whole, or not at all when it would not fit in the buffer, then saves the
// buffer over the file (through a temporary file). False when the pair did not fit or the save
// failed.
bool WriteDebugWindowPosition(const char* tag, int32_t x, int32_t y);
