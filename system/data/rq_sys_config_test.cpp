/*
 * Checks the settings block from three sides: the exact bytes of its defaults, the reach of each
 * operation that changes it, and its trip through the file. Many tests compare encoded blocks
 * rather than fields, so a change in a byte that no field check names still shows up. The file
 * tests go through the global object and a real file in a test folder, planting damaged files or
 * out-of-range fields and then looking at what the read leaves in memory. Because that object is
 * shared, it is reset before each test.
 */
#include "system/data/rq_sys_config.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>

#include "base/file/g_file_bin.h"
#include "base/file/g_secret.h"
#include "graphics/font/rq_font_control.h"
#include "system/data/record_codec.h"
#include "system/data/testing/data_test_env.h"

namespace {

constexpr uint32_t kScrambledHeaderBytes = 20;

std::vector<uint8_t> Encoded(const SystemData& d) {
    std::vector<uint8_t> out(kSystemDataBytes);
    EncodeSystemData(d, std::span<uint8_t, kSystemDataBytes>(out.data(), kSystemDataBytes));
    return out;
}

// Builds a scrambled file image without going through WriteFile, so a test can wrap plain data of
// a length that WriteFile would not produce.
std::vector<uint8_t> Scrambled(const std::vector<uint8_t>& plain) {
    GFileBin in;
    in.Alloc(static_cast<uint32_t>(plain.size()));
    in.PutBytes(plain.data(), static_cast<uint32_t>(plain.size()));
    GFileBin out;
    GSecretFile secret;
    // EXPECT rather than ASSERT, because a fatal assertion can be used only in a function that
    // returns void.
    EXPECT_EQ(secret.Scramble(&in, &out), FILE_OK);
    return std::vector<uint8_t>(out.GetBuffer(), out.GetBuffer() + out.GetBufferSize());
}

// Stores the value low byte first, whatever the byte order of the machine: 30 becomes 1E 00 00 00
// and -1 becomes four FF bytes. The cast to unsigned makes the shift of a negative value well
// defined.
void PutI32(std::vector<uint8_t>& b, size_t at, int32_t v) {
    for (int i = 0; i < 4; ++i) {
        b[at + i] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
    }
}

class SysConfigTest : public ::testing::Test {
protected:
    void SetUp() override { g_SysConfig.ResetToFirstStart(); }
    TestFolders folders_;
    // Initialised from folders_, so it must stay declared after it; members are built in order of
    // declaration.
    const std::string path_ = folders_.Exe("mira_system.dat");
};

TEST_F(SysConfigTest, ConstructionGivesTheDefaultBlockByteForByte) {
    // The expected block is written out by offset instead of being encoded from a SystemData, so a
    // moved field or a changed default fails here. Bytes not set below must be zero.
    std::vector<uint8_t> want(kSystemDataBytes, 0);
    want[5] = 1;  // confirmation boxes
    want[6] = 1;  // movie replay
    PutI32(want, 8, -1);
    PutI32(want, 12, -1);
    // Eight levels of 70 to 100, a zero for the unused channel that no preset writes, then ten
    // character voices. The same 19 bytes are expected twice, at 16 for the current volumes and at
    // 220 for the player's own copy.
    const uint8_t preset0[19] = {100, 70,  100, 80,  70,  70,  70,  70,  0,  100,
                                 100, 100, 100, 100, 100, 100, 100, 100, 100};
    for (int i = 0; i < 19; ++i) {
        want[16 + i] = preset0[i];
        want[220 + i] = preset0[i];
    }
    PutI32(want, 628, 30);
    PutI32(want, 632, 50);
    const uint8_t colors[20] = {255, 255, 255, 255, 255, 0, 0,   0,   255, 255,
                                255, 255, 255, 0,   0,   0, 255, 255, 255, 255};
    std::memcpy(&want[636], colors, sizeof(colors));
    want[656] = 204;
    for (int i = 0; i < 4; ++i) {
        PutI32(want, 65268 + 4 * i, 1);
    }
    std::memcpy(&want[65284], kDefaultFontName, std::strlen(kDefaultFontName));
    for (int i = 0; i < 300; ++i) {
        PutI32(want, 65800 + 4 * i, -1);
    }
    // The block is over 65,000 bytes, so the object is put on the heap and not on the stack.
    auto fresh = std::make_unique<RQSysConfig>();
    EXPECT_EQ(Encoded(fresh->GetData()), want);
}

TEST_F(SysConfigTest, SetDefaultsTouchesOnlyTheSettings) {
    SystemData& d = g_SysConfig.GetData();
    // Decoding a buffer of 0x5A gives every stored byte a value that differs from its default, so
    // any byte SetDefaults writes can be told from one it leaves.
    std::vector<uint8_t> dirty(kSystemDataBytes, 0x5A);
    DecodeSystemData(std::span<const uint8_t, kSystemDataBytes>(dirty.data(), kSystemDataBytes), d);
    g_SysConfig.SetDefaults();
    const std::vector<uint8_t> after = Encoded(d);

    // The settings' own bytes take their defaults...
    auto fresh = std::make_unique<RQSysConfig>();
    const std::vector<uint8_t> defaults = Encoded(fresh->GetData());
    // Half-open byte ranges: {0, 7} covers bytes 0 to 6, and {5684, 5688} is the four bytes of
    // global flag 5. A new setting in SetDefaults needs its range added here, or the loop over
    // kept bytes fails.
    const std::vector<std::pair<size_t, size_t>> settings = {
        {0, 7}, {628, 664}, {5684, 5688}, {65268, 65796}, {65800, 67000}};
    std::vector<bool> isSetting(kSystemDataBytes, false);
    for (auto [from, to] : settings) {
        for (size_t i = from; i < to; ++i) {
            isSetting[i] = true;
            ASSERT_EQ(after[i], defaults[i]) << "setting byte " << i;
        }
    }
    // ...and everything else (flags, unlocks, marks, volumes, slot numbers, keepVoice, the map
    // flag) is kept.
    for (size_t i = 0; i < kSystemDataBytes; ++i) {
        if (!isSetting[i]) {
            ASSERT_EQ(after[i], 0x5A) << "kept byte " << i;
        }
    }
}

TEST_F(SysConfigTest, VolumePresets) {
    struct Case {
        int preset;
        std::array<uint8_t, 8> firstEight;  // master, BGM, voice, SE, ambient 1-4
        uint8_t voices;
    };
    const Case cases[] = {
        {0, {100, 70, 100, 80, 70, 70, 70, 70}, 100},
        {1, {100, 70, 100, 0, 80, 90, 0, 0}, 100},
        {2, {100, 70, 100, 60, 90, 70, 60, 60}, 100},
        {3, {100, 70, 100, 80, 80, 80, 80, 80}, 80},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.preset);
        SystemData& d = g_SysConfig.GetData();
        // 7 is not a level in any preset, so a channel still at 7 was skipped. That is expected
        // for the unused channel and would be an error for the others.
        d.volumes.levels.fill(7);
        d.volumes.mutes.fill(1);
        g_SysConfig.ApplyVolumePreset(c.preset);
        for (int i = 0; i < 8; ++i) {
            EXPECT_EQ(d.volumes.levels[i], c.firstEight[i]) << i;
        }
        EXPECT_EQ(d.volumes.levels[VOLUME_UNUSED], 7);
        for (int i = VOLUME_CHARACTER_FIRST; i < kVolumeChannelCount; ++i) {
            EXPECT_EQ(d.volumes.levels[i], c.voices) << i;
        }
        EXPECT_EQ(d.volumes.mutes[0], 1);  // presets set levels, not mutes
    }

