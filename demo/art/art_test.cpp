// The generator on small descriptions of each kind: the same description gives the same bytes,
// within one process and in two runs of the command line; the pixels tests rely on (key square,
// state bars, digit grounds, grid colours, transparent gaps) are exactly where the description
// puts them, and a bad line names its file and line.
#include <png.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "demo/art/art.h"

namespace {

namespace fs = std::filesystem;

// The defaulted comparison covers all four channels, so a wrong alpha fails a test as surely as a
// wrong colour.
struct Rgba {
    uint8_t r, g, b, a;
    bool operator==(const Rgba&) const = default;
};

// gtest prints failing values through this. The int casts matter because a uint8_t would be
// streamed as a character.
std::ostream& operator<<(std::ostream& out, const Rgba& p) {
    return out << "(" << int(p.r) << "," << int(p.g) << "," << int(p.b) << "," << int(p.a) << ")";
}

// Pixels are stored row by row, four bytes each, with no padding. A picture that failed to decode
// is 0 x 0 with no pixels, so tests check its size before calling At, which needs x and y inside
// the picture.
struct Decoded {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;
    Rgba At(int x, int y) const {
        // In the 16-pixel-wide soft picture, (5, 6) is pixel 6 * 16 + 5 = 101 and starts at byte
        // 404.
        const uint8_t* p = &rgba[(static_cast<size_t>(y) * width + x) * 4];
        return {p[0], p[1], p[2], p[3]};
    }
};

class ArtTest : public ::testing::Test {
protected:
    // Each test gets a directory named after itself. It is emptied first, so files left by an
    // aborted run cannot satisfy or upset a check.
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("art_test_" +
                std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string Describe(const std::string& name, const std::string& text) {
        const std::string path = (dir_ / (name + ".txt")).string();
        // Binary mode keeps the CRLF and invalid UTF-8 cases byte for byte. The stream is a
        // temporary, so the file is flushed and closed before the path is returned.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    // Draws and writes the description into `png`; empty on success, else the message.
    static std::string Make(const std::string& description, const std::string& png) {
        art::Picture picture;
        std::string error;
        // A description that fails to draw never reaches WritePng, which is why the bad-line test
        // can expect no picture on disk.
        if (!art::DrawDescription(description, picture, error) ||
            !art::WritePng(picture, png, error)) {
            return error;
        }
        return "";
    }

    // A file that cannot be opened reads as an empty string, so two missing files would compare
    // equal. Callers therefore also check for content, or decode the picture.
    static std::string Bytes(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // Reads through libpng's simplified API, which converts to 8-bit RGBA whatever the file holds.
    // Either failure returns the 0 x 0 picture, which the size checks then catch.
    static Decoded Decode(const std::string& path) {
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        Decoded out;
        if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
            return out;
        }
        // The format must be set before PNG_IMAGE_SIZE is used, since the buffer size is computed
        // from it.
        image.format = PNG_FORMAT_RGBA;
        out.rgba.resize(PNG_IMAGE_SIZE(image));
        if (png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr) == 0) {
            return Decoded{};
        }
        out.width = static_cast<int>(image.width);
        out.height = static_cast<int>(image.height);
        return out;
    }

    fs::path dir_;
};

// Cleared pixels are compared on colour as well as alpha, so a transparent pixel with leftover
// colour does not match.
constexpr Rgba kClear{0, 0, 0, 0};

TEST_F(ArtTest, EachKindIsDrawnExactlyAndTheSameEveryTime) {
    struct Kind {
        const char* name;
        const char* text;
    };
    const Kind kinds[] = {
        {"screen",
         "# a full-screen picture\n"
         "size 320 200\n"
         "ground #203040\n"
         "key #ff8000   # the key square\n"
         "rect 100 50 30 20 #00000000\n"
         "text 40 120 24 #ffffff ほしあかり #1\n"},
        {"buttons",
         "size 200 120\n"
         "states #4080ff #ffc040 #ff4060\n"
         "cell 2 2 90 32 #2a3550 normal セーブ\n"
         "cell 2 36 90 32 #e0e0e0 hover ロード\n"
         "cell 2 70 90 32 #1c2438 pressed\n"
         "cell 100 2 60 32 #2a3550 none 設定\n"},
        {"digits", "size 260 40\ndigits 0 4 24 32 #ffffff\n"},
        {"grid", "size 64 32\ngrid 0 0 16 16 3 2 #ff0000 #00ff00\n"},
        {"soft", "size 16 16\nrect 0 0 16 8 #0000ffff\nsoft 2 4 8 8 #ff0000ff\n"},
    };
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        const std::string description = Describe(kind.name, kind.text);
        // Nothing has created the "one" directory, so the first write also exercises WritePng
        // making the parent.
        const std::string first = (dir_ / "one" / (std::string(kind.name) + ".png")).string();
        const std::string second = (dir_ / (std::string(kind.name) + ".png")).string();
        ASSERT_EQ(Make(description, first), "");
        ASSERT_EQ(Make(description, second), "");
        const std::string bytes = Bytes(first);
        EXPECT_FALSE(bytes.empty());
        // Compared as a bool so a mismatch does not dump two binary files into the log.
        EXPECT_TRUE(bytes == Bytes(second));
        EXPECT_FALSE(fs::exists(second + ".tmp"));
    }

