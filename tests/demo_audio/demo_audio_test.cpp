/*
 * Checks the demo's built sounds, first as files and then as the running program plays them. The
 * file tests walk the sound table and the story text, decode what these name from the voice pack
 * or the loose folders, and look through the compile log. The playing tests start the program in
 * the harness, tap the DirectSound buffer of a channel, run some passes and compare the tapped
 * bytes with the same file decoded by GMediaObjectBase. The demo target has to be built first,
 * because the fixture opens its voice pack before each test.
 */
#include <gtest/gtest.h>

#include <unistd.h>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/file/g_file_mem.h"
#include "base/file/g_file_pack.h"
#include "base/file/g_string.h"
#include "base/sound/g_d_sound.h"
#include "base/sound/g_media_object.h"
#include "base/sound/g_media_object_base.h"
#include "base/sound/sound_data.h"
#include "graphics/layer/rq_2d_layer_control.h"
#include "platform/dsound/dsound_hooks.h"
#include "platform/emote/emote.h"
#include "system/main/rq_sys_main.h"
#include "tests/harness/harness.h"

namespace fs = std::filesystem;

namespace {

// Ends in a slash, so relative file names are appended to it directly.
const std::string kGame = std::string(DEMO_FOLDER) + "/";

// One row of the sound table. The kind decides where the file is looked for and which checks it
// gets.
struct Sound {
    std::string kind;
    std::string name;
};

// Takes the first two tab-separated columns of each row and ignores the rest; empty lines and
// lines starting with # are skipped. An unreadable table gives an empty list, which the count
// check in the first test catches.
std::vector<Sound> Table() {
    std::ifstream in(std::string(DEMO_SOURCES) + "/audio/sounds.tsv");
    std::vector<Sound> out;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::istringstream fields(line);
        Sound s;
        std::getline(fields, s.kind, '\t');
        std::getline(fields, s.name, '\t');
        out.push_back(s);
    }
    return out;
}

class DemoAudioTest : public ::testing::Test {
protected:
    // A failed assertion here keeps the test body from running, so the tests can use pack_ without
    // checking it. The path is a member because readers are given its address together with the
    // pack's.
    void SetUp() override {
        packPath_.Assign((kGame + "voice/mira_wave.pck").c_str());
        ASSERT_EQ(pack_.Open(packPath_.GetText()), FILE_OK);
    }
    // Reads the whole entry, so a true result means that it can be read and not just that it is
    // listed.
    bool InPack(const std::string& entry) {
        GFileMem mem;
        return pack_.ReadByName(entry.c_str(), &mem) == FILE_OK;
    }
    // A missing entry and an empty one both give an empty string; the callers' size and prefix
    // checks fail on either.
    std::string PackText(const std::string& entry) {
        GFileMem mem;
        if (pack_.ReadByName(entry.c_str(), &mem) != FILE_OK) {
            return {};
        }
        return std::string(reinterpret_cast<const char*>(mem.GetBuffer()), mem.GetBufferSize());
    }
    // The ".eog" decodes to exactly its header's size; the decoded size in bytes, or 0.
    uint32_t CheckEog(const std::string& name, bool packed) {
        // The raw bytes are fetched apart from the decoder, which is given the name and reads the
        // file itself, so the header can be compared with what was decoded. A packed name is an
        // entry of the pack, a loose one is relative to the demo folder.
        std::string bytes;
        if (packed) {
            bytes = PackText(name);
        } else {
            std::ifstream in(kGame + name, std::ios::binary);
            bytes.assign(std::istreambuf_iterator<char>(in), {});
        }
        EXPECT_GE(bytes.size(), 8u) << name;
        // The expectation above does not stop the function, so this return keeps the header read
        // within the data.
        if (bytes.size() < 8) {
            return 0;
        }
        EXPECT_EQ(bytes.substr(0, 3), "CRM") << name;
        uint32_t header = 0;
        // The size is the four bytes at offset 4, after "CRM" and one byte that is not checked
        // here.
        std::memcpy(&header, bytes.data() + 4, 4);
        GMediaObjectBase reader;
        if (packed) {
            reader.SetPack(&pack_, &packPath_);
        }
        EXPECT_EQ(reader.ReadOggVorbis(packed ? name.c_str() : (kGame + name).c_str()), 1) << name;
        EXPECT_EQ(reader.GetPcm().size(), header) << name;
        // The header's size is returned even if the decoded size differs; that failure is already
        // recorded.
        return header;
    }