    // Preset 4 right after a first start brings back the preset-0 copy, mutes and all, and
    // leaves keepVoice as the player set it.
    g_SysConfig.ResetToFirstStart();
    SystemData& d = g_SysConfig.GetData();
    // Copied by value before the block is spoiled, so it still holds the first-start levels and
    // mutes when preset 4 is checked against it.
    const VolumeBlock firstStart = d.volumes;
    d.volumes.levels.fill(1);
    d.volumes.mutes.fill(1);
    d.keepVoice = 1;
    g_SysConfig.ApplyVolumePreset(4);
    EXPECT_EQ(std::memcmp(&d.volumes, &firstStart, sizeof(VolumeBlock)), 0);
    EXPECT_EQ(d.keepVoice, 1);

    // Other numbers change nothing.
    d.volumes.levels.fill(3);
    // The values just outside the accepted range 0-4, and one far beyond it.
    for (int preset : {-1, 5, 100}) {
        g_SysConfig.ApplyVolumePreset(preset);
    }
    EXPECT_EQ(d.volumes.levels[VOLUME_MASTER], 3);
}

TEST_F(SysConfigTest, CheckFontNameKeepsInstalledNamesInAnyCase) {
    const char* installed[] = {"IPAGothic", "\x82\x6c\x82\x72\x20\x96\xbe\x92\xa9", "Noto Sans"};
    for (int i = 0; i < 3; ++i) {
        // The font list is global, so it is filled by hand here and its count is put back to 0 at
        // the end of the test.
        g_FontNames[i].Assign(installed[i]);
    }
    g_FontNameCount = 3;
    struct Case {
        const char* stored;
        const char* after;
    };
    const Case cases[] = {
        {"ipagothic", "ipagothic"},               // ASCII case folded
        {"\x82\x8d\x82\x93\x20\x96\xbe\x92\xa9",  // full-width "ｍｓ 明朝" folds to "ＭＳ 明朝"
         "\x82\x8d\x82\x93\x20\x96\xbe\x92\xa9"},
        {"Noto Serif", kDefaultFontName},  // not installed
        {"", kDefaultFontName},
    };
    // A match leaves the stored spelling alone: "ipagothic" stays in lower case although the list
    // has "IPAGothic". The empty name equals no entry and so gets the default face.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        SystemData& d = g_SysConfig.GetData();
        d.fontName.fill(0);
        std::strcpy(d.fontName.data(), c.stored);
        g_SysConfig.CheckFontName();
        EXPECT_STREQ(d.fontName.data(), c.after);
    }
    g_FontNameCount = 0;
}

