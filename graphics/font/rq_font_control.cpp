// Text styles, the markup parser, text slots and the installed font list.
#include "graphics/font/rq_font_control.h"

#include <cmath>
#include <cstring>

#include "graphics/layer/rq_2d_layer_control.h"
#include "platform/text/cp932.h"

namespace {

// One plain text or code stream holds at most this much before its terminator.
constexpr size_t kItemLimit = kTextLimit - 1;

// Rounds before it clamps, so a channel outside 0.0-1.0 saturates and does not wrap in the cast:
// 1.2 becomes 306 and then 255, -0.1 becomes 0. The rounding matters because 128/255 times 255 can
// land just under 128, which truncation would turn into 127.
uint8_t ChannelByte(float v) {
    const float scaled = std::round(v * 255.0f);
    return static_cast<uint8_t>(scaled < 0.0f ? 0.0f : (scaled > 255.0f ? 255.0f : scaled));
}

}  // namespace

// Alpha is the top byte, followed by red, green and blue. 0x80FFFFFF gives r, g and b of 1.0 and
// an alpha of 128/255, about 0.502.
TextColor ColorFromArgb(uint32_t argb) {
    return TextColor{static_cast<float>((argb >> 16) & 0xFF) / 255.0f,
                     static_cast<float>((argb >> 8) & 0xFF) / 255.0f,
                     static_cast<float>(argb & 0xFF) / 255.0f,
                     static_cast<float>(argb >> 24) / 255.0f};
}

uint32_t ArgbFromColor(const TextColor& c) {
    return static_cast<uint32_t>(ChannelByte(c.a)) << 24 |
           static_cast<uint32_t>(ChannelByte(c.r)) << 16 |
           static_cast<uint32_t>(ChannelByte(c.g)) << 8 | ChannelByte(c.b);
}

void RQFontControl::MakeTextStyle(TextStyle& out, uint32_t textColor, uint32_t shadowColor,
                                  uint8_t shadow, float x, float y, float boxWidth, float boxHeight,
                                  float charSpacing, float lineSpacing, float charWidth,
                                  float lineHeight, int32_t mode) {
    // Going back to the defaults first means nothing of an earlier use of out survives. baseDelay
    // has no parameter here and is 0 afterwards, so a caller that wants a start delay sets it
    // after this call.
    out = TextStyle{};
    out.textColor = ColorFromArgb(textColor);
    out.shadowColor = ColorFromArgb(shadowColor);
    out.shadow = shadow;
    out.x = x;
    out.y = y;
    out.boxWidth = boxWidth;
    out.boxHeight = boxHeight;
    out.charSpacing = charSpacing;
    out.lineSpacing = lineSpacing;
    out.charWidth = charWidth;
    out.lineHeight = lineHeight;
    out.mode = mode;
}

int RQFontControl::HexDigitValue(uint8_t byte) {
    if (byte >= '0' && byte <= '9') {
        return byte - '0';
    }
    if (byte >= 'A' && byte <= 'F') {
        return byte - 'A' + 10;
    }
    if (byte >= 'a' && byte <= 'f') {
        return byte - 'a' + 10;
    }
    // A byte that is no hex digit counts as 0 and is not reported. Damaged digits therefore still
    // take up their places, and the text after them stays in step: "@hG5" is a height of 5.
    return 0;
}

void RQFontControl::ParseMarkup(const char* text, MarkupCodes codes, PlainText plain,
                                int32_t rubyWidth) {
    // This entry point stores rubies; DrawText calls Parse with false for the ruby text itself.
    Parse(text, codes, plain, rubyWidth, true);
}

int32_t RQFontControl::TakeRubyEntry() {
    if (rubyFill_ >= kRubyEntryCount) {
        // Texts parsed one after another without a ClearText: once every stored ruby has been
        // drawn the table can start over; otherwise an entry still waiting would be overwritten.
        if (rubyNext_ < rubyFill_) {
            return -1;
        }
        rubyFill_ = 0;
        rubyNext_ = 0;
    }
    // The entry counts as stored from here on, so the caller must also write one MARKUP_RUBY for
    // it. DrawText pairs codes with entries by order alone.
    return rubyFill_++;
}

