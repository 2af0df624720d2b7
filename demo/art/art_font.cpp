/*
 * Looks up the label font through fontconfig, opens it with FreeType and blends its glyphs into an
 * RGBA picture. Open has to succeed before Measure or Draw is called, because both use the loaded
 * face without checking for it. Measure and Draw step through the text by the same whole-pixel
 * advances, so a label centred from its measurements lands where expected. The face and its
 * current pixel size are kept between calls.
 */
#include "demo/art/art_font.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>

namespace art {

namespace {

constexpr const char* kFamily = "IPAGothic";

// The font file fontconfig knows for the family, or "" when it only offers a substitute.
// Fontconfig is closed again at once: only the path is needed.
std::string FindFontFile(int& index) {
    if (FcInit() != FcTrue) {
        return "";
    }
    // Shuts fontconfig down on each return below. The path is copied into a std::string first, so
    // it outlives both the match and the library.
    struct Closer {
        ~Closer() { FcFini(); }
    } closer;
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(kFamily));
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (match == nullptr) {
        return "";
    }
    // FcFontMatch returns the nearest font even when the family is missing, so the name has to be
    // compared. A font may list several family names, hence the loop.
    bool named = false;
    FcChar8* value = nullptr;
    for (int i = 0; FcPatternGetString(match, FC_FAMILY, i, &value) == FcResultMatch; ++i) {
        if (FcStrCmpIgnoreCase(value, reinterpret_cast<const FcChar8*>(kFamily)) == 0) {
            named = true;
        }
    }
    std::string path;
    FcChar8* file = nullptr;
    if (named && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
        path = reinterpret_cast<const char*>(file);
        index = 0;
        FcPatternGetInteger(match, FC_INDEX, 0, &index);
    }
    FcPatternDestroy(match);
    return path;
}

// Source over destination with 8-bit integer arithmetic, so results never depend on the
// compiler's floating point.
void Blend(uint8_t* dst, Colour c, unsigned coverage) {
    // Adding 127 rounds to nearest. Coverage 128 of an opaque colour gives sa = 128; over an
    // opaque pixel keep is 127 and oa 255, so black on white becomes 127.
    const unsigned sa = (coverage * c.a + 127) / 255;
    if (sa == 0) {
        return;
    }
    const unsigned da = dst[3];
    const unsigned keep = (da * (255 - sa) + 127) / 255;
    const unsigned oa = sa + keep;
    const uint8_t src[3] = {c.r, c.g, c.b};
    for (int i = 0; i < 3; ++i) {
        // Colours are stored unmultiplied, hence the division by the resulting alpha, which is at
        // least `sa` and so not zero. Over a transparent pixel `keep` is 0 and the source colour
        // comes out exactly.
        dst[i] = static_cast<uint8_t>((src[i] * sa + dst[i] * keep + oa / 2) / oa);
    }
    dst[3] = static_cast<uint8_t>(oa);
}

}  // namespace

struct LabelFont::State {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    int px = 0;

    // The face goes first because it belongs to the library, which frees its remaining faces when
    // it closes. Either may be null when Open failed halfway.
    ~State() {
        if (face != nullptr) {
            FT_Done_Face(face);
        }
        if (library != nullptr) {
            FT_Done_FreeType(library);
        }
    }

    void SetSize(int size) {
        if (px != size) {
            FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(size));
            px = size;
        }
    }

    // Loads the glyph (rendered when asked); false for a code point the font cannot draw, which
    // then takes no room.
    bool Load(char32_t c, bool render) {
        const FT_UInt glyph = FT_Get_Char_Index(face, c);
        // Index 0 is the font's missing-glyph box, which is not wanted in a picture.
        if (glyph == 0) {
            return false;
        }
        // Embedded bitmaps are refused so that glyphs come from outlines and render as 8-bit grey,
        // the one byte per pixel that Draw reads.
        if (FT_Load_Glyph(face, glyph, FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP) != 0) {
            return false;
        }
        return !render || FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) == 0;
    }
};

// Defined here, where State is a complete type, as destroying the owned State requires.
LabelFont::LabelFont() = default;
LabelFont::~LabelFont() = default;

bool LabelFont::Open(std::string& error) {
    // The search runs once and its outcome is remembered; later calls repeat the same result and
    // message.
    if (!tried_) {
        tried_ = true;
        int index = 0;
        const std::string file = FindFontFile(index);
        auto state = std::make_unique<State>();
        if (file.empty()) {
            error_ = std::string("the font ") + kFamily +
                     " is not installed (Debian package fonts-ipafont-gothic); run scripts/setup";
        } else if (FT_Init_FreeType(&state->library) != 0 ||
                   FT_New_Face(state->library, file.c_str(), index, &state->face) != 0) {
            error_ = "cannot open the font file " + file + "; run scripts/setup";
        } else {
            // Handed over only after both the library and the face are open, so a non-null
            // `state_` means the face can be used.
            state_ = std::move(state);
        }
    }
    error = error_;
    return state_ != nullptr;
}

LabelFont::Metrics LabelFont::Measure(std::u32string_view text, int px) {
    state_->SetSize(px);
    const FT_Size_Metrics& m = state_->face->size->metrics;
    // FreeType gives these in 64ths of a pixel. The descender is negative, so an ascender of 896
    // and a descender of -128 make 1024 / 64 = 16 pixels of height.
    Metrics out{static_cast<int>(m.ascender >> 6),
                static_cast<int>((m.ascender - m.descender) >> 6), 0};
    for (char32_t c : text) {
        if (state_->Load(c, false)) {
            out.advance += static_cast<int>(state_->face->glyph->advance.x >> 6);
        }
    }
    return out;
}

void LabelFont::Draw(Picture& picture, std::u32string_view text, int px, int left, int top,
                     Colour colour, Clip clip) {
    // Needed for the ascender, and also selects the size that the Load calls below render at.
    const Metrics metrics = Measure(text, px);
    // Pixel addresses below rest on this clamp, since a label may start or end outside the
    // picture.
    clip.x0 = std::max(clip.x0, 0);
    clip.y0 = std::max(clip.y0, 0);
    clip.x1 = std::min(clip.x1, picture.width);
    clip.y1 = std::min(clip.y1, picture.height);
    const int baseline = top + metrics.ascender;
    int pen = left;
    for (char32_t c : text) {
        if (!state_->Load(c, true)) {
            continue;
        }
        const FT_GlyphSlot slot = state_->face->glyph;
        const FT_Bitmap& bitmap = slot->bitmap;
        for (unsigned row = 0; row < bitmap.rows; ++row) {
            // `bitmap_top` counts upwards from the baseline while y grows downwards: with the
            // baseline at 30 and a top of 12, the first row lands on 18.
            const int y = baseline - slot->bitmap_top + static_cast<int>(row);
            if (y < clip.y0 || y >= clip.y1) {
                continue;
            }
            // Rows are `pitch` bytes apart, which can be more than the glyph's width.
            const unsigned char* source = bitmap.buffer + row * bitmap.pitch;
            for (unsigned column = 0; column < bitmap.width; ++column) {
                const int x = pen + slot->bitmap_left + static_cast<int>(column);
                if (x < clip.x0 || x >= clip.x1 || source[column] == 0) {
                    continue;
                }
                Blend(&picture.rgba[(static_cast<size_t>(y) * picture.width + x) * 4], colour,
                      source[column]);
            }
        }
        pen += static_cast<int>(slot->advance.x >> 6);
    }
}

}  // namespace art
