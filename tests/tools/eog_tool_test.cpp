/*
 * Runs the eog_tool program as a child process on small WAV files made on the spot, and judges it
 * by its exit status and the files it leaves. The fixture writes inputs into its own TestFolder,
 * RunTool starts the tool through the shell, and ReadAll brings the output back for comparison.
 * Encoded output is also decoded with GMediaObjectBase, so the size in the header is held against
 * real decoded samples.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/sound/g_media_object_base.h"
#include "base/sound/testing/wav_builder.h"
#include "platform/fs/testing/fs_test_folder.h"

namespace {

int RunTool(const std::vector<std::string>& args) {
    std::string command = std::string("'") + EOG_TOOL + "'";
    for (const std::string& a : args) {
        command += " '" + a + "'";
    }
    const int status = std::system((command + " 2>/dev/null").c_str());
    // A tool killed by a signal gives -1, so a crash cannot pass for the exit status 1 of an
    // orderly refusal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Mono 16-bit PCM at 44.1 kHz: silence, a loud 440 Hz tone, silence, each `ms` long.
std::vector<uint8_t> QuietLoudQuiet(uint32_t ms) {
    // 44.1 samples per millisecond in whole numbers: 500 ms gives 22050 samples, 20 ms gives 882.
    const uint32_t n = ms * 441 / 10;
    std::vector<uint8_t> pcm;
    for (uint32_t i = 0; i < 3 * n; ++i) {
        const bool loud = i >= n && i < 2 * n;
        // 0.0627 is about 2 * pi * 440 / 44100. The tone's RMS is near 30000 / 1.414 = 21213, or
        // -3.8 dBFS, well above the tool's top threshold of -20.
        const auto v = static_cast<int16_t>(loud ? std::lround(30000 * std::sin(i * 0.0627)) : 0);
        soundtest::PutU16(pcm, static_cast<uint16_t>(v));
    }
    return soundtest::WavBuilder().Format(1, 44100, 16).Data(pcm).Bytes();
}

class EogToolTest : public ::testing::Test {
protected:
    void Write(const std::string& name, const std::vector<uint8_t>& bytes) {
        folder_.Write(name, std::string(bytes.begin(), bytes.end()));
    }
    std::string Path(const std::string& name) const { return folder_.Root() + "/" + name; }
    TestFolder folder_;
};

TEST_F(EogToolTest, EncodeWritesTheHeaderOfTheDecodedSizeAndTheSameBytesEachRun) {
    const std::vector<uint8_t> pcm = soundtest::RampPcm(30000);
    Write("a.wav", soundtest::WavBuilder().Format(2, 44100, 16).Data(pcm).Bytes());
    ASSERT_EQ(RunTool({"encode", Path("a.wav"), Path("a.eog")}), 0);
    const std::string first = ReadAll(Path("a.eog"));
    ASSERT_GT(first.size(), 8u);
    EXPECT_EQ(first.substr(0, 4), std::string("CRM") + 'M');
    uint32_t size = 0;
    std::memcpy(&size, first.data() + 4, 4);
    EXPECT_EQ(first.substr(8, 4), "OggS");
    GMediaObjectBase reader;
    ASSERT_EQ(reader.ReadOggVorbis(Path("a.eog").c_str()), 1);
    EXPECT_EQ(reader.GetPcm().size(), size);
    EXPECT_EQ(size, pcm.size());

    ASSERT_EQ(RunTool({"encode", Path("a.wav"), Path("b.eog")}), 0);
    EXPECT_EQ(ReadAll(Path("b.eog")), first);
    // Nothing is left beside the output.
    size_t files = 0;
    // Only a.wav, a.eog and b.eog may remain; the encoder's probe and temporary files must be
    // gone.
    for (const auto& e : std::filesystem::directory_iterator(folder_.Root())) {
        files += e.is_regular_file() ? 1 : 0;
    }
    EXPECT_EQ(files, 3u);
}

TEST_F(EogToolTest, LipSyncFollowsTheLoudness) {
    Write("v.wav", QuietLoudQuiet(500));  // 30 sixtieths each
    ASSERT_EQ(RunTool({"lipsync", Path("v.wav"), Path("v.csv")}), 0);
    const std::string text = ReadAll(Path("v.csv"));
    ASSERT_EQ(text.rfind("// v.wav\r\n", 0), 0u) << text;
    std::vector<int> values;
    std::istringstream body(text.substr(text.find('\n') + 1));
    std::string line;
    while (std::getline(body, line)) {
        ASSERT_FALSE(line.empty());
        ASSERT_EQ(line.back(), '\r');
        line.pop_back();
        std::istringstream cells(line);
        std::string cell;
        int count = 0;
        while (std::getline(cells, cell, ',')) {
            values.push_back(std::stoi(cell));
            ++count;
        }
        // The 91 values break into lines of 30, 30, 30 and 1.
        EXPECT_LE(count, 30);
    }
    ASSERT_EQ(values.size(), 91u);  // 90 windows and the closing 0
    for (size_t i = 0; i < values.size(); ++i) {
        // A window is 44100 / 60 = 735 samples, so the tone starts exactly at window 30 (30 * 735
        // = 22050) and no window mixes tone with silence.
        const int expected = i >= 30 && i < 60 ? 4 : 0;
        EXPECT_EQ(values[i], expected) << i;
    }
}

TEST_F(EogToolTest, BadInputFailsWithoutOutput) {
    Write("text.wav", {'n', 'o', 't', ' ', 'a', ' ', 'w', 'a', 'v'});
    Write("eight.wav", soundtest::WavBuilder().Format(1, 22050, 8).Data({1, 2, 3, 4}).Bytes());
    Write("empty.wav", soundtest::WavBuilder().Format(2, 44100, 16).Data({}).Bytes());
    for (const char* in : {"missing.wav", "text.wav", "eight.wav", "empty.wav"}) {
        for (const char* mode : {"encode", "lipsync"}) {
            SCOPED_TRACE(std::string(mode) + " " + in);
            EXPECT_EQ(RunTool({mode, Path(in), Path("out")}), 1);
            EXPECT_FALSE(std::filesystem::exists(Path("out")));
        }
    }
    // This input is valid, so the failure can only come from the output folder that does not
    // exist.
    Write("ok.wav", QuietLoudQuiet(20));
    EXPECT_EQ(RunTool({"encode", Path("ok.wav"), Path("no/such/folder/out.eog")}), 1);
}

}  // namespace
