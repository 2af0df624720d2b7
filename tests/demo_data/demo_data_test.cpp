// The demo program folder as the build made it, and its two masters against each other: the
// mismatches only real data shows (a sheet cut short, a name one file misspells, a stray file).
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/file/g_file_mem.h"
#include "base/file/g_file_pack.h"
#include "base/file/g_secret.h"
#include "system/main/rq_sys_main.h"
#include "tests/harness/harness.h"

namespace fs = std::filesystem;

namespace {

// Both roots are macros the build has to define as string literals. kGame is the built output
// under test; kSources holds the descriptions, masters and sound table it is measured against.
const fs::path kGame(DEMO_FOLDER);
const fs::path kSources(DEMO_SOURCES);

// Binary mode keeps the bytes exactly as they lie, which the image comparisons and byte pattern
// searches below depend on. A file that cannot be opened gives an empty string and no error, so a
// caller notices it only through its own check.
std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The words of each line, comments ("//" to the end) dropped.
std::vector<std::vector<std::string>> Lines(const fs::path& path) {
    // A line left without words is never stored, so callers may read w[0] without a size check.
    // Any higher index still needs one.
    std::vector<std::vector<std::string>> out;
    std::istringstream in(ReadAll(path));
    std::string line;
    bool inBlockComment = false;
    while (std::getline(in, line)) {
        if (inBlockComment) {
            if (line.find("*/") != std::string::npos) {
                inBlockComment = false;
            }
            continue;
        }
        if (line.find("/*") != std::string::npos) {
            inBlockComment = line.find("*/") == std::string::npos;
            continue;
        }
        const size_t comment = line.find("//");
        if (comment != std::string::npos) {
            line.erase(comment);
        }
        std::istringstream words(line);
        std::vector<std::string> w;
        // Extraction splits at runs of whitespace, so tabs, indentation and the carriage return of
        // a CRLF line end never become part of a word.
        for (std::string word; words >> word;) {
            w.push_back(word);
        }
        if (!w.empty()) {
            out.push_back(std::move(w));
        }
    }
    return out;
}

struct Size {
    uint32_t w = 0, h = 0;
};

// A PNG's size from its header; 0 x 0 when the bytes are no PNG.
Size PngSize(const std::string& bytes) {
    // libpng's simplified API wants the struct zeroed and its version set before the first call,
    // or it refuses to read.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    Size s;
    if (png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()) != 0) {
        s = {image.width, image.height};
        // Only the header is wanted, so the read is never finished. The state that the begin call
        // allocated must then be released by hand.
        png_image_free(&image);
    }
    return s;
}

// The data file unscrambled; empty when it cannot be read.
std::string Plain(const fs::path& path) {
    GFileMem scrambled;
    GFileMem plain;
    GSecretFile secret;
    // The order matters: the second call runs only when the load worked, so Unscramble never sees
    // a buffer that failed to fill.
    if (scrambled.LoadFromFile(path.string().c_str()) != FILE_OK ||
        secret.Unscramble(&scrambled, &plain) != FILE_OK) {
        return {};
    }
    // The length is passed explicitly because the data may hold zero bytes. The string is a copy,
    // so it outlives the local buffers.
    return std::string(reinterpret_cast<const char*>(plain.GetBuffer()), plain.GetBufferSize());
}

// The story's CGs and backgrounds, which ship only scrambled.
bool ShipsScrambled(const std::string& name) {
    // An "ev" name counts only at exactly five characters, so "ev03b" matches while a longer name
    // with the same start is expected as ".png". The "bg_" names match at any length.
    return (name.starts_with("ev") && name.size() == 5) || name.starts_with("bg_");
}

// The pictures the descriptions make, with the size each gives.
std::map<std::string, Size> Described() {
    // Keyed by file name without extension, which is also the picture's name under cg/. A
    // description without a three-word "size" line gets no entry, so its picture would show up as
    // unlisted in the inventory test. A size that is no number makes stoul throw, which fails the
    // test.
    std::map<std::string, Size> out;
    for (const auto& entry : fs::directory_iterator(kSources / "art" / "cg")) {
        for (const auto& w : Lines(entry.path())) {
            if (w[0] == "size" && w.size() == 3) {
                out[entry.path().stem().string()] = {static_cast<uint32_t>(std::stoul(w[1])),
                                                     static_cast<uint32_t>(std::stoul(w[2]))};
            }
        }
    }
    return out;
}