    GFilePack pack_;
    GString packPath_;
};

TEST_F(DemoAudioTest, EveryTableSoundExistsAndDecodesToItsHeaderSize) {
    const std::vector<Sound> sounds = Table();
    // Without a lower limit an empty or cut table would pass the loop below with nothing checked.
    ASSERT_GT(sounds.size(), 40u);
    for (const Sound& s : sounds) {
        SCOPED_TRACE(s.name);
        if (s.kind == "voice") {
            const uint32_t bytes = CheckEog(s.name + ".eog", true);
            ASSERT_GT(bytes, 0u);
            // One value a sixtieth of a second, and the closing 0.
            const std::string csv = PackText(s.name + ".csv");
            // rfind with position 0 tests the start only: the text must open with a comment line,
            // which is skipped before counting.
            ASSERT_EQ(csv.rfind("//", 0), 0u);
            size_t values = 0;
            std::istringstream body(csv.substr(csv.find('\n') + 1));
            std::string cell;
            // Values are split at commas and then at white space, so a line break also separates
            // them: "0,1\n2" counts as three.
            while (std::getline(body, cell, ',')) {
                std::istringstream lines(cell);
                std::string part;
                while (lines >> part) {
                    ++values;
                }
            }
            // 44100 samples of 4 bytes make 176400 bytes a second. A voice of two seconds has
            // 352800 bytes and should have 2 * 60 + 1 = 121 values, give or take 2.
            const double expected = bytes / (44100.0 * 4) * 60 + 1;
            EXPECT_NEAR(static_cast<double>(values), expected, 2.0);
        } else if (s.kind == "logo") {
            // A logo sound lies in the pack like a voice, but no value list is asked of it.
            EXPECT_GT(CheckEog(s.name + ".eog", true), 0u);
        } else if (s.kind == "se") {
            EXPECT_GT(CheckEog("voice/" + s.name + ".eog", false), 0u);
        } else if (s.kind == "bgmwav") {
            // This kind must exist as a plain wave file and must not have an .eog beside it.
            EXPECT_TRUE(fs::exists(kGame + "bgm/" + s.name + ".wav"));
            EXPECT_FALSE(fs::exists(kGame + "bgm/" + s.name + ".eog"));
        } else {
            // Every kind not named above is treated as music in .eog form, which must last 10 to
            // 20 seconds, that is 1764000 to 3528000 decoded bytes.
            const uint32_t bytes = CheckEog("bgm/" + s.name + ".eog", false);
            EXPECT_GE(bytes, 10u * 44100 * 4);
            EXPECT_LE(bytes, 20u * 44100 * 4);
        }
    }
    // The thirteen numbered tracks, 01 to 13, must exist whatever the table says, in either form.
    for (int n = 1; n <= 13; ++n) {
        const std::string stem = std::string(n < 10 ? "0" : "") + std::to_string(n);
        EXPECT_TRUE(fs::exists(kGame + "bgm/" + stem + ".eog") ||
                    fs::exists(kGame + "bgm/" + stem + ".wav"))
            << stem;
    }
}

// Checks both directions: a line of the three speakers must carry a voice name, and a line with a
// voice name must have its reading and both of its pack entries.
TEST_F(DemoAudioTest, EveryVoicedLineOfTheStoryHasItsReadingAndItsVoice) {
    std::ifstream in(std::string(DEMO_SOURCES) + "/scenario/mira_sce.utf8.txt");
    std::string line;
    int voiced = 0;
    while (std::getline(in, line)) {
        // npos for a blank line. No speaker is found in such a line either, so the first condition
        // below ends the test before start is used as an index.
        const size_t start = line.find_first_not_of(" \t");
        // ミオ, ソラ and the stationmaster have a voice for every line they speak.
        for (const char* speaker : {"ミオ「", "ソラ「", "駅長「"}) {
            const size_t at = line.find(speaker);
            // A speaker may be absent, may stand after a // comment mark, or must follow an
            // eight-byte voice name directly: in "w301001aミオ「" the name starts at 0 and the
            // speaker is found at 8.
            EXPECT_TRUE(at == std::string::npos || line.rfind("//", at) != std::string::npos ||
                        (at == start + 8 && line[start] == 'w'))
                << "unvoiced: " << line;
        }
        // A voice name is w, six digits and one more character, whose value is not checked. The
        // tests for npos and for the length come first so that the later indexes stay inside the
        // line.
        if (start == std::string::npos || line.size() < start + 8 || line[start] != 'w' ||
            !std::all_of(line.begin() + static_cast<long>(start) + 1,
                         line.begin() + static_cast<long>(start) + 7,
                         [](char c) { return c >= '0' && c <= '9'; })) {
            continue;
        }
        const std::string name = line.substr(start, 8);
        SCOPED_TRACE(name);
        // espeak-ng would misread the kanji: the kana reading is what make_audio speaks.
        EXPECT_NE(line.find("// 読み: "), std::string::npos) << line;
        EXPECT_TRUE(InPack(name + ".eog"));
        EXPECT_TRUE(InPack(name + ".csv"));
        ++voiced;
    }
    // Also fails when the story cannot be opened, since the loop then counts nothing.
    EXPECT_GE(voiced, 20);
}

