// Test support of the compiler tests: a temporary program folder with the real globals headless,
// a compile of a source written there, and readable views of what came out.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class SceCompileFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // CP932 from UTF-8 (test texts are written in UTF-8).
    static std::string Sjis(std::string_view utf8);
    static std::string Utf8(std::string_view cp932);

    // A file of the program folder, folders made as needed; `relative` uses '/'.
    void PutFile(const std::string& relative, std::string_view bytes = "x");
    void MakeFolder(const std::string& relative);

    // Writes the CP932 source as the program folder's mira_sce.txt, deletes compile.log in the
    // output folder, loads the source and compiles it. Returns Compile's result.
    int CompileRaw(std::string_view cp932);
    // The same from UTF-8 with "\n" turned into CR LF.
    int CompileText(std::string_view utf8);

    // compile.log as UTF-8 with CR LF kept, or "" when there is none.
    std::string Log() const;
    // The whole log a compile with these message lines (UTF-8) writes.
    static std::string ExpectedLog(const std::vector<std::string>& lines, bool success);

    // The stream of the last image, one instruction per line: opcode number, then operands
    // (numbers, "f12"/"g12"/"=5" values, "T:text" or "T:-", "@offset" jumps).
    std::string Stream() const;
    // The stream bytes from offset 8 up to and excluding OP_END.
    std::vector<uint8_t> StreamBytes() const;
    std::vector<std::string> Texts() const;

    bool Exists(const std::string& outputName) const;

    std::string root_;     // POSIX, ends with '/'
    std::string program_;  // POSIX program folder, ends with '/'
    std::string output_;   // POSIX output folder, ends with '/'
};

// Bytes from hexadecimal pairs separated by spaces.
std::vector<uint8_t> SceHex(std::string_view hex);
