// Reading a description and drawing it, one line at a time.
#include <algorithm>
#include <array>
#include <charconv>
#include <fstream>
#include <sstream>
#include <string_view>
#include <vector>

#include "demo/art/art.h"
#include "demo/art/art_font.h"

namespace art {

namespace {

// Bounds coordinates as well as sizes, which keeps the int arithmetic in range: the largest
// product, a grid of 8192 columns 8192 wide, is 67,108,864, and the biggest picture takes
// 268,435,456 bytes.
constexpr int kMaxSide = 8192;
constexpr int kBarWidth = 4;
constexpr int kKeyPlace = 4;
constexpr int kKeySide = 16;

// Thrown only inside this file, to leave a line at its first fault; DrawDescription turns it
// into the "<file>:<line>: " message.
struct LineFault {
    std::string what;
};

// A carriage return counts as a blank because lines are cut at '\n' alone; without it, the last
// word of a line with CRLF endings would carry the '\r' and fail to parse.
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

// The line without its comment.
std::string_view StripComment(std::string_view line) {
    // In `rect 0 0 4 4 #ff0000 # red` the first `#` has a blank before it but `f` after it, so the
    // scan goes on; the second has blanks on both sides and cuts the line there.
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] != '#') {
            continue;
        }
        const bool starts = i == 0 || IsBlank(line[i - 1]);
        const bool ends = i + 1 == line.size() || IsBlank(line[i + 1]);
        // Stays true while nothing but blanks precedes the `#`. This is what makes `#note`, with
        // no blank after the sign, a comment at the start of a line.
        bool first = true;
        for (size_t j = 0; j < i; ++j) {
            first = first && IsBlank(line[j]);
        }
        if (first || (starts && ends)) {
            return line.substr(0, i);
        }
    }
    return line;
}

// Holds views into the caller's text, not copies, so that text must outlive the tokens and stay
// unchanged. `words` and `starts` run in parallel.
struct Tokens {
    std::vector<std::string_view> words;
    std::vector<size_t> starts;  // where each word begins in the line
    std::string_view line;

    // Everything from word `n` to the line's end, blanks inside kept.
    std::string_view Rest(size_t n) const {
        // Word `n` must exist, so callers check the word count first. Slicing the line rather than
        // joining words keeps double spaces inside a label; the trim drops a trailing '\r' and the
        // blanks left in front of a removed comment.
        std::string_view rest = line.substr(starts[n]);
        while (!rest.empty() && IsBlank(rest.back())) {
            rest.remove_suffix(1);
        }
        return rest;
    }
};

Tokens Split(std::string_view line) {
    Tokens t;
    t.line = line;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && IsBlank(line[i])) {
            ++i;
        }
        const size_t start = i;
        while (i < line.size() && !IsBlank(line[i])) {
            ++i;
        }
        // Trailing blanks bring the scan to the line's end with `i == start`; the test keeps that
        // from adding an empty word. A blank line therefore gives no words at all.
        if (i > start) {
            t.words.push_back(line.substr(start, i - start));
            t.starts.push_back(start);
        }
    }
    return t;
}

// Parses a whole word as a decimal int and checks it against an inclusive range. The name is used
// just for the fault message.
int Number(std::string_view word, const char* name, int low, int high) {
    int value = 0;
    const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
    // from_chars stops at the first character it can't use, so `12px` parses as 12 and is caught
    // by the end check. A value too large for int sets `ec` and gets the same message; `-5` parses
    // and is left to the range check.
    if (ec != std::errc() || end != word.data() + word.size()) {
        throw LineFault{std::string(name) + " \"" + std::string(word) + "\" is not a number"};
    }
    if (value < low || value > high) {
        throw LineFault{std::string(name) + " " + std::string(word) + " is outside " +
                        std::to_string(low) + "-" + std::to_string(high)};
    }
    return value;
}