TEST_F(DemoAudioTest, TheCompileLogNamesNoSound) {
    // A clean compile writes no log at all, and the build removes the log of an older one.
    ASSERT_TRUE(std::filesystem::exists(kGame + "mira_sce.dat")) << "build the demo target";
    std::ifstream in(kGame + "compile.log", std::ios::binary);
    // A missing log counts as empty. The check for mira_sce.dat above keeps that from passing on a
    // demo that was never built.
    const std::string log = in.good() ? std::string(std::istreambuf_iterator<char>(in), {}) : "";
    for (const Sound& s : Table()) {
        // Both music kinds begin with "bgm" and are left out of the search.
        if (s.kind.rfind("bgm", 0) != 0) {
            EXPECT_EQ(log.find(s.name), std::string::npos) << s.name;
        }
    }
}

TEST_F(DemoAudioTest, TheProgramPlaysThePacksVoiceAndStreamsTheMusic) {
    // The process id keeps test runs at the same time out of each other's folder.
    const fs::path game =
        fs::temp_directory_path() / ("velmora_demo_audio_" + std::to_string(::getpid()));
    fs::create_directories(game);
    // The minimal game supplies the rest of what the program needs; the demo's real voices and
    // music are then copied into it.
    ASSERT_TRUE(WriteMinimalGame(game.string() + "/"));
    fs::copy(kGame + "voice", game / "voice", fs::copy_options::recursive);
    fs::copy(kGame + "bgm", game / "bgm", fs::copy_options::recursive);
    {
        // The harness lives in this inner block so that it is gone before its folder is removed.
        HarnessOptions options;
        options.fixtureFolder = game.string();
        Harness h(options);
        ASSERT_TRUE(h.Start());
        GDSound& device = *g_SysMain.GetSoundDevice();
        ASSERT_TRUE(g_SysMain.IsVoicePackPresent());
        g_SysMain.PlayVoice("w301001a", 0);
        ASSERT_EQ(device.IsPlaying(CHANNEL_VOICE), 1);
        plat::IDirectSoundBuffer8* voice = device.GetChannelObject(1)->GetBuffer(0);
        // The taps are set before the first pass runs, so what they hold starts at the first
        // sample and can be compared from the beginning of each file.
        plat::DsSetTap(voice, true);
        g_SysMain.PlayBgm(1, 1, 1);
        // The channel number is in the upper 16 bits of the handle, so this one belongs to channel
        // object 37.
        ASSERT_EQ(g_SysMain.GetBgmHandle(), 37u << 16);
        plat::IDirectSoundBuffer8* music = device.GetChannelObject(37)->GetBuffer(0);
        plat::DsSetTap(music, true);
        // Sixty passes of 16 ms are 960 ms, about 169000 bytes, well above the half second
        // compared below.
        h.Run(60);
        EXPECT_EQ(device.IsPlaying(37u << 16), 1);

        GMediaObjectBase reader;
        reader.SetPack(&pack_, &packPath_);
        ASSERT_EQ(reader.ReadOggVorbis("w301001a.eog"), 1);
        const std::vector<uint8_t> heard = plat::DsTakeTap(voice);
        // Half a second is 88200 bytes. The size must be asserted first, because std::equal reads
        // that many without looking at the end.
        ASSERT_GE(heard.size(), 44100u * 4 / 2);
        EXPECT_TRUE(
            std::equal(heard.begin(), heard.begin() + 44100 * 4 / 2, reader.GetPcm().begin()));
        GMediaObjectBase song;
        ASSERT_EQ(song.ReadOggVorbis((kGame + "bgm/01.eog").c_str()), 1);
        const std::vector<uint8_t> streamed = plat::DsTakeTap(music);
        ASSERT_GE(streamed.size(), 44100u * 4 / 2);
        EXPECT_TRUE(
            std::equal(streamed.begin(), streamed.begin() + 44100 * 4 / 2, song.GetPcm().begin()));
        EXPECT_EQ(h.Finish(), 0);
    }
    fs::remove_all(game);
}

