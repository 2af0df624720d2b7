/*
 * Runs the PSB_BUILD program on a text description and a folder of PNGs, then parses the written
 * file with plat::psb::Parse and compares parts, pictures, bindings, tracks and single pixels. The
 * fixture sets up one valid description with its three PNGs. The failure tests append one bad line
 * to that description and expect exit status 1 and a message naming that line. Build merges the
 * tool's error stream into its output, so messages and the success report are read the same way.
 */
#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/emote/psb_format.h"
#include "platform/fs/testing/fs_test_folder.h"

namespace {

struct ToolRun {
    // Stays -1 when the tool cannot be started, and is set to -1 when it ends by a signal.
    int status = -1;
    std::string output;  // stdout and stderr
};

std::string Quote(const std::string& s) {
    std::string q = "'";
    for (const char c : s) {
        // A quote cannot be escaped inside single quotes, so the string is closed, an escaped
        // quote added and the string reopened: it's becomes 'it'\''s'.
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return q + "'";
}

ToolRun Build(const std::string& description, const std::string& pngs, const std::string& out) {
    const std::string command = Quote(PSB_BUILD) + " " + Quote(description) + " " + Quote(pngs) +
                                " " + Quote(out) + " 2>&1";
    ToolRun run;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return run;
    }
    std::array<char, 4096> chunk{};
    size_t n;
    // Reads to the end before pclose; a tool with more output than the pipe holds would otherwise
    // never get to finish.
    while ((n = std::fread(chunk.data(), 1, chunk.size(), pipe)) > 0) {
        run.output.append(chunk.data(), n);
    }
    const int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

std::vector<uint8_t> Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A w x h PNG of one colour (0xAARRGGBB), as RGBA or as grey.
void WritePng(const std::string& path, uint32_t w, uint32_t h, uint32_t argb, bool grey = false) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = w;
    image.height = h;
    image.format = grey ? PNG_FORMAT_GRAY : PNG_FORMAT_RGBA;
    std::vector<uint8_t> px(PNG_IMAGE_SIZE(image));
    // Grey has one byte per pixel and takes only the red byte of argb, so 0xFF777777 is stored as
    // 0x77. RGBA takes four bytes in the order red, green, blue, alpha.
    const size_t step = grey ? 1 : 4;
    for (size_t i = 0; i < px.size(); i += step) {
        px[i] = static_cast<uint8_t>(argb >> 16);
        if (!grey) {
            px[i + 1] = static_cast<uint8_t>(argb >> 8);
            px[i + 2] = static_cast<uint8_t>(argb);
            px[i + 3] = static_cast<uint8_t>(argb >> 24);
        }
    }
    // A row stride of 0 tells libpng that the rows are packed without gaps. A failed ASSERT leaves
    // only this helper, and the calling test runs on.
    ASSERT_NE(png_image_write_to_file(&image, path.c_str(), 0, px.data(), 0, nullptr), 0);
}

// Exactly eight lines, each ended by a newline. The failure tests add an empty ninth line and
// their own tenth, which is why they expect ":10:"; a line added here moves that number.
constexpr const char* kDescription =
    "# a small character\n"
    "centre 0 720\n"
    "part body - 10 20 1 4 8 0 body.png   # the root\n"
    "part eyes body 1.5 -2 0.5 0 0 1 open.png shut.png\n"
    "var blink 0 0 1\n"
    "bind blink eyes frame 0 1 0 -1\n"
    "bind blink body alpha 0 1 1 0.5\n"
    "track blink loop 0:0 200:0 204:1 208:0\n";

class PsbBuild : public ::testing::Test {
protected:
    void SetUp() override {
        // Opaque red, half-transparent and grey pictures, each of one colour, so a wrong channel
        // order, changed alpha or a mishandled grey format shows in any single pixel.
        WritePng(dir.Root() + "/body.png", 6, 10, 0xFFFF0000);
        WritePng(dir.Root() + "/open.png", 3, 2, 0x80102030);
        WritePng(dir.Root() + "/shut.png", 3, 2, 0xFF777777, true);
        dir.Write("chr.txt", kDescription);
    }
    std::string Path(const std::string& name) const { return dir.Root() + "/" + name; }
    TestFolder dir;
};

TEST_F(PsbBuild, BuildsTheDescribedFileWithBorderedPicturesDeterministically) {
    const ToolRun run = Build(Path("chr.txt"), dir.Root(), Path("a.psb"));
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output, Path("a.psb") +
                              ": 2 parts, 3 pictures, 1 variables, 2 bindings, 1 tracks, "
                              "4 keys, " +
                              std::to_string(std::filesystem::file_size(Path("a.psb"))) +
                              " bytes\n");
    const std::vector<uint8_t> bytes = Bytes(Path("a.psb"));
    plat::psb::Document d;
    ASSERT_TRUE(plat::psb::Parse(bytes, d));
    EXPECT_EQ(d.centreY, 720.0f);
    ASSERT_EQ(d.parts.size(), 2u);
    EXPECT_EQ(d.parts[1].name, "eyes");
    // The file holds the parent as an index: "body" was the first part, hence 0.
    EXPECT_EQ(d.parts[1].parent, 0);
    EXPECT_EQ(d.parts[1].x, 1.5f);
    EXPECT_EQ(d.parts[1].opacity, 0.5f);
    // Pictures of all parts share one list. body.png takes index 0, so the two pictures of eyes
    // start at 1.
    EXPECT_EQ(d.parts[1].firstPicture, 1u);
    EXPECT_EQ(d.parts[1].pictureCount, 2u);
    EXPECT_EQ(d.parts[1].defaultFrame, 1u);
    ASSERT_EQ(d.pictures.size(), 3u);
    // One transparent pixel is added on each side: 6 x 10 becomes 8 x 12, and the described pivot
    // 4, 8 moves along to 5, 9.
    EXPECT_EQ(d.pictures[0].width, 8u);
    EXPECT_EQ(d.pictures[0].height, 12u);
    EXPECT_EQ(d.pictures[0].pivotX, 5.0f);
    EXPECT_EQ(d.pictures[0].pivotY, 9.0f);
    // Pixels lie in the file as blue, green, red, alpha, row after row without padding; the result
    // is 0xAARRGGBB, as WritePng takes it.
    auto pixel = [&](size_t picture, uint32_t x, uint32_t y) {
        const plat::psb::Picture& p = d.pictures[picture];
        const uint8_t* b = bytes.data() + p.dataOffset + (size_t{y} * p.width + x) * 4;
        return uint32_t{b[3]} << 24 | uint32_t{b[2]} << 16 | uint32_t{b[1]} << 8 | b[0];
    };
    EXPECT_EQ(pixel(0, 0, 0), 0u);
    // The last column and row belong to the border; the picture itself fills (1, 1) to (6, 10).
    EXPECT_EQ(pixel(0, 7, 11), 0u);
    EXPECT_EQ(pixel(0, 1, 1), 0xFFFF0000u);
    EXPECT_EQ(pixel(0, 6, 10), 0xFFFF0000u);
    // Colour multiplied by the alpha of 0x80 would come out at about half, 0x10 as 0x08.
    EXPECT_EQ(pixel(1, 1, 1), 0x80102030u) << "straight alpha";
    EXPECT_EQ(pixel(2, 3, 2), 0xFF777777u) << "a grey PNG";
    EXPECT_EQ(d.bindings[0].kind, plat::psb::BindKind::Frame);
    EXPECT_EQ(d.bindings[1].out1, 0.5f);
    EXPECT_EQ(d.tracks[0].flags, plat::psb::kTrackLoop);
    EXPECT_EQ(d.keys[2].frame, 204.0f);

