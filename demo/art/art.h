// The demo's picture generator: draws one picture from a UTF-8 text description and writes it as
// an RGBA PNG. Every demo picture comes from here, so the pixels tests and scripts look at are
// exactly the colours the descriptions name, and the same description always gives the same bytes.
//
// A description holds one command per line. Blank lines are skipped; a line whose first
// non-blank character is `#`, or anything from a `#` that follows a blank and is itself followed
// by a blank or the line's end, is a comment (so `#rrggbb` colours and labels such as "No.#1"
// stay intact). Colours are `#rrggbb` (opaque) or `#rrggbbaa`. Numbers are decimal.
//
//   size <w> <h>                    the picture, 1-8192 each; first, exactly once; starts
//                                   fully transparent
//   ground <colour>                 fills the whole picture
//   key <colour>                    the 16x16 key square at (4,4)
//   states <normal> <hover> <pressed>
//                                   colours of the state bars of the cells that follow
//   rect <x> <y> <w> <h> <colour>   a flat rectangle
//   cell <x> <y> <w> <h> <colour> <state> [label...]
//                                   a button cell: flat fill, an optional label centred in it,
//                                   then a 4-px bar over the full height inside its left edge in
//                                   the state's colour (normal, hover, pressed; none draws no bar)
//   grid <x> <y> <cw> <ch> <cols> <rows> <colour> [<colour>...]
//                                   cols x rows flat cells of cw x ch side by side, row by row,
//                                   taking the colours in turn
//   text <x> <y> <px> <colour> <label...>
//                                   a label in IPAGothic at px pixels (4-512), its line's top-left
//                                   at (x,y), cut at the picture's edge
//   digits <x> <y> <cw> <ch> <colour>
//                                   ten cells of cw x ch side by side, digit d at x + d*cw: the
//                                   ground grey 16 + 24*d (opaque), the digit in the colour, a
//                                   2-px border of ground left bare
//
// Every command paints over what is there (colours replace pixels, alpha included); only glyphs
// blend. Shapes must lie inside the picture. A cell's label is black on a light fill and white on
// a dark one, as large as fits (up to 3/5 of the cell's height).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace art {

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;  // rows top to bottom, 4 bytes a pixel
};

// Draws the picture the description at `path` describes. On failure returns false with `error`
// set to "<path>:<line>: <what is wrong>" (or "<path>: ..." for the file as a whole).
bool DrawDescription(const std::string& path, Picture& out, std::string& error);

// Writes the picture as an 8-bit RGBA PNG with fixed compression settings, through a temporary
// file, so a failed run never leaves a half-written picture behind. Creates missing folders.
bool WritePng(const Picture& picture, const std::string& path, std::string& error);

// The grey that digit d's cell ground carries in a `digits` sheet.
constexpr uint8_t DigitGround(int d) {
    return static_cast<uint8_t>(16 + 24 * d);
}

}  // namespace art