Colour ParseColour(std::string_view word) {
    // The size is tested before `word[0]` is read, and the digits are checked here because the
    // conversions below ignore their results.
    const bool shaped =
        (word.size() == 7 || word.size() == 9) && word[0] == '#' &&
        std::all_of(word.begin() + 1, word.end(), [](char c) {
            return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        });
    if (!shaped) {
        throw LineFault{"colour \"" + std::string(word) + "\" is not #rrggbb or #rrggbbaa"};
    }
    std::array<uint8_t, 4> channels{0, 0, 0, 255};
    // Seven characters give i = 0 to 2 and leave alpha at its preset 255; nine add i = 3. So
    // `#ff800040` becomes 255, 128, 0, 64.
    for (size_t i = 0; i * 2 + 1 < word.size(); ++i) {
        std::from_chars(word.data() + 1 + i * 2, word.data() + 3 + i * 2, channels[i], 16);
    }
    return {channels[0], channels[1], channels[2], channels[3]};
}

std::u32string DecodeUtf8(std::string_view text) {
    std::u32string out;
    size_t i = 0;
    while (i < text.size()) {
        const auto b = static_cast<uint8_t>(text[i]);
        // The high bits of the first byte give the sequence length. A stray continuation byte
        // (10xxxxxx) matches no case and yields 0, which is a fault, as is a sequence running past
        // the end of the text.
        const int length = b < 0x80         ? 1
                           : (b >> 5) == 6  ? 2
                           : (b >> 4) == 14 ? 3
                           : (b >> 3) == 30 ? 4
                                            : 0;
        if (length == 0 || i + length > text.size()) {
            throw LineFault{"the label is not valid UTF-8"};
        }
        // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for two, three or
        // four bytes. E3 81 82 gives 3, then 0xC1, then 0x3042.
        char32_t c = length == 1 ? b : b & (0x7F >> length);
        for (int k = 1; k < length; ++k) {
            const auto next = static_cast<uint8_t>(text[i + k]);
            if ((next >> 6) != 2) {
                throw LineFault{"the label is not valid UTF-8"};
            }
            c = (c << 6) | (next & 0x3F);
        }
        out.push_back(c);
        i += length;
    }
    return out;
}

// Executes commands against one picture and carries the state that later lines depend on: whether
// a size was given, the bar colours and the opened font. Pixels are written at once, so a fault
// leaves the earlier commands' work in the picture.
class Painter {
public:
    explicit Painter(Picture& picture) : picture_(picture) {}

    // Needs at least one word. Any fault leaves by throwing LineFault, from whatever depth it is
    // found.
    void Run(const Tokens& t) {
        const std::string_view command = t.words[0];
        if (command == "size") {
            Arity(t, 3, 3);
            if (sized_) {
                throw LineFault{"the picture already has a size"};
            }
            picture_.width = Number(t.words[1], "width", 1, kMaxSide);
            picture_.height = Number(t.words[2], "height", 1, kMaxSide);
            picture_.rgba.assign(static_cast<size_t>(picture_.width) * picture_.height * 4, 0);
            sized_ = true;
            return;
        }
        // Checked before the size test, so a misspelt first command is reported as unknown rather
        // than as out of order. The final `else` below relies on this list too: a name added here
        // without its own branch would be drawn as digits.
        if (command != "ground" && command != "key" && command != "states" && command != "rect" &&
            command != "soft" && command != "cell" && command != "grid" && command != "text" &&
            command != "digits") {
            throw LineFault{"unknown command \"" + std::string(command) + "\""};
        }
        if (!sized_) {
            throw LineFault{"\"" + std::string(command) + "\" before the size line"};
        }
        if (command == "ground") {
            Arity(t, 2, 2);
            Fill(0, 0, picture_.width, picture_.height, ParseColour(t.words[1]));
        } else if (command == "key") {
            Arity(t, 2, 2);
            // The key's place is fixed, so the picture itself must be large enough: at least 20
            // pixels each way (4 + 16).
            Inside(kKeyPlace, kKeyPlace, kKeySide, kKeySide);
            Fill(kKeyPlace, kKeyPlace, kKeySide, kKeySide, ParseColour(t.words[1]));
        } else if (command == "states") {
            Arity(t, 4, 4);
            for (size_t i = 0; i < 3; ++i) {
                states_[i] = ParseColour(t.words[i + 1]);
            }
            hasStates_ = true;
        } else if (command == "rect") {
            Arity(t, 6, 6);
            const auto [x, y, w, h] = Box(t);
            Fill(x, y, w, h, ParseColour(t.words[5]));
        } else if (command == "soft") {
            Arity(t, 6, 6);
            const auto [x, y, w, h] = Box(t);
            Soft(x, y, w, h, ParseColour(t.words[5]));
        } else if (command == "cell") {
            Cell(t);
        } else if (command == "grid") {
            Grid(t);
        } else if (command == "text") {
            Text(t);
        } else {
            Digits(t);
        }
    }