// Each described picture lies once under cg/, as ".png" or, for the story's CGs and backgrounds,
// only as ".gax", and decodes at the size its description gives. The characters' archive holds
// exactly the two animated characters, which lie nowhere else.
TEST(DemoInventoryTest, EveryPictureIsThereOnceAtItsSizeAndNothingElse) {
    ASSERT_TRUE(fs::exists(kGame / "mira_sce.dat")) << "build the demo target";
    const std::map<std::string, Size> described = Described();
    // With no descriptions the loop below would check nothing and still pass.
    ASSERT_FALSE(described.empty());
    int scrambled = 0;
    for (const auto& [name, size] : described) {
        SCOPED_TRACE(name);
        const fs::path png = kGame / "cg" / (name + ".png");
        const fs::path gax = kGame / "cg" / (name + ".gax");
        // Comparing the two answers for inequality is an exclusive or: none and both fail alike.
        // It is an ASSERT because the lines after it read whichever file exists.
        ASSERT_NE(fs::exists(png), fs::exists(gax)) << "one file of the picture, not none or two";
        EXPECT_EQ(fs::exists(gax), ShipsScrambled(name));
        // A picture that cannot be read or unscrambled gives empty bytes, then a size of 0 x 0,
        // and so fails the two size checks instead of being passed over.
        const std::string bytes = fs::exists(gax) ? Plain(gax) : ReadAll(png);
        scrambled += fs::exists(gax) ? 1 : 0;
        const Size got = PngSize(bytes);
        EXPECT_EQ(got.w, size.w);
        EXPECT_EQ(got.h, size.h);
    }
    EXPECT_GE(scrambled, 21) << "16 CGs and 5 backgrounds";

    GFilePackWaveCheck archive;
    ASSERT_EQ(archive.OpenAndRewind((kGame / "cg" / "psbpack.dat").string().c_str()), FILE_OK);
    std::vector<std::string> entries;
    // A null name ends the walk. The names go into a vector, not a set, so the comparison below
    // also catches a duplicate or a changed order.
    while (const char* name = archive.NextName()) {
        entries.emplace_back(name);
    }
    EXPECT_EQ(entries, (std::vector<std::string>{"chr_a.psb", "chr_b.psb"}));
    // The animated characters are made with the animation library, not from descriptions.
    const std::set<std::string> characters = {"psbpack.dat", "emote_test.psb",
                                              "emote_lite_logo_d5.psb"};
    for (const auto& entry : fs::directory_iterator(kGame / "cg")) {
        const std::string file = entry.path().filename().string();
        const std::string ext = entry.path().extension().string();
        // The loop above went from description to file; this one goes from file to description, so
        // a leftover picture without a description fails here.
        const bool listed =
            (ext == ".png" || ext == ".gax") && described.count(entry.path().stem().string()) != 0;
        EXPECT_TRUE(listed || characters.count(file) != 0) << "unlisted cg/" << file;
    }
    // These are the names allowed at the top, not required ones: a missing entry does not fail
    // here. The iterator does not descend, so the contents of voice, bgm and movie are not looked
    // at in this test.
    const std::set<std::string> top = {"mira_sce.txt",
                                       "mira_sce.dat",
                                       "mira_define.txt",
                                       "mira_define.dat",
                                       "rqdebug.bin",
                                       "compile.log",
                                       "cg",
                                       "voice",
                                       "bgm",
                                       "movie"};
    for (const auto& entry : fs::directory_iterator(kGame)) {
        EXPECT_EQ(top.count(entry.path().filename().string()), 1u)
            << "unlisted " << entry.path().filename();
    }
}

