/*
 * Drives the sound front end g_SysMain with generated files and reads the outcome back from
 * Device(): volume, length, play state and loaded object per channel. Level() and Mute() write the
 * settings bytes the volume rules depend on, Record() gives the saved names and numbers, and
 * DsRender produces the samples that would be heard. Each generated sound has its own length in
 * milliseconds, so GetLengthMs tells which of several files was chosen. A test that changes the
 * pack calls ReleaseSound and InitSound again before it asks for sounds.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/fs/volume.h"
#include "platform/text/cp932.h"
#include "system/main/testing/sound_front_end_env.h"

namespace soundfront {
namespace {

using soundtest::MakeEog;

// Channels 1 to 36 all hold a loaded sound and the music runs on 37, so a volume can be set and
// read back on any handle a test names. A handle carries its channel number in the upper 16 bits:
// channel 37 is 37 << 16, or 0x250000.
class SoundLevelsTest : public FrontEndTest {
protected:
    void SetUp() override {
        FrontEndTest::SetUp();
        g_SysMain.InitSound();
        Write("s.wav", FlatWav(100));
        for (int32_t channel = 1; channel <= 36; ++channel) {
            ASSERT_EQ(Device().LoadIntoChannel(channel, "s.wav"), 1);
        }
        Game("bgm/01.wav", FlatWav(1000));
        g_SysMain.PlayBgm(1, 1, 1);
        ASSERT_EQ(g_SysMain.GetBgmHandle(), 37u << 16);
    }
    // The two zeros leave the override off, so the mute bytes decide. The value is read back from
    // the device and thus shows what was really applied.
    int ChannelLevel(SoundHandle h, int percent) {
        g_SysMain.SetChannelVolume(h, percent, 0, 0);
        return Device().GetVolume(h);
    }
    int SliderLevel(SoundHandle h, int percent) {
        g_SysMain.SetSliderVolume(h, percent);
        return Device().GetVolume(h);
    }
};

// A percentage p becomes p * 50 - 5000, and 0 becomes -9999 instead of -5000. For 50 at master 100
// that is 50 * 50 - 5000 = -2500. For 99 at master 1 the integer product 99 * 1 / 100 is 0, hence
// -9999. Values outside 0 to 100 count as the nearer end, and the largest int must survive the
// scaling without overflow.
TEST_F(SoundLevelsTest, PercentagesBecomeAttenuation) {
    const SoundHandle se = CHANNEL_SE_FIRST;
    struct Case {
        int percent, master;
        int expected;
    } cases[] = {{100, 100, 0},     {50, 100, -2500}, {1, 100, -4950},
                 {0, 100, -9999},   {100, 50, -2500}, {99, 1, -9999},
                 {-20, 100, -9999}, {150, 100, 0},    {2147483647, 100, 0}};
    for (const Case& c : cases) {
        Level(16) = static_cast<uint8_t>(c.master);
        EXPECT_EQ(ChannelLevel(se, c.percent), c.expected) << c.percent << " at " << c.master;
    }
    // Speaker 80 %, master 50 %, voice 50 %: v = 20. The voice step is the voice channel's only.
    Level(16) = 50;
    Level(18) = 50;
    EXPECT_EQ(ChannelLevel(CHANNEL_VOICE, 80), -4000);
    // Without the voice step the value stays at 80 * 50 / 100 = 40, and 40 * 50 - 5000 is -3000.
    EXPECT_EQ(ChannelLevel(CHANNEL_SYSTEM_SE, 80), -3000);
    // The voice mute silences the voice channel and leaves the system effect at its level.
    Mute(118) = 1;
    EXPECT_EQ(ChannelLevel(CHANNEL_VOICE, 80), -9999);
    EXPECT_EQ(ChannelLevel(CHANNEL_SYSTEM_SE, 80), -3000);
}

// Sets the mute bytes 117 to 134 one at a time for each handle and expects silence from the listed
// byte alone. The channel path and the slider path can listen to different bytes: 0x80000 follows
// 120 through SetChannelVolume but 123 through SetSliderVolume. A 0 in the table never equals a
// loop value, so such a handle has to stay audible throughout.
TEST_F(SoundLevelsTest, EachHandleListensToItsMuteBytes) {
    const SoundHandle bgm = g_SysMain.GetBgmHandle();
    struct Row {
        SoundHandle handle;
        int channelMute;  // 0: none
        int sliderMute;
    } rows[] = {
        {0x10000, 118, 118},  {0x30000, 119, 119}, {0x40000, 119, 119}, {0x50000, 120, 120},
        {0x60000, 120, 121},  {0x70000, 120, 122}, {0x80000, 120, 123}, {0x90000, 121, 125},
        {0xA0000, 122, 126},  {0xB0000, 122, 127}, {0xC0000, 122, 128}, {0xD0000, 123, 129},
        {0x120000, 123, 134}, {0x130000, 123, 0},  {0x150000, 123, 0},  {0x160000, 121, 0},
        {0x190000, 121, 0},   {0x200000, 119, 0},  {0x240000, 119, 0},  {bgm, 117, 117},
        {0x1A0000, 0, 0},     {0x20000, 0, 0},
    };
    for (const Row& row : rows) {
        for (int byte = 117; byte <= 134; ++byte) {
            Mute(byte) = 1;
            // The voice channel's own step also hears the voice mute.
            const bool voiceStep = row.handle == CHANNEL_VOICE && byte == 118;
            EXPECT_EQ(ChannelLevel(row.handle, 100),
                      byte == row.channelMute || voiceStep ? -9999 : 0)
                << std::hex << row.handle << std::dec << " channel mute " << byte;
            EXPECT_EQ(SliderLevel(row.handle, 100), byte == row.sliderMute || voiceStep ? -9999 : 0)
                << std::hex << row.handle << std::dec << " slider mute " << byte;
            // Cleared before the next byte is set; otherwise a later silence could come from an
            // earlier byte.
            Mute(byte) = 0;
        }
        Mute(116) = 1;  // the master mute silences every handle
        EXPECT_EQ(ChannelLevel(row.handle, 100), -9999) << std::hex << row.handle;
        EXPECT_EQ(SliderLevel(row.handle, 100), -9999) << std::hex << row.handle;
        Mute(116) = 0;
    }
}

// The third argument switches the override on and the fourth is the mute to use. The handle is
// therefore silent with no mute byte set, and audible at full level although its own byte 119 is
// set.
TEST_F(SoundLevelsTest, OverrideReplacesTheTableMute) {
    g_SysMain.SetChannelVolume(CHANNEL_SE_FIRST, 100, 1, 1);
    EXPECT_EQ(Device().GetVolume(CHANNEL_SE_FIRST), -9999);
    Mute(119) = 1;
    g_SysMain.SetChannelVolume(CHANNEL_SE_FIRST, 100, 1, 0);
    EXPECT_EQ(Device().GetVolume(CHANNEL_SE_FIRST), 0);
}

// Each type takes its volume from one of four group bytes: type 5 from 21, types 6 to 8 from 22,
// types 9 to 11 from 23, the rest from 20. With 20 in byte 21, type 5 gives 20 * 50 - 5000 =
// -4000. The groups get different levels so that a wrong byte shows up in the result.
TEST_F(SoundLevelsTest, AmbientTypesTakeTheirGroupVolume) {
    Level(20) = 10;
    Level(21) = 20;
    Level(22) = 30;
    Level(23) = 40;
    for (int type = 1; type <= 21; ++type) {
        const int byte = type == 5                 ? 21
                         : type >= 6 && type <= 8  ? 22
                         : type >= 9 && type <= 11 ? 23
                                                   : 20;
        const SoundHandle h = g_SysMain.GetAmbientChannel(type);
        g_SysMain.ApplyAmbientVolume(type, h);
        EXPECT_EQ(Device().GetVolume(h), Level(byte) * 50 - 5000) << "type " << type;
    }
    // Type 14: the first group's volume, silenced by the fourth group's mute.
    Mute(123) = 1;
    g_SysMain.ApplyAmbientVolume(14, g_SysMain.GetAmbientChannel(14));
    EXPECT_EQ(Device().GetVolume(0x120000), -9999);
    Mute(123) = 0;
    // The mute of the first group has no hold on type 14, which stays at 10 * 50 - 5000 = -4500.
    Mute(120) = 1;
    g_SysMain.ApplyAmbientVolume(14, g_SysMain.GetAmbientChannel(14));
    EXPECT_EQ(Device().GetVolume(0x120000), -4500);
}

// ---- Voice rules ----

class VoiceTest : public FrontEndTest {
protected:
    // Sets up one speaker whose mouth can move: the table links the letter "d" to "mira", and the
    // character in slot 0 shows mira_a.psb on layer 639. That layer number is what
    // GetLipSyncLayer(0) reports once lip sync runs. The six-byte name w00012 gets a wave but no
    // csv beside it.
    void SetUp() override {
        FrontEndTest::SetUp();
        SetVoiceTable({{"d", "mira"}});
        Character(0, "mira_a.psb", 639, &player_);
        Game("voice/w000012d.wav", FlatWav(200));
        Game("voice/w000012d.csv", {'1', ',', '1'});
        Game("voice/w00012.wav", FlatWav(200));
        g_SysMain.InitSound();
    }
    // Stops the previous voice and closes its layers first, so a voice left over from an earlier
    // case can't pass for one started by this call.
    bool Plays(const char* name) {
        g_SysMain.StopVoice();
        g_SysMain.CloseLipSyncLayers();
        g_SysMain.PlayVoice(name, 0);
        return Device().IsPlaying(CHANNEL_VOICE) == 1;
    }
    FacePlayer player_;
};

// The eighth byte of the name gives the index, 'a' being 0 and 'i' 8, and a name too short to have
// one gives 9. The volume byte is 25 plus the index, so index 9 reads byte 34. The short w00012
// also has index 9 but gets 100, because the volume rule looks at the length of the name first.
TEST_F(VoiceTest, SpeakerFromTheEighthByte) {
    EXPECT_EQ(g_SysMain.GetSpeakerIndex("w000012a"), 0);
    EXPECT_EQ(g_SysMain.GetSpeakerIndex("w000012i"), 8);
    EXPECT_EQ(g_SysMain.GetSpeakerIndex("w000012j"), 9);
    EXPECT_EQ(g_SysMain.GetSpeakerIndex("w00012"), 9);
    EXPECT_EQ(g_SysMain.GetSpeakerIndex(""), 9);
    Level(25) = 30;
    Level(34) = 60;
    EXPECT_EQ(g_SysMain.GetVoiceVolume("w000012a"), 30);
    EXPECT_EQ(g_SysMain.GetVoiceVolume("w000012j"), 60);
    // Only names of eight bytes have a speaker's volume.
    EXPECT_EQ(g_SysMain.GetVoiceVolume("w0000012a"), 100);
    EXPECT_EQ(g_SysMain.GetVoiceVolume("w00012"), 100);
}

// Two answers are checked for each setting. Skip mode and the speaker's own mute keep the voice
// from starting. A zero volume, the master mute or the voice mute let it run unheard with the
// mouth still. The speaker mute is byte 125 plus the index, so "d" with index 3 listens to 128 and
// ignores 127.
TEST_F(VoiceTest, SettingsDecideWhetherItPlaysAndWhetherTheMouthMoves) {
    struct Case {
        const char* what;
        const char* name;
        int playMode;
        int byte;  // level (16-34) set to 0, or mute (116-134) set to 1; 0 for none
        bool plays, lipSync;
    } cases[] = {
        {"heard", "w000012d", 0, 0, true, true},
        {"skip, 8 bytes", "w000012d", PLAYMODE_SKIP, 0, false, false},
        {"skip, 6 bytes", "w00012", PLAYMODE_SKIP, 0, false, false},
        {"other mode", "w000012d", 12, 0, true, true},
        {"speaker 3 muted", "w000012d", 0, 128, false, false},
        {"speaker 2 muted", "w000012d", 0, 127, true, true},
        {"speaker volume 0", "w000012d", 0, 28, true, false},
        {"master volume 0", "w000012d", 0, 16, true, false},
        {"voice volume 0", "w000012d", 0, 18, true, false},
        {"master mute", "w000012d", 0, 116, true, false},
        {"voice mute", "w000012d", 0, 118, true, false},
        {"6 bytes", "w00012", 0, 0, true, false},
        {"6 bytes, speaker 9 muted", "w00012", 0, 134, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        play_.playMode = c.playMode;
        // Bytes from 116 up are mutes and those from 16 up are levels; 0 touches neither.
        if (c.byte >= 116) {
            Mute(c.byte) = 1;
        } else if (c.byte >= 16) {
            Level(c.byte) = 0;
        }
        // Starts as the opposite of the expected answer, so the check passes only if MayPlayVoice
        // writes the flag, also when it refuses the voice.
        bool lipSync = !c.lipSync;
        EXPECT_EQ(g_SysMain.MayPlayVoice(c.name, &lipSync), c.plays);
        EXPECT_EQ(lipSync, c.lipSync);
        // PlayVoice has to reach the same decision as MayPlayVoice, and the layer number shows
        // whether lip sync began with it.
        EXPECT_EQ(Plays(c.name), c.plays);
        EXPECT_EQ(g_SysMain.GetLipSyncLayer(0), c.lipSync ? 639 : -1);
        // Puts the changed byte back for the next case. When no mute was set, this clears byte
        // 116, which is already 0.
        Mute(c.byte >= 116 ? c.byte : 116) = 0;
        if (c.byte >= 16 && c.byte < 116) {
            Level(c.byte) = 100;
        }
    }
}

// The speaker's 40 gives 40 * 50 - 5000 = -3000, and the second argument 1 makes the voice loop.
// After StopVoice the channel reads -10000, one step below the -9999 used for mutes.
TEST_F(VoiceTest, VoiceLevelAndLoop) {
    Level(28) = 40;  // speaker 3
    g_SysMain.PlayVoice("w000012d", 1);
    EXPECT_EQ(Device().GetVolume(CHANNEL_VOICE), -3000);
    plat::DsRender(44100);  // a whole second: a played-once voice of 200 ms would have ended
    EXPECT_EQ(Device().IsPlaying(CHANNEL_VOICE), 1);
    g_SysMain.StopVoice();
    EXPECT_EQ(Device().IsPlaying(CHANNEL_VOICE), 0);
    EXPECT_EQ(Device().GetVolume(CHANNEL_VOICE), -10000);
}

// ---- Candidates ----

class CandidateTest : public FrontEndTest {};

// Removes the winning file after each play, so the next candidate must take over: the folder's
// .eog, the pack, the .eog in the current folder, then the .wav. The lengths tell them apart,
// since 4410 frames at 44100 Hz last 100 ms, 8820 last 200 and 13230 last 300.
TEST_F(CandidateTest, VoiceCandidatesInOrder) {
    for (bool pack : {true, false}) {
        SCOPED_TRACE(pack ? "pack" : "no pack");
        // Both rounds start from an empty voice folder, so nothing from the round with the pack
        // can answer in the one without it.
        std::filesystem::remove_all(program_ + "voice");
        std::filesystem::create_directories(program_ + "voice");
        if (pack) {
            GamePack({{"w0000001.eog", MakeEog(8820, 2, 44100)}});  // 200 ms
        }
        Game("voice/w0000001.eog", MakeEog(4410, 2, 44100));  // 100 ms
        Write("w0000001.eog", MakeEog(13230, 2, 44100));      // 300 ms, current folder
        Game("voice/w0000001.wav", FlatWav(400));
        // The pack is looked for again on InitSound, after the files of this round are in place.
        g_SysMain.ReleaseSound();
        g_SysMain.InitSound();
        const uint32_t order[] = {100, pack ? 200u : 300u, 400};
        const std::string removed[] = {program_ + "voice/w0000001.eog",
                                       pack ? program_ + "voice/mira_wave.pck" : "w0000001.eog",
                                       program_ + "voice/w0000001.wav"};
        for (int i = 0; i < 3; ++i) {
            g_SysMain.PlayVoice("w0000001", 0);
            EXPECT_EQ(Device().GetLengthMs(CHANNEL_VOICE), order[i]) << i;
            EXPECT_EQ(Device().IsPlaying(CHANNEL_VOICE), 1) << i;
            std::filesystem::remove(removed[i]);
            if (pack && i == 1) {
                // With the pack gone, the name is looked up in the current folder.
                g_SysMain.PlayVoice("w0000001", 0);
                EXPECT_EQ(Device().GetLengthMs(CHANNEL_VOICE), 300u);
                std::filesystem::remove("w0000001.eog");
            }
        }
        // With every candidate gone the voice stays silent, and the check after the loop demands
        // that no message box was shown for it.
        g_SysMain.PlayVoice("w0000001", 0);
        EXPECT_EQ(Device().IsPlaying(CHANNEL_VOICE), 0);
        // Removing a file that is already gone is not an error, so this holds for both rounds.
        std::filesystem::remove("w0000001.eog");
    }
    EXPECT_TRUE(plat::WinRecordedMessageBoxes().empty());
}

// Named sounds follow another order than voices. With a pack present, the pack or the current
// folder comes before the voice folder's .eog and .wav; without one, the .wav comes before the
// .eog. Each play must give the length listed at the same position as its file.
TEST_F(CandidateTest, NamedSoundCandidatesInOrder) {
    struct Case {
        bool pack;
        std::vector<std::string> files;  // present, in the expected order of preference
        std::vector<uint32_t> lengths;
    } cases[] = {
        {true, {"pack", "voice/bird.eog", "voice/bird.wav"}, {200, 100, 400}},
        {true, {"cwd", "voice/bird.eog", "voice/bird.wav"}, {300, 100, 400}},
        // Without the pack the folder's ".wav" comes first and is tried again last.
        {false, {"voice/bird.wav", "voice/bird.eog"}, {400, 100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.files.front());
        std::filesystem::remove_all(program_ + "voice");
        std::filesystem::create_directories(program_ + "voice");
        if (c.pack) {
            // In the second case the pack exists but holds only other.eog, so the search has to go
            // past it to the current folder.
            GamePack(
                {{c.files.front() == "pack" ? "bird.eog" : "other.eog", MakeEog(8820, 2, 44100)}});
        }
        Write("bird.eog", MakeEog(13230, 2, 44100));
        Game("voice/bird.eog", MakeEog(4410, 2, 44100));
        Game("voice/bird.wav", FlatWav(400));
        g_SysMain.ReleaseSound();
        g_SysMain.InitSound();
        EXPECT_EQ(g_SysMain.IsVoicePackPresent(), c.pack);
        for (size_t i = 0; i < c.files.size(); ++i) {
            g_SysMain.PlaySe(2, "bird");
            EXPECT_EQ(Device().GetLengthMs(CHANNEL_SE_FIRST + 0x10000), c.lengths[i]) << i;
            const std::string& f = c.files[i];
            // "pack" and "cwd" are labels and must be turned into real paths here; the other
            // entries are already relative to the program folder.
            std::filesystem::remove(f == "pack"  ? program_ + "voice/mira_wave.pck"
                                    : f == "cwd" ? std::string("bird.eog")
                                                 : program_ + f);
            if (f == "pack") {
                std::filesystem::remove("bird.eog");  // the current-folder try comes with it
            }
        }
        std::filesystem::remove("bird.eog");
        // Effects, ambience and system effects all have to fail quietly once no candidate is left.
        // Type 2 of the effects and type 3 of the ambience play one and two channels above their
        // first one.
        g_SysMain.PlaySe(2, "bird");
        g_SysMain.PlayAmbient("bird", 3);
        g_SysMain.PlaySystemSe("bird");
        for (SoundHandle h :
             {CHANNEL_SE_FIRST + 0x10000, CHANNEL_AMBIENT_FIRST + 0x20000, CHANNEL_SYSTEM_SE}) {
            EXPECT_EQ(Device().IsPlaying(h), 0) << std::hex << h;
        }
    }
    EXPECT_TRUE(plat::WinRecordedMessageBoxes().empty());
}

// ---- Names ----

TEST_F(CandidateTest, OutsideNamesAreRefusedBeforeAnyPath) {
    // Every refused name would reach a playable file if it were joined.
    Game("x.wav", FlatWav(100));
    Game("x.eog", MakeEog(4410, 2, 44100));
    Write("x.eog", MakeEog(4410, 2, 44100));
    Game("voice/sub/w0000001.wav", FlatWav(100));
    // The file name on disk is UTF-8. The literal is split because a hex escape takes in all hex
    // digits after it, and "00001" would be read as part of \xbd.
    Game(
        "voice/w\xe3\x82\xbd"
        "00001.wav",
        FlatWav(100));
    g_SysMain.InitSound();
    // The names try the parent folder, the root with either slash, a drive prefix, and a path that
    // starts inside but climbs out: a\..\..\x ends one level above its start.
    const char* refused[] = {"..\\x", "\\x", "/x", "c:x", "a\\..\\..\\x", ""};
    for (const char* name : refused) {
        SCOPED_TRACE(name);
        testing::internal::CaptureStderr();
        g_SysMain.PlayVoice(name, 0);
        g_SysMain.PlaySe(1, name);
        g_SysMain.PlaySystemSe(name);
        g_SysMain.PlayAmbient(name, 1);
        g_SysMain.LoopSample(name, 0x60000, 100);
        const std::string lines = testing::internal::GetCapturedStderr();
        // Five calls must log exactly five lines, one refusal for each entry point.
        EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 5) << lines;
        // These are the channels the five calls would have used: voice 1, effect 3, ambience 5,
        // sample 6 and system effect 32. A null object shows that nothing was loaded, which is
        // stricter than not playing.
        for (int32_t channel : {1, 3, 5, 6, 32}) {
            EXPECT_EQ(Device().GetChannelObject(channel), nullptr) << channel;
        }
    }
    // A subfolder below the voice folder is still allowed, with the backslash as its separator.
    g_SysMain.PlayVoice("sub\\w0000001", 0);
    EXPECT_EQ(Device().IsPlaying(CHANNEL_VOICE), 1);
    // The name is given in CP932 here. A check that went byte by byte would take the second half
    // of the character for a backslash and miss the file.
    g_SysMain.PlayVoice(
        "w\x83\x5c"
        "00001",
        0);  // "ソ": its trail byte is 0x5C
    EXPECT_EQ(Device().IsPlaying(CHANNEL_VOICE), 1);
}

TEST_F(CandidateTest, SaveRecordNamesAreReadWithinTheirField) {
    Game("voice/bird.wav", FlatWav(100));
    g_SysMain.InitSound();
    // Leaves the field without a terminating NUL. A read that ran past its end would go on into
    // the neighbouring field, where "bird" is stored. Index i belongs to ambient type i + 1, so
    // only type 2 may play afterwards.
    Record().ambientName[0].fill('a');
    std::memcpy(Record().ambientName[1].data(), "bird", 5);
    Record().ambientName[20].fill('b');  // the last field, no NUL either
    g_SysMain.RestoreSound();
    EXPECT_EQ(Device().IsPlaying(CHANNEL_AMBIENT_FIRST), 0);
    EXPECT_EQ(Device().IsPlaying(CHANNEL_AMBIENT_FIRST + 0x10000), 1);
    EXPECT_EQ(Device().IsPlaying(CHANNEL_AMBIENT_FIRST + 20 * 0x10000), 0);
}

// ---- Onset ----

TEST_F(CandidateTest, LevelIsSetBeforeTheFirstPeriod) {
    // Guards the order of setting the volume and starting the sound. If a channel started first,
    // the first samples rendered would come out at full level, heard as a click even when muted.
    Game("voice/w000001a.wav", FlatWav(500));
    Game("voice/se.wav", FlatWav(500));
    g_SysMain.InitSound();
    struct Kind {
        const char* what;
        SoundHandle handle;
        void (*play)();
    } kinds[] = {
        {"voice", CHANNEL_VOICE, [] { g_SysMain.PlayVoice("w000001a", 0); }},
        {"effect", CHANNEL_SE_FIRST, [] { g_SysMain.PlaySe(1, "se"); }},
        {"ambient", CHANNEL_AMBIENT_FIRST + 0x30000, [] { g_SysMain.PlayAmbient("se", 4); }},
        {"sample", 0xA0000, [] { g_SysMain.LoopSample("se", 0xA0000, 100); }},
        {"system", CHANNEL_SYSTEM_SE, [] { g_SysMain.LoopSeSample("se"); }},
    };
    // Master 50 gives -2500 hundredths of a decibel, or -25 dB, a factor of 10^(-25/20) =
    // 10^-1.25. From a full level of 16384 that leaves about 921.
    const int expected = static_cast<int>(std::lround(16384 * std::pow(10.0, -1.25)));
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.what);
        for (bool muted : {true, false}) {
            Mute(116) = muted ? 1 : 0;
            Level(16) = muted ? 100 : 50;
            k.play();
            ASSERT_EQ(Device().IsPlaying(k.handle), 1);
            const std::vector<int16_t> out = plat::DsRender(512);
            // Every sample counts from the first one on, so a level that arrives late in the
            // period fails the test too.
            for (size_t i = 0; i < out.size(); ++i) {
                if (muted) {
                    ASSERT_EQ(out[i], 0) << i;
                } else {
                    ASSERT_NEAR(out[i], expected, 1) << i;
                }
            }
            // Rendering mixes all channels, so a sound left running would add to the level
            // measured for the next one.
            g_SysMain.StopChannel(k.handle);
        }
    }
}

// ---- Boxes ----

TEST_F(CandidateTest, WrongTypesShowTheirBoxAndPlayNothing) {
    Game("voice/se.wav", FlatWav(100));
    g_SysMain.InitSound();
    const std::string seText =
        "\x8c\xf8\x89\xca\x89\xb9\x8d\xc4\x90\xb6\x83\x60\x83\x83\x83\x93\x83\x6c\x83\x8b\x82\xcc"
        "\x83\x70\x83\x89\x83\x81\x81\x5b\x83\x5e\x82\xaa\x8a\xd4\x88\xe1\x82\xc1\x82\xc4\x82\xa2"
        "\x82\xdc\x82\xb7\x81\x42";
    const std::string ambientText =
        "\x8a\xc2\x8b\xab\x89\xb9\x82\xcc\x83\x70\x83\x89\x83\x81\x81\x5b\x83\x5e\x82\xaa\x8a\xd4"
        "\x88\xe1\x82\xc1\x82\xc4\x82\xa2\x82\xdc\x82\xb7\x81\x42";
    // Types 0 and 6 lie outside the range for effects, 0 and 22 outside that for ambience. Play
    // and stop calls both have to report them, which makes four boxes in the order of the calls.
    g_SysMain.PlaySe(6, "se");
    g_SysMain.StopSe(0);
    g_SysMain.PlayAmbient("se", 22);
    g_SysMain.StopAmbient(0);
    const auto boxes = plat::WinRecordedMessageBoxes();
    ASSERT_EQ(boxes.size(), 4u);
    const std::string texts[] = {seText, seText, ambientText, ambientText};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(boxes[i].owner, nullptr);
        EXPECT_EQ(boxes[i].text, texts[i]) << i;
        EXPECT_EQ(boxes[i].caption, "SYSTEM");
        EXPECT_EQ(boxes[i].type, plat::MB_OK);
    }
    // Goes over all channels, since a wrong type could otherwise load its sound into a channel
    // that belongs to something else.
    for (int32_t channel = 0; channel < Device().GetChannelCount(); ++channel) {
        EXPECT_EQ(Device().GetChannelObject(channel), nullptr) << channel;
    }
}

// ---- Restore ----

TEST_F(CandidateTest, RestoreStartsTheRecordedMusicAndAmbience) {
    Game("bgm/05.wav", FlatWav(2000));
    Game("voice/bird.wav", FlatWav(300));
    Game("voice/wind.wav", FlatWav(300));
    g_SysMain.InitSound();
    // Starts ambience the record doesn't contain, so the restore has to silence it as well as
    // start the recorded sounds.
    g_SysMain.PlayAmbient("wind", 2);
    ASSERT_EQ(Device().IsPlaying(CHANNEL_AMBIENT_FIRST + 0x10000), 1);
    Record().bgmNumber = 5;
    std::memcpy(Record().ambientName[0].data(), "bird", 5);
    std::memcpy(Record().ambientName[20].data(), "wind", 5);
    g_SysMain.RestoreSound();
    EXPECT_EQ(g_SysMain.GetBgmHandle(), 37u << 16);
    EXPECT_EQ(Device().IsPlaying(37u << 16), 1);
    EXPECT_EQ(Record().bgmNumber, 5);
    EXPECT_EQ(Device().IsPlaying(CHANNEL_AMBIENT_FIRST), 1);
    EXPECT_EQ(Device().IsPlaying(CHANNEL_AMBIENT_FIRST + 0x10000), 0);  // type 2 stored empty
    EXPECT_EQ(Device().IsPlaying(CHANNEL_AMBIENT_FIRST + 20 * 0x10000), 1);

    // Stopping goes through ambience, system effect and music channels, 5 to 37, yet keeps the
    // music number. Without it the following RestoreSound would have no music to start.
    g_SysMain.StopBgmAndAmbient();
    EXPECT_EQ(Record().bgmNumber, 5);  // remembered for the next restore
    for (int32_t channel = 5; channel <= 37; ++channel) {
        EXPECT_EQ(Device().IsPlaying(static_cast<SoundHandle>(channel) << 16), 0) << channel;
    }
    g_SysMain.RestoreSound();
    MusicStep();
    EXPECT_EQ(Device().IsPlaying(37u << 16), 1);
    EXPECT_EQ(Record().bgmNumber, 5);
}

// ---- Disc ----

class DiscTest : public FrontEndTest {
protected:
    // Imitates a mounted disc labelled QVRT. The label folder links the name to the device sr0,
    // and the mounts table leads from that device to the folder media/QVRT. Both sources have to
    // agree on the device for the disc to be found.
    void SetUp() override {
        FrontEndTest::SetUp();
        disc_ = folder_ + "/media/QVRT/";
        std::filesystem::create_directories(disc_ + "setup/voice");
        std::filesystem::create_directories(disc_ + "setup/bgm");
        std::filesystem::create_directories(folder_ + "/by-label");
        Write(folder_ + "/sr0", {});
        std::filesystem::create_symlink(folder_ + "/sr0", folder_ + "/by-label/QVRT");
        Write(folder_ + "/mounts",
              ToBytes(folder_ + "/sr0 " + folder_ + "/media/QVRT iso9660 ro 0 0\n"));
        plat::FsTestSetVolumeSources(folder_ + "/mounts", folder_ + "/by-label");
    }
    // The volume sources belong to the process and not to the fixture, so they must stop pointing
    // at this test's folder before the next test runs.
    void TearDown() override {
        plat::FsTestSetVolumeSources("", "");
        FrontEndTest::TearDown();
    }
    static std::vector<uint8_t> ToBytes(const std::string& s) { return {s.begin(), s.end()}; }
    // FindDataDisc answers with backslashes and a trailing separator, so file names can be
    // appended directly.
    std::string WindowsDisc() const {
        std::string w = disc_;
        std::replace(w.begin(), w.end(), '/', '\\');
        return w;
    }
    std::string disc_;
};

TEST_F(DiscTest, PackAndMusicComeFromTheDiscWhenTheProgramFolderLacksThem) {
    EXPECT_EQ(g_SysMain.FindDataDisc(), WindowsDisc());
    // The pack has to be on the disc before InitSound, which decides whether one is present.
    WritePack(disc_ + "setup/voice/mira_wave.pck", {{"w0000001.eog", MakeEog(8820, 2, 44100)}});
    g_SysMain.InitSound();
    EXPECT_TRUE(g_SysMain.IsVoicePackPresent());
    g_SysMain.PlayVoice("w0000001", 0);
    EXPECT_EQ(Device().GetLengthMs(CHANNEL_VOICE), 200u);

    std::string path;
    // The result is 0 while neither place has the file. Then the disc's copy is found, and once
    // the program folder has its own copy, that one wins.
    EXPECT_EQ(g_SysMain.LocateBgmFile(path, "03.wav"), 0);
    Write(disc_ + "setup/bgm/03.wav", FlatWav(100));
    EXPECT_EQ(g_SysMain.LocateBgmFile(path, "03.wav"), 1);
    EXPECT_EQ(path, WindowsDisc() + "setup\\bgm\\03.wav");
    Game("bgm/03.wav", FlatWav(100));
    EXPECT_EQ(g_SysMain.LocateBgmFile(path, "03.wav"), 1);
    EXPECT_EQ(path, std::string(g_SysMain.GetExeDir()) + "bgm\\03.wav");
    EXPECT_FALSE(std::filesystem::exists(program_ + "bgm/04.wav"));
}

// The two packs hold the same name with different lengths, so 100 ms proves the program folder's
// pack was used and 200 ms would mean the disc's.
TEST_F(DiscTest, TheProgramFolderPackWinsAndNoDiscMeansNoPack) {
    GamePack({{"w0000001.eog", MakeEog(4410, 2, 44100)}});
    WritePack(disc_ + "setup/voice/mira_wave.pck", {{"w0000001.eog", MakeEog(8820, 2, 44100)}});
    g_SysMain.InitSound();
    g_SysMain.PlayVoice("w0000001", 0);
    EXPECT_EQ(Device().GetLengthMs(CHANNEL_VOICE), 100u);

    std::filesystem::remove(program_ + "voice/mira_wave.pck");
    // The mounts table still lists the device, but with no label folder the disc can't be
    // recognised, and its pack must not be used.
    plat::FsTestSetVolumeSources(folder_ + "/mounts", folder_ + "/no-labels");
    g_SysMain.ReleaseSound();
    g_SysMain.InitSound();
    EXPECT_FALSE(g_SysMain.IsVoicePackPresent());
    g_SysMain.PlayVoice("w0000001", 0);
    EXPECT_EQ(Device().IsPlaying(CHANNEL_VOICE), 0);
}

}  // namespace
}  // namespace soundfront
