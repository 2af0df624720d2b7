/*
 * Drives lip sync through g_SysMain and compares the mouth values each player received with an
 * exact list. A test puts characters on their layers, writes a table as a loose file or a pack
 * entry, loads the voice by name and then steps frames. Stopping a mouth sends one 0, so a list
 * that ends in an extra 0 shows that the curve ran out or was replaced. The players keep what they
 * received until a test clears it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/file/pack_file.h"
#include "base/file/testing/pack_oversize.h"

#include "graphics/effect/rq_sys_draw_effect.h"
#include "system/main/testing/sound_front_end_env.h"

namespace soundfront {
namespace {

// Letter 'a' has two prefixes and 'b' has one, so a voice ending in 'a' can move two differently
// named characters. The five-row table of "w000001a" is there for every test.
class LipSyncTest : public FrontEndTest {
protected:
    void SetUp() override {
        FrontEndTest::SetUp();
        SetVoiceTable({{"b", "bob"}, {"a", "MIRA"}, {"a", "kai"}});
        Table("w000001a", "0,1,2,3,4");
    }
    // Writes a loose table. The text is copied by its length, so a NUL inside it reaches the file.
    void Table(const std::string& voice, const std::string& text) {
        Game("voice/" + voice + ".csv", std::vector<uint8_t>(text.begin(), text.end()));
    }
    // Returns everything the player has received so far, not just the values of these n frames.
    std::vector<float> Frames(int n, const FacePlayer& player) {
        for (int i = 0; i < n; ++i) {
            LipFrame();
        }
        return player.faceTalk;
    }
    FacePlayer players_[6];
};

using Values = std::vector<float>;

TEST_F(LipSyncTest, CurveDrivesTheMouthThenClosesIt) {
    Character(0, "mira_school.psb", 639, &players_[0]);
    g_SysMain.LoadLipSync("w000001a");
    EXPECT_EQ(g_SysMain.GetLipSyncLayer(0), 639);
    // Rows 0,1,2,3,4 go out as 0,1,1,3,5 because 2 is sent as 1 and 4 as 5. The sixth frame closes
    // the mouth, and the last two send nothing.
    EXPECT_EQ(Frames(8, players_[0]), (Values{0, 1, 1, 3, 5, 0}));
    EXPECT_EQ(g_SysMain.GetLipSyncLayer(0), -1);
    EXPECT_TRUE(players_[0].other.empty());
}

TEST_F(LipSyncTest, OnlyCharactersTheVoiceBelongsTo) {
    Character(0, "mira_a.psb", 639, &players_[0]);
    Character(1, "kaito.psb", 655, &players_[1]);  // position 1 is slot 4
    Character(2, "mir", 647, &players_[2]);        // shorter than the prefix
    Character(3, "bob.psb", 651, &players_[3]);
    g_SysMain.LoadLipSync("w000001a");
    Frames(2, players_[0]);
    EXPECT_EQ(players_[0].faceTalk, (Values{0, 1}));
    EXPECT_EQ(players_[1].faceTalk, (Values{0, 1}));  // the same curve
    EXPECT_TRUE(players_[2].faceTalk.empty());
    EXPECT_TRUE(players_[3].faceTalk.empty());

    // A speaker letter with no key moves nobody.
    Table("w000001c", "3,3,3");
    g_SysMain.LoadLipSync("w000001c");
    for (int p = 0; p < kLipSyncPositions; ++p) {
        EXPECT_EQ(g_SysMain.GetLipSyncLayer(p), -1) << p;
    }
    // Loading closed the mouths that were moving.
    EXPECT_EQ(players_[0].faceTalk.back(), 0.0f);
    EXPECT_EQ(players_[1].faceTalk.back(), 0.0f);
    LipFrame();
    // Still 0, 1 and the closing 0: the frame after the refused voice added nothing.
    EXPECT_EQ(players_[0].faceTalk.size(), 3u);
}

TEST_F(LipSyncTest, PackEntryWhenNoLooseTableAndIdleWithoutEither) {
    Character(0, "mira_a.psb", 639, &players_[0]);
    const std::string text = "4,4";
    GamePack({{"w000002a.csv", std::vector<uint8_t>(text.begin(), text.end())}});
    // A pack entry is read through the sound device, so the sound is set up before the voice is
    // loaded.
    g_SysMain.InitSound();
    g_SysMain.LoadLipSync("w000002a");
    EXPECT_EQ(Frames(3, players_[0]), (Values{5, 5, 0}));

    players_[0].faceTalk.clear();
    // This voice has neither a loose table nor a pack entry. The mouth is already idle, so the
    // load does not even send a closing 0.
    g_SysMain.LoadLipSync("w000003a");
    EXPECT_EQ(g_SysMain.GetLipSyncLayer(0), -1);
    EXPECT_TRUE(Frames(2, players_[0]).empty());
}

TEST_F(LipSyncTest, ReaderStaysInsideDamagedTables) {
    // Far longer than the 64-byte token buffer, so the reader has to cut it.
    const std::string longToken(10000, '7');
    // This is 1e44, beyond the range of a float. It is held at FLT_MAX on loading and at the int32
    // limit when sent.
    const std::string bigNumber = "1" + std::string(44, '0');
    // Each expected list holds the rows as sent plus the closing 0. For the text with a NUL that
    // is 1, then 0 for the counted but empty second row, then the 0 that closes the mouth.
    struct Case {
        const char* what;
        std::string text;
        Values sent;
    } cases[] = {
        {"NUL after a token ends the text",
         std::string("1\0"
                     "2,3",
                     5),
         {1, 0, 0}},
        {"a cut token is one closed frame", longToken + ",3", {0, 3, 0}},
        {"45 digits saturate", bigNumber + ",-" + bigNumber, {2147483647.0f, -2147483648.0f, 0}},
        {"comments, signs and fractions", "// head\r\n-1,2.9 /* c */ 4", {-1, 1, 5, 0}},
        {"separators at the end count", "3\r\n", {3, 0, 0}},
    };
    Character(0, "mira_a.psb", 639, &players_[0]);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Table("w000009a", c.text);
        players_[0].faceTalk.clear();
        g_SysMain.LoadLipSync("w000009a");
        // Two frames more than the list needs, to show that nothing follows the closing 0.
        EXPECT_EQ(Frames(static_cast<int>(c.sent.size()) + 2, players_[0]), c.sent);
    }
}