// Pixels of a shipped picture (its ".png", or its ".gax" unscrambled) as 0xRRGGBBAA, one
// decode for all; 0 where it cannot be read.
std::vector<uint32_t> PicturePixels(const std::string& name,
                                    const std::vector<std::pair<uint32_t, uint32_t>>& at) {
    // One result for each point asked for, in the same order, so callers can index it by position
    // even when the decode fails. The 0 left for failures has alpha 0 and can never equal an
    // expected opaque colour, which ends in FF.
    std::vector<uint32_t> out(at.size(), 0);
    const fs::path gax = kGame / "cg" / (name + ".gax");
    const std::string bytes =
        fs::exists(gax) ? Plain(gax) : ReadAll(kGame / "cg" / (name + ".png"));
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()) == 0) {
        return out;
    }
    // The format must be set before PNG_IMAGE_SIZE is used, since the size follows from it: RGBA
    // takes 4 bytes a pixel, so 1280 x 720 needs 3,686,400 bytes.
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
    // A row stride of 0 means rows packed without padding, which the offset calculation below
    // relies on.
    if (png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) == 0) {
        png_image_free(&image);
        return out;
    }
    for (size_t i = 0; i < at.size(); ++i) {
        const auto [x, y] = at[i];
        if (x < image.width && y < image.height) {
            // Rows come first, then columns: in a picture 1280 wide, (4,4) lies at (4 * 1280 + 4)
            // * 4 = byte 20496. The cast widens y before the multiplication.
            const uint8_t* p = pixels.data() + (static_cast<size_t>(y) * image.width + x) * 4;
            // Red goes to the top byte and alpha to the lowest, so opaque pure red reads
            // 0xFF0000FF whatever the machine's byte order.
            out[i] = (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
        }
    }
    return out;
}

// Skips the first character and reads six hex digits, so "#FF8000" gives 0xFF8000. There is no
// alpha in the result; callers shift it up by 8 and add 0xFF before comparing it with a pixel.
uint32_t ParseColour(const std::string& hex) {
    return static_cast<uint32_t>(std::stoul(hex.substr(1, 6), nullptr, 16));
}

