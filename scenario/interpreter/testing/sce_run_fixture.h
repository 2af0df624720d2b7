// Test surroundings of the loader and interpreter tests: temporary program and current folders,
// the real globals headless, a play screen that records what it is asked, scenarios compiled
// from small sources, and hand-built images for what the compiler would never write.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "system/data/testing/data_test_env.h"
#include "system/main/stage.h"

// The play screen as the interpreter sees it: a play mode the test sets, the requests it gets.
class RecordingPlayStage : public RQStage {
public:
    int32_t GetPlayMode() override { return playMode; }
    void SetMode(int32_t mode) override { requests.push_back(mode); }
    void SetPlayState(int32_t state) override { states.push_back(state); }
    void StartAutoWait() override { ++autoWaits; }
    int32_t playMode = PLAYMODE_RUN;
    std::vector<int32_t> requests;
    std::vector<int32_t> states;
    int autoWaits = 0;
};

// An image put together byte by byte: stream from offset 8, then the tables.
class ImageBuilder {
public:
    ImageBuilder& U8(uint8_t v);
    ImageBuilder& U16(uint16_t v);
    ImageBuilder& I32(int32_t v);
    ImageBuilder& Bytes(std::initializer_list<uint8_t> bytes);
    uint32_t Here() const { return static_cast<uint32_t>(stream_.size()) + 8; }
    // Patches an i32 written earlier at an absolute offset.
    void PatchI32(uint32_t at, int32_t v);
    // The whole image: header, stream, label table, text table (each text NUL-terminated, then
    // the empty terminator).
    std::vector<uint8_t> Build(
        const std::vector<std::string>& texts = {},
        const std::vector<std::pair<std::string, int32_t>>& labels = {}) const;

private:
    std::vector<uint8_t> stream_;
};

class SceRunFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // CP932 from UTF-8, "\n" becoming CR LF.
    static std::string SjisCrLf(std::string_view utf8);
    // Compiles the source in launch mode 3 (into the current folder) and loads what it wrote.
    // Returns LoadOrCompile's result.
    int CompileAndLoad(std::string_view utf8);
    // Scrambles the plain image into the program folder's mira_sce.dat and loads it in mode 0.
    int LoadPlainImage(const std::vector<uint8_t>& plain);
    // Writes the scrambled image without loading it.
    void PutScrambledImage(const std::string& path, const std::vector<uint8_t>& plain);
    // compile.log of the current folder as UTF-8, "" when there is none; and its line count.
    std::string Log() const;
    int LogLines() const;
    void ClearLog() const;
    // Offset of the first instruction with this opcode at or after `from`, walking the image
    // the interpreter holds (or 0).
    uint32_t FindOpcode(uint8_t opcode, uint32_t from = 8) const;

    TestFolders folders_;
    RecordingPlayStage play_;
};
