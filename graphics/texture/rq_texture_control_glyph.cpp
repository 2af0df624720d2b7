// Glyph textures: a string's glyphs drawn from 8-bit grey outlines into a 512-pixel-wide texture.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "base/file/g_string.h"
#include "graphics/device/rq_gra_system.h"
#include "graphics/texture/rq_texture_control.h"
#include "platform/win/win_user.h"

namespace {

// メモリ確保に失敗しました
constexpr const char* kAllocFailed =
    "\x83\x81\x83\x82\x83\x8a\x8a\x6d\x95\xdb\x82\xc9\x8e\xb8\x94\x73\x82\xb5\x82\xdc\x82\xb5"
    "\x82\xbd";
// "ＭＳ ゴシック"
constexpr const char* kDefaultFace = "\x82\x6c\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4e";
constexpr plat::UINT kOpenBracket = 0x8175;  // 「

// "。", "、", "」" and "）" may not begin a line.
bool NoLineStart(plat::UINT code) {
    return code == 0x8142 || code == 0x8141 || code == 0x8176 || code == 0x816A;
}

// Does not return when memory runs out: it shows the warning and ends the program, so the caller
// has no failure to test for.
std::vector<plat::BYTE> AllocateGlyph(plat::DWORD size) {
    try {
        return std::vector<plat::BYTE>(size);
    } catch (const std::bad_alloc&) {
        char title[256] = {};
        plat::GetWindowTextA(g_GraSystem.GetPresentParameters()->hDeviceWindow, title,
                             static_cast<int>(sizeof(title)));
        plat::MessageBoxA(nullptr, kAllocFailed, title, plat::MB_ICONWARNING);
        std::exit(1);
    }
}

}  // namespace