// A table one byte longer than the longest voice's, loose or in the voice pack, is refused with
// its line before it is read, and the next voice's table drives the mouth as before. The files
// are sparse, so they cost no disk.
TEST_F(LipSyncTest, TablesLargerThanTheLongestVoiceAreRefusedUnread) {
    Character(0, "mira_a.psb", 639, &players_[0]);
    Table("w000004a", "1");
    std::filesystem::resize_file(program_ + "voice/w000004a.csv", uint64_t{kLipSyncMaxBytes} + 1);
    const std::string text = "3,3";
    GamePack({{"w000005a.csv", std::vector<uint8_t>(text.begin(), text.end())}});
    OversizeFirstPackEntry(program_ + "voice/mira_wave.pck", kLipSyncMaxBytes + 1);
    g_SysMain.InitSound();
    // The first voice has an oversized loose file. The second has no loose file, so it reaches the
    // size check on the pack entry.
    for (const char* voice : {"w000004a", "w000005a"}) {
        SCOPED_TRACE(voice);
        ::testing::internal::CaptureStderr();
        g_SysMain.LoadLipSync(voice);
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(g_SysMain.GetLipSyncLayer(0), -1);
        // One newline means one refusal line, with no second report from another path.
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_NE(err.find("voice/" + std::string(voice) + ".csv is larger than"),
                  std::string::npos)
            << err;
    }
    g_SysMain.LoadLipSync("w000001a");
    EXPECT_EQ(g_SysMain.GetLipSyncLayer(0), 639);
}