void RQFontControl::Parse(const char* text, MarkupCodes codes, PlainText plain, int32_t rubyWidth,
                          bool allowRuby) {
    const auto* s = reinterpret_cast<const uint8_t*>(text != nullptr ? text : "");
    size_t nc = 0;
    size_t np = 0;
    // Bytes of the character at `at`; 0 at the end, and for a lead byte cut off by the end.
    auto charLength = [s](size_t at) -> size_t {
        if (s[at] == 0) {
            return 0;
        }
        if (GString::IsLeadByte(s[at])) {
            // A lead byte just before the NUL reports 0, not 2; otherwise the caller would step
            // over the terminator and go on reading behind it.
            return s[at + 1] == 0 ? 0 : 2;
        }
        return 1;
    };
    auto putChar = [&](size_t at, size_t length) -> bool {
        // Both streams are checked before either is written, so a character is stored whole in
        // both or in neither. With at most 999 items each, index 999 stays free for the
        // terminator.
        if (nc + 1 > kItemLimit || np + length > kItemLimit) {
            return false;
        }
        std::memcpy(plain.data() + np, s + at, length);
        np += length;
        codes[nc++] = MARKUP_CHAR;
        return true;
    };
    // The n bytes after `at` as hex digits; false when the text ends among them.
    auto readHex = [s](size_t at, int n, uint32_t& value) -> bool {
        value = 0;
        for (int k = 0; k < n; ++k) {
            // Stopping at the first NUL keeps the read inside the text. Eight digits fill the 32
            // bits of value exactly, so no digit is shifted out.
            if (s[at + k] == 0) {
                return false;
            }
            value = value << 4 | static_cast<uint32_t>(HexDigitValue(s[at + k]));
        }
        return true;
    };

    size_t i = 0;
    // A break inside the switch leaves only the switch, so the cases that must end the parse set
    // this flag as well.
    bool stop = false;
    while (!stop && s[i] != 0) {
        if (s[i] != '@') {
            const size_t length = charLength(i);
            if (length == 0 || !putChar(i, length)) {
                break;
            }
            i += length;
            continue;
        }
        // The byte after "@" can be read without a length check: s[i] is not the NUL, so s[i + 1]
        // is at worst the NUL itself, which case 0 handles.
        const uint8_t selector = s[i + 1];
        switch (selector) {
            case 0:
                stop = true;
                break;
            case 'n':
            case 'm':
            case 'b':
            case 'r': {
                if (nc + 1 > kItemLimit) {
                    stop = true;
                    break;
                }
                codes[nc++] = selector == 'n'   ? MARKUP_NEWLINE
                              : selector == 'm' ? MARKUP_NAME_BREAK
                              : selector == 'b' ? MARKUP_HALF_LINE
                                                : MARKUP_RESET;
                i += 2;
                break;
            }
            case 'c':
            case 's': {
                uint32_t value = 0;
                // A colour is one code and two 16-bit halves: "@c80FFFFFF" becomes 0xFF04, 0x80FF,
                // 0xFFFF and consumes 10 bytes. The halves may equal any marker value, so a reader
                // of the stream has to step over them by count. Space for all three is checked
                // first, so a code never stands without its operands.
                if (!readHex(i + 2, 8, value) || nc + 3 > kItemLimit) {
                    stop = true;
                    break;
                }
                codes[nc++] = selector == 'c' ? MARKUP_TEXT_COLOR : MARKUP_SHADOW_COLOR;
                codes[nc++] = static_cast<uint16_t>(value >> 16);
                codes[nc++] = static_cast<uint16_t>(value & 0xFFFF);
                i += 10;
                break;
            }
            case 'w':
            case 'h': {
                uint32_t value = 0;
                // Two digits give one operand from 0 to 255, so "@h3C" stores 0xFF07 and 60.
                if (!readHex(i + 2, 2, value) || nc + 2 > kItemLimit) {
                    stop = true;
                    break;
                }
                codes[nc++] = selector == 'w' ? MARKUP_CHAR_WIDTH : MARKUP_LINE_HEIGHT;
                codes[nc++] = static_cast<uint16_t>(value);
                i += 4;
                break;
            }
            case '@':
                // "@@" stores one "@" as an ordinary character and steps over both bytes.
                if (!putChar(i + 1, 1)) {
                    stop = true;
                    break;
                }
                i += 2;
                break;
            case '[': {
                // With rubies off only the "@[" is dropped; the base, the ":" and the "]" that
                // follow are parsed as ordinary text.
                if (!allowRuby) {
                    i += 2;
                    break;
                }
                // Base characters up to ":", ruby characters up to "]", both split by the
                // lead-byte rule so that a trail byte 0x5D ("ゾ") never ends the ruby.
                size_t j = i + 2;
                const size_t baseStart = j;
                size_t baseCount = 0;
                bool complete = true;
                // Markup is not interpreted inside the base: an "@" here is counted and later
                // copied like any other character.
                while (s[j] != ':') {
                    const size_t length = charLength(j);
                    if (length == 0) {
                        complete = false;
                        break;
                    }
                    j += length;
                    ++baseCount;
                }
                const size_t baseEnd = j;
                size_t rubyStart = j + 1;
                size_t rubyEnd = rubyStart;
                if (complete) {
                    j = rubyStart;
                    // The first "]" closes the ruby, even when the ruby text holds another "@[".
                    // For "@[A:@[B:C]]" the stored text is "@[B:C" and the last "]" is left over
                    // as an ordinary character.
                    while (s[j] != ']') {
                        const size_t length = charLength(j);
                        if (length == 0) {
                            complete = false;
                            break;
                        }
                        j += length;
                    }
                    rubyEnd = j;
                }
                if (!complete) {
                    // An unfinished ruby is ordinary text after its "@[".
                    i += 2;
                    break;
                }
                // The marker and the whole base are checked together, before an entry is taken.
                // The copy loops below can therefore ignore the result of putChar, and no entry is
                // used up for a ruby whose code would not fit.
                if (nc + 1 + baseCount > kItemLimit || np + (baseEnd - baseStart) > kItemLimit) {
                    stop = true;
                    break;
                }
                const int32_t entry = TakeRubyEntry();
                if (entry < 0) {
                    // No room in the table: the base stays as plain characters.
                    for (size_t k = baseStart; k < baseEnd;) {
                        const size_t length = charLength(k);
                        putChar(k, length);
                        k += length;
                    }
                    i = rubyEnd + 1;
                    break;
                }
                // The marker goes in front of its base characters, so DrawText meets it while the
                // pen still stands at the start of the base.
                codes[nc++] = MARKUP_RUBY;
                for (size_t k = baseStart; k < baseEnd;) {
                    const size_t length = charLength(k);
                    putChar(k, length);
                    k += length;
                }
                RubyEntry& e = rubies_[static_cast<size_t>(entry)];
                size_t rubyBytes = 0;
                for (size_t k = rubyStart; k < rubyEnd;) {
                    const size_t length = charLength(k);
                    // An overlong ruby text is cut between characters at 999 bytes. The rest of it
                    // is dropped, not shown as plain text, because parsing resumes behind the "]".
                    if (rubyBytes + length > kItemLimit) {
                        break;
                    }
                    std::memcpy(e.text.data() + rubyBytes, s + k, length);
                    rubyBytes += length;
                    k += length;
                }
                e.text[rubyBytes] = '\0';
                // The product is taken in 64 bits and then clamped, since rubyWidth is the
                // caller's and may be any 32-bit value. Two base characters at 30 give 60.
                const int64_t width = static_cast<int64_t>(baseCount) * rubyWidth;
                e.width = static_cast<int32_t>(
                    width > INT32_MAX ? INT32_MAX : (width < INT32_MIN ? INT32_MIN : width));
                i = rubyEnd + 1;
                break;
            }
            default:
                // An unknown selector goes with its "@"; a double-byte one goes whole, so its
                // trail byte is never read as a character of its own.
                if (GString::IsLeadByte(selector)) {
                    if (s[i + 2] == 0) {
                        stop = true;
                        break;
                    }
                    i += 3;
                } else {
                    i += 2;
                }
                break;
        }
    }
    // Every way out of the loop arrives here, so a text cut short is still terminated. Whatever
    // lies behind the two terminators is left as it was.
    codes[nc] = MARKUP_END;
    plain[np] = '\0';
}