// Scripts find a screen by the square at (4,4) of its picture, and a randomly picked title or
// warning page by the square at (24,4) its whole set shares: each must be there, opaque and on
// top, and no two screens may be told apart only within a script's tolerance.
TEST(DemoInventoryTest, EachFullScreenPictureShowsItsOwnKeySquare) {
    ASSERT_TRUE(fs::exists(kGame / "mira_sce.dat")) << "build the demo target";
    const std::map<std::string, Size> described = Described();
    // Two colours by picture name, both taken from the descriptions: "key" lines fill keys, and
    // six-word "rect" lines at 24 4 fill sets. The shipped pixels are then held against them.
    std::map<std::string, uint32_t> keys;
    std::map<std::string, uint32_t> sets;
    for (const auto& [name, size] : described) {
        // Only these pictures must have a key square. A smaller picture that declares one anyway
        // is recorded as well and goes through the same checks below.
        const bool fullScreen =
            size.w == 1280 ||
            (size.w == 2048 && (name.starts_with("ev") || name.starts_with("bg")));
        for (const auto& w : Lines(kSources / "art" / "cg" / (name + ".txt"))) {
            if (w[0] == "key" && w.size() == 2) {
                keys[name] = ParseColour(w[1]);
            } else if (w.size() == 6 && w[0] == "rect" && w[1] == "24" && w[2] == "4") {
                sets[name] = ParseColour(w[5]);
            }
        }
        EXPECT_TRUE(!fullScreen || keys.count(name) == 1) << name << " has no key square";
    }
    for (const auto& [name, colour] : keys) {
        SCOPED_TRACE(name);
        // The square's two corners, opaque in the key colour.
        const std::vector<uint32_t> corners = PicturePixels(name, {{4, 4}, {19, 19}});
        // The points 4 and 19 are the first and last pixel of a 16-pixel square. A colour of
        // 0x102030 is expected as 0x102030FF, so a square that is covered or half transparent
        // fails.
        EXPECT_EQ(corners[0], (colour << 8) | 0xFF) << "at 4,4";
        EXPECT_EQ(corners[1], (colour << 8) | 0xFF) << "at 19,19";
    }
    const auto apart = [](uint32_t a, uint32_t b) {
        // Two colours are apart when at least one channel differs by 24 or more. 0x102030 and
        // 0x102848 differ by 0, 8 and 24 and pass; with 0x47 as the last byte the largest
        // difference is 23 and they count as alike.
        int most = 0;
        for (int shift : {0, 8, 16}) {
            // Each channel becomes an int before the subtraction, so a negative difference reaches
            // abs instead of wrapping around as unsigned.
            most = std::max(most, std::abs(static_cast<int>((a >> shift) & 0xFF) -
                                           static_cast<int>((b >> shift) & 0xFF)));
        }
        return most >= 24;
    };
    std::vector<std::pair<std::string, uint32_t>> all(keys.begin(), keys.end());
    for (const std::string set : {"pMenuA", "pWarnA"}) {
        ASSERT_EQ(sets.count(set), 1u) << set << " has no set square";
        // A set joins the list once, under its first page's colour. Its pages share that colour on
        // purpose and would fail the pairwise check if each were added.
        all.emplace_back(set + " set", sets[set]);
    }
    for (size_t i = 0; i < all.size(); ++i) {
        // Starting at i + 1 compares each pair once and never a colour with itself.
        for (size_t j = i + 1; j < all.size(); ++j) {
            EXPECT_TRUE(apart(all[i].second, all[j].second))
                << all[i].first << " and " << all[j].first << " look alike";
        }
    }
    // An ASSERT inside a lambda leaves only the lambda: a page without its set square ends the
    // check of that set, and the test goes on with the next.
    const auto sameSet = [&](const std::string& first, const std::vector<std::string>& names) {
        for (const std::string& name : names) {
            SCOPED_TRACE(name);
            ASSERT_EQ(sets.count(name), 1u);
            EXPECT_EQ(sets[name], sets[first]);
            // The set square starts at (24,4), so 15 pixels on in both directions is its far
            // corner, (39,19).
            EXPECT_EQ(PicturePixels(name, {{39, 19}})[0], (sets[name] << 8) | 0xFF);
        }
    };
    sameSet("pMenuA", {"pMenuA", "pMenuB"});
    sameSet("pWarnA", {"pWarnA", "pWarnB", "pWarnC", "pWarnD", "pWarnE", "pWarnF", "pWarnG",
                       "pWarnH", "pWarnI"});
}

// The define master's SetAnime lines: each frame's cell lies inside its sheet, 2-px gaps between
// the cells of a grid.
TEST(DemoInventoryTest, AnimationFramesLieInsideTheirSheets) {
    const std::map<std::string, Size> described = Described();
    int checked = 0;
    for (const auto& w : Lines(kSources / "scenario" / "mira_define.utf8.txt")) {
        // Words 0 to 12 are read below without further checks, the last being the frame count, so
        // a shorter line has to be left out here.
        if ((w[0] != "SA" && w[0] != "SetAnime") || w.size() < 13) {
            continue;
        }
        SCOPED_TRACE(w[1]);
        const int mode = std::stoi(w[2]);
        const auto sheet = described.find(w[3]);
        ASSERT_NE(sheet, described.end()) << "no description of " << w[3];
        const int64_t cx = std::stoi(w[4]), cy = std::stoi(w[5]);
        const int64_t cw = std::stoi(w[6]), ch = std::stoi(w[7]);
        const int count = std::stoi(w[12]);
        std::vector<std::pair<int64_t, int64_t>> cells;
        if (mode == 0) {
            // In mode 0 the 13 fixed words are followed by one frame number for each frame. The
            // exact count keeps the indexing below within the line.
            ASSERT_EQ(w.size(), 13u + static_cast<size_t>(count));
            // The gaps are not counted in the division. A sheet 640 wide with cells 200 wide has 3
            // columns, so frame 4 falls in column 1, row 1, at cx + 202 and cy + ch + 2. The
            // minimum of 1 keeps the modulo from dividing by zero when a cell is wider than its
            // sheet; the bounds check then reports that cell.
            const int64_t columns = std::max<int64_t>(1, sheet->second.w / cw);
            for (int f = 0; f < count; ++f) {
                const int64_t frame = std::stoi(w[13 + static_cast<size_t>(f)]);
                cells.emplace_back(cx + (frame % columns) * (cw + 2),
                                   cy + (frame / columns) * (ch + 2));
            }
        } else {
            // The other modes carry a single extra word, the distance between frames, in place of
            // a list.
            ASSERT_EQ(w.size(), 14u);
            const int64_t step = std::stoi(w[13]);
            for (int f = 0; f < count; ++f) {
                // Mode 1 steps along x and mode 2 along y; another value leaves the frames at the
                // start cell. With cx 0, step 100 and 3 frames, mode 1 gives x 0, 100 and 200.
                cells.emplace_back(mode == 1 ? cx + f * step : cx, mode == 2 ? cy + f * step : cy);
            }
        }
        for (const auto& [x, y] : cells) {
            // A cell may end exactly at the sheet's edge, so equality passes.
            EXPECT_LE(x + cw, sheet->second.w) << "frame at x " << x;
            EXPECT_LE(y + ch, sheet->second.h) << "frame at y " << y;
        }
        ++checked;
    }
    // The lower bound stops the test from passing when the master is empty or its lines no longer
    // match the filter above.
    EXPECT_GE(checked, 9);
}

