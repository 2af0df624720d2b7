// Labels for the generator: IPAGothic, found through fontconfig and rendered with FreeType's
// grey-level rasteriser (embedded bitmaps ignored, so every size is drawn the same way).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "demo/art/art.h"

namespace art {

struct Colour {
    uint8_t r = 0, g = 0, b = 0, a = 255;
};

// A rectangle glyphs are cut to: [x0, x1) x [y0, y1).
struct Clip {
    int x0, y0, x1, y1;
};

class LabelFont {
public:
    LabelFont();
    ~LabelFont();
    LabelFont(const LabelFont&) = delete;
    LabelFont& operator=(const LabelFont&) = delete;

    // Finds and opens IPAGothic once; later calls answer from the first.
    bool Open(std::string& error);

    struct Metrics {
        int ascender;  // pixels above the baseline
        int height;    // ascender + descender: the line's box
        int advance;   // the text's width
    };
    Metrics Measure(std::u32string_view text, int px);

    // Draws the text with its line's top at `top` and its pen starting at `left`, blending each
    // glyph's coverage over the picture, inside `clip` only.
    void Draw(Picture& picture, std::u32string_view text, int px, int left, int top, Colour colour,
              Clip clip);

private:
    struct State;
    std::unique_ptr<State> state_;
    bool tried_ = false;
    std::string error_;
};

}  // namespace art