    ASSERT_EQ(Build(Path("chr.txt"), dir.Root(), Path("b.psb")).status, 0);
    EXPECT_EQ(Bytes(Path("b.psb")), bytes);
}

TEST_F(PsbBuild, ErrorsNameTheLineExitOneAndLeaveTheOutputAlone) {
    // With its border this picture is 2049 pixels wide.
    WritePng(dir.Root() + "/wide.png", 2047, 1, 0xFF000000);
    struct Case {
        const char* what;
        std::string line;
    };
    // Each line has a single fault. For example, "0 0 1 0 0 1 body.png" asks for default frame 1
    // where the only picture is frame 0, and "later" names a parent that no earlier line defines.
    const Case cases[] = {
        {"missing PNG", "part x - 0 0 1 0 0 0 nothere.png"},
        {"PNG too wide", "part x - 0 0 1 0 0 0 wide.png"},
        {"unknown keyword", "sprite x"},
        {"later parent", "part x later 0 0 1 0 0 0"},
        {"duplicate name", "part body - 0 0 1 0 0 0"},
        {"bad number", "var v 0 0 1x"},
        {"infinite number", "centre inf 0"},
        {"unknown kind", "bind blink body z 0 1 0 1"},
        {"frame out of range", "part x - 0 0 1 0 0 1 body.png"},
        {"unknown variable", "track nothing once 0:1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dir.Write("bad.txt", std::string(kDescription) + "\n" + c.line + "\n");
        // The old content has to survive, which shows that the tool does not open its output
        // before the description is accepted.
        dir.Write("out.psb", "old");
        const ToolRun run = Build(Path("bad.txt"), dir.Root(), Path("out.psb"));
        EXPECT_EQ(run.status, 1);
        // rfind with position 0 matches only at the start, so the message must begin with the file
        // and line.
        EXPECT_EQ(run.output.rfind(Path("bad.txt") + ":10: ", 0), 0u) << run.output;
        EXPECT_EQ(Bytes(Path("out.psb")), std::vector<uint8_t>({'o', 'l', 'd'}));
    }
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Root(), ec)) {
        EXPECT_EQ(entry.path().string().find(".tmp"), std::string::npos) << entry.path();
    }
}