    bool Sized() const { return sized_; }

private:
    // The limits count the command word as well, while the message counts operands: `rect` passes
    // 6 and reports 5.
    static void Arity(const Tokens& t, size_t low, size_t high) {
        if (t.words.size() < low || t.words.size() > high) {
            const std::string wanted =
                low == high ? std::to_string(low - 1) : "at least " + std::to_string(low - 1);
            throw LineFault{"\"" + std::string(t.words[0]) + "\" takes " + wanted +
                            " operands, not " + std::to_string(t.words.size() - 1)};
        }
    }

    // Reads the x, y, width and height that follow the command. The ranges here are loose; Inside
    // does the real check, and since a width is at least 1, an x equal to the picture's width
    // still fails.
    std::array<int, 4> Box(const Tokens& t) const {
        const int x = Number(t.words[1], "x", 0, kMaxSide);
        const int y = Number(t.words[2], "y", 0, kMaxSide);
        const int w = Number(t.words[3], "width", 1, kMaxSide);
        const int h = Number(t.words[4], "height", 1, kMaxSide);
        Inside(x, y, w, h);
        return {x, y, w, h};
    }

    // Tests the right and bottom edges alone, because callers pass coordinates already known to be
    // non-negative.
    void Inside(int x, int y, int w, int h) const {
        if (x + w > picture_.width || y + h > picture_.height) {
            throw LineFault{"(" + std::to_string(x) + "," + std::to_string(y) + ") " +
                            std::to_string(w) + "x" + std::to_string(h) + " reaches outside the " +
                            std::to_string(picture_.width) + "x" + std::to_string(picture_.height) +
                            " picture"};
        }
    }

    // Does no bounds check of its own; the caller must have established that the rectangle lies in
    // the picture.
    void Fill(int x, int y, int w, int h, Colour c) {
        for (int row = y; row < y + h; ++row) {
            uint8_t* p = &picture_.rgba[(static_cast<size_t>(row) * picture_.width + x) * 4];
            for (int column = 0; column < w; ++column, p += 4) {
                p[0] = c.r;
                p[1] = c.g;
                p[2] = c.b;
                p[3] = c.a;
            }
        }
    }

    // A shape with a short antialiased edge: the interior as `Fill`, the one-pixel rim at half
    // coverage and the corners at a quarter, laid over what is there so parts drawn on one
    // another keep their outlines.
    void Soft(int x, int y, int w, int h, Colour c) {
        for (int row = y; row < y + h; ++row) {
            const bool rowEdge = row == y || row == y + h - 1;
            for (int column = x; column < x + w; ++column) {
                const bool columnEdge = column == x || column == x + w - 1;
                uint8_t* p =
                    &picture_.rgba[(static_cast<size_t>(row) * picture_.width + column) * 4];
                // Coverage is in 256ths. A shape one or two pixels wide or high is all rim and has
                // no fully covered interior.
                const int coverage =
                    rowEdge && columnEdge ? 64 : (rowEdge || columnEdge ? 128 : 256);
                if (coverage == 256) {
                    p[0] = c.r;
                    p[1] = c.g;
                    p[2] = c.b;
                    p[3] = c.a;
                    continue;
                }
                // Source over destination with truncating division. On the rim an opaque 200 over
                // an opaque 100 gives sa = 127, da = 128, oa = 255 and a channel of 38200 / 255 =
                // 149.
                const int sa = c.a * coverage / 256;
                const int da = p[3] * (255 - sa) / 255;
                const int oa = sa + da;
                // Both source and destination are transparent here; skipping the pixel avoids a
                // division by zero.
                if (oa == 0) {
                    continue;
                }
                p[0] = static_cast<uint8_t>((c.r * sa + p[0] * da) / oa);
                p[1] = static_cast<uint8_t>((c.g * sa + p[1] * da) / oa);
                p[2] = static_cast<uint8_t>((c.b * sa + p[2] * da) / oa);
                p[3] = static_cast<uint8_t>(oa);
            }
        }
    }