// The expected voices come from two places, the sound table and the voice ids in the scenario.
// Both are gathered into one list first and then looked up in the pack, while effects and music
// are checked as loose files on the way.
TEST(DemoInventoryTest, EverySoundIsThereAndEveryVoiceHasItsLipSync) {
    GFilePackWaveCheck pack;
    ASSERT_EQ(pack.OpenAndRewind((kGame / "voice" / "mira_wave.pck").string().c_str()), FILE_OK);
    std::set<std::string> packed;
    while (const char* name = pack.NextName()) {
        packed.insert(name);
    }
    std::vector<std::string> voices;
    std::istringstream table(ReadAll(kSources / "audio" / "sounds.tsv"));
    for (std::string line; std::getline(table, line);) {
        // Fields are split at tabs, not at spaces, and only the first two columns are read: the
        // kind, which decides where the file must lie, and the name.
        std::istringstream fields(line);
        std::string kind, name;
        std::getline(fields, kind, '\t');
        std::getline(fields, name, '\t');
        if (kind == "voice") {
            voices.push_back(name);
        } else if (kind == "logo") {
            // The logo sound must be in the pack but does not join voices, so no ".csv" is asked
            // of it.
            EXPECT_EQ(packed.count(name + ".eog"), 1u) << name;
        } else if (kind == "se") {
            EXPECT_TRUE(fs::exists(kGame / "voice" / (name + ".eog"))) << name;
        } else if (kind.starts_with("bgm")) {
            // The kind "bgmwav" ships as ".wav"; any other kind starting with "bgm" ships as
            // ".eog".
            EXPECT_TRUE(fs::exists(kGame / "bgm" / (name + (kind == "bgmwav" ? ".wav" : ".eog"))))
                << name;
        }
    }
    for (const auto& w : Lines(kSources / "scenario" / "mira_sce.utf8.txt")) {
        // A voiced line begins with an eight-byte id, 'w' and a digit first, with the text
        // attached directly behind it; hence the size above 8. The cast matters because isdigit is
        // undefined for negative values, which UTF-8 bytes can be where char is signed.
        if (w[0].size() > 8 && w[0][0] == 'w' &&
            std::isdigit(static_cast<unsigned char>(w[0][1]))) {
            voices.push_back(w[0].substr(0, 8));
        }
    }
    ASSERT_GE(voices.size(), 40u);
    for (const std::string& v : voices) {
        EXPECT_EQ(packed.count(v + ".eog"), 1u) << v;
        EXPECT_EQ(packed.count(v + ".csv"), 1u) << v;
    }
    // An ".eog" is Ogg data behind its own header: the first page's capture pattern.
    for (const auto& entry : fs::directory_iterator(kGame / "voice")) {
        if (entry.path().extension() == ".eog") {
            // The pattern is searched for rather than expected at a fixed offset, so the length of
            // the header in front does not matter here.
            EXPECT_NE(ReadAll(entry.path()).find("OggS"), std::string::npos) << entry.path();
        }
    }
}