// Works through the text with a pen position: each character is measured, wrapped if needed, drawn
// at the pen, and its placement noted. The lock comes before any GDI object is made, so the early
// returns have nothing to free. Pixels outside the glyph boxes are not cleared and keep what the
// texture held.
int RQTextureControl::RenderGlyphs(plat::IDirect3DTexture9* texture, const char* text,
                                   std::span<GlyphPlacement> placements, int32_t fontWidth,
                                   int32_t fontHeight, const char* faceName) {
    if (texture == nullptr || text == nullptr) {
        return 0;
    }
    plat::D3DSURFACE_DESC desc;
    plat::D3DLOCKED_RECT locked;
    if (plat::FAILED(texture->GetLevelDesc(0, &desc)) ||
        plat::FAILED(texture->LockRect(0, &locked, nullptr, plat::D3DLOCK_NOSYSLOCK))) {
        return 0;
    }
    plat::LOGFONTA font;
    // A positive height asks GDI for the full cell, ascent plus descent, so fontHeight can also
    // serve as the line step below.
    font.lfHeight = fontHeight;
    font.lfWidth = fontWidth;
    font.lfWeight = plat::FW_NORMAL;
    font.lfCharSet = plat::SHIFTJIS_CHARSET;
    font.lfOutPrecision = plat::OUT_DEFAULT_PRECIS;
    font.lfClipPrecision = plat::CLIP_DEFAULT_PRECIS;
    font.lfQuality = plat::ANTIALIASED_QUALITY;
    font.lfPitchAndFamily = plat::DEFAULT_PITCH;
    const char* face = faceName != nullptr ? faceName : kDefaultFace;
    // strncpy writes no terminator when the name fills the space, hence the explicit one on the
    // next line.
    std::strncpy(font.lfFaceName, face, plat::LF_FACESIZE - 1);
    font.lfFaceName[plat::LF_FACESIZE - 1] = '\0';
    lastFont_ = font;

    plat::HWND window = g_GraSystem.GetPresentParameters()->hDeviceWindow;
    plat::HDC dc = plat::GetDC(window);
    plat::HFONT handle = plat::CreateFontIndirectA(&font);
    plat::HGDIOBJ previous = plat::SelectObject(dc, handle);
    plat::SetBkMode(dc, plat::TRANSPARENT);
    plat::SetTextAlign(dc, 0);
    const plat::MAT2 identity;
    plat::GLYPHMETRICS gm;
    if (fontHeight == 30) {
        // Without a buffer the call only fills in the metrics. If it fails, the earlier width is
        // kept.
        if (plat::GetGlyphOutlineA(dc, kOpenBracket, plat::GGO_GRAY8_BITMAP, &gm, 0, nullptr,
                                   &identity) != plat::GDI_ERROR) {
            bracketWidth_ = gm.gmCellIncX;
        }
    }
    plat::TEXTMETRICA tm;
    plat::GetTextMetricsA(dc, &tm);

    // Read as unsigned because a plain char may be signed, and a lead byte such as 0x81 would then
    // turn negative and spoil the code built from it.
    const auto* bytes = reinterpret_cast<const uint8_t*>(text);
    auto* bits = static_cast<uint8_t*>(locked.pBits);
    const int32_t texWidth = static_cast<int32_t>(desc.Width);
    const int32_t texHeight = static_cast<int32_t>(desc.Height);
    int32_t penX = 0;
    int32_t penY = 0;
    size_t count = 0;
    for (size_t i = 0; bytes[i] != 0 && count < placements.size();) {
        GlyphPlacement& place = placements[count++];
        place = GlyphPlacement{};
        place.height = fontHeight;
        plat::UINT code = bytes[i];
        if (GString::IsLeadByte(bytes[i])) {
            place.widthFactor = 1.0f;
            if (bytes[i + 1] == 0) {
                // A lead byte cut off by the end of the text takes no room and ends it.
                place.x = penX;
                place.y = penY;
                break;
            }
            // The lead byte goes on top: 0x81 and 0x75 give 0x8175, the form of kOpenBracket and
            // of the codes in NoLineStart.
            code = static_cast<plat::UINT>(bytes[i]) << 8 | bytes[i + 1];
            i += 2;
        } else {
            place.widthFactor = 0.5f;
            i += 1;
        }
        place.noLineStart = NoLineStart(code) ? 1 : 0;

        plat::DWORD size =
            plat::GetGlyphOutlineA(dc, code, plat::GGO_GRAY8_BITMAP, &gm, 0, nullptr, &identity);
        // A character the font call refuses still uses up a placement, with width 0, and the pen
        // stays put, so placements keep step with the characters.
        if (size == plat::GDI_ERROR) {
            place.x = penX;
            place.y = penY;
            continue;
        }
        std::vector<plat::BYTE> glyph;
        // A size of 0 is a character without a bitmap, such as a space. Its metrics are still
        // valid, so it moves the pen without drawing.
        if (size > 0) {
            glyph = AllocateGlyph(size);
            if (plat::GetGlyphOutlineA(dc, code, plat::GGO_GRAY8_BITMAP, &gm, size, glyph.data(),
                                       &identity) == plat::GDI_ERROR) {
                glyph.clear();
            }
        }
        const int32_t advance = gm.gmCellIncX;
        // Rows from the top of the line to the top of the glyph's box: an ascent of 26 and an
        // origin 22 above the baseline give 4.
        const int32_t top = tm.tmAscent - gm.gmptGlyphOrigin.y;
        // With an advance of 30, a pen at 482 still fits, as it ends at exactly 512, and one at
        // 483 wraps.
        if (penX + advance > kGlyphTextureWidth) {
            penX = 0;
            penY += fontHeight;
        }
        const int32_t boxW = static_cast<int32_t>(gm.gmBlackBoxX);
        const int32_t boxH = static_cast<int32_t>(gm.gmBlackBoxY);
        // GDI pads each row of the grey bitmap to a multiple of four bytes, so a box 13 wide has
        // rows of 16.
        const int32_t pitch = (boxW + 3) & ~3;
        if (!glyph.empty()) {
            for (int32_t row = 0; row < boxH; ++row) {
                const int32_t y = penY + top + row;
                if (y < 0 || y >= texHeight) {
                    continue;
                }
                auto* line =
                    reinterpret_cast<uint32_t*>(bits + static_cast<ptrdiff_t>(y) * locked.Pitch);
                for (int32_t col = 0; col < boxW; ++col) {
                    // The box starts at the pen itself; the left bearing is not added here but
                    // handed to the caller in originX.
                    const int32_t x = penX + col;
                    if (x < 0 || x >= texWidth) {
                        continue;
                    }
                    const uint32_t level = glyph[static_cast<size_t>(row * pitch + col)];
                    // GDI's grey levels run from 0 to 64 and become alpha over white: 1 gives 3,
                    // 32 gives 127, 64 gives 255. Level 0 needs its own case, since 0 * 4 - 1
                    // would wrap round to full alpha.
                    line[x] = level == 0 ? 0x00FFFFFFu : ((level * 4 - 1) << 24) | 0x00FFFFFFu;
                }
            }
        }
        place.x = penX;
        place.y = penY;
        place.originX = gm.gmptGlyphOrigin.x;
        const int32_t a = std::max(advance, boxW);
        penX += a;
        // The bearing is taken off only if the step still covers the box, so the next glyph cannot
        // overlap this one. With advance 30 and bearing 3, a box of 24 moves the pen 27, but a box
        // of 28 moves it 30.
        if (a - place.originX >= boxW) {
            penX -= place.originX;
        }
        place.width = penX - place.x;
    }

    // The font must be out of the device context before it can be deleted, so the previous object
    // goes back first.
    plat::SelectObject(dc, previous);
    plat::DeleteObject(handle);
    plat::ReleaseDC(window, dc);
    texture->UnlockRect(0);
    return static_cast<int>(count);
}

// Called after every frame: the list box keeps its scroll position across the refill, so the
// lines past the first screenful stay readable.
void RQTextureControl::RefreshDebugList() {
    if (debugDialog_ == nullptr)
        return;
    constexpr int kListId = 1003;
    plat::SendDlgItemMessageA(debugDialog_, kListId, plat::LB_RESETCONTENT, 0, 0);
    for (int i = 0; i < kTextureSlotCount; ++i) {
        const TextureSlot& slot = slots_[i];
        if (slot.texture == nullptr)
            continue;
        // Only the two numbers go in this buffer, as in "No.  7 : Count.  2 : "; the name is
        // joined on as a string, so its length does not matter.
        char head[48];
        std::snprintf(head, sizeof head, "No.%3d : Count.%3d : ", i,
                      static_cast<int>(slot.refCount));
        const std::string line = head + slot.name;  // a nameless slot ends after ": "
        plat::SendDlgItemMessageA(debugDialog_, kListId, plat::LB_ADDSTRING, 0,
                                  reinterpret_cast<plat::LPARAM>(line.c_str()));
    }
}
