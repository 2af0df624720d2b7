// Software painting of the dialog toolkit: each dialog's client area is drawn into its own
// 32-bit buffer (fills, frames and 65-level glyph coverage of the 12-pixel gothic face), which
// the SDL back end shows through the dialog window's surface and tests read directly.
#include <algorithm>
#include <string_view>

#include "platform/core/clock.h"
#include "platform/gdi/gdi.h"
#include "platform/win/win_dialog_state.h"
#include "platform/win/win_system.h"

namespace plat {

namespace {

// "ＭＳ ゴシック" in CP932.
constexpr char kDialogFace[] = "\x82\x6c\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4e";
// Redraws a whole dialog at a time into its pixel buffer. PaintDirtyDialogs picks the visible
// dialogs whose state or list lines changed, PaintDialog fills the background and draws each
// visible control through a Canvas, and the result is then presented. WinDialogPixels uses the
// same painter on demand. Text goes through Run, which splits CP932 into characters and either
// draws or only measures them, so centring, selection and caret use the same advances as the
// drawing. Painting a static text asks the dialog procedure for its colour, so the procedure runs
// in the middle of a paint.
constexpr LONG kFontHeight = 12;
// A half-width character takes 6 pixels, which makes a tab stop 48 pixels wide and a list row 14
// pixels high.
constexpr int kHalfCell = kFontHeight / 2;
constexpr int kTabCells = 8;
constexpr int kListLineHeight = kFontHeight + 2;
constexpr int kListBarWidth = 3;

// Colours are 0xAARRGGBB and fully opaque, the order FromColorRef and Blend also produce.
constexpr uint32_t kFace = 0xFFF0F0F0u;
constexpr uint32_t kWhite = 0xFFFFFFFFu;
constexpr uint32_t kText = 0xFF000000u;
constexpr uint32_t kFrame = 0xFF7A7A7Au;
constexpr uint32_t kButtonFace = 0xFFE1E1E1u;
constexpr uint32_t kButtonFrame = 0xFFADADADu;
constexpr uint32_t kButtonDown = 0xFFCCE4F7u;
constexpr uint32_t kButtonDownFrame = 0xFF005499u;
constexpr uint32_t kSelection = 0xFF3399FFu;
constexpr uint32_t kBarTrack = 0xFFE6E6E6u;
constexpr uint32_t kBarThumb = 0xFF8A8A8Au;

// The CP932 lead byte ranges. The gap from 0xA0 to 0xDF holds single bytes, among them half-width
// katakana.
bool LeadByte(unsigned char c) {
    return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

// A COLORREF keeps red in the lowest byte, the buffer keeps it in the third, so red and blue
// change places: 0x000000FF becomes 0xFFFF0000.
uint32_t FromColorRef(COLORREF c) {
    return 0xFF000000u | ((c & 0xFFu) << 16) | (c & 0xFF00u) | ((c >> 16) & 0xFFu);
}

// The face is made once and kept for the run: glyphs come through the shared cache by face.
struct DialogFont {
    HFONT font = nullptr;
    // These two values stand if the metrics cannot be read.
    int ascent = 10;
    int height = kFontHeight;
};

DialogFont& Font() {
    static DialogFont font = [] {
        DialogFont f;
        LOGFONTA lf;
        lf.lfHeight = kFontHeight;
        lf.lfWeight = FW_NORMAL;
        lf.lfCharSet = SHIFTJIS_CHARSET;
        // The end of the array includes the terminating zero, so the name is copied complete.
        std::copy(std::begin(kDialogFace), std::end(kDialogFace), lf.lfFaceName);
        f.font = CreateFontIndirectA(&lf);
        HDC dc = GetDC(nullptr);
        // The metrics are those of the face selected into the context, so this has to come before
        // they are read.
        SelectObject(dc, f.font);
        TEXTMETRICA tm;
        if (GetTextMetricsA(dc, &tm)) {
            f.ascent = tm.tmAscent;
            f.height = tm.tmHeight;
        }
        ReleaseDC(nullptr, dc);
        return f;
    }();
    return font;
}

// Refers to the dialog's own buffer, which must keep its size while the canvas is in use. Pixel
// (x, y) lies at y * width + x.
struct Canvas {
    std::vector<uint32_t>& pixels;
    int width;
    int height;
    HDC dc;

    // The rectangle is taken by value because it is cut to the buffer here. One whose right edge
    // is not beyond its left fills zero pixels per row.
    void Fill(RECT r, uint32_t colour) {
        r.left = std::max<LONG>(r.left, 0);
        r.top = std::max<LONG>(r.top, 0);
        r.right = std::min<LONG>(r.right, width);
        r.bottom = std::min<LONG>(r.bottom, height);
        for (LONG y = r.top; y < r.bottom; ++y)
            std::fill_n(&pixels[static_cast<size_t>(y) * width + r.left],
                        std::max<LONG>(r.right - r.left, 0), colour);
    }
    // The lines lie inside the rectangle: right and bottom are exclusive, so the last column is
    // right - 1. Insetting by 1 gives the area within the frame.
    void Frame(const RECT& r, uint32_t colour) {
        Fill(RECT{r.left, r.top, r.right, r.top + 1}, colour);
        Fill(RECT{r.left, r.bottom - 1, r.right, r.bottom}, colour);
        Fill(RECT{r.left, r.top, r.left + 1, r.bottom}, colour);
        Fill(RECT{r.right - 1, r.top, r.right, r.bottom}, colour);
    }
    // Blends glyph coverage (0-64) of one character at pen x on the baseline, inside clip.
    // Returns the advance: the glyph's cell, or half a cell for a code that does not convert.
    int Glyph(UINT code, int x, int baseline, const RECT& clip, uint32_t colour) {
        GLYPHMETRICS gm;
        // The first call has no buffer and only asks for the size.
        const DWORD size = GetGlyphOutlineA(dc, code, GGO_GRAY8_BITMAP, &gm, 0, nullptr, nullptr);
        if (size == GDI_ERROR)
            return kHalfCell;
        // A blank such as a space has no pixels but still moves the pen by its cell.
        if (size == 0 || gm.gmBlackBoxX == 0)
            return gm.gmCellIncX;
        bits.resize(size);
        if (GetGlyphOutlineA(dc, code, GGO_GRAY8_BITMAP, &gm, size, bits.data(), nullptr) ==
            GDI_ERROR)
            return kHalfCell;
        // Rows of the bitmap are padded to four bytes: a box 5 wide has a pitch of 8.
        const UINT pitch = (gm.gmBlackBoxX + 3) & ~3u;
        const int left = x + gm.gmptGlyphOrigin.x;
        // The glyph origin counts upwards from the baseline while rows count downwards: a baseline
        // of 20 and an origin of 9 put the first row at 11.
        const int top = baseline - gm.gmptGlyphOrigin.y;
        // The caller's clip is cut to the buffer as well, because the pixel write below has no
        // other bound.
        const RECT c{std::max<LONG>(clip.left, 0), std::max<LONG>(clip.top, 0),
                     std::min<LONG>(clip.right, width), std::min<LONG>(clip.bottom, height)};
        for (UINT row = 0; row < gm.gmBlackBoxY && row * pitch < size; ++row) {
            const int py = top + static_cast<int>(row);
            if (py < c.top || py >= c.bottom)
                continue;
            for (UINT col = 0; col < gm.gmBlackBoxX; ++col) {
                const int px = left + static_cast<int>(col);
                const unsigned cover = std::min<unsigned>(bits[row * pitch + col], 64);
                if (px < c.left || px >= c.right || cover == 0)
                    continue;
                uint32_t& p = pixels[static_cast<size_t>(py) * width + px];
                p = Blend(p, colour, cover);
            }
        }
        return gm.gmCellIncX;
    }
    // Mixes each channel by coverage in 64ths, where 0 keeps the lower colour and 64 gives the
    // upper one exactly. Adding 32 rounds to nearest: black over white at 16 gives (255 * 48 + 32)
    // / 64 = 191.
    static uint32_t Blend(uint32_t under, uint32_t over, unsigned cover) {
        uint32_t out = 0xFF000000u;
        for (int shift = 0; shift < 24; shift += 8) {
            const unsigned a = (under >> shift) & 0xFFu;
            const unsigned b = (over >> shift) & 0xFFu;
            out |= ((a * (64 - cover) + b * cover + 32) / 64) << shift;
        }
        return out;
    }
    // Scratch space for coverage, kept between glyphs so that it is not allocated anew for each
    // one.
    std::vector<BYTE> bits;
};

// The byte length of the character at i: a lead byte at the very end is one byte.
size_t CharLength(std::string_view s, size_t i) {
    return LeadByte(static_cast<unsigned char>(s[i])) && i + 1 < s.size() ? 2 : 1;
}

// Puts the lead byte high, the form the glyph calls take for double-byte characters: 0x88 and 0x9F
// become 0x889F.
UINT CharCode(std::string_view s, size_t i, size_t length) {
    const auto lead = static_cast<unsigned char>(s[i]);
    return length == 2 ? (UINT{lead} << 8) | static_cast<unsigned char>(s[i + 1]) : lead;
}

// Draws (or, with draw false, measures) one line from pen x; returns the pen after it. Tabs go
// to the next multiple of eight half-width cells from origin.
int Run(Canvas& canvas, std::string_view text, int x, int origin, int baseline, const RECT& clip,
        uint32_t colour, bool draw = true) {
    for (size_t i = 0; i < text.size();) {
        const size_t length = CharLength(text, i);
        if (text[i] == '\t') {
            const int tab = kHalfCell * kTabCells;
            // Always moves on by at least one pixel: 10 pixels from the origin goes to 48, and
            // exactly 48 goes to 96.
            x = origin + ((x - origin) / tab + 1) * tab;
        } else if (draw) {
            x += canvas.Glyph(CharCode(text, i, length), x, baseline, clip, colour);
        } else {
            GLYPHMETRICS gm;
            // Uses the same half-cell fallback as Glyph, so a measured line is as wide as a drawn
            // one.
            x += GetGlyphOutlineA(canvas.dc, CharCode(text, i, length), GGO_METRICS, &gm, 0,
                                  nullptr, nullptr) == GDI_ERROR
                     ? kHalfCell
                     : gm.gmCellIncX;
        }
        i += length;
    }
    return x;
}

// Centres the font's height in the rectangle: from 10 to 30 with height 12 and ascent 10 gives 10
// + 4 + 10 = 24.
int Baseline(const RECT& r) {
    const DialogFont& f = Font();
    return r.top + (r.bottom - r.top - f.height) / 2 + f.ascent;
}

RECT Inset(const RECT& r, int by) {
    return RECT{r.left + by, r.top + by, r.right - by, r.bottom - by};
}

void PaintStatic(Canvas& canvas, Dialog& dialog, const DialogControl& c) {
    uint32_t background = kFace;
    if (dialog.proc != nullptr) {
        // The procedure answers with a brush for the background. The device context it would
        // normally get is 0, and the text colour stays fixed. No brush, or one without a readable
        // colour, leaves the dialog's own background.
        const auto brush = reinterpret_cast<HBRUSH>(
            dialog.proc(dialog.handle, WM_CTLCOLORSTATIC, 0, reinterpret_cast<LPARAM>(c.handle)));
        COLORREF colour = 0;
        if (brush != nullptr && GetBrushColor(brush, &colour))
            background = FromColorRef(colour);
    }
    canvas.Fill(c.rect, background);
    std::string_view line = c.text;
    // Only the first line is drawn. A search that finds nothing gives the largest possible value,
    // so the smaller of the two is the first break, or the whole text.
    line = line.substr(0, std::min(line.find('\r'), line.find('\n')));
    Run(canvas, line, c.rect.left, c.rect.left, Baseline(c.rect), c.rect, kText);
}

void PaintEdit(Canvas& canvas, const DialogControl& c, bool focused) {
    canvas.Fill(c.rect, kWhite);
    canvas.Frame(c.rect, kFrame);
    const RECT clip = Inset(c.rect, 1);
    const std::string_view text = c.text;
    const int baseline = Baseline(c.rect);
    // All pieces of the text share this origin, so tabs line up as if the text were drawn in one
    // go.
    const int origin = clip.left + 2;
    // Clamped because substr throws when its start lies past the end of the text.
    const size_t from = std::min(c.selStart, text.size());
    const size_t to = std::min(c.selEnd, text.size());
    int x = Run(canvas, text.substr(0, from), origin, origin, baseline, clip, kText);
    if (to > from) {
        const std::string_view picked = text.substr(from, to - from);
        // Measured before it is drawn: the highlight must be filled first or it would cover the
        // characters.
        const int end = Run(canvas, picked, x, origin, baseline, clip, kText, false);
        canvas.Fill(RECT{x, clip.top + 1, end, clip.bottom - 1}, kSelection);
        x = Run(canvas, picked, x, origin, baseline, clip, kWhite);
    }
    Run(canvas, text.substr(to), x, origin, baseline, clip, kText);
    // A selection takes the place of the caret. The caret is found by measuring the text before it
    // and is one pixel wide.
    if (focused && to == from) {
        const int caretX = Run(canvas, text.substr(0, std::min(c.caret, text.size())), origin,
                               origin, baseline, clip, kText, false);
        const DialogFont& f = Font();
        const int top = baseline - f.ascent;
        canvas.Fill(RECT{caretX, std::max<LONG>(top, clip.top), caretX + 1,
                         std::min<LONG>(top + f.height, clip.bottom)},
                    kText);
    }
}

void PaintButton(Canvas& canvas, const DialogControl& c, bool pressed) {
    canvas.Fill(c.rect, pressed ? kButtonDown : kButtonFace);
    canvas.Frame(c.rect, pressed ? kButtonDownFrame : kButtonFrame);
    const RECT clip = Inset(c.rect, 1);
    const int width = Run(canvas, c.text, 0, 0, 0, clip, kText, false);
    // A caption 30 wide in a button 80 wide starts 25 pixels in. One that is too wide starts left
    // of the button and is clipped at both sides.
    const int x = c.rect.left + (c.rect.right - c.rect.left - width) / 2;
    Run(canvas, c.text, x, x, Baseline(c.rect), clip, kText);
}

void PaintList(Canvas& canvas, const DialogControl& c) {
    canvas.Fill(c.rect, kWhite);
    canvas.Frame(c.rect, kFrame);
    const RECT inner = Inset(c.rect, 1);
    // Keeps text clear of the bar and of one pixel beside it.
    const RECT clip{inner.left, inner.top, inner.right - kListBarWidth - 1, inner.bottom};
    const size_t count = c.lines.size();
    // The stored top may lie past a list that has shrunk. It is limited for this paint only, as
    // the control itself is not changed.
    const size_t top = count == 0 ? 0 : std::min(c.top, count - 1);
    int y = inner.top + 1;
    for (size_t i = top; i < count && y < inner.bottom; ++i, y += kListLineHeight) {
        const RECT row{clip.left, y, clip.right, std::min<LONG>(y + kListLineHeight, clip.bottom)};
        // The baseline comes from the full row height even when the last row is cut off, so a
        // partly visible line is clipped and not shifted up.
        Run(canvas, c.lines[i], row.left + 2, row.left + 2,
            Baseline(RECT{row.left, y, row.right, y + kListLineHeight}), row, kText);
    }
    // An empty list has no bar, and the share below divides by the count.
    if (count == 0)
        return;
    // The bar: the visible share of the lines, placed at the first visible one.
    const RECT track{inner.right - kListBarWidth, inner.top, inner.right, inner.bottom};
    canvas.Fill(track, kBarTrack);
    const int64_t trackHeight = std::max<int64_t>(track.bottom - track.top, 0);
    const auto visible = static_cast<size_t>(std::max<int64_t>(trackHeight / kListLineHeight, 1));
    // With a track of 70 and 20 lines, 5 rows fit and the thumb is 70 * 5 / 20 = 17 high. The
    // floor of 2 pixels keeps it visible in long lists.
    const int thumbHeight = static_cast<int>(
        std::max<int64_t>(2, trackHeight * static_cast<int64_t>(std::min(visible, count)) /
                                 static_cast<int64_t>(count)));
    // The thumb travels over what the track has left, 53 in that example: top 0 puts it at the
    // start, top 19 at 53, where it ends flush with the track. The divisor is at least 1 for a
    // list of one line.
    const int thumbTop =
        track.top + static_cast<int>(static_cast<int64_t>(trackHeight - thumbHeight) *
                                     static_cast<int64_t>(top) /
                                     static_cast<int64_t>(std::max<size_t>(count - 1, 1)));
    canvas.Fill(RECT{track.left, thumbTop, track.right, thumbTop + thumbHeight}, kBarThumb);
}

// List boxes are emptied and refilled without a word to the dialog (every frame, for the
// texture list): their lines are compared with the painted ones only when a paint is due.
bool ListsChanged(const Dialog& dialog) {
    // Hidden lists are passed over, since their lines would not show; DialogShow marks the dialog
    // dirty when one appears.
    for (const DialogControl& c : dialog.controls) {
        if (c.kind == DialogControlKind::ListBox && c.visible && c.lines != c.paintedLines)
            return true;
    }
    return false;
}

}  // namespace

void PaintDialog(Dialog& dialog) {
    const int width = std::max(dialog.width, 1);
    const int height = std::max(dialog.height, 1);
    // Sizes the buffer and clears it to the background in one step, so nothing of the previous
    // paint remains.
    dialog.pixels.assign(static_cast<size_t>(width) * height, kFace);
    dialog.paintedWidth = width;
    dialog.paintedHeight = height;
    // Cleared before drawing, so a change the procedure makes while answering a colour question
    // marks the dialog for another paint.
    dialog.dirty = false;
    HDC dc = GetDC(nullptr);
    SelectObject(dc, Font().font);
    Canvas canvas{dialog.pixels, width, height, dc, {}};
    // A colour answer may read the model but never destroys its dialog.
    for (DialogControl& c : dialog.controls) {
        // Recorded for hidden lists as well, so the record holds the lines as they were at this
        // paint.
        if (c.kind == DialogControlKind::ListBox)
            c.paintedLines = c.lines;
        if (!c.visible)
            continue;
        switch (c.kind) {
            case DialogControlKind::Static:
                PaintStatic(canvas, dialog, c);
                break;
            case DialogControlKind::Edit:
                PaintEdit(canvas, c, g_DialogSystem.focusControl == c.handle);
                break;
            case DialogControlKind::Button:
                PaintButton(canvas, c, dialog.pressedButton == c.handle);
                break;
            case DialogControlKind::ListBox:
                PaintList(canvas, c);
                break;
        }
    }
    ReleaseDC(nullptr, dc);
}

void PaintDirtyDialogs() {
    DialogSystem& ds = g_DialogSystem;
    // The interpreter rewrites its lines before every command and the texture list is refilled
    // every frame: a dialog is repainted at most once per display refresh.
    const DWORD now = timeGetTime();
    // The limit is 16 ms in whole numbers. The unsigned difference stays right when the
    // millisecond clock wraps, and paintedOnce lets the first pass through whatever the clock
    // says.
    if (ds.paintedOnce && now - ds.lastPaintMs < 1000 / 60)
        return;
    ds.paintedOnce = true;
    ds.lastPaintMs = now;
    // Handles are collected first because painting runs dialog procedures, which could change the
    // list during the loop.
    std::vector<HWND> handles;
    for (auto& d : ds.dialogs)
        handles.push_back(d->handle);
    for (HWND h : handles) {
        Dialog* d = FindDialog(h);
        // The cheap tests come first, and list lines are compared only for a visible dialog that
        // is not already dirty. A hidden one keeps its dirty mark.
        if (d == nullptr || !d->visible || !(d->dirty || ListsChanged(*d)))
            continue;
        PaintDialog(*d);
        if ((d = FindDialog(h)) != nullptr)
            SdlPresentDialog(*d);
    }
}

// Paints when needed without regard to the refresh limit or to visibility, and returns a copy. An
// unknown dialog gives size 0 by 0 and no pixels; either size pointer may be null.
std::vector<uint32_t> WinDialogPixels(HWND dialog, int* width, int* height) {
    Dialog* d = FindDialog(dialog);
    if (d == nullptr) {
        if (width != nullptr)
            *width = 0;
        if (height != nullptr)
            *height = 0;
        return {};
    }
    if (d->dirty || d->pixels.empty() || ListsChanged(*d))
        PaintDialog(*d);
    if (width != nullptr)
        *width = d->paintedWidth;
    if (height != nullptr)
        *height = d->paintedHeight;
    return d->pixels;
}

}  // namespace plat
