// DrawText: the code stream laid out as glyph layers, with wrapping, hanging punctuation, ruby,
// typing fades and the measuring mode of the backlog.
#include <algorithm>
#include <cstring>
#include <string>

#include "graphics/anime/rq_sys_anime.h"
#include "graphics/device/rq_gra_system.h"
#include "graphics/font/rq_font_control.h"
#include "graphics/layer/rq_2d_layer_control.h"
#include "graphics/message/rq_sys_message.h"
#include "platform/core/clock.h"
#include "system/data/rq_sys_config.h"

namespace {

// Walks a code stream with a pen and turns its characters into layers of one group. RenderGlyphs
// first draws the whole plain text into one texture and fills the placements; from then on each
// MARKUP_CHAR consumes one placement, so codes and plain must come from the same parse. A ruby
// code makes DrawText call Parse and then itself for the stored ruby text. rubyNext_ moves on by
// one per ruby, drawn or skipped, so texts have to be drawn in the order they were parsed. While
// the message window is measuring, the same walk runs but commits no layer.
constexpr int32_t kRubyLayerBase = 4400;
constexpr int32_t kRubyWrapWidth = 800;
constexpr int32_t kRubyCharSize = 12;

// Layer colours run from 0 to 255, unlike the 0.0-1.0 of TextColor: 0x80FFFFFF gives 255, 255, 255
// and an alpha of 128.
LayerColor Channels(uint32_t argb) {
    return {static_cast<float>((argb >> 16) & 0xFF), static_cast<float>((argb >> 8) & 0xFF),
            static_cast<float>(argb & 0xFF), static_cast<float>(argb >> 24)};
}

// A damaged system data file may hold any text speed: the product is taken in 64 bits and kept
// inside the layer record's field.
uint32_t TypingDelay(int64_t speed, int64_t glyph, int64_t baseDelay) {
    // Each glyph waits speed - 5 ms longer than the one before: at speed 30 glyph 2 starts after
    // 50 ms plus the base delay. A speed below 5 makes the product negative, and the clamp keeps
    // the result from going under 0.
    const int64_t delay = (speed - 5) * glyph + baseDelay;
    return static_cast<uint32_t>(std::clamp<int64_t>(delay, 0, INT32_MAX));
}

// The ruby characters used for centring: colour markup at its start is not counted.
int32_t RubyCharCount(const char* text) {
    std::string copy(text);
    for (const char* mark : {"@c", "@s"}) {
        const size_t at = copy.find(mark);
        if (at != std::string::npos) {
            // A colour mark is 10 bytes, "@c" and eight digits; everything up to its end is
            // removed, and min covers a mark cut short. "@c80FFFFFF" with two double-byte
            // characters leaves 4 bytes, which count as 2.
            copy.erase(0, std::min(copy.size(), at + 10));
        }
    }
    return static_cast<int32_t>(copy.size() / 2);
}

}  // namespace

// Working buffers for one ruby text. They are allocated on the heap for each ruby, which keeps
// three 1000-entry arrays out of the frame of a function that calls itself.
struct RQFontControl::Scratch {
    std::array<uint16_t, kTextLimit> codes{};
    std::array<char, kTextLimit> plain{};
    std::array<GlyphPlacement, kTextLimit> glyphs{};
};