    // Opened on first use, so a description without labels or digits draws even where the font is
    // not installed. A failure is reported against the line that needed the font.
    LabelFont& Font() {
        std::string error;
        if (!font_.Open(error)) {
            throw LineFault{error};
        }
        return font_;
    }

    // The label centred in the box, at the largest size up to `most` that leaves `margin` free on
    // either side, cut to the box inset by `inset`.
    void CentredLabel(std::u32string_view label, int x, int y, int w, int h, int most, int margin,
                      int inset, Colour colour) {
        LabelFont& font = Font();
        int px = std::max(most, 4);
        LabelFont::Metrics m = font.Measure(label, px);
        // Shrinks one pixel at a time and measures again, so `m` matches `px` when the loop ends.
        // At 4 px it stops even if the label is still too wide; the offset then turns negative and
        // the clip trims both ends.
        while (px > 4 && (m.advance > w - 2 * margin || m.height > h)) {
            m = font.Measure(label, --px);
        }
        font.Draw(picture_, label, px, x + (w - m.advance) / 2, y + (h - m.height) / 2, colour,
                  {x + inset, y + inset, x + w - inset, y + h - inset});
    }

    void Cell(const Tokens& t) {
        Arity(t, 7, SIZE_MAX);
        const auto [x, y, w, h] = Box(t);
        const Colour fill = ParseColour(t.words[5]);
        const std::string_view state = t.words[6];
        int bar = -1;
        if (state == "normal") {
            bar = 0;
        } else if (state == "hover") {
            bar = 1;
        } else if (state == "pressed") {
            bar = 2;
        } else if (state != "none") {
            throw LineFault{"state \"" + std::string(state) +
                            "\" is not normal, hover, pressed or none"};
        }
        // A cell with state `none` needs no states line, as it never reads the colours.
        if (bar >= 0 && !hasStates_) {
            throw LineFault{"a state bar before the states line"};
        }
        Fill(x, y, w, h, fill);
        if (t.words.size() > 7) {
            // The weights add up to 1000, so the result stays within 0-255. Pure green gives 149
            // and black ink, pure red 76 and white ink. Alpha plays no part.
            const unsigned light = (299u * fill.r + 587u * fill.g + 114u * fill.b) / 1000;
            const Colour ink = light >= 128 ? Colour{0, 0, 0, 255} : Colour{255, 255, 255, 255};
            CentredLabel(DecodeUtf8(t.Rest(7)), x, y, w, h, h * 3 / 5, kBarWidth + 2, 0, ink);
        }
        // Painted last, so that a label too long for the cell is covered by the bar rather than
        // running over it.
        if (bar >= 0) {
            // A cell may be narrower than the bar; without the minimum, the bar would spill into
            // its neighbour or past the picture's edge.
            Fill(x, y, std::min(kBarWidth, w), h, states_[bar]);
        }
    }