// Descriptions whose file would read back as something else, or not at all: each is refused at
// its own line (not at the end, where the written file's check would catch some of them).
TEST_F(PsbBuild, DescriptionsTheFormatCannotCarryAreRefusedAtTheirLine) {
    using namespace std::string_literals;
    // 2048 x 2048 with the border, or 4194304 pixels. The five uses in the last case make
    // 20971520.
    WritePng(dir.Root() + "/big.png", 2046, 2046, 0xFF000000);
    std::string manyKeys = "track blink once";
    // The <= makes one key more than the limit on this line alone, before the four keys of
    // kDescription are counted.
    for (uint32_t i = 0; i <= plat::psb::kMaxKeys; ++i) {
        manyKeys += " 0:0";
    }
    struct Case {
        const char* what;
        std::string line;
    };
    // The s suffix keeps the full length of the literals with a NUL; as plain character pointers
    // they would end at it.
    const Case cases[] = {
        {"NUL in a part name", "part r\0x - 0 0 1 0 0 0"s},
        {"NUL in a variable name", "var b\0x 0 0 1"s},
        {"a variable differing only in case", "var BLINK 0 0 1"},
        {"the players' own variable in capitals", "var Layer_Alpha 0 0 1"},
        {"more keys than the format holds", manyKeys},
        {"more pixels than a character holds",
         "part big - 0 0 1 0 0 0 big.png big.png big.png big.png big.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dir.Write("bad.txt", std::string(kDescription) + "\n" + c.line + "\ncentre 0 0\n");
        const ToolRun run = Build(Path("bad.txt"), dir.Root(), Path("out.psb"));
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.output.rfind(Path("bad.txt") + ":10: ", 0), 0u) << run.output.substr(0, 200);
        EXPECT_FALSE(std::filesystem::exists(Path("out.psb")));
    }
    // A name of any other bytes reads back as written.
    dir.Write("good.txt", std::string(kDescription) + "part \xe7\x9b\xae\t- 0 0 1 0 0 0\n");
    ASSERT_EQ(Build(Path("good.txt"), dir.Root(), Path("out.psb")).status, 0);
    plat::psb::Document doc;
    ASSERT_TRUE(plat::psb::Parse(Bytes(Path("out.psb")), doc));
    // The tab ended the name, and its three bytes came back unchanged.
    EXPECT_EQ(doc.parts.back().name, "\xe7\x9b\xae");
}

}  // namespace
