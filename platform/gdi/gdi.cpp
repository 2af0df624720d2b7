// Contexts, fonts, metrics, grey glyph outlines and font enumeration.
#include "platform/gdi/gdi.h"
#include "platform/gdi/gdi_brush.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_BITMAP_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/gdi/gdi_face.h"
#include "platform/gdi/gdi_glyph_cache.h"

namespace plat {

// A logical font with its resolved face and the sizes Measure derived from it. The face is
// borrowed from the face tables and null when nothing resolved; such a font can be selected, but
// metrics and glyph calls on it fail.
struct HFONT__ {
    LOGFONTA desc;
    const gdi::Face* face = nullptr;
    double emX = 0.0;  // pixels per em, horizontally and vertically
    double emY = 0.0;
    TEXTMETRICA metrics;
};

struct HDC__ {
    // Borrowed: DeleteObject keeps a font alive while a live context has it selected, so this
    // pointer stays valid.
    HFONT selected = nullptr;
    int bkMode = OPAQUE;
    UINT align = TA_TOP | TA_LEFT;
};

namespace {

using gdi::Face;

// "ＭＳ ゴシック" in CP932.
constexpr std::string_view kDefaultFaceCp932 =
    "\x82\x6c\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4e";
// A context starts with this font selected, as with GDI's system font.
constexpr LONG kStockHeight = 16;

// The sets answer whether a handle is live, by pointer value alone; the stores own the objects.
// Both must change together, and only under gdi::Lock(), which the helpers below expect their
// caller to hold.
struct Handles {
    std::set<HDC> dcs;
    std::set<HFONT> fonts;
    std::vector<std::unique_ptr<HDC__>> dcStore;
    std::vector<std::unique_ptr<HFONT__>> fontStore;
    HFONT stock = nullptr;
};

Handles& GetHandles() {
    static Handles handles;
    return handles;
}

LONG RoundHalfUp(double v) {
    return static_cast<LONG>(std::floor(v + 0.5));
}

// Turns the requested height and width into pixels per em, then scales the face's font-unit
// metrics by them. A font without a face keeps zero sizes and metrics.
void Measure(HFONT__& font) {
    const Face* face = font.face;
    if (face == nullptr) {
        return;
    }
    const double units = face->unitsPerEm;
    const double cellUnits = face->winAscent + face->winDescent;
    LONG h = font.desc.lfHeight;
    double cell = 0.0;
    // A positive height is the whole cell, a negative one the em itself. With 1000 units per em,
    // ascent 880 and descent 220, the cell is 1100 units: height 22 gives an em of 22 * 1000 /
    // 1100 = 20, and height -20 gives an em of 20 and a cell of 22. Zero takes the stock height as
    // the cell.
    if (h > 0) {
        cell = h;
        font.emY = h * units / cellUnits;
    } else if (h < 0) {
        font.emY = -static_cast<double>(h);
        cell = RoundHalfUp(font.emY * cellUnits / units);
    } else {
        cell = kStockHeight;
        font.emY = cell * units / cellUnits;
    }
    // The sign of the width is dropped. With 1000 units per em and an average of 500, width 10
    // gives a horizontal em of 10 * 1000 / 500 = 20; width 0 keeps the glyphs' natural
    // proportions.
    LONG w = font.desc.lfWidth < 0 ? -font.desc.lfWidth : font.desc.lfWidth;
    // The width asks for an average character width; the OS/2 average is the face's own.
    font.emX = w > 0 ? w * units / face->averageWidth : font.emY;

    TEXTMETRICA& m = font.metrics;
    m = TEXTMETRICA{};
    m.tmHeight = static_cast<LONG>(cell);
    m.tmAscent = RoundHalfUp(cell * face->winAscent / cellUnits);
    // Taken as the remainder rather than rounded on its own, so ascent and descent add up to the
    // height: a cell of 22 with a 17.6 ascent gives 18 and 4.
    m.tmDescent = m.tmHeight - m.tmAscent;
    m.tmInternalLeading = std::max<LONG>(0, m.tmHeight - RoundHalfUp(font.emY));
    m.tmAveCharWidth = RoundHalfUp(face->averageWidth * font.emX / units);
    m.tmMaxCharWidth = RoundHalfUp(face->face->max_advance_width * font.emX / units);
    m.tmWeight = font.desc.lfWeight != 0 ? font.desc.lfWeight : FW_NORMAL;
    m.tmDigitizedAspectX = 96;
    m.tmDigitizedAspectY = 96;
    m.tmFirstChar = 0x20;
    m.tmLastChar = 0xFC;
    m.tmDefaultChar = 0x1F;
    m.tmBreakChar = 0x20;
    m.tmItalic = font.desc.lfItalic;
    m.tmUnderlined = font.desc.lfUnderline;
    m.tmStruckOut = font.desc.lfStrikeOut;
    m.tmPitchAndFamily = font.desc.lfPitchAndFamily;
    m.tmCharSet = font.desc.lfCharSet;
}

HFONT MakeFont(const LOGFONTA& desc) {
    Handles& h = GetHandles();
    auto font = std::make_unique<HFONT__>();
    font->desc = desc;
    // The caller's name may fill the array, and ResolveFace reads it as a terminated string.
    font->desc.lfFaceName[LF_FACESIZE - 1] = '\0';
    font->face = gdi::ResolveFace(font->desc.lfFaceName);
    Measure(*font);
    HFONT handle = font.get();
    h.fontStore.push_back(std::move(font));
    h.fonts.insert(handle);
    return handle;
}

// Built on first use and shared by each new context. Its face name is empty, so it resolves to the
// default face.
HFONT Stock() {
    Handles& h = GetHandles();
    if (h.stock == nullptr) {
        LOGFONTA desc;
        desc.lfHeight = kStockHeight;
        desc.lfWeight = FW_NORMAL;
        desc.lfCharSet = SHIFTJIS_CHARSET;
        h.stock = MakeFont(desc);
    }
    return h.stock;
}

HDC__* FindDc(HDC dc) {
    Handles& h = GetHandles();
    return h.dcs.count(dc) != 0 ? dc : nullptr;
}

HFONT__* FindFont(HGDIOBJ object) {
    Handles& h = GetHandles();
    auto* font = static_cast<HFONT>(object);
    return h.fonts.count(font) != 0 ? font : nullptr;
}

template <typename T>
void Forget(std::vector<std::unique_ptr<T>>& store, T* item) {
    store.erase(std::remove_if(store.begin(), store.end(),
                               [item](const std::unique_ptr<T>& p) { return p.get() == item; }),
                store.end());
}

// The glyph's outline scaled to pixels, rendered to coverage 0-255 (top row first).
struct Rendered {
    int width = 0;
    int height = 0;
    int left = 0;
    int top = 0;
    int advance = 0;
    std::vector<unsigned char> coverage;
};

// Loads the outline in font units, scales it to 26.6 pixels and rasterises it into a bitmap just
// large enough for it. A glyph without an outline, such as a space, or one over 4096 pixels wide
// or high succeeds with the advance alone and an empty bitmap; false means FreeType failed to load
// or render.
bool RenderGlyph(const HFONT__& font, char32_t code, Rendered& out) {
    const Face* face = font.face;
    // Index 0 is the font's missing glyph. It is drawn only when no fallback face has the
    // character either.
    FT_UInt index = FT_Get_Char_Index(face->face, code);
    if (index == 0) {
        if (const Face* other = gdi::FallbackFace(code)) {
            face = other;
            index = FT_Get_Char_Index(face->face, code);
        }
    }
    // Font units in, so the scale is exactly ours and never rounded to whole pixels per em.
    if (FT_Load_Glyph(face->face, index, FT_LOAD_NO_SCALE) != 0) {
        return false;
    }
    FT_GlyphSlot slot = face->face->glyph;
    // Uses the units of the face that was picked, so a fallback glyph comes out at the same em
    // size as the font's own.
    const double sx = font.emX / face->unitsPerEm;
    const double sy = font.emY / face->unitsPerEm;
    out.advance = RoundHalfUp(slot->advance.x * sx);
    if (slot->format != FT_GLYPH_FORMAT_OUTLINE || slot->outline.n_points == 0) {
        return true;
    }
    FT_Outline& outline = slot->outline;
    // The matrix is 16.16 fixed point, and the extra 64 yields 26.6 coordinates. At 0.02 pixels
    // per unit a point at 500 becomes 640, which is 10 pixels.
    FT_Matrix scale{static_cast<FT_Fixed>(std::lround(sx * 64.0 * 65536.0)), 0, 0,
                    static_cast<FT_Fixed>(std::lround(sy * 64.0 * 65536.0))};
    FT_Outline_Transform(&outline, &scale);
    FT_BBox box;
    FT_Outline_Get_CBox(&outline, &box);
    // Edges go outwards to whole pixels: -70 to 70 in 64ths becomes -2 to 2, a width of 4.
    const FT_Pos x0 = box.xMin >> 6;
    const FT_Pos x1 = (box.xMax + 63) >> 6;
    const FT_Pos y0 = box.yMin >> 6;
    const FT_Pos y1 = (box.yMax + 63) >> 6;
    if (x1 <= x0 || y1 <= y0 || x1 - x0 > 4096 || y1 - y0 > 4096) {
        return true;
    }
    // The raster's origin is the bitmap's corner, so the box moves to zero; left and top keep the
    // offset from the pen position.
    FT_Outline_Translate(&outline, -x0 * 64, -y0 * 64);
    out.width = static_cast<int>(x1 - x0);
    out.height = static_cast<int>(y1 - y0);
    out.left = static_cast<int>(x0);
    out.top = static_cast<int>(y1);
    out.coverage.assign(static_cast<size_t>(out.width) * out.height, 0);
    FT_Bitmap bitmap;
    FT_Bitmap_Init(&bitmap);
    bitmap.rows = static_cast<unsigned>(out.height);
    bitmap.width = static_cast<unsigned>(out.width);
    bitmap.pitch = out.width;
    bitmap.buffer = out.coverage.data();
    bitmap.num_grays = 256;
    bitmap.pixel_mode = FT_PIXEL_MODE_GRAY;
    if (FT_Outline_Get_Bitmap(gdi::Library(), &outline, &bitmap) != 0) {
        return false;
    }
    return true;
}

}  // namespace

HDC GetDC(HWND) {
    std::lock_guard lock(gdi::Lock());
    Handles& h = GetHandles();
    auto dc = std::make_unique<HDC__>();
    dc->selected = Stock();
    HDC handle = dc.get();
    h.dcStore.push_back(std::move(dc));
    h.dcs.insert(handle);
    return handle;
}

int ReleaseDC(HWND, HDC dc) {
    std::lock_guard lock(gdi::Lock());
    Handles& h = GetHandles();
    if (FindDc(dc) == nullptr) {
        return 0;
    }
    h.dcs.erase(dc);
    Forget(h.dcStore, dc);
    return 1;
}

HFONT CreateFontIndirectA(const LOGFONTA* font) {
    if (font == nullptr) {
        return nullptr;
    }
    std::lock_guard lock(gdi::Lock());
    return MakeFont(*font);
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
    std::lock_guard lock(gdi::Lock());
    HDC__* d = FindDc(dc);
    HFONT__* font = FindFont(object);
    if (d == nullptr || font == nullptr) {
        return nullptr;
    }
    HFONT previous = d->selected;
    d->selected = font;
    return previous;
}

BOOL DeleteObject(HGDIOBJ object) {
    // Brushes are tried before the font lock is taken, so deleting one never waits for it.
    if (DeleteBrush(object))
        return TRUE;
    std::lock_guard lock(gdi::Lock());
    Handles& h = GetHandles();
    HFONT__* font = FindFont(object);
    if (font == nullptr) {
        return FALSE;
    }
    if (font == h.stock) {
        return TRUE;
    }
    // The font is not queued for later: once no context has it selected, it takes another call to
    // free it.
    for (HDC dc : h.dcs) {
        if (dc->selected == font) {
            return TRUE;
        }
    }
    h.fonts.erase(font);
    Forget(h.fontStore, font);
    return TRUE;
}

int SetBkMode(HDC dc, int mode) {
    std::lock_guard lock(gdi::Lock());
    HDC__* d = FindDc(dc);
    if (d == nullptr) {
        return 0;
    }
    return std::exchange(d->bkMode, mode);
}

UINT SetTextAlign(HDC dc, UINT align) {
    std::lock_guard lock(gdi::Lock());
    HDC__* d = FindDc(dc);
    if (d == nullptr) {
        return GDI_ERROR;
    }
    return std::exchange(d->align, align);
}

BOOL GetTextMetricsA(HDC dc, TEXTMETRICA* metrics) {
    std::lock_guard lock(gdi::Lock());
    HDC__* d = FindDc(dc);
    if (d == nullptr || metrics == nullptr || d->selected->face == nullptr) {
        return FALSE;
    }
    *metrics = d->selected->metrics;
    return TRUE;
}

DWORD GetGlyphOutlineA(HDC dc, UINT character, UINT format, GLYPHMETRICS* metrics, DWORD bufferSize,
                       LPVOID buffer, const MAT2*) {
    std::lock_guard lock(gdi::Lock());
    HDC__* d = FindDc(dc);
    if (d == nullptr || metrics == nullptr || format != GGO_GRAY8_BITMAP ||
        d->selected->face == nullptr || character > 0xFFFF) {
        return GDI_ERROR;
    }
    char bytes[2];
    size_t count = 0;
    // Rebuilds the byte sequence, lead byte first: 0x82A0 becomes 0x82 0xA0, and 0x41 stays one
    // byte.
    if (character > 0xFF) {
        bytes[count++] = static_cast<char>(character >> 8);
    }
    bytes[count++] = static_cast<char>(character & 0xFF);
    auto code = gdi::DecodeCp932(std::string_view(bytes, count));
    if (!code) {
        return GDI_ERROR;
    }
    const HFONT__& font = *d->selected;
    // The key holds what the bitmap depends on: face, requested size and character. Fonts of one
    // face and size that differ only in weight or style share the entry.
    const GlyphKey key{font.face, font.desc.lfHeight, font.desc.lfWidth, character};
    GlyphCache& cache = SharedGlyphCache();
    const CachedGlyph* cached = cache.Find(key);
    if (cached == nullptr) {
        Rendered glyph;
        if (!RenderGlyph(font, *code, glyph)) {
            return GDI_ERROR;
        }
        CachedGlyph fresh;
        const DWORD pitch = (static_cast<DWORD>(glyph.width) + 3) & ~3u;
        fresh.bits.assign(pitch * static_cast<DWORD>(glyph.height), 0);
        for (int y = 0; y < glyph.height; ++y) {
            for (int x = 0; x < glyph.width; ++x) {
                unsigned coverage = glyph.coverage[static_cast<size_t>(y) * glyph.width + x];
                // Maps 0-255 to 0-64: 255 gives 16447 / 255 = 64, 128 gives 32 and 1 gives 0.
                fresh.bits[y * pitch + x] = static_cast<unsigned char>((coverage * 64 + 127) / 255);
            }
        }
        fresh.metrics.gmBlackBoxX = static_cast<UINT>(glyph.width);
        fresh.metrics.gmBlackBoxY = static_cast<UINT>(glyph.height);
        fresh.metrics.gmptGlyphOrigin.x = glyph.left;
        fresh.metrics.gmptGlyphOrigin.y = glyph.top;
        fresh.metrics.gmCellIncX = static_cast<SHORT>(glyph.advance);
        cache.Store(key, std::move(fresh));
        cached = cache.Find(key);
    }
    const DWORD size = static_cast<DWORD>(cached->bits.size());
    // An empty bitmap skips the size check and returns 0 with its metrics filled in. On a buffer
    // that is too small, metrics stay untouched.
    if (buffer != nullptr && size > 0) {
        if (bufferSize < size) {
            return GDI_ERROR;
        }
        std::memcpy(buffer, cached->bits.data(), size);
    }
    *metrics = cached->metrics;
    return size;
}

int EnumFontFamiliesA(HDC dc, LPCSTR family, FONTENUMPROCA proc, LPARAM param) {
    std::vector<std::string> names;
    {
        std::lock_guard lock(gdi::Lock());
        if (FindDc(dc) == nullptr || proc == nullptr) {
            return 0;
        }
        for (const gdi::Family& f : gdi::ListFamilies()) {
            auto name = gdi::Utf8ToCp932(f.displayName);
            // Names must leave room for the terminator in lfFaceName, and the default face is left
            // out because it is put in front below.
            if (name && !name->empty() && name->size() < LF_FACESIZE &&
                *name != kDefaultFaceCp932) {
                names.push_back(std::move(*name));
            }
        }
    }
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    names.insert(names.begin(), std::string(kDefaultFaceCp932));
    int result = 1;
    for (const std::string& name : names) {
        if (family != nullptr && family[0] != '\0' && name != family) {
            continue;
        }
        LOGFONTA font;
        std::memcpy(font.lfFaceName, name.data(), name.size());
        font.lfHeight = kStockHeight;
        font.lfWeight = FW_NORMAL;
        font.lfCharSet = SHIFTJIS_CHARSET;
        font.lfQuality = DEFAULT_QUALITY;
        TEXTMETRICA metrics;
        metrics.tmHeight = kStockHeight;
        metrics.tmWeight = FW_NORMAL;
        metrics.tmCharSet = SHIFTJIS_CHARSET;
        // The callback runs unlocked, so it may call back into GDI.
        result = proc(&font, &metrics, TRUETYPE_FONTTYPE, param);
        if (result == 0) {
            break;
        }
    }
    return result;
}

}  // namespace plat