// True when `heard` (a tap begun mid-stream) is a stretch of `pcm`.
bool HeardFrom(const std::vector<uint8_t>& heard, const std::vector<uint8_t>& pcm) {
    // The first 4096 bytes are passed over and the next 4096 are the sample, about 23 ms of sound,
    // so at least 8192 are needed.
    if (heard.size() < 8192) {
        return false;
    }
    const auto window = heard.begin() + 4096;
    // Silence would be found in any sound.
    if (std::all_of(window, window + 4096, [](uint8_t b) { return b == 0; })) {
        return false;
    }
    // The match is byte for byte at any offset, so a sound whose samples were altered on the way
    // to the buffer is not found.
    return std::search(pcm.begin(), pcm.end(), window, window + 4096) != pcm.end();
}

// Forwards to the character's own player and keeps the mouth values the lip sync sends it.
class TalkSpy : public plat::EmotePlayer {
public:
    // The real player is borrowed: the spy does not delete it and must not outlive it.
    explicit TalkSpy(plat::EmotePlayer* real) : real_(real) {}
    void Destroy() override { real_->Destroy(); }
    void EndSetup() override { real_->EndSetup(); }
    void SetStackMode(bool stack) override { real_->SetStackMode(stack); }
    void MoveTo(float x, float y, float frames, float easing) override {
        real_->MoveTo(x, y, frames, easing);
    }
    void ScaleTo(float scale, float frames, float easing) override {
        real_->ScaleTo(scale, frames, easing);
    }
    void SetVariableTo(const char* name, float value, float frames, float easing) override {
        // Compares the text of the name and not the pointer. The value is passed on as well, so
        // the character still moves as usual.
        if (std::strcmp(name, "face_talk") == 0) {
            talk.push_back(value);
        }
        real_->SetVariableTo(name, value, frames, easing);
    }
    void FinishMotions() override { real_->FinishMotions(); }
    void Advance(float frames) override { real_->Advance(frames); }
    void Draw() override { real_->Draw(); }

    // In the order sent, so the last element is the mouth's final state.
    std::vector<float> talk;

private:
    plat::EmotePlayer* real_;
};

// The music stream's buffer and what it plays: the stream's sound has the file's length, and a
// stretch of what it plays is the file's.
void ExpectMusic(Harness& h, const std::string& file) {
    GDSound& device = *g_SysMain.GetSoundDevice();
    // A failed assertion leaves this helper only, and the calling test goes on; the SCOPED_TRACE
    // there tells which music it was.
    ASSERT_EQ(g_SysMain.GetBgmHandle(), 37u << 16) << "the music stream's channel";
    ASSERT_EQ(device.IsPlaying(g_SysMain.GetBgmHandle()), 1);
    GMediaObjectBase song;
    ASSERT_EQ(song.ReadOggVorbis((kGame + file).c_str()), 1);
    EXPECT_EQ(device.GetLengthMs(g_SysMain.GetBgmHandle()),
              BytesToMs(song.GetPcm().size(), 44100 * 4));
    plat::IDirectSoundBuffer8* music = device.GetChannelObject(37)->GetBuffer(0);
    // The music is already playing, so the tap begins somewhere inside the file and its position
    // has to be searched for with HeardFrom.
    plat::DsSetTap(music, true);
    h.Run(60);
    EXPECT_TRUE(HeardFrom(plat::DsTakeTap(music), song.GetPcm())) << file;
    plat::DsSetTap(music, false);
}