TEST(DemoInventoryTest, BothMoviesAreMpeg1ProgramStreamsAt640x360) {
    for (const char* name : {"op.mpg", "mv_rain.mpg"}) {
        SCOPED_TRACE(name);
        const std::string bytes = ReadAll(kGame / "movie" / name);
        ASSERT_GE(bytes.size(), 4096u);
        // The length 4 has to be given: built from the bare literal, the string would end at its
        // first zero byte and be empty.
        EXPECT_EQ(bytes.substr(0, 4), std::string("\x00\x00\x01\xBA", 4)) << "a pack header";
        const size_t seq = bytes.find(std::string("\x00\x00\x01\xB3", 4));
        ASSERT_NE(seq, std::string::npos) << "no sequence header";
        // Counts from the first byte behind the four-byte start code. The cast keeps bytes above
        // 0x7F from turning negative in the shifts below.
        const auto b = [&](size_t i) { return static_cast<uint8_t>(bytes[seq + 4 + i]); };
        // Width and height are 12 bits each, packed into three bytes. For 640 (0x280) and 360
        // (0x168) these are 28 01 68: 0x28 << 4 with the upper half of 01 gives 0x280, and the
        // lower half of 01 in front of 68 gives 0x168.
        EXPECT_EQ((b(0) << 4) | (b(1) >> 4), 640);
        EXPECT_EQ(((b(1) & 0x0F) << 8) | b(2), 360);
        // The upper half of this byte is the aspect ratio, so it is masked off and left unchecked.
        EXPECT_EQ(b(3) & 0x0F, 3) << "25 frames a second";
    }
    EXPECT_NE(ReadAll(kGame / "movie" / "op.mpg").find(std::string("\x00\x00\x01\xC0", 4)),
              std::string::npos)
        << "the opening has its MPEG audio stream";
    EXPECT_EQ(ReadAll(kGame / "movie" / "mv_rain.mpg").find(std::string("\x00\x00\x01\xC0", 4)),
              std::string::npos)
        << "the rain loop is silent";
}

// The names one master uses and the other defines.
struct Masters {
    // Both masters are read from their UTF-8 sources when the struct is built, not from the
    // compiled images. Each entry is one line's words with the command at w[0].
    std::vector<std::vector<std::string>> sce = Lines(kSources / "scenario" / "mira_sce.utf8.txt");
    std::vector<std::vector<std::string>> def =
        Lines(kSources / "scenario" / "mira_define.utf8.txt");

    // Collects the second word of lines whose command is a or b, so a command's short and long
    // spelling can be asked for together, as in Defined("SA", "SetAnime"). An empty b means there
    // is no second spelling.
    std::set<std::string> Defined(const std::string& a, const std::string& b = "") const {
        std::set<std::string> out;
        for (const auto& w : def) {
            if ((w[0] == a || (!b.empty() && w[0] == b)) && w.size() >= 2) {
                out.insert(w[1]);
            }
        }
        return out;
    }
    // Pattern names stand in the third word, which Defined does not read.
    std::set<std::string> Patterns() const {
        std::set<std::string> out;
        for (const auto& w : def) {
            if (w[0] == "EmotePatSet" && w.size() >= 3) {
                out.insert(w[2]);
            }
        }
        return out;
    }
};