    void Grid(const Tokens& t) {
        Arity(t, 8, SIZE_MAX);
        const int x = Number(t.words[1], "x", 0, kMaxSide);
        const int y = Number(t.words[2], "y", 0, kMaxSide);
        const int cw = Number(t.words[3], "cell width", 1, kMaxSide);
        const int ch = Number(t.words[4], "cell height", 1, kMaxSide);
        const int cols = Number(t.words[5], "columns", 1, kMaxSide);
        const int rows = Number(t.words[6], "rows", 1, kMaxSide);
        // One check of the whole block covers each cell filled below.
        Inside(x, y, cw * cols, ch * rows);
        std::vector<Colour> colours;
        for (size_t i = 7; i < t.words.size(); ++i) {
            colours.push_back(ParseColour(t.words[i]));
        }
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < cols; ++c) {
                // The colour count runs on across rows instead of restarting: three columns with
                // colours A and B give A B A, then B A B. The arity check guarantees at least one
                // colour, so the modulus is not zero.
                Fill(x + c * cw, y + r * ch, cw, ch,
                     colours[static_cast<size_t>(r * cols + c) % colours.size()]);
            }
        }
    }

    void Text(const Tokens& t) {
        Arity(t, 6, SIZE_MAX);
        // Just the starting point must lie inside the picture; the label may run past the edge,
        // where the clip cuts it.
        const int x = Number(t.words[1], "x", 0, picture_.width - 1);
        const int y = Number(t.words[2], "y", 0, picture_.height - 1);
        const int px = Number(t.words[3], "pixel size", 4, 512);
        const Colour colour = ParseColour(t.words[4]);
        const std::u32string label = DecodeUtf8(t.Rest(5));
        Font().Draw(picture_, label, px, x, y, colour, {0, 0, picture_.width, picture_.height});
    }

    void Digits(const Tokens& t) {
        Arity(t, 6, 6);
        const int x = Number(t.words[1], "x", 0, kMaxSide);
        const int y = Number(t.words[2], "y", 0, kMaxSide);
        const int cw = Number(t.words[3], "cell width", 1, kMaxSide);
        const int ch = Number(t.words[4], "cell height", 1, kMaxSide);
        const Colour colour = ParseColour(t.words[5]);
        Inside(x, y, cw * 10, ch);
        for (int d = 0; d < 10; ++d) {
            const uint8_t grey = DigitGround(d);
            Fill(x + d * cw, y, cw, ch, {grey, grey, grey, 255});
            // A single character with no terminator, so the view below is given its length
            // explicitly.
            const char32_t digit[1] = {static_cast<char32_t>(U'0' + d)};
            // The inset of 2 is what keeps the border bare. In a cell 4 pixels wide or less the
            // clip is empty and the ground alone is drawn.
            CentredLabel({digit, 1}, x + d * cw, y, cw, ch, ch * 3 / 4, 2, 2, colour);
        }
    }

    Picture& picture_;
    // Shared by all the lines of a description, so the font is looked up at most once.
    LabelFont font_;
    bool sized_ = false;
    bool hasStates_ = false;
    std::array<Colour, 3> states_{};
};

}  // namespace

bool DrawDescription(const std::string& path, Picture& out, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path + ": cannot read the description";
        return false;
    }
    std::stringstream text;
    text << in.rdbuf();
    std::string all = text.str();
    // A leading byte order mark would otherwise stick to the first word and make it an unknown
    // command. It goes before any view into `all` is taken.
    if (all.starts_with("\xEF\xBB\xBF")) {
        all.erase(0, 3);
    }
    out = Picture{};
    Painter painter(out);
    std::string_view rest = all;
    int number = 0;
    while (!rest.empty()) {
        // Counted before blank and comment lines are skipped, so the number in a message matches
        // the file.
        ++number;
        const size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        // A last line without '\n' gives npos: the substr above takes everything left and `rest`
        // becomes empty, which ends the loop.
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        const Tokens tokens = Split(StripComment(line));
        if (tokens.words.empty()) {
            continue;
        }
        try {
            painter.Run(tokens);
        } catch (const LineFault& fault) {
            error = path + ":" + std::to_string(number) + ": " + fault.what;
            return false;
        }
    }
    // Reached without a size only when the file holds no commands, since any other command before
    // `size` has already failed.
    if (!painter.Sized()) {
        error = path + ": no size line";
        return false;
    }
    return true;
}

}  // namespace art
