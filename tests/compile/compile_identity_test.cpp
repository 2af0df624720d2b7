// The compiler's output is fixed: for a frozen copy of a full story, every failing or warning
// source of demo/scenario/errors and generated stories, the image, the debug map and compile.log
// hash to the values recorded when they were last checked byte by byte. A faster compiler must
// keep them; a change of the language changes them on purpose and records new values here.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "base/file/g_file_mem.h"
#include "base/file/g_secret.h"
#include "scenario/compiler/testing/generated_story.h"
#include "scenario/compiler/testing/sce_compile_fixture.h"

namespace {

std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// FNV-1a over each part with its length first, so that bytes cannot move between parts unseen.
class Digest {
public:
    void Add(std::string_view bytes) {
        const uint64_t n = bytes.size();
        for (int i = 0; i < 8; ++i) {
            Byte(static_cast<uint8_t>(n >> (8 * i)));
        }
        for (char c : bytes) {
            Byte(static_cast<uint8_t>(c));
        }
    }
    std::string Hex() const {
        char out[17];
        std::snprintf(out, sizeof(out), "%016llx", static_cast<unsigned long long>(hash_));
        return out;
    }

private:
    void Byte(uint8_t b) {
        hash_ ^= b;
        hash_ *= 0x100000001b3ull;
    }
    uint64_t hash_ = 0xcbf29ce484222325ull;
};

class CompileIdentityTest : public SceCompileFixture {
protected:
    // Compiles the CP932 source in a fresh program folder and hashes the result code, the
    // unscrambled image, the debug map and compile.log (absent files hash as absent).
    std::string CompileAndHash(const std::string& cp932) {
        std::filesystem::remove_all(program_);
        MakeFolder("cg");
        PutFile("cg/bg0.png");
        PutFile("cg/bg1.png");
        for (const char* name : {"mira_sce.dat", "rqdebug.bin", "compile.log"}) {
            std::filesystem::remove(output_ + name);
        }
        const int result = CompileRaw(cp932);
        Digest digest;
        digest.Add(std::to_string(result));
        const std::string image = output_ + "mira_sce.dat";
        if (std::filesystem::exists(image)) {
            GFileMem scrambled;
            GFileMem plain;
            GSecretFile secret;
            EXPECT_EQ(scrambled.LoadFromFile(image.c_str()), FILE_OK);
            EXPECT_EQ(secret.Unscramble(&scrambled, &plain), FILE_OK);
            digest.Add(std::string_view(reinterpret_cast<const char*>(plain.GetBuffer()),
                                        plain.GetBufferSize()));
        } else {
            digest.Add("no image");
        }
        const std::string debug = output_ + "rqdebug.bin";
        digest.Add(std::filesystem::exists(debug) ? ReadAll(debug) : "no debug map");
        digest.Add(Log());
        return digest.Hex();
    }
};

// Prints the line to record for a source that has none yet.
void Check(const std::map<std::string, std::string>& expected, const std::string& name,
           const std::string& got) {
    const auto it = expected.find(name);
    if (it == expected.end()) {
        ADD_FAILURE() << "no recorded digest; record {\"" << name << "\", \"" << got << "\"},";
        return;
    }
    EXPECT_EQ(got, it->second);
}

TEST_F(CompileIdentityTest, OutputsAreUnchanged) {
    std::map<std::string, std::string> sources;
    const std::filesystem::path errors =
        std::filesystem::path(VELMORA_SOURCE_DIR) / "demo/scenario/errors";
    for (const auto& entry : std::filesystem::directory_iterator(errors)) {
        const std::string name = entry.path().filename().string();
        if (name.ends_with(".utf8.txt") && !name.ends_with(".log.utf8.txt")) {
            sources[name] = ReadAll(entry.path());
        }
    }
    const std::string story = ReadAll(std::filesystem::path(VELMORA_SOURCE_DIR) /
                                      "tests/compile/fixtures/identity_story.utf8.txt");
    sources["identity_story"] = story;
    const std::map<std::string, std::string> expected = {
#include "compile_identity_digests.inc"
    };
    for (const auto& [name, utf8] : sources) {
        SCOPED_TRACE(name);
        std::string crlf;
        for (char c : utf8) {
            if (c == '\n') {
                crlf += '\r';
            }
            crlf += c;
        }
        const std::string got = CompileAndHash(Sjis(crlf));
        Check(expected, name, got);
    }
    for (const int lines : {1, 3000, 20000}) {
        const std::string name = "generated " + std::to_string(lines);
        SCOPED_TRACE(name);
        const std::string got = CompileAndHash(MakeGeneratedStory(lines));
        Check(expected, name, got);
    }
}

}  // namespace