// On the demo folder through the real screens: the title's music, the volume screen's music
// sample (toggle 18) and the first line's voice, each on its channel and as long as its file,
// the voice moving the speaking character's mouth.
TEST_F(DemoAudioTest, TitleMusicVolumeSampleAndFirstVoicePlayTheirFiles) {
    HarnessOptions options;
    options.fixtureFolder = DEMO_FOLDER;
    Harness h(options);
    ASSERT_TRUE(h.Start());
    // Clicks once every 20 passes to get through the opening screens, and gives up after 60 clicks
    // so that a stuck screen fails the assertion below instead of hanging.
    for (int i = 0; i < 60 && g_SysMain.GetStageIndex() != STAGE_TITLE; ++i) {
        h.ButtonDown(1, 640, 360);
        h.Run(1);
        h.ButtonUp(1, 640, 360);
        h.Run(19);
    }
    ASSERT_EQ(g_SysMain.GetStageIndex(), STAGE_TITLE);
    h.Run(30);  // past the title's cover, which its music follows
    {
        SCOPED_TRACE("the title");
        ExpectMusic(h, "bgm/13.eog");
    }

    // The volume screen, its title button; the music sample follows the title's fade-out.
    ASSERT_TRUE(h.ClickWidget(3));
    h.Run(40);
    ASSERT_EQ(g_SysMain.GetStageIndex(), STAGE_SOUND);
    ASSERT_TRUE(h.ClickWidget(18));
    h.Run(100);
    {
        SCOPED_TRACE("sample 18");
        ExpectMusic(h, "bgm/01.eog");
    }
    // Button 2 leaves the volume screen, and the stage must be the title again.
    h.ClickAt(640, 360, 2);
    h.Run(40);
    ASSERT_EQ(g_SysMain.GetStageIndex(), STAGE_TITLE);

    // A new game from the title's button, past the opening movie, to the first line.
    ASSERT_TRUE(h.ClickWidget(0));
    GDSound& device = *g_SysMain.GetSoundDevice();
    bool voiced = false;
    // One pass at a time, so the loop stops in the very pass in which the voice starts; the length
    // measured below depends on that.
    for (int i = 0; i < 2000 && !voiced; ++i) {
        h.Run(1);
        voiced = device.IsPlaying(CHANNEL_VOICE) == 1;
    }
    ASSERT_TRUE(voiced);
    // ミオ (chr_a) stands at position 2.
    const int layerNumber = g_SysMain.GetLipSyncLayer(2);
    ASSERT_GE(layerNumber, 0) << "the voice drives no character";
    LayerRecord* layer = g_2DLayerControl.GetLayer(layerNumber);
    ASSERT_NE(layer->emotePlayer, nullptr);
    plat::EmotePlayer* const real = layer->emotePlayer;
    // The spy takes the player's place in the layer while the voice is already playing, so values
    // sent in the starting pass are not in its list.
    TalkSpy spy(real);
    layer->emotePlayer = &spy;
    // The character's own player comes back however the test ends, before the spy goes.
    const auto giveBack = [layer, real, &spy](void*) {
        // If the program has put another player into the layer meanwhile, that one is left alone.
        if (layer->emotePlayer == &spy) {
            layer->emotePlayer = real;
        }
    };
    // Used as a scope guard: the pointer only has to be non-null for the deleter to run. It is
    // declared after the spy and so destroyed before it.
    std::unique_ptr<void, decltype(giveBack)> restore(&spy, giveBack);
    plat::IDirectSoundBuffer8* voice = device.GetChannelObject(1)->GetBuffer(0);
    plat::DsSetTap(voice, true);
    int passes = 1;  // the pass that started it
    while (device.IsPlaying(CHANNEL_VOICE) == 1 && passes < 2000) {
        h.Run(1);
        ++passes;
    }
    // Two more passes let the end of the voice reach the mouth and the lip sync before both are
    // checked.
    h.Run(2);
    GMediaObjectBase reader;
    reader.SetPack(&pack_, &packPath_);
    ASSERT_EQ(reader.ReadOggVorbis("w301001a.eog"), 1);
    EXPECT_TRUE(HeardFrom(plat::DsTakeTap(voice), reader.GetPcm())) << "the first line's voice";
    const int lengthMs = static_cast<int>(BytesToMs(reader.GetPcm().size(), 44100 * 4));
    // Each pass is 16 ms, so a voice of 2000 ms should take about 125 passes; 48 ms allows three
    // passes of difference.
    EXPECT_NEAR(passes * 16, lengthMs, 48) << "played for " << passes << " passes of 16 ms";
    // The mouth opened and closed with the voice, and was shut at its end.
    EXPECT_GE(std::set<float>(spy.talk.begin(), spy.talk.end()).size(), 2u);
    ASSERT_FALSE(spy.talk.empty());
    EXPECT_EQ(spy.talk.back(), 0.0f);
    EXPECT_EQ(g_SysMain.GetLipSyncLayer(2), -1);
    // Gives the character its own player back now, so that the program shuts down without the spy.
    restore.reset();
    EXPECT_EQ(h.Finish(), 0);
}

}  // namespace
