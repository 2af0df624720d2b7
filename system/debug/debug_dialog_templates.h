// The three developer dialogs as templates, with the ids their procedures and the interpreter
// use. Start-up registers them before the first dialog is made.
#pragma once

#include <span>

#include "platform/win/win_user.h"

inline constexpr plat::WORD kFlagDialog = 101;
inline constexpr plat::WORD kScenarioDialog = 106;
inline constexpr plat::WORD kTextureDialog = 108;

inline constexpr int kFlagDialogWidth = 640;
inline constexpr int kFlagDialogHeight = 400;

// Flag window.
inline constexpr int kFlagsPerPage = 50;
inline constexpr int kLocalNameFirst = 1001;  // names 1001, 1003, ...; values one above
inline constexpr int kGlobalNameFirst = 1103;
inline constexpr int kLocalPageBack = 1101;
inline constexpr int kLocalPageForward = 1102;
inline constexpr int kGlobalPageBack = 1203;
inline constexpr int kGlobalPageForward = 1204;
inline constexpr int kGlobalHalfToggle = 1205;
inline constexpr int kLocalEditName = 1206;
inline constexpr int kLocalEditValue = 1207;
inline constexpr int kGlobalEditName = 1208;
inline constexpr int kGlobalEditValue = 1209;
inline constexpr int kLocalSet = 1210;
inline constexpr int kGlobalSet = 1211;
inline constexpr int kStatusLineFirst = 1213;
inline constexpr int kStatusLineCount = 13;

// Running-scenario window.
inline constexpr int kJumpButton = 40000;
inline constexpr int kJumpLineEdit = 40001;
inline constexpr int kShrinkButton = 1237;

// Texture list.
inline constexpr int kTextureList = 1003;

inline constexpr int kStaticLabel = -1;

std::span<const plat::DialogTemplate> DebugDialogTemplates();