int32_t RQFontControl::DrawText(const TextStyle& style, ConstMarkupCodes codes, int32_t slot,
                                ConstPlainText plain, GlyphPlacements glyphs, int32_t wrapWidth,
                                int32_t layerBase, int32_t fontWidth, int32_t fontHeight,
                                const char* face, int32_t showCursor, int32_t maxLines,
                                int32_t clipTop, int32_t delayOverride, int32_t noLineCount,
                                int32_t singleLine, int32_t hangPunctuation) {
    const bool measuring = g_SysMessage.IsMeasuring();
    // Placements of an earlier text are wiped, so if nothing is rendered below, the layout works
    // on default entries and not on stale ones.
    std::fill(glyphs.begin(), glyphs.end(), GlyphPlacement{});

    // An unterminated plain text is not handed to the glyph renderer: it would read past it.
    const bool terminated = std::find(plain.begin(), plain.end(), '\0') != plain.end();
    plat::IDirect3DDevice9* device = g_GraSystem.GetDevice();
    plat::IDirect3DTexture9* texture =
        device != nullptr
            ? g_TextureControl.CreateTexture(device, kGlyphTextureSize, kGlyphTextureSize, nullptr)
            : nullptr;
    // Stays 0 when there is no texture or no terminator. The walk below still runs, using up
    // rubies and counting lines, but g < glyphCount then holds back every layer.
    int glyphCount = 0;
    if (texture != nullptr && terminated) {
        glyphCount = g_TextureControl.RenderGlyphs(texture, plain.data(), glyphs, fontWidth,
                                                   fontHeight, face);
    }
    const float bracket = static_cast<float>(g_TextureControl.GetBracketWidth());
    const int64_t speed = g_SysConfig.GetData().textSpeed;
    const bool typing = style.mode == TEXTMODE_TYPING;
    // Read once, so the glyphs of one text share a start time and their delays differ only by
    // position.
    const uint32_t now = plat::timeGetTime();

    float penX = 0.0f;
    float penY = 0.0f;
    float charWidth = style.charWidth;
    float lineHeight = style.lineHeight;
    uint32_t textArgb = ArgbFromColor(style.textColor);
    uint32_t shadowArgb = ArgbFromColor(style.shadowColor);
    // Counts the line breaks so far, so it is 0 on the first line, while measured starts at 1.
    // Half-line steps change neither.
    int32_t lines = 0;
    int32_t measured = 1;
    bool nameBreak = false;
    int32_t hang = 0;
    int32_t g = 0;
    bool committed = false;

    // After a name break, wrapped lines and "@n" lines are indented by the bracket width;
    // nameBreak is not taken back within the text.
    auto lineStart = [&]() { return nameBreak ? bracket : 0.0f; };
    auto operand = [&codes](size_t at) -> uint16_t { return at < codes.size() ? codes[at] : 0; };
    auto overWidth = [&](const GlyphPlacement& p) {
        // A character that ends exactly at wrapWidth still fits. The test uses charWidth, not the
        // glyph's own width: with "@w40" (64) and a width of 120, a full-width glyph at pen 60
        // reaches 124 and wraps.
        return penX + charWidth * p.widthFactor > static_cast<float>(wrapWidth);
    };
    auto mayHang = [&](const GlyphPlacement& p) {
        return p.noLineStart != 0 && hangPunctuation != 0 && hang == 0;
    };
    auto clipped = [&]() {
        // Compares the top of the current line, not its baseline: y 100 with a line height of 30
        // has its top at 70, so a clipTop of 71 hides the line and 70 does not. A clipTop of 0
        // turns clipping off.
        return clipTop != 0 && static_cast<float>(clipTop) > style.y + penY - lineHeight;
    };
    auto commit = [&](LayerRecord record, int32_t number) {
        record.layer = number;
        // committed decides at the end who owns the texture, so it is set only when SetLayer
        // accepts a record.
        if (g_2DLayerControl.SetLayer(record)) {
            committed = true;
        }
    };

    bool early = false;
    size_t ci = 0;
    while (ci < codes.size() && codes[ci] != MARKUP_END) {
        const uint16_t code = codes[ci];
        if (code == MARKUP_NEWLINE || code == MARKUP_NAME_BREAK) {
            if (code == MARKUP_NAME_BREAK) {
                nameBreak = true;
            }
            // The line opened by the name break itself starts at 0; the indent applies to the
            // lines after it.
            penX = code == MARKUP_NAME_BREAK ? 0.0f : lineStart();
            // Explicit breaks use the style's height even after "@h". With a height of 30 and a
            // spacing of 16 the step is 46, or 49 for a name break.
            penY +=
                style.lineHeight + style.lineSpacing + (code == MARKUP_NAME_BREAK ? 3.0f : 0.0f);
            ++lines;
            if (measuring) {
                ++measured;
            }
            ++ci;
        } else if (code == MARKUP_HALF_LINE) {
            penX = 0.0f;
            penY += (style.lineHeight + style.lineSpacing) / 2.0f;
            ++ci;
        } else if (code == MARKUP_TEXT_COLOR || code == MARKUP_SHADOW_COLOR) {
            // The two halves written by Parse are joined again. Stepping over them matters because
            // a half such as 0xFF09 or 0xFFFE would otherwise be read as a ruby or as the end.
            const uint32_t argb = static_cast<uint32_t>(operand(ci + 1)) << 16 | operand(ci + 2);
            (code == MARKUP_TEXT_COLOR ? textArgb : shadowArgb) = argb;
            ci += 3;
        } else if (code == MARKUP_CHAR_WIDTH) {
            charWidth = operand(ci + 1);
            ci += 2;
        } else if (code == MARKUP_LINE_HEIGHT) {
            lineHeight = operand(ci + 1);
            ci += 2;
        } else if (code == MARKUP_RESET) {
            // Colours and sizes return to the style's values; the name indent and the spent
            // hanging allowance stay as they are.
            textArgb = ArgbFromColor(style.textColor);
            shadowArgb = ArgbFromColor(style.shadowColor);
            charWidth = style.charWidth;
            lineHeight = style.lineHeight;
            ++ci;
        } else if (code == MARKUP_RUBY) {
            ++ci;
            if (rubyNext_ >= rubyFill_) {
                continue;  // no stored entry for it
            }
            if (clipped()) {
                // A clipped ruby still uses up its entry, or the next ruby would be drawn with
                // this one's text.
                ++rubyNext_;
                continue;
            }
            const RubyEntry& entry = rubies_[static_cast<size_t>(rubyNext_)];
            const int32_t n = RubyCharCount(entry.text.data());
            float px = penX;
            float py = penY;
            if (g < kTextLimit) {
                const GlyphPlacement& base = glyphs[static_cast<size_t>(g)];
                // Makes the same wrap test that the first base glyph will meet next, so the ruby
                // moves to the new line together with its base. Only local copies of the pen
                // change; the real wrap happens when that glyph is reached.
                if (overWidth(base) && !mayHang(base)) {
                    px = lineStart();
                    py += lineHeight + style.lineSpacing;
                }
            }
            TextStyle rubyStyle;
            const int32_t w = entry.width;
            // Centres the ruby in 12-pixel cells: half of the remainder, plus 6 pixels for each
            // cell left over. A width of 60 with three characters gives 0 + (5 - 3) x 6 = 12 to
            // the right; a width of 30 with three gives 3 - 6, so the ruby overhangs by 3 on the
            // left.
            MakeTextStyle(
                rubyStyle, ArgbFromColor(style.textColor), ArgbFromColor(style.shadowColor), 1,
                style.x + px + static_cast<float>((w % kRubyCharSize) / 2) +
                    static_cast<float>((w / kRubyCharSize - n) * 6),
                style.y + py - static_cast<float>(fontHeight), 500.0f, 100.0f, 0.0f, 16.0f,
                static_cast<float>(kRubyCharSize), static_cast<float>(kRubyCharSize), style.mode);
            // The delay of the first base glyph. Passed on as delayOverride, a positive value
            // gives every ruby character the same start: at speed 30 a ruby over glyph 2 appears
            // after 50 ms.
            const int32_t delay =
                speed > 5 ? static_cast<int32_t>(TypingDelay(speed, g, style.baseDelay)) : 0;
            auto scratch = std::make_unique<Scratch>();
            // Ruby text is parsed without rubies of its own: a nested one would take this same
            // entry again.
            Parse(entry.text.data(), scratch->codes, scratch->plain, 8, false);
            // The message's ruby has a slot of its own; any other text keeps its ruby in its own
            // slot, so the ruby goes when the text is cleared.
            DrawText(rubyStyle, scratch->codes, slot == GROUP_MESSAGE_TEXT ? kRubySlot : slot,
                     scratch->plain, scratch->glyphs, kRubyWrapWidth, kRubyLayerBase, 6, 12,
                     MessageFaceName(), 0, 0, 0, delay, 1, 0, 1);
            // Moved on only after the nested draw has finished with the entry. The nested stream
            // holds no ruby codes, so that call leaves the index alone.
            ++rubyNext_;
        } else if (code == MARKUP_CHAR) {
            if (g >= kTextLimit) {
                break;
            }
            const GlyphPlacement& p = glyphs[static_cast<size_t>(g)];
            if (overWidth(p)) {
                if (singleLine != 0) {
                    early = true;
                    break;
                }
                // One punctuation mark may stand past the edge. The allowance comes back only with
                // a wrap, so a second mark in a row wraps.
                if (mayHang(p)) {
                    ++hang;
                } else {
                    penX = lineStart();
                    penY += lineHeight + style.lineSpacing;
                    ++lines;
                    if (measuring) {
                        ++measured;
                    }
                    hang = 0;
                }
            }
            // Tested after the wrap, so the glyph that would open the line beyond the limit is not
            // drawn: with maxLines 2 the walk stops once lines reaches 2.
            if (maxLines != 0 && lines == maxLines) {
                early = true;
                break;
            }
            if (clipped()) {
                // Advances exactly as a drawn glyph does, so the visible lines wrap at the same
                // places, and g still moves so the later glyphs keep their placements and layer
                // numbers.
                penX += static_cast<float>(p.originX + p.width) + style.charSpacing;
                ++g;
                ++ci;
                continue;
            }
            penX += static_cast<float>(p.originX);
            // With a shadow each glyph takes two numbers, the shadow on the lower one: from base
            // 3500, glyph 1 uses 3502 and 3503. Without a shadow it takes one.
            const int64_t shadowLayer = static_cast<int64_t>(layerBase) + 2 * g;
            const int64_t topLayer = style.shadow != 0 ? shadowLayer + 1 : layerBase + g;
            if (!measuring && g < glyphCount && topLayer < kGlyphLayerLimit &&
                (style.shadow == 0 || shadowLayer < kGlyphLayerLimit)) {
                LayerRecord r;
                r.group = slot;
                r.x = style.x + penX;
                r.y = style.y + penY - lineHeight;
                // Negative sizes become 0 here; cast directly to unsigned they would turn into
                // huge ones.
                r.width = static_cast<uint32_t>(std::max(p.width, 0));
                r.height = static_cast<uint32_t>(std::max(static_cast<int32_t>(lineHeight), 0));
                r.srcX = static_cast<uint32_t>(std::max(p.x, 0));
                r.srcY = static_cast<uint32_t>(std::max(p.y, 0));
                r.srcWidth = r.width;
                r.srcHeight = static_cast<uint32_t>(std::max(p.height, 0));
                r.texture = texture;
                r.color = Channels(textArgb);
                r.alpha = 1.0f;
                r.visible = 1;
                r.takeFreeAbove = 1;
                // Typed glyphs start hidden and fade in to full alpha. A positive delayOverride
                // comes before the speed. At speed 5 or below the glyphs wait for the base delay
                // alone and fade in together within 10 ms.
                if (typing) {
                    r.visible = 0;
                    r.alpha = 0.0f;
                    r.animFlags = LANIM_DELAYED | LANIM_FADE_IN | LANIM_ALPHA;
                    r.targetAlpha = 1.0f;
                    r.startTime = now;
                    if (delayOverride > 0) {
                        r.delay = static_cast<uint32_t>(delayOverride);
                        r.duration = 200;
                    } else if (speed > 5) {
                        r.delay = TypingDelay(speed, g, style.baseDelay);
                        r.duration = 200;
                    } else {
                        r.delay = TypingDelay(5, 0, style.baseDelay);
                        r.duration = 10;
                    }
                }
                if (style.shadow != 0) {
                    // Copied after the animation fields are set, so shadow and glyph fade in
                    // together.
                    LayerRecord shade = r;
                    shade.x += 1.0f;
                    shade.y += 1.0f;
                    shade.color = Channels(shadowArgb);
                    commit(shade, static_cast<int32_t>(shadowLayer));
                }
                commit(r, static_cast<int32_t>(topLayer));
            }
            penX += static_cast<float>(p.width) + style.charSpacing;
            ++g;
            ++ci;
        } else {
            ++ci;  // a value the parser never writes
        }
    }

    if (early) {
        // The rest is passed over so that the rubies it holds are used up in step.
        while (ci < codes.size() && codes[ci] != MARKUP_END) {
            const uint16_t code = codes[ci];
            if (code == MARKUP_RUBY && rubyNext_ < rubyFill_) {
                ++rubyNext_;
            }
            // Operands are stepped over by count here too, so a colour half is not taken for a
            // ruby or for the end.
            ci += code == MARKUP_TEXT_COLOR || code == MARKUP_SHADOW_COLOR  ? 3
                  : code == MARKUP_CHAR_WIDTH || code == MARKUP_LINE_HEIGHT ? 2
                                                                            : 1;
        }
    } else {
        if (showCursor != 0) {
            // The click-wait cursor, once the last glyph has faded in.
            g_SysAnime.RequestDeferredStart("CursorAnime", 1142, 647, 40, 40, 91, false);
        }
        // The nested ruby call passes noLineCount 1, so a line is not counted again for its ruby.
        // A text on one line reports 2.
        if (measuring && noLineCount == 0) {
            g_SysMessage.AddMeasuredLines(measured + 1);
            g_SysMessage.SetMeasuredLines(measured + 1);
        }
    }
    // Without an accepted layer nothing else refers to the texture, so it is released here;
    // otherwise it stays for the layers that draw from it.
    if (texture != nullptr && (measuring || !committed)) {
        g_TextureControl.ReleaseTexture(texture);
    }
    return slot;
}