    const Decoded screen = Decode((dir_ / "screen.png").string());
    ASSERT_EQ(screen.width, 320);
    ASSERT_EQ(screen.height, 200);
    const Rgba key{0xff, 0x80, 0x00, 0xff};
    const Rgba ground{0x20, 0x30, 0x40, 0xff};
    // The key square covers 4 to 19 on both axes. Two opposite corners are checked, then the
    // pixels just past its left, right and bottom edges.
    EXPECT_EQ(screen.At(4, 4), key);
    EXPECT_EQ(screen.At(19, 19), key);
    EXPECT_EQ(screen.At(3, 4), ground);
    EXPECT_EQ(screen.At(20, 19), ground);
    EXPECT_EQ(screen.At(4, 20), ground);
    // The rectangle's colour has zero alpha, yet the opaque ground is gone: rect replaces pixels
    // instead of blending. It spans x 100 to 129 and y 50 to 69, so (130, 69) is the first pixel
    // beyond it.
    EXPECT_EQ(screen.At(100, 50), kClear);
    EXPECT_EQ(screen.At(129, 69), kClear);
    EXPECT_EQ(screen.At(130, 69), ground);
    bool inked = false;
    // The exact glyph pixels are not pinned down; one pixel differing from the ground in the
    // line's area is enough.
    for (int y = 120; y < 150; ++y) {
        for (int x = 40; x < 200; ++x) {
            inked = inked || screen.At(x, y) != ground;
        }
    }
    EXPECT_TRUE(inked) << "the text line left no ink";

    const Decoded buttons = Decode((dir_ / "buttons.png").string());
    ASSERT_EQ(buttons.width, 200);
    const Rgba normal{0x40, 0x80, 0xff, 0xff};
    const Rgba hover{0xff, 0xc0, 0x40, 0xff};
    const Rgba pressed{0xff, 0x40, 0x60, 0xff};
    // The first cell spans x 2 to 91 and y 2 to 33. Its state bar takes the leftmost four columns,
    // 2 to 5, over the full height, so x 6 already shows the cell colour.
    for (int y : {2, 18, 33}) {
        EXPECT_EQ(buttons.At(2, y), normal);
        EXPECT_EQ(buttons.At(5, y), normal);
    }
    EXPECT_EQ(buttons.At(6, 2), (Rgba{0x2a, 0x35, 0x50, 0xff}));
    EXPECT_EQ(buttons.At(91, 33), (Rgba{0x2a, 0x35, 0x50, 0xff}));
    // The hover cell spans y 36 to 67 and the pressed one y 70 to 101, so these points lie in the
    // middle of one and on the last row of the other.
    EXPECT_EQ(buttons.At(3, 50), hover);
    EXPECT_EQ(buttons.At(91, 67), (Rgba{0xe0, 0xe0, 0xe0, 0xff}));
    EXPECT_EQ(buttons.At(3, 101), pressed);
    EXPECT_EQ(buttons.At(100, 2), (Rgba{0x2a, 0x35, 0x50, 0xff})) << "state none draws no bar";
    EXPECT_EQ(buttons.At(1, 1), kClear) << "the gaps between cells stay transparent";
    EXPECT_EQ(buttons.At(2, 35), kClear);
    // A light cell's label is dark, a dark cell's light.
    bool darkInk = false;
    bool lightInk = false;
    // Starting at x 6 skips the state bar, whose own red value could pass for ink: the hover bar's
    // is 0xff. The cell grounds have red 0x2a and 0xe0, so crossing 0x80 takes label pixels.
    // Adding 34 to y moves from the normal cell to the hover cell below it.
    for (int x = 6; x < 92; ++x) {
        for (int y = 2; y < 34; ++y) {
            lightInk = lightInk || buttons.At(x, y).r > 0x80;
            darkInk = darkInk || buttons.At(x, y + 34).r < 0x80;
        }
    }
    EXPECT_TRUE(lightInk);
    EXPECT_TRUE(darkInk);