TEST_F(LipSyncTest, OnlyPositionsZeroToFourDriveTheirSlotLayer) {
    for (int p = 0; p < 5; ++p) {
        const int layer = 639 + 4 * g_SysDrawEffect.GetSlot(p);
        Character(p, "mira.psb", layer, &players_[p]);
    }
    g_SysMain.LoadLipSync("w000001a");
    // Written out rather than computed, so the slot order itself is tested: positions 0-4 stand in
    // slots 0, 4, 2, 3 and 1. Position 1 thus gets 639 + 4 * 4 = 655.
    const int layers[] = {639, 655, 647, 651, 643};
    for (int p = 0; p < 5; ++p) {
        EXPECT_EQ(g_SysMain.GetLipSyncLayer(p), layers[p]) << p;
    }
    g_SysMain.CloseLipSyncLayers();

    // A matching name at position 5 (with a player where its slot would put one) or 7 drives
    // nothing, not slot 0's layer either.
    for (int p = 0; p < 5; ++p) {
        // With these names emptied, only positions 5 and 7 can match the voice. The received
        // values are cleared too, since closing has just sent a 0 to each player.
        Record().characterName[static_cast<size_t>(p)].fill(0);
        players_[p].faceTalk.clear();
    }
    // Layer 659 is 639 + 4 * 5, where a slot 5 would lie. The player is really there, so only the
    // limit on positions can keep it still.
    Character(5, "mira.psb", 659, &players_[5]);
    Character(7, "mira.psb", -1, nullptr);
    g_SysMain.LoadLipSync("w000001a");
    Frames(3, players_[5]);
    for (int p = 0; p < kLipSyncPositions; ++p) {
        EXPECT_EQ(g_SysMain.GetLipSyncLayer(p), -1) << p;
    }
    EXPECT_TRUE(players_[0].faceTalk.empty());
    EXPECT_TRUE(players_[5].faceTalk.empty());
}

TEST_F(LipSyncTest, ClosingSkipsPlayersThatAreGone) {
    Character(0, "mira.psb", 639, &players_[0]);
    Character(1, "mira.psb", 655, &players_[1]);
    g_SysMain.LoadLipSync("w000001a");
    LipFrame();
    // Position 1 still holds layer 655 after this, so the close below meets a layer whose player
    // is gone.
    g_2DLayerControl.RemoveLayer(655);
    EXPECT_EQ(players_[1].other, (std::vector<std::string>{"Destroy"}));
    g_SysMain.CloseLipSyncLayers();
    // One 0 from the first row and one from closing. The removed player has only the first.
    EXPECT_EQ(players_[0].faceTalk, (Values{0, 0}));
    EXPECT_EQ(players_[1].faceTalk, (Values{0}));
    EXPECT_EQ(g_SysMain.GetLipSyncLayer(0), -1);
    EXPECT_EQ(g_SysMain.GetLipSyncLayer(1), -1);
}

TEST_F(LipSyncTest, VoiceOfAnotherSpeakerTakesOverTheCurve) {
    Character(0, "mira.psb", 639, &players_[0]);
    Character(1, "kai.psb", 655, &players_[1]);
    Table("w000004a", "2,2,2,2");
    g_SysMain.LoadLipSync("w000001a");
    Frames(2, players_[0]);
    g_SysMain.LoadLipSync("w000004a");  // time starts again at 0
    Frames(2, players_[0]);
    // The first voice sends 0 and 1, and loading the second closes the mouth with 0. Its rows of 2
    // then go out as 1.
    EXPECT_EQ(players_[0].faceTalk, (Values{0, 1, 0, 1, 1}));
}

}  // namespace
}  // namespace soundfront