TEST_F(SysConfigTest, FirstStartThenNormalEndWritesTheDefaultFile) {
    EXPECT_FALSE(g_SysConfig.ReadFile());  // nothing there yet
    ASSERT_TRUE(g_SysConfig.WriteFile());
    const std::vector<uint8_t> file = ReadWholeFile(path_);
    ASSERT_EQ(file.size(), 67124u);

    // Spoils the block in memory first, so the 70, 80 and -1 checked below must have come from the
    // file.
    g_SysConfig.GetData().volumes.levels.fill(0);
    g_SysConfig.GetData().lastSavedSlot = 5;
    ASSERT_TRUE(g_SysConfig.ReadFile());
    const SystemData& d = g_SysConfig.GetData();
    EXPECT_EQ(d.volumes.levels[VOLUME_BGM], 70);
    EXPECT_EQ(d.volumes.levels[VOLUME_SE], 80);
    EXPECT_EQ(d.lastSavedSlot, -1);
    EXPECT_EQ(d.lastAutoSaveSlot, -1);
}

TEST_F(SysConfigTest, RoundTripKeepsEveryByte) {
    SystemData& d = g_SysConfig.GetData();
    // Touches the last global flag, the last read mark, a choice mark and a reserved byte, so a
    // codec that stops short or drops reserved bytes is caught.
    d.globalFlags[999] = -12345;
    d.textReadMarks[49999] = 1;
    d.choiceMarks[7] = 3;
    d.reserved664[10] = 0x42;  // reserved bytes travel as they are
    const std::vector<uint8_t> before = Encoded(d);
    ASSERT_TRUE(g_SysConfig.WriteFile());
    // Without this reset the comparison would pass even if ReadFile changed nothing.
    g_SysConfig.ResetToFirstStart();
    ASSERT_TRUE(g_SysConfig.ReadFile());
    EXPECT_EQ(Encoded(g_SysConfig.GetData()), before);
}

TEST_F(SysConfigTest, MissingFileIsQuiet) {
    testing::internal::CaptureStderr();
    EXPECT_FALSE(g_SysConfig.ReadFile());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(SysConfigTest, DamagedFilesAreRefusedWithOneLine) {
    const std::vector<uint8_t> good = Encoded(g_SysConfig.GetData());
    std::vector<uint8_t> badTag = Scrambled(good);
    // Flipping all bits of the first byte guarantees a tag that differs from the right one.
    badTag[0] ^= 0xFF;
    // The short and long blocks are scrambled properly afterwards, so their tag is good and their
    // length is what is wrong.
    std::vector<uint8_t> shortPlain(good.begin(), good.end() - 1);
    std::vector<uint8_t> longPlain = good;
    longPlain.push_back(0);
    const std::vector<uint8_t> whole = Scrambled(good);
    const std::vector<uint8_t> headerOnly(whole.begin(), whole.begin() + kScrambledHeaderBytes);
    const std::vector<std::pair<const char*, std::vector<uint8_t>>> cases = {
        {"bad tag", badTag},
        {"one byte short", Scrambled(shortPlain)},
        {"one byte too long", Scrambled(longPlain)},
        {"header only", headerOnly},
        {"ten bytes", std::vector<uint8_t>(10, 1)},
        {"empty", {}},
    };
    // An empty file is not a missing one: it must report one line, where a missing file reports
    // nothing.
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        WriteWholeFile(path_, bytes);
        g_SysConfig.ResetToFirstStart();
        // 77 differs from the reset value 0, so finding it afterwards shows that the refused read
        // did not overwrite the block.
        g_SysConfig.GetData().globalFlags[1] = 77;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(g_SysConfig.ReadFile());
        EXPECT_EQ(CountLines(testing::internal::GetCapturedStderr()), 1);
        EXPECT_EQ(g_SysConfig.GetData().globalFlags[1], 77);
    }
}

