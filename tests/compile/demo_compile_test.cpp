// The demo scenario compiled in a temporary program folder holding the build's generated assets:
// it compiles cleanly, its image passes every check, the files on disk are that image, and the
// build's own compile gave the same.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/file/g_file_mem.h"
#include "base/file/g_secret.h"
#include "platform/text/cp932.h"
#include "scenario/compiler/sce_image_check.h"
#include "scenario/compiler/testing/sce_compile_fixture.h"
#include "scenario/define/rq_sce_system.h"
#include "scenario/rq_sce_main.h"
#include "system/main/launch_mode.h"
#include "system/main/rq_sys_main.h"

namespace {

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

class DemoCompileTest : public SceCompileFixture {
protected:
    // The demo program folder's assets, as the build made them, without its compiled files.
    void PutDemoAssets() {
        const std::filesystem::path demo(VELMORA_DEMO_FOLDER);
        ASSERT_TRUE(std::filesystem::exists(demo / "mira_sce.dat")) << "build the demo target";
        for (const char* folder : {"cg", "voice", "bgm", "movie"}) {
            std::filesystem::copy(demo / folder, program_ + folder,
                                  std::filesystem::copy_options::recursive |
                                      std::filesystem::copy_options::overwrite_existing);
        }
        // The characters' archive came with the pictures: the asset checks read its entries.
        g_SysMain.OpenArchive();
    }
    // The demo's define data, compiled and loaded as a compile-and-play start does it, so the
    // script's pattern names resolve.
    void LoadDemoDefine() {
        std::string text =
            ReadAll(std::string(VELMORA_SOURCE_DIR) + "/demo/scenario/mira_define.utf8.txt");
        std::string crlf;
        for (char c : text) {
            if (c == '\n') {
                crlf += '\r';
            }
            crlf += c;
        }
        std::string cp932;
        ASSERT_TRUE(plat::Utf8ToCp932(crlf, cp932));
        PutFile("mira_define.txt", cp932);
        g_SceSystem.SetOutputFolder(output_);
        ASSERT_EQ(g_SceSystem.LoadOrCompile("mira_define", LAUNCH_COMPILE_AND_RUN), 1);
        g_SceSystem.SetOutputFolder("");
        ASSERT_GE(g_SceSystem.FindEmotePattern("face_smile"), 0);
    }
    int CompileDemo() {
        return CompileText(
            ReadAll(std::string(VELMORA_SOURCE_DIR) + "/demo/scenario/mira_sce.utf8.txt"));
    }
    // The lines a clean compile may still write: the animated characters, when this build has
    // not made them (their generator lives with the animation library).
    static std::vector<std::string> AbsentCharacterLines(const std::string& log) {
        std::vector<std::string> lines;
        std::istringstream in(log);
        std::string line;
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            lines.push_back(line);
        }
        std::vector<std::string> other;
        for (const std::string& l : lines) {
            const bool character = l.starts_with("画像ファイル「chr_") &&
                                   l.find("」は存在しません。") != std::string::npos;
            const bool frame = l.empty() || l.starts_with("***");
            if (!frame && !character) {
                other.push_back(l);
            }
        }
        return other;
    }
};

TEST_F(DemoCompileTest, CompilesCleanlyOnTheGeneratedAssets) {
    PutDemoAssets();
    LoadDemoDefine();
    ASSERT_EQ(CompileDemo(), 1) << Log();
    // Every asset is there and every other picture and sound is a system part: nothing but
    // characters this build could not make is worth a line.
    if (std::filesystem::exists(std::string(VELMORA_DEMO_FOLDER) + "/cg/psbpack.dat")) {
        EXPECT_EQ(Log(), "");
    } else {
        EXPECT_EQ(AbsentCharacterLines(Log()), std::vector<std::string>{}) << Log();
    }
    EXPECT_EQ(SceCheckImage(g_SceMain.GetLastImage(), g_SceMain.GetLastDebugMap()), "");

    GFileMem scrambled;
    ASSERT_EQ(scrambled.LoadFromFile((output_ + "mira_sce.dat").c_str()), FILE_OK);
    GFileMem plain;
    GSecretFile secret;
    ASSERT_EQ(secret.Unscramble(&scrambled, &plain), FILE_OK);
    const auto image = g_SceMain.GetLastImage();
    ASSERT_EQ(plain.GetBufferSize(), image.size());
    EXPECT_TRUE(std::equal(image.begin(), image.end(), plain.GetBuffer()));
    const std::string debug = ReadAll(output_ + "rqdebug.bin");
    const auto records = g_SceMain.GetLastDebugMap();
    EXPECT_EQ(debug, std::string(records.begin(), records.end()));

    // The build's own compile of the same sources gave the same image.
    GFileMem built;
    ASSERT_EQ(built.LoadFromFile((std::string(VELMORA_DEMO_FOLDER) + "/mira_sce.dat").c_str()),
              FILE_OK);
    GFileMem builtPlain;
    ASSERT_EQ(secret.Unscramble(&built, &builtPlain), FILE_OK);
    ASSERT_EQ(builtPlain.GetBufferSize(), image.size());
    EXPECT_TRUE(std::equal(image.begin(), image.end(), builtPlain.GetBuffer()));
}

TEST_F(DemoCompileTest, AMissingAssetOrAStrayPictureIsReported) {
    PutDemoAssets();
    LoadDemoDefine();
    PutFile("cg/not_in_script.png");
    ASSERT_EQ(CompileDemo(), 1);
    EXPECT_NE(Log().find("画像ファイル「not_in_script」は、スクリプト内で使用されていません。"),
              std::string::npos);
    std::filesystem::remove(program_ + "cg/not_in_script.png");
    // A picture the story shows, a loose effect and a loop.
    for (const char* name : {"cg/ev04a.gax", "voice/se_bell.eog", "voice/amb_rain.eog"}) {
        SCOPED_TRACE(name);
        const std::string path = program_ + name;
        const std::string kept = ReadAll(path);
        ASSERT_FALSE(kept.empty());
        std::filesystem::remove(path);
        ASSERT_EQ(CompileDemo(), 1);
        const std::string stem = std::filesystem::path(name).stem().string();
        EXPECT_NE(Log().find("「" + stem + "」は存在しません。"), std::string::npos) << Log();
        PutFile(name, kept);
    }
}

}  // namespace