    const Decoded digits = Decode((dir_ / "digits.png").string());
    ASSERT_EQ(digits.width, 260);
    // Digit d occupies x from d * 24 to d * 24 + 23 and y from 4 to 35; digit 9 covers 216 to 239.
    // The expected grey comes from DigitGround, the shared source for anything that has to
    // recognise a digit by its ground.
    for (int d = 0; d < 10; ++d) {
        SCOPED_TRACE(d);
        const uint8_t g = art::DigitGround(d);
        const Rgba groundOf{g, g, g, 0xff};
        EXPECT_EQ(digits.At(d * 24, 4), groundOf);
        EXPECT_EQ(digits.At(d * 24 + 1, 5), groundOf);
        EXPECT_EQ(digits.At(d * 24 + 23, 35), groundOf);
        bool ink = false;
        // The search stays two pixels inside the cell on each side, away from the edge pixels that
        // must show the plain ground.
        for (int y = 6; y < 34; ++y) {
            for (int x = d * 24 + 2; x < d * 24 + 22; ++x) {
                ink = ink || digits.At(x, y) != groundOf;
            }
        }
        EXPECT_TRUE(ink) << "no digit drawn";
    }
    // One pixel right of the tenth cell and one row above the first: digits must not paint outside
    // their cells.
    EXPECT_EQ(digits.At(240, 4), kClear);
    EXPECT_EQ(digits.At(0, 3), kClear);

    const Decoded grid = Decode((dir_ / "grid.png").string());
    const Rgba red{0xff, 0, 0, 0xff};
    const Rgba green{0, 0xff, 0, 0xff};
    // Colours alternate by column plus row, even sums taking the first. Pixel (47, 15) is column
    // 2, row 0, so red; (0, 16) is column 0, row 1, so green; (16, 31) is column 1, row 1, so red.
    // The third column ends at x 47.
    EXPECT_EQ(grid.At(0, 0), red);
    EXPECT_EQ(grid.At(16, 0), green);
    EXPECT_EQ(grid.At(47, 15), red);
    EXPECT_EQ(grid.At(0, 16), green);
    EXPECT_EQ(grid.At(16, 31), red);
    EXPECT_EQ(grid.At(48, 0), kClear);