void RQFontControl::ClearText(int32_t slot) {
    g_2DLayerControl.RemoveGroup(slot);
    // The table is shared by all slots, so clearing one slot also forgets rubies parsed for
    // another. Call this before ParseMarkup, not between ParseMarkup and DrawText, or the bases
    // are drawn without their rubies.
    rubyFill_ = 0;
    rubyNext_ = 0;
}

int CollectFontFamily(const plat::LOGFONTA* font, const plat::TEXTMETRICA* /*metrics*/,
                      plat::DWORD fontType, plat::LPARAM /*param*/) {
    // Returning 0 ends the enumeration, while 1 asks for the next family. With this test first,
    // the index used below stays within g_FontNames.
    if (g_FontNameCount >= kFontNameCapacity) {
        return 0;
    }
    constexpr plat::DWORD kRasterFont = 0x1;
    constexpr plat::DWORD kDeviceFont = 0x2;
    if (font == nullptr || (fontType & (kRasterFont | kDeviceFont)) != 0) {
        return 1;
    }
    // The face name field is 32 bytes; a name without its NUL is taken up to the field's end.
    char name[plat::LF_FACESIZE + 1] = {};
    std::memcpy(name, font->lfFaceName, plat::LF_FACESIZE);
    // GDI lists the vertical variant of a face with a leading "@". The comparison with "Symbol"
    // ignores case.
    const char first = name[0];
    if (first == '\0' || first == '@' || first == '$' || first == '&' ||
        plat::lstrcmpiA(name, "Symbol") == 0) {
        return 1;
    }
    // Names are appended in the order they are reported, and a family reported twice is stored
    // twice.
    g_FontNames[static_cast<size_t>(g_FontNameCount)].Assign(name);
    ++g_FontNameCount;
    return 1;
}