TEST_F(SysConfigTest, HostileFieldsAreRepairedOnRead) {
    struct Case {
        const char* name;
        std::function<void(SystemData&)> poke;
        std::function<bool(const SystemData&)> repaired;
    };
    // The cases sit on both sides of the limits: 9 is kept and 10 repaired for the auto-save
    // index, 99 kept and 100 repaired for the last save, 100 and 109 kept but 99 and 110 repaired
    // for the last auto-save.
    const Case cases[] = {
        {"unterminated font name", [](SystemData& d) { d.fontName.fill('A'); },
         [](const SystemData& d) { return d.fontName[507] == 0 && d.fontName[506] == 'A'; }},
        {"auto-save index 10", [](SystemData& d) { d.autoSaveNext = 10; },
         [](const SystemData& d) { return d.autoSaveNext == 0; }},
        {"auto-save index -1", [](SystemData& d) { d.autoSaveNext = -1; },
         [](const SystemData& d) { return d.autoSaveNext == 0; }},
        {"auto-save index 9 kept", [](SystemData& d) { d.autoSaveNext = 9; },
         [](const SystemData& d) { return d.autoSaveNext == 9; }},
        {"last saved 100", [](SystemData& d) { d.lastSavedSlot = 100; },
         [](const SystemData& d) { return d.lastSavedSlot == -1; }},
        {"last saved -2", [](SystemData& d) { d.lastSavedSlot = -2; },
         [](const SystemData& d) { return d.lastSavedSlot == -1; }},
        {"last saved 99 kept", [](SystemData& d) { d.lastSavedSlot = 99; },
         [](const SystemData& d) { return d.lastSavedSlot == 99; }},
        {"last auto-save 99", [](SystemData& d) { d.lastAutoSaveSlot = 99; },
         [](const SystemData& d) { return d.lastAutoSaveSlot == -1; }},
        {"last auto-save 110", [](SystemData& d) { d.lastAutoSaveSlot = 110; },
         [](const SystemData& d) { return d.lastAutoSaveSlot == -1; }},
        {"last auto-save 100 kept", [](SystemData& d) { d.lastAutoSaveSlot = 100; },
         [](const SystemData& d) { return d.lastAutoSaveSlot == 100; }},
        {"last auto-save 109 kept", [](SystemData& d) { d.lastAutoSaveSlot = 109; },
         [](const SystemData& d) { return d.lastAutoSaveSlot == 109; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_SysConfig.ResetToFirstStart();
        // WriteFile encodes the block as it stands, so the bad value reaches the file and the
        // repair has to happen in ReadFile.
        c.poke(g_SysConfig.GetData());
        ASSERT_TRUE(g_SysConfig.WriteFile());
        // Clears the poked value from memory, so a kept one such as 99 must have been read back
        // from the file.
        g_SysConfig.ResetToFirstStart();
        ASSERT_TRUE(g_SysConfig.ReadFile());
        EXPECT_TRUE(c.repaired(g_SysConfig.GetData()));
    }
}

TEST_F(SysConfigTest, FailedWriteKeepsTheOldFile) {
    ASSERT_TRUE(g_SysConfig.WriteFile());
    const std::vector<uint8_t> old = ReadWholeFile(path_);
    // Makes the new block differ from the saved one; otherwise a write that went through would
    // leave the same bytes and go unnoticed.
    g_SysConfig.GetData().globalFlags[0] = 1;
    // Starts as true so that the false expected below has to come from WriteFile.
    bool written = true;
    testing::internal::CaptureStderr();
    {
        // 1000 bytes is far less than the block needs, so the write cannot finish. The inner scope
        // ends the limit before the old file is read back.
        FileSizeLimit limit(1000);
        written = g_SysConfig.WriteFile();
    }
    EXPECT_EQ(CountLines(testing::internal::GetCapturedStderr()), 1);
    EXPECT_FALSE(written);
    EXPECT_EQ(ReadWholeFile(path_), old);
}

}  // namespace
