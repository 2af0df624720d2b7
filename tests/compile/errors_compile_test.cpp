// Every failing or warning source of demo/scenario/errors gives exactly its expected compile.log
// (the footer only on success) and the result named on its first line.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "scenario/compiler/testing/sce_compile_fixture.h"

namespace {

std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The masters are kept with LF; compile.log has CR LF.
std::string WithCrLf(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') {
            out += '\r';
        }
        out += c;
    }
    return out;
}

class ErrorSourcesTest : public SceCompileFixture {};

TEST_F(ErrorSourcesTest, EachGivesItsLogAndResult) {
    const std::filesystem::path folder =
        std::filesystem::path(VELMORA_SOURCE_DIR) / "demo/scenario/errors";
    int seen = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (!name.ends_with(".utf8.txt") || name.ends_with(".log.utf8.txt")) {
            continue;
        }
        SCOPED_TRACE(name);
        ++seen;
        const std::string source = ReadAll(entry.path());
        const size_t mark = source.find("// result ");
        ASSERT_EQ(mark, 0u) << "first line must give the expected result";
        const int expected = source[10] - '0';
        const std::string stem = name.substr(0, name.size() - 9);
        const std::string log = ReadAll(folder / (stem + ".log.utf8.txt"));
        std::filesystem::remove_all(program_);
        MakeFolder("cg");
        EXPECT_EQ(CompileText(source), expected);
        EXPECT_EQ(Log(), WithCrLf(log));
        EXPECT_EQ(Exists("mira_sce.dat"), expected == 1);
        std::filesystem::remove(output_ + "mira_sce.dat");
    }
    EXPECT_GT(seen, 0);
}

}  // namespace
