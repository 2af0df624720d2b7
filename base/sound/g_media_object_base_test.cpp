/*
 * Checks the data readers end to end: sounds are built in memory, written to files, read back
 * through GMediaObjectBase, and compared by return value, size and samples. The cases cover Ogg
 * decoding with and without the size header, refusal of unusable files, the WAV image, and the
 * order of pack and loose file. A 16-bit stereo frame takes 4 bytes, so many expected sizes are
 * frame counts times 4.
 */
#include "base/sound/g_media_object_base.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "base/sound/testing/eog_writer.h"
#include "base/sound/testing/sound_test_fixture.h"
#include "base/sound/testing/wav_builder.h"

namespace soundtest {
namespace {

class ReaderTest : public SoundFolderTest {
protected:
    // RMS of (decoded - original) over RMS of the original.
    static double RelativeError(const std::vector<uint8_t>& decoded,
                                const std::vector<int16_t>& original) {
        double err = 0, sig = 0;
        // Only the common length is compared, so a short decode can still score well; the caller
        // checks the size separately. The original needs a non-zero sample, or the division below
        // has a zero divisor.
        const size_t n = std::min(decoded.size() / 2, original.size());
        for (size_t i = 0; i < n; ++i) {
            const int16_t d = static_cast<int16_t>(decoded[2 * i] | decoded[2 * i + 1] << 8);
            err += std::pow(d - original[i], 2);
            sig += std::pow(original[i], 2);
        }
        return std::sqrt(err / sig);
    }
};

TEST_F(ReaderTest, EogDecodesCloseToItsToneAtTheHeaderLength) {
    for (int channels : {1, 2}) {
        const uint32_t frames = 30000;
        const auto tone = TonePcm(frames, channels, 44100);
        const auto ogg = EncodeOggVorbis(tone, channels, 44100);
        const auto eog = WrapEog(ogg, frames * channels * 2, 'S', 3);
        // Makes sure the last block fed to the decoder is short, the case in which handing on a
        // full 4,096 bytes would read past the file.
        ASSERT_NE(eog.size() % 4096, 0u);
        Write("tone.eog", eog);
        GMediaObjectBase reader;
        ASSERT_EQ(reader.ReadOggVorbis("tone.eog"), 1) << channels;
        EXPECT_EQ(reader.GetDataKind(), SOUND_DATA_OGG);
        EXPECT_EQ(reader.GetDataSize(), frames * channels * 2);
        EXPECT_EQ(reader.GetPcm().size(), reader.GetDataSize());
        // Vorbis is lossy, so the samples are compared within 10% RMS error and not byte for byte.
        EXPECT_LT(RelativeError(reader.GetPcm(), tone), 0.1) << channels;
        const plat::WAVEFORMATEX& f = reader.GetFormat();
        EXPECT_EQ(f.nChannels, channels);
        EXPECT_EQ(f.nSamplesPerSec, 44100u);
        EXPECT_EQ(f.nBlockAlign, channels * 2);
        EXPECT_EQ(f.nAvgBytesPerSec, 44100u * channels * 2);
    }
}

TEST_F(ReaderTest, HeaderSizeCapsThePcmButIsNeverTrustedForAllocation) {
    const uint32_t frames = 20000;
    const auto ogg = EncodeOggVorbis(TonePcm(frames, 2, 22050), 2, 22050);
    Write("full.eog", WrapEog(ogg, frames * 4));
    // 1,000 bytes are 250 stereo frames, a whole number, so the cap is not rounded and the size
    // can be checked exactly. The same stream lies behind all four files, which is why their PCM
    // can be compared byte for byte.
    Write("small.eog", WrapEog(ogg, 1000));
    Write("huge.eog", WrapEog(ogg, 0xFFFFFFFFu));
    Write("plain.ogg", ogg);
    GMediaObjectBase full, small, huge, plain;
    ASSERT_EQ(full.ReadOggVorbis("full.eog"), 1);
    ASSERT_EQ(small.ReadOggVorbis("small.eog"), 1);
    ASSERT_EQ(huge.ReadOggVorbis("huge.eog"), 1);
    ASSERT_EQ(plain.ReadOggVorbis("plain.ogg"), 1);
    EXPECT_EQ(small.GetDataSize(), 1000u);
    EXPECT_EQ(std::memcmp(small.GetPcm().data(), full.GetPcm().data(), 1000), 0);
    EXPECT_EQ(huge.GetPcm(), full.GetPcm());
    // A plain Ogg keeps its samples and plays.
    EXPECT_EQ(plain.GetPcm(), full.GetPcm());
    EXPECT_EQ(plain.GetDataSize(), frames * 4);
}

TEST_F(ReaderTest, SourcesOfEverySizeDecodeWhole) {
    // The last block is short: only the bytes that remain are handed on.
    for (uint32_t frames : {900u, 4410u, 23456u}) {
        const auto eog = MakeEog(frames, 2, 44100, frames);
        Write("s.eog", eog);
        GMediaObjectBase reader;
        ASSERT_EQ(reader.ReadOggVorbis("s.eog"), 1) << frames;
        // Nothing may be padded or lost at the end: 900 frames must give exactly 3,600 bytes.
        EXPECT_EQ(reader.GetDataSize(), frames * 4) << frames << " bytes " << eog.size();
    }
}

TEST_F(ReaderTest, RefusesWhatIsNotASoundItCanPlay) {
    auto ogg3 = EncodeOggVorbis(TonePcm(5000, 3, 44100), 3, 44100);
    ASSERT_FALSE(ogg3.empty());
    auto damaged = MakeEog(5000, 2, 44100);
    // The first 40 bytes stay as built, so the refusal has to come from what follows them.
    for (size_t i = 40; i < damaged.size(); ++i) {
        damaged[i] = static_cast<uint8_t>(i * 7);
    }
    const std::pair<const char*, std::vector<uint8_t>> files[] = {
        {"three.ogg", ogg3},
        {"damaged.eog", damaged},
        {"crm_only.eog", {'C', 'R', 'M', 'x', 1, 2, 3, 4, 5, 6, 7, 8}},
        {"text.eog", {'h', 'e', 'l', 'l', 'o'}},
        {"empty.eog", {}},
    };
    for (const auto& [name, bytes] : files) {
        Write(name, bytes);
        GMediaObjectBase reader;
        EXPECT_EQ(reader.ReadOggVorbis(name), 0) << name;
        EXPECT_EQ(reader.ReadWav(name), 0) << name;
        EXPECT_EQ(reader.GetDataSize(), 0u) << name;
    }
    GMediaObjectBase reader;
    EXPECT_EQ(reader.ReadOggVorbis("missing.eog"), 0);
    EXPECT_EQ(reader.ReadWav("missing.wav"), 0);
    // A failed read must not create the file it looked for.
    EXPECT_FALSE(Exists("missing.eog"));
    EXPECT_FALSE(Exists("missing.wav"));
}

TEST_F(ReaderTest, WavImageOfThePcm) {
    const auto pcm = RampPcm(250);  // 1,000 bytes
    // The LIST chunk has to be stepped over on reading and is absent from the image, whose
    // expected bytes are built without it.
    Write("ramp.wav", WavBuilder().Format(2, 44100, 16).Chunk("LIST", {1, 2, 3}).Data(pcm).Bytes());
    GMediaObjectBase reader;
    EXPECT_EQ(reader.WriteWavImage(), nullptr);
    ASSERT_EQ(reader.ReadWav("ramp.wav"), 1);
    EXPECT_EQ(reader.GetPcm(), pcm);
    GFileBin* image = reader.WriteWavImage();
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(image->GetBufferSize(), 1044u);
    const uint8_t* b = image->GetBuffer();
    const auto expected = WavBuilder().Format(2, 44100, 16).Data(pcm).Bytes();
    EXPECT_EQ(std::vector<uint8_t>(b, b + 1044), expected);
    uint32_t riffSize;
    std::memcpy(&riffSize, b + 4, 4);
    EXPECT_EQ(riffSize, 1036u);
}

TEST_F(ReaderTest, PackEntriesComeFirstAndAreBounded) {
    const auto packed = RampWav(100);
    const auto loose = RampWav(7);
    WritePack("sound.pck", {{"voice.wav", packed}, {"cut.wav", packed}}, 333);
    Write("voice.wav", loose);
    GFilePack pack;
    GString path("sound.pck");
    ASSERT_EQ(pack.Open("sound.pck"), FILE_OK);
    GMediaObjectBase reader;
    reader.SetPack(&pack, &path);
    // The size tells which source was read: 100 frames from the pack are 400 bytes, while 7 from
    // the loose file would be 28. The upper-case name shows that pack lookup ignores case.
    ASSERT_EQ(reader.ReadWav("VOICE.WAV"), 1);
    EXPECT_EQ(reader.GetDataSize(), 400u);
    // A pack cut inside its last entry: that entry reads as absent, before any allocation.
    const uint32_t size =
        static_cast<uint32_t>(std::ifstream("sound.pck", std::ios::ate | std::ios::binary).tellg());
    // The open pack still lists both entries, but the file is now 10 bytes short, which cuts only
    // the last one; voice.wav must stay readable.
    ASSERT_EQ(truncate("sound.pck", size - 10), 0);
    GMediaObjectBase cut;
    cut.SetPack(&pack, &path);
    GFileMem mem;
    EXPECT_EQ(cut.ReadPackEntry("cut.wav", &mem), 0);
    EXPECT_EQ(mem.GetBufferSize(), 0u);
    EXPECT_EQ(cut.ReadWav("cut.wav"), 0);
    EXPECT_EQ(cut.ReadPackEntry("voice.wav", &mem), 1);
    // Without a pack the loose file is read.
    ASSERT_EQ(unlink("sound.pck"), 0);
    GMediaObjectBase looseReader;
    looseReader.SetPack(&pack, &path);
    ASSERT_EQ(looseReader.ReadWav("voice.wav"), 1);
    EXPECT_EQ(looseReader.GetDataSize(), 28u);
    EXPECT_FALSE(Exists("sound.pck"));
}

}  // namespace
}  // namespace soundtest
