// Fonts and glyphs in the shape of the GDI calls the engine makes: device contexts, logical fonts,
// text metrics, 8-bit grey glyph outlines and font enumeration. Built on FreeType and fontconfig.
//
// Sizes follow GDI: a positive font height is the cell (ascent + descent), so layouts keep their
// line pitch with any substitute face. "ＭＳ ゴシック" and an empty face name resolve to IPAGothic;
// other names match an installed family by any of its names, else fall back to IPAGothic.
// Only the subset the engine uses exists. All calls may come from any thread.
#pragma once

#include <cstdint>

#include "platform/core/win_types.h"

namespace plat {

struct HWND__;
using HWND = HWND__*;
struct HDC__;
using HDC = HDC__*;
struct HFONT__;
using HFONT = HFONT__*;
using HGDIOBJ = void*;
using HBRUSH = void*;
using COLORREF = DWORD;

constexpr COLORREF RGB(BYTE r, BYTE g, BYTE b) {
    return static_cast<COLORREF>(r) | (static_cast<COLORREF>(g) << 8) |
           (static_cast<COLORREF>(b) << 16);
}

constexpr uint32_t LF_FACESIZE = 32;

struct LOGFONTA {
    LONG lfHeight = 0;
    LONG lfWidth = 0;
    LONG lfEscapement = 0;
    LONG lfOrientation = 0;
    LONG lfWeight = 0;
    BYTE lfItalic = 0;
    BYTE lfUnderline = 0;
    BYTE lfStrikeOut = 0;
    BYTE lfCharSet = 0;
    BYTE lfOutPrecision = 0;
    BYTE lfClipPrecision = 0;
    BYTE lfQuality = 0;
    BYTE lfPitchAndFamily = 0;
    CHAR lfFaceName[LF_FACESIZE] = {};
};

struct TEXTMETRICA {
    LONG tmHeight = 0;
    LONG tmAscent = 0;
    LONG tmDescent = 0;
    LONG tmInternalLeading = 0;
    LONG tmExternalLeading = 0;
    LONG tmAveCharWidth = 0;
    LONG tmMaxCharWidth = 0;
    LONG tmWeight = 0;
    LONG tmOverhang = 0;
    LONG tmDigitizedAspectX = 0;
    LONG tmDigitizedAspectY = 0;
    BYTE tmFirstChar = 0;
    BYTE tmLastChar = 0;
    BYTE tmDefaultChar = 0;
    BYTE tmBreakChar = 0;
    BYTE tmItalic = 0;
    BYTE tmUnderlined = 0;
    BYTE tmStruckOut = 0;
    BYTE tmPitchAndFamily = 0;
    BYTE tmCharSet = 0;
};

struct GLYPHMETRICS {
    UINT gmBlackBoxX = 0;
    UINT gmBlackBoxY = 0;
    POINT gmptGlyphOrigin;  // left edge and top edge of the bitmap, y up from the baseline
    SHORT gmCellIncX = 0;
    SHORT gmCellIncY = 0;
};

// 16.16 fixed point as GDI splits it.
struct FIXED {
    WORD fract = 0;
    SHORT value = 0;
};

// The glyph transform. Only the identity is supported; a null pointer counts as the identity.
struct MAT2 {
    FIXED eM11{0, 1};
    FIXED eM12{0, 0};
    FIXED eM21{0, 0};
    FIXED eM22{0, 1};
};

constexpr DWORD GDI_ERROR = 0xFFFFFFFFu;
constexpr UINT GGO_METRICS = 0;
constexpr UINT GGO_GRAY8_BITMAP = 6;
constexpr DWORD TRUETYPE_FONTTYPE = 4;

constexpr int TRANSPARENT = 1;
constexpr int OPAQUE = 2;
constexpr UINT TA_TOP = 0;
constexpr UINT TA_LEFT = 0;

constexpr LONG FW_NORMAL = 400;
constexpr BYTE ANSI_CHARSET = 0;
constexpr BYTE DEFAULT_CHARSET = 1;
constexpr BYTE SHIFTJIS_CHARSET = 128;
constexpr BYTE OUT_DEFAULT_PRECIS = 0;
constexpr BYTE CLIP_DEFAULT_PRECIS = 0;
constexpr BYTE DEFAULT_QUALITY = 0;
constexpr BYTE ANTIALIASED_QUALITY = 4;
constexpr BYTE DEFAULT_PITCH = 0;

// Any window, null included, has a context; each call gives a new one to release.
HDC GetDC(HWND window);
int ReleaseDC(HWND window, HDC dc);

HFONT CreateFontIndirectA(const LOGFONTA* font);
// Returns the previously selected object (a context starts with a stock font), or null for an
// unknown handle.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
// Deleting the stock font, or a font still selected, does nothing and succeeds, as in GDI.
// Brushes are deleted too; that touches no font state, so it is safe at any time.
BOOL DeleteObject(HGDIOBJ object);
HBRUSH CreateSolidBrush(COLORREF color);
// The colour of a live brush; false for anything else.
bool GetBrushColor(HBRUSH brush, COLORREF* color);
// Stored only: glyphs are always drawn by the caller from their outlines.
int SetBkMode(HDC dc, int mode);
UINT SetTextAlign(HDC dc, UINT align);

BOOL GetTextMetricsA(HDC dc, TEXTMETRICA* metrics);

// One Shift-JIS character (lead byte << 8 | trail byte, or a single byte). GGO_GRAY8_BITMAP gives
// 65 levels (0-64), top row first, rows padded to 4 bytes. Without a buffer the size is returned;
// a buffer that is too small, an unknown format or a code that is not CP932 gives GDI_ERROR.
DWORD GetGlyphOutlineA(HDC dc, UINT character, UINT format, GLYPHMETRICS* metrics, DWORD bufferSize,
                       LPVOID buffer, const MAT2* matrix);

using FONTENUMPROCA = int (*)(const LOGFONTA* font, const TEXTMETRICA* metrics, DWORD fontType,
                              LPARAM param);
// One call per scalable family: "ＭＳ ゴシック" first, then the installed families by their
// Japanese name where they have one (in CP932), sorted by bytes. Stops when the callback returns
// 0; returns the callback's last result (1 when there was none). A non-empty family restricts the
// calls to that name.
int EnumFontFamiliesA(HDC dc, LPCSTR family, FONTENUMPROCA proc, LPARAM param);

}  // namespace plat