    // A soft shape: the interior flat, the rim at half coverage over what lies beneath (blue
    // above row 8, nothing below), the corners at a quarter.
    const Decoded soft = Decode((dir_ / "soft.png").string());
    // The shape spans x 2 to 9 and y 4 to 11. On the top rim, red at 127 of 255 over opaque blue
    // leaves 128 of the blue. On the bottom rim nothing lies beneath, so red stays 0xff and only
    // alpha drops: colour is not premultiplied. The corner's 63 is a quarter of 255, rounded down.
    EXPECT_EQ(soft.At(5, 6), red);
    EXPECT_EQ(soft.At(5, 4), (Rgba{127, 0, 128, 0xff}));
    EXPECT_EQ(soft.At(5, 11), (Rgba{0xff, 0, 0, 127}));
    EXPECT_EQ(soft.At(9, 11), (Rgba{0xff, 0, 0, 63}));
    EXPECT_EQ(soft.At(10, 11), kClear);
}

// The generator as the build runs it, one process per picture: nothing it draws may depend on
// the process (addresses, font caches, the clock), so two builds give the same pictures.
TEST_F(ArtTest, EachDemoKindGivesTheSameBytesInSeparateRuns) {
    // Returns the child's exit code, or -1 if it could not be started, could not be waited for or
    // died by a signal, so only a normal exit with 0 passes.
    const auto run = [](const std::string& description, const std::string& png) {
        const char* argv[] = {DEMO_ART, description.c_str(), png.c_str(), nullptr};
        pid_t pid = 0;
        // The cast only fits posix_spawn's older signature; the argument strings are not modified.
        // The list must end in a null pointer.
        if (posix_spawn(&pid, DEMO_ART, nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
            return -1;
        }
        int status = 0;
        // The conditional binds more loosely than &&, so the exit code is read only when the wait
        // succeeded and the child exited normally.
        return waitpid(pid, &status, 0) == pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    struct Kind {
        const char* name;
        const char* text;
        int width, height;
    };
    const Kind kinds[] = {
        {"button_sheet",
         "size 1024 1024\n"
         "states #4080ff #ffc040 #ff4060\n"
         "cell 0 0 300 60 #2a3550 normal はじめから\n"
         "cell 0 62 300 60 #e0e0e0 hover はじめから\n"
         "cell 0 124 300 60 #1c2438 pressed はじめから\n"
         "cell 302 0 300 60 #2a3550 normal フローチャート\n",
         1024, 1024},
        {"canvas",
         "size 2048 2048\n"
         "ground #00000000\n"
         "rect 0 0 1280 720 #101838\n"
         "soft 380 200 520 260 #5a4030\n"
         "text 40 640 40 #ffffff 最後の夜\n"
         "key #7aa52c\n",
         2048, 2048},
        {"digit_sheet", "size 256 40\ndigits 0 4 24 32 #ffffff\n", 256, 40},
        {"movie_frame",
         "size 640 360\n"
         "ground #101838\n"
         "rect 0 256 640 104 #202030\n"
         "rect 224 160 64 64 #f0c060\n"
         "text 200 300 32 #ffffff ほしあかり停車場\n",
         640, 360},
    };
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        const std::string description = Describe(kind.name, kind.text);
        const std::string first = (dir_ / (std::string(kind.name) + "_1.png")).string();
        const std::string second = (dir_ / (std::string(kind.name) + "_2.png")).string();
        ASSERT_EQ(run(description, first), 0);
        ASSERT_EQ(run(description, second), 0);
        const std::string bytes = Bytes(first);
        EXPECT_TRUE(bytes == Bytes(second)) << "the two runs differ";
        // Equal bytes alone would also hold for two empty or equally broken files. Decoding one of
        // them and checking its size rules that out.
        const Decoded picture = Decode(first);
        EXPECT_EQ(picture.width, kind.width);
        EXPECT_EQ(picture.height, kind.height);
    }
}

TEST_F(ArtTest, ABadDescriptionNamesItsFileAndLine) {
    struct Case {
        const char* text;
        const char* where;  // ":<line>: " or ": " for the file as a whole
        const char* what;
    };
    const Case cases[] = {
        {"size 10 10\n\n# note\nsquare 1 1 #ffffff\n", ":4: ", "unknown command \"square\""},
        {"rect 0 0 1 1 #ffffff\n", ":1: ", "before the size line"},
        {"size 10 10\nsize 10 10\n", ":2: ", "already has a size"},
        {"size 10 x\n", ":1: ", "\"x\" is not a number"},
        {"size 0 10\n", ":1: ", "outside 1-8192"},
        {"size 10 10\nrect 0 0 11 1 #ffffff\n", ":2: ", "reaches outside the 10x10 picture"},
        {"size 10 10\nkey #ffffff\n", ":2: ", "reaches outside"},
        {"size 100 20\ndigits 0 0 11 20 #ffffff\n", ":2: ", "reaches outside"},
        {"size 10 10\nrect 0 0 1 #ffffff\n", ":2: ", "takes 5 operands, not 4"},
        {"size 10 10\nground #12345\n", ":2: ", "colour \"#12345\""},
        {"size 10 10\nground #1234567g\n", ":2: ", "colour"},
        {"size 10 10\ncell 0 0 5 5 #000000 normal\n", ":2: ", "before the states line"},
        {"size 10 10\nstates #000000 #000000 #000000\ncell 0 0 5 5 #000000 lit\n",
         ":3: ", "state \"lit\""},
        {"size 10 10\ngrid 0 0 5 5 2 2\n", ":2: ", "takes at least 7 operands"},
        {"size 40 40\ntext 0 0 12 #ffffff \xff\xfe\n", ":2: ", "not valid UTF-8"},
        {"size 40 40\r\ntext 40 0 12 #ffffff A\r\n", ":2: ", "x 40 is outside 0-39"},
        {"# only a comment\n\n", ": ", "no size line"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string path = Describe("bad" + std::to_string(n++), c.text);
        // All cases share one output path and nothing deletes it between them, so a picture
        // wrongly written by one case also fails those after it.
        const std::string png = (dir_ / "bad.png").string();
        const std::string error = Make(path, png);
        // Searching backwards from position 0 can match only at the start, so the message has to
        // begin with the description's path and line.
        EXPECT_EQ(error.rfind(path + c.where, 0), 0u) << error;
        EXPECT_NE(error.find(c.what), std::string::npos) << error;
        EXPECT_FALSE(fs::exists(png));
    }
    // A description that does not exist must also yield a message; its wording is left open.
    EXPECT_NE(Make((dir_ / "missing.txt").string(), (dir_ / "bad.png").string()), "");
}

}  // namespace