// First gathers the names the define master holds, then walks the scenario once. Each command's
// name is looked up on the spot, while shown pictures, transitions and positions are only
// collected, because whether they are complete can be judged only after the last line.
TEST(DemoCrossFileTest, TheScenarioNamesOnlyWhatTheDefineDataHolds) {
    const Masters m;
    const std::set<std::string> cg = m.Defined("FCGNS", "FlagCGNameSet");
    const std::set<std::string> movies = m.Defined("FMVNS", "FlagMVNameSet");
    const std::set<std::string> words = m.Defined("FDICNS", "FlagDicNameSet");
    const std::set<std::string> comments = m.Defined("SaveComment");
    const std::set<std::string> memory = m.Defined("MemoryText");
    const std::set<std::string> nodes = m.Defined("FlowText");
    const std::set<std::string> anime = m.Defined("SA", "SetAnime");
    const std::set<std::string> patterns = m.Patterns();
    std::set<std::string> xy;
    for (const auto& w : m.def) {
        if (w[0] == "FlowXYSet" && w.size() == 5) {
            xy.insert(w[2]);
        }
    }
    // Filled only by the commands CF and CFB. FlagCg lines are checked against the gallery too but
    // do not count as showing a picture.
    std::set<std::string> shown;
    std::set<int> effects;
    std::set<int> stillAt, characterAt;
    for (const auto& w : m.sce) {
        const std::string& op = w[0];
        SCOPED_TRACE(op + (w.size() > 1 ? " " + w[1] : ""));
        if (op == "CF" && w.size() == 2 && w[1].starts_with("ev")) {
            EXPECT_EQ(cg.count(w[1]), 1u);
            shown.insert(w[1]);
        } else if (op == "CFB" && w[1].starts_with("ev")) {
            EXPECT_EQ(cg.count(w[1]), 1u);
            shown.insert(w[1]);
        } else if (op == "FlagCg") {
            EXPECT_EQ(cg.count(w[1]), 1u);
        } else if (op == "FlagAnime") {
            EXPECT_EQ(movies.count(w[1]), 1u);
        } else if (op == "MV" || op == "MVL") {
            // The movie's name is the third word here, whereas FlagAnime has it as the second.
            EXPECT_EQ(movies.count(w[2]), 1u) << "a movie the gallery does not list";
        } else if (op == "FlagDic") {
            EXPECT_EQ(words.count(w[1]), 1u);
        } else if (op == "Label") {
            EXPECT_EQ(comments.count(w[1]), 1u) << "no SaveComment";
        } else if (op == "VS") {
            EXPECT_EQ(memory.count(w[1]), 1u) << "no MemoryText";
        } else if (op == "FlowOn") {
            EXPECT_GE(std::stoi(w[1]), 110) << "nodes below 110 share the auto-save flags";
            EXPECT_EQ(nodes.count(w[1]), 1u) << "no FlowText";
            EXPECT_EQ(xy.count(w[1]), 1u) << "no FlowXYSet";
        } else if (op == "AnimeStart" || op == "AnimeStartBack") {
            EXPECT_EQ(anime.count(w[1]), 1u);
        } else if (op == "EMT") {
            EXPECT_EQ(patterns.count(w[2]), 1u);
        } else if (op == "EF" || op == "EFNW") {
            effects.insert(std::stoi(w[1]));
        } else if (op == "CMA") {
            const int at = std::stoi(w[1]);
            EXPECT_TRUE(at >= 0 && at <= 5);
            // The ending of the third word tells an animated character from a still one. The two
            // are collected apart because their ranges of positions differ.
            if (w[2].ends_with(".psb")) {
                EXPECT_LE(at, 4) << "no animated character at position 5";
                characterAt.insert(at);
            } else {
                stillAt.insert(at);
            }
        }
    }
    // Every ev picture but the two only marked is shown in its scene.
    for (const std::string& name : cg) {
        if (name.starts_with("ev") && name != "ev03b" && name != "ev08b") {
            EXPECT_EQ(shown.count(name), 1u) << name << " is never shown";
        }
    }
    // Set equality works both ways: a position outside the list fails, and so does one the
    // scenario no longer uses. The transitions below are held to the same rule, so adding or
    // dropping an EF number means changing the list too.
    EXPECT_EQ(stillAt, (std::set<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(characterAt, (std::set<int>{0, 1, 2, 3, 4}));
    const std::set<int> transitions = {0,  1,  2,  3,  4,  5,  10, 11, 20, 21,
                                       30, 31, 32, 33, 34, 35, 40, 70, 71};
    EXPECT_EQ(effects, transitions);

    // Each voice key speaks a character the story puts up, and ミオ's and ソラ's voiced lines
    // carry those keys as their speaker letter.
    std::set<std::string> keys;
    std::set<std::string> psbs;
    for (const auto& w : m.sce) {
        if (w[0] == "CMA" && w.size() == 3 && w[2].ends_with(".psb")) {
            psbs.insert(w[2]);
        }
    }
    // Set while inside the EMOTEVoiceSet block. Between its braces, a two-word line is a voice key
    // and a character's file name without ".psb".
    bool inVoice = false;
    for (const auto& w : m.def) {
        if (w[0] == "EMOTEVoiceSet") {
            inVoice = true;
        } else if (inVoice && w[0] == "}") {
            inVoice = false;
        } else if (inVoice && w.size() == 2 && w[0] != "{") {
            keys.insert(w[0]);
            EXPECT_EQ(psbs.count(w[1] + ".psb"), 1u) << "voice key " << w[0];
        }
    }
    for (const auto& w : m.sce) {
        const std::string& t = w[0];
        // find counts bytes, so offset 8 means the name follows directly behind the eight-byte id.
        // The id's last byte, at index 7, is the speaker letter: "w123456a" would give "a".
        if (t.size() > 8 && t[0] == 'w' && (t.find("ミオ") == 8 || t.find("ソラ") == 8)) {
            EXPECT_EQ(keys.count(t.substr(7, 1)), 1u) << t;
        }
    }
}

// The program's own compile (launch mode 2, the copy as current folder) gives the images the
// build's drivers gave without writing a log, over the shipped ".gax" pictures and archives, and
// a compile-and-play start (mode 3) then shows the logo.
TEST(DemoCleanCompileTest, TheProgramCompilesTheSameImagesAsTheBuild) {
    for (const char* mode : {"2", "3"}) {
        SCOPED_TRACE(mode);
        HarnessOptions options;
        options.fixtureFolder = kGame.string();
        options.commandLine = mode;
        Harness h(options);
        // The images that came with the copied folder are removed first, so those compared below
        // can only have been written by this run. Removing a file that is not there is no error.
        for (const char* file : {"mira_sce.dat", "mira_define.dat", "rqdebug.bin", "compile.log"}) {
            fs::remove(h.FilePath(file));
        }
        // The current folder belongs to the whole process, so it is put back before the checks,
        // and before the next mode or another test runs.
        const fs::path before = fs::current_path();
        fs::current_path(h.Folder());
        const bool runs = h.Start();
        if (runs) {
            h.Run(30);
            EXPECT_EQ(g_SysMain.GetStageIndex(), STAGE_LOGO);
        }
        const std::vector<std::string> lines = h.DiagnosticLines();
        const int code = h.Finish();
        fs::current_path(before);
        // Mode 2 is expected to stop after compiling, so Start returns false there, and the stage
        // is checked only in mode 3.
        EXPECT_EQ(runs, std::string(mode) == "3");
        EXPECT_EQ(code, 0);
        EXPECT_FALSE(fs::exists(h.FilePath("compile.log"))) << "a clean compile writes no log";
        for (const std::string& line : lines) {
            EXPECT_EQ(line.find("mira_define"), std::string::npos) << line;
        }
        for (const char* file : {"mira_sce.dat", "mira_define.dat"}) {
            const std::string built = Plain(kGame / file);
            // Plain gives an empty string on failure, and two failures would compare equal, so the
            // built image has to prove readable first.
            ASSERT_FALSE(built.empty()) << file;
            EXPECT_EQ(Plain(fs::path(h.Folder()) / file), built) << file;
        }
        // Compared byte for byte as it lies on disk, without the unscrambling the two ".dat"
        // images go through.
        EXPECT_EQ(ReadAll(fs::path(h.Folder()) / "rqdebug.bin"), ReadAll(kGame / "rqdebug.bin"));
    }
}

}  // namespace
