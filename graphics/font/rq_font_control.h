// g_FontControl: every text the program shows passes through here. A caller fills a TextStyle,
// ParseMarkup turns the "@" markup of a Shift-JIS text into a code stream and a plain copy, and
// DrawText lays that out as one glyph layer per character (two with a shadow) in a layer group
// named by the caller, the text slot. The object keeps the ruby table that ParseMarkup fills and
// DrawText consumes, and the list of installed font faces the player picks the message font from.
// Callers: the message window and backlog, the choice menu, the interpreter (ClearText), every
// screen that shows text.
//
// Scenario text may be damaged: the parser and renderer never read past a text's NUL or the
// 1000-entry buffers, whatever the bytes are.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "base/file/g_string.h"
#include "graphics/texture/rq_texture_control.h"
#include "platform/gdi/gdi.h"

enum TextMode : int32_t {
    TEXTMODE_INSTANT = 0,
    TEXTMODE_TYPING = 2,
};

enum MarkupCode : uint16_t {
    MARKUP_CHAR = 0x0000,
    MARKUP_NEWLINE = 0xFF01,
    MARKUP_NAME_BREAK = 0xFF02,
    MARKUP_HALF_LINE = 0xFF03,
    MARKUP_TEXT_COLOR = 0xFF04,
    MARKUP_SHADOW_COLOR = 0xFF05,
    MARKUP_CHAR_WIDTH = 0xFF06,
    MARKUP_LINE_HEIGHT = 0xFF07,
    MARKUP_RESET = 0xFF08,
    MARKUP_RUBY = 0xFF09,
    MARKUP_END = 0xFFFE,
};

inline constexpr int kTextLimit = 1000;  // codes, plain bytes and glyphs of one text
inline constexpr int kRubyEntryCount = 100;
inline constexpr int kFontNameCapacity = 1000;
inline constexpr int kGlyphTextureSize = 512;
// Glyph layers from here up would cover the confirmation box, the top widgets and the top movie.
inline constexpr int32_t kGlyphLayerLimit = 5300;

using MarkupCodes = std::span<uint16_t, kTextLimit>;
using ConstMarkupCodes = std::span<const uint16_t, kTextLimit>;
using PlainText = std::span<char, kTextLimit>;
using ConstPlainText = std::span<const char, kTextLimit>;
using GlyphPlacements = std::span<GlyphPlacement, kTextLimit>;

// Channels 0.0-1.0.
struct TextColor {
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float a = 0.0f;
};

TextColor ColorFromArgb(uint32_t argb);
// Rounds, so ARGB -> TextColor -> ARGB gives the value back.
uint32_t ArgbFromColor(const TextColor& color);

struct TextStyle {
    TextColor textColor;
    TextColor shadowColor;
    uint8_t shadow = 0;  // 1: a copy one pixel right and down in the shadow colour
    float x = 0.0f;      // left edge of every line
    float y = 0.0f;      // bottom edge of the first line
    float boxWidth = 0.0f;
    float boxHeight = 0.0f;
    float charSpacing = 0.0f;
    float lineSpacing = 0.0f;
    float charWidth = 0.0f;   // full-width size for the wrap test only
    float lineHeight = 0.0f;  // line pitch and glyph sprite height
    int32_t mode = TEXTMODE_INSTANT;
    int32_t baseDelay = 0;  // ms before the first glyph of a typing text
};

struct RubyEntry {
    std::array<char, kTextLimit> text{};
    int32_t width = 0;  // base characters x the caller's ruby width per base character
};

class RQFontControl {
public:
    RQFontControl() = default;
    virtual ~RQFontControl() = default;
    RQFontControl(const RQFontControl&) = delete;
    RQFontControl& operator=(const RQFontControl&) = delete;

    static void MakeTextStyle(TextStyle& out, uint32_t textColor, uint32_t shadowColor,
                              uint8_t shadow, float x, float y, float boxWidth, float boxHeight,
                              float charSpacing, float lineSpacing, float charWidth,
                              float lineHeight, int32_t mode);

    // text: NUL-terminated Shift-JIS, null counts as empty. Always ends codes with MARKUP_END and
    // plain with a NUL; one MARKUP_CHAR per character of plain, split by the lead-byte rule.
    void ParseMarkup(const char* text, MarkupCodes codes, PlainText plain, int32_t rubyWidth);

    // Removes the slot's layers (and their glyph texture) and restarts the ruby table.
    void ClearText(int32_t slot);

    // Lays the text out into layer group slot and returns the slot. In the message window's
    // measuring mode it only counts lines.
    int32_t DrawText(const TextStyle& style, ConstMarkupCodes codes, int32_t slot,
                     ConstPlainText plain, GlyphPlacements glyphs, int32_t wrapWidth,
                     int32_t layerBase, int32_t fontWidth, int32_t fontHeight, const char* face,
                     int32_t showCursor, int32_t maxLines, int32_t clipTop, int32_t delayOverride,
                     int32_t noLineCount, int32_t singleLine, int32_t hangPunctuation);

    static int HexDigitValue(uint8_t byte);

    // Read-only views for tests and the developer windows.
    int32_t GetRubyFillCount() const { return rubyFill_; }
    int32_t GetRubyNextIndex() const { return rubyNext_; }
    const RubyEntry& GetRubyEntry(int index) const { return rubies_[static_cast<size_t>(index)]; }

private:
    struct Scratch;
    void Parse(const char* text, MarkupCodes codes, PlainText plain, int32_t rubyWidth,
               bool allowRuby);
    // Entry for a new ruby, or -1 when the table cannot take one now.
    int32_t TakeRubyEntry();

    std::array<RubyEntry, kRubyEntryCount> rubies_{};
    int32_t rubyFill_ = 0;
    int32_t rubyNext_ = 0;
};

extern RQFontControl g_FontControl;

// Face names of the installed families, filled at start-up; the system data checks the message
// font against them and the settings screen lists them (font_names.cpp).
extern std::array<GString, kFontNameCapacity> g_FontNames;
extern int g_FontNameCount;

// The font-family enumeration callback: keeps scalable, horizontal, non-symbol families.
int CollectFontFamily(const plat::LOGFONTA* font, const plat::TEXTMETRICA* metrics,
                      plat::DWORD fontType, plat::LPARAM param);
