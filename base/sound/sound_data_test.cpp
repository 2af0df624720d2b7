/*
 * Exercises the WAVE walk, the Vorbis sample conversion and the length calculation on data built
 * in memory. Walk wraps a byte vector as a SourceReader, so each file layout runs through the same
 * reader interface that WalkWav takes for any source. The expected numbers are worked out by hand,
 * so a change in rounding, clamping or chunk handling shows as a failed case.
 */
#include "base/sound/sound_data.h"

#include <gtest/gtest.h>

#include <cstring>

#include "base/sound/testing/wav_builder.h"

namespace soundtest {
namespace {

bool Walk(const std::vector<uint8_t>& file, WavLayout* layout) {
    SourceReader read = [&](uint32_t offset, void* out, uint32_t count) -> uint32_t {
        // Returning early keeps the subtraction below from wrapping; near the end the reader gives
        // a short count, which WalkWav has to detect.
        if (offset >= file.size()) {
            return 0;
        }
        const uint32_t n = std::min<uint32_t>(count, static_cast<uint32_t>(file.size()) - offset);
        std::memcpy(out, file.data() + offset, n);
        return n;
    };
    return WalkWav(read, static_cast<uint32_t>(file.size()), layout);
}

TEST(WavWalkTest, ChunksAreWalkedBySize) {
    const auto pcm = RampPcm(10);  // 40 bytes
    const std::vector<uint8_t> odd(7, 'x');
    // A complete small data chunk hidden in a LIST payload. A byte search for the id would stop
    // here and report 4 bytes instead of 40.
    const std::vector<uint8_t> spellsData = {'d', 'a', 't', 'a', 4, 0, 0, 0, 1, 2, 3, 4};
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
        bool loads;
        uint32_t pcmBytes;
    };
    // The header declares 1000 bytes and 40 follow; removing 2 leaves 38, which is cut to 9 frames
    // of 4 bytes, or 36.
    auto truncatedData = WavBuilder().Format(2, 44100, 16).ChunkWithSize("data", pcm, 1000).Bytes();
    truncatedData.erase(truncatedData.end() - 2, truncatedData.end());  // 38 bytes: 9 frames
    auto notWave = RampWav(4);
    // Byte 8 begins the WAVE id, while byte 0, changed below, begins the RIFF id.
    notWave[8] = 'X';
    auto notRiff = RampWav(4);
    notRiff[0] = 'X';
    // Each row gives a label for failure messages, the file, whether it must be accepted, and the
    // PCM size expected. Accepted rows must all be 44100 Hz stereo and start with the bytes of
    // `pcm`, as the loop checks them against those.
    const Case cases[] = {
        {"fmt then data", WavBuilder().Format(2, 44100, 16).Data(pcm).Bytes(), true, 40},
        {"LIST of odd size between",
         WavBuilder().Format(2, 44100, 16).Chunk("LIST", odd).Data(pcm).Bytes(), true, 40},
        {"'data' spelt inside another chunk",
         WavBuilder().Format(2, 44100, 16).Chunk("LIST", spellsData).Data(pcm).Bytes(), true, 40},
        {"JUNK is an ordinary chunk",
         WavBuilder().Chunk("JUNK", odd).Format(2, 44100, 16).Data(pcm).Bytes(), true, 40},
        {"data before fmt", WavBuilder().Data(pcm).Format(2, 44100, 16).Bytes(), true, 40},
        {"fmt with extra bytes", WavBuilder().Format(2, 44100, 16, 1, 18).Data(pcm).Bytes(), true,
         40},
        {"trailing chunk after data",
         WavBuilder().Format(2, 44100, 16).Data(pcm).Chunk("LIST", odd).Bytes(), true, 40},
        {"data cut to the bytes present and whole frames", truncatedData, true, 36},
        {"first data wins", WavBuilder().Format(2, 44100, 16).Data(pcm).Data(RampPcm(3)).Bytes(),
         true, 40},
        {"float tag", WavBuilder().Format(2, 44100, 32, 3).Data(pcm).Bytes(), false, 0},
        {"fmt shorter than 16", WavBuilder().Format(2, 44100, 16, 1, 14).Data(pcm).Bytes(), false,
         0},
        {"three channels", WavBuilder().Format(3, 44100, 16).Data(pcm).Bytes(), false, 0},
        {"rate 0 (no division by zero later)", WavBuilder().Format(2, 0, 16).Data(pcm).Bytes(),
         false, 0},
        {"no data", WavBuilder().Format(2, 44100, 16).Bytes(), false, 0},
        {"no fmt", WavBuilder().Data(pcm).Bytes(), false, 0},
        {"not WAVE", notWave, false, 0},
        {"not RIFF", notRiff, false, 0},
        {"chunk size running past the end",
         WavBuilder()
             .Format(2, 44100, 16)
             .ChunkWithSize("LIST", odd, 0xFFFFFFF0u)
             .Data(pcm)
             .Bytes(),
         false, 0},
    };
    for (const Case& c : cases) {
        WavLayout layout;
        EXPECT_EQ(Walk(c.file, &layout), c.loads) << c.what;
        if (c.loads) {
            EXPECT_EQ(layout.dataSize, c.pcmBytes) << c.what;
            // Each ramp frame holds its own number, so an offset that is off by even one frame
            // fails the comparison.
            EXPECT_EQ(std::memcmp(c.file.data() + layout.dataOffset, pcm.data(), layout.dataSize),
                      0)
                << c.what;
            EXPECT_EQ(layout.format.nChannels, 2) << c.what;
            EXPECT_EQ(layout.format.nSamplesPerSec, 44100u) << c.what;
        }
    }
}

TEST(VorbisConversionTest, ScalesTruncatesAndClamps) {
    // 0.5 scales to 16383.5 and truncates to 16383. -1.0 gives -32767, so -32768 is reached only
    // by inputs below -1.0.
    const std::pair<float, int16_t> cases[] = {{1.0f, 32767},   {-1.0f, -32767}, {1.5f, 32767},
                                               {-1.5f, -32768}, {0.5f, 16383},   {-0.5f, -16383},
                                               {0.0f, 0},       {1e30f, 32767},  {-1e30f, -32768}};
    for (auto [in, out] : cases) {
        EXPECT_EQ(ConvertVorbisSample(in), out) << in;
    }
}

TEST(VorbisConversionTest, BatchesHoldAtMost4096Samples) {
    std::vector<float> left(5000, 0.25f), right(5000, -0.25f);
    float* pcm[2] = {left.data(), right.data()};
    // Exactly the largest batch: both 2048 stereo frames and 4096 mono samples fill its 8192
    // bytes, and the 5000 samples on offer exceed either limit.
    std::vector<uint8_t> out(kBatchBytes);
    EXPECT_EQ(ConvertBatch(pcm, 2, 5000, out.data()), 2048);
    EXPECT_EQ(ConvertBatch(pcm, 1, 5000, out.data()), 4096);
    // Must be the last call, since the checks below read what it wrote over the mono batch: 0.25 x
    // 32767 = 8191.75, truncated to 8191.
    EXPECT_EQ(ConvertBatch(pcm, 2, 100, out.data()), 100);
    // Interleaved left, right.
    EXPECT_EQ(static_cast<int16_t>(out[0] | out[1] << 8), 8191);
    EXPECT_EQ(static_cast<int16_t>(out[2] | out[3] << 8), -8191);
}

TEST(SoundLengthTest, MultipliesBeforeDividing) {
    // Dividing first would give 0 here, as 88200 / 176400 is below one.
    EXPECT_EQ(BytesToMs(88200, 176400), 500u);
    EXPECT_EQ(BytesToMs(132300, 176400), 750u);
    EXPECT_EQ(BytesToMs(5000000, 176400), 28344u);
    // The product, 268435455000, needs 64 bits, and the result is above the signed 32-bit range.
    EXPECT_EQ(BytesToMs(0x0FFFFFFF, 100), 2684354550u);
    EXPECT_EQ(BytesToMs(1000, 0), 0u);
}

}  // namespace
}  // namespace soundtest
