// The demo scenario compiled in a temporary program folder holding its placeholder assets: it
// compiles cleanly, its image passes every check, and the files on disk are that image.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "base/file/g_file_mem.h"
#include "base/file/g_secret.h"
#include "platform/text/cp932.h"
#include "scenario/compiler/sce_image_check.h"
#include "scenario/compiler/testing/sce_compile_fixture.h"
#include "scenario/define/rq_sce_system.h"
#include "scenario/rq_sce_main.h"
#include "system/main/launch_mode.h"

namespace {

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

class DemoCompileTest : public SceCompileFixture {
protected:
    void PutPlaceholders() {
        std::istringstream list(
            ReadAll(std::string(VELMORA_SOURCE_DIR) + "/demo/scenario/placeholders.txt"));
        std::string line;
        while (std::getline(list, line)) {
            if (!line.empty()) {
                PutFile(line, "placeholder");
                m_placeholders.push_back(line);
            }
        }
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
        g_SceSystem.SetOutputFolder(m_output);
        ASSERT_EQ(g_SceSystem.LoadOrCompile("mira_define", LAUNCH_COMPILE_AND_RUN), 1);
        g_SceSystem.SetOutputFolder("");
        ASSERT_GE(g_SceSystem.FindEmotePattern("smile"), 0);
    }
    int CompileDemo() {
        return CompileText(
            ReadAll(std::string(VELMORA_SOURCE_DIR) + "/demo/scenario/mira_sce.utf8.txt"));
    }
    std::vector<std::string> m_placeholders;
};

TEST_F(DemoCompileTest, CompilesCleanlyWithItsPlaceholders) {
    PutPlaceholders();
    ASSERT_FALSE(m_placeholders.empty());
    LoadDemoDefine();
    ASSERT_EQ(CompileDemo(), 1) << Log();
    // With every asset present and the define data loaded nothing is worth a line.
    EXPECT_EQ(Log(), "");
    EXPECT_EQ(SceCheckImage(g_SceMain.GetLastImage(), g_SceMain.GetLastDebugMap()), "");

    GFileMem scrambled;
    ASSERT_EQ(scrambled.LoadFromFile((m_output + "mira_sce.dat").c_str()), FILE_OK);
    GFileMem plain;
    GSecretFile secret;
    ASSERT_EQ(secret.Unscramble(&scrambled, &plain), FILE_OK);
    const auto image = g_SceMain.GetLastImage();
    ASSERT_EQ(plain.GetBufferSize(), image.size());
    EXPECT_TRUE(std::equal(image.begin(), image.end(), plain.GetBuffer()));
    const std::string debug = ReadAll(m_output + "rqdebug.bin");
    const auto records = g_SceMain.GetLastDebugMap();
    EXPECT_EQ(debug, std::string(records.begin(), records.end()));
}

TEST_F(DemoCompileTest, EveryPlaceholderIsNamedByTheScript) {
    // A missing placeholder gives a missing-asset line; an extra file would give an unused one.
    PutPlaceholders();
    PutFile("cg/not_in_script.png");
    ASSERT_EQ(CompileDemo(), 1);
    EXPECT_NE(Log().find("画像ファイル「not_in_script」は、スクリプト内で使用されていません。"),
              std::string::npos);
    for (const std::string& name : m_placeholders) {
        SCOPED_TRACE(name);
        std::filesystem::remove(m_program + name);
        ASSERT_EQ(CompileDemo(), 1);
        const std::string stem = std::filesystem::path(name).stem().string();
        EXPECT_NE(Log().find("「" + stem + "」は存在しません。"), std::string::npos) << Log();
        PutFile(name, "placeholder");
    }
}

}  // namespace
