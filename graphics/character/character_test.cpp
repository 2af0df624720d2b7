/*
 * Drives animated characters from files on disk to the calls a player receives. The loading tests
 * write a small document as a loose file or a pack entry and pass it through g_GraSystem. The
 * others go through g_SysDrawEffect or g_2DLayerControl and check three places: the layer records
 * from At(), the save record from Rec() and the recorder's call list. Define must run before
 * patterns or wait poses are looked up, a new pack is seen only after OpenArchive, and render
 * targets must exist before a test compares or copies their textures.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>

#include "base/file/g_file_pack.h"
#include "base/file/pack_file.h"
#include "base/file/testing/pack_oversize.h"
#include "graphics/character/character_common.h"
#include "graphics/character/testing/character_test_env.h"
#include "platform/core/crt_rand.h"
#include "platform/emote/testing/emote_player_view.h"

namespace {

using plat::emote::testing::PlayerView;
using plat::psb::testing::SmallDocument;

// The values are chosen for edge cases. Group 30 is one past the last of the record's 30 pattern
// entries, huge and tiny lie outside the range of int32_t, and half spans less than one whole
// step. In a wait pose set each variable is followed by its low and high ends.
constexpr const char* kDefine =
    "EMOTESizeSet 0.5\n"
    "EmotePatSet 0 smile { face_mouth 2.7 look 1 \"\" \"\" }\n"
    "EmotePatSet 3 far { move 3 \"\" \"\" }\n"
    "EmotePatSet 30 loose { move 1 \"\" \"\" }\n"
    "EmotePatSet 0 huge { face_mouth 3.4e38 \"\" \"\" }\n"
    "EmotePatSet 0 tiny { face_mouth -3.4e38 \"\" \"\" }\n"
    "EmotePatWaitposeSet sPauseWait01 { face_eye_LR -0.5 0.5 BODY_UD -1 1 face_talk 0 2 "
    "other 1 4 half 0 0.5 wide -3.4e38 3.4e38 \"\" \"\" \"\" }\n";

// Writes the program folder's cg/psbpack.dat with the small document as its one entry.
void WriteArchive(const std::string& dir, const char* entry) {
    // The ASSERT macros return only from this helper, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE to stop the test as well.
    const std::vector<uint8_t> bytes = plat::psb::Write(SmallDocument());
    GFilePack pack;
    ASSERT_EQ(pack.BeginBuild(1), FILE_OK);
    GFileMem data;
    ASSERT_EQ(data.Alloc(static_cast<uint32_t>(bytes.size())), FILE_OK);
    std::memcpy(data.GetBuffer(), bytes.data(), bytes.size());
    ASSERT_EQ(pack.AddFromMemory(entry, &data, 1), FILE_OK);
    std::string path = dir + "cg/psbpack.dat";
    std::replace(path.begin(), path.end(), '/', '\\');
    ASSERT_EQ(pack.WriteAll(path.c_str()), FILE_OK);
}

// Successful loads go into a local record that belongs to no layer, so the test destroys each
// player itself. The refused names must leave a null player, and only a file that is found but
// cannot be parsed logs a line.
TEST_F(CharacterTest, LoadsLooseFilesAndArchiveEntriesAndRefusesTheRest) {
    Define(kDefine);
    WritePsb("loose.psb", SmallDocument());
    // The archive holds its own copy of the file under another name.
    ASSERT_NO_FATAL_FAILURE(WriteArchive(dir_, "packed.psb"));
    // SetUp opened the archive before this pack was written, so it has to be opened again for the
    // entry to be found.
    g_SysMain.OpenArchive();
    std::ofstream(dir_ + "cg/corrupt.psb", std::ios::binary) << "VPSB but nothing else";
    // A real file outside the program folder, so that the name climbing out of it is not refused
    // merely because nothing is there.
    std::ofstream(folder_.parent_path().string() + "/x.psb", std::ios::binary) << "x";

    // The entry was stored as "packed.psb"; asking for it in capitals shows that the archive
    // lookup ignores case.
    for (const char* name : {"loose.psb", "PACKED.psb"}) {
        SCOPED_TRACE(name);
        LayerRecord r{};
        g_GraSystem.LoadEmotePlayer(name, r, 0.25f, nullptr);
        ASSERT_NE(r.emotePlayer, nullptr);
        const PlayerView view(r.emotePlayer);
        EXPECT_FLOAT_EQ(view.Scale(), 0.25f);
        // Nothing may be left queued: the scale has to hold at once, not be eased in over later
        // frames.
        EXPECT_EQ(view.ScaleQueue() + view.PositionQueue(), 0);
        EXPECT_DOUBLE_EQ(view.TrackTime(0), 1.0);  // the set-up's Advance(1)
        r.emotePlayer->Destroy();
    }
    struct Case {
        const char* name;
        int lines;
    };
    for (const Case c : {Case{"missing.psb", 0}, Case{"corrupt.psb", 1}, Case{"..\\..\\x.psb", 0},
                         Case{"C:\\x.psb", 0}}) {
        SCOPED_TRACE(c.name);
        LayerRecord r{};
        // Starting from a non-null player shows that a refused load clears the pointer and does
        // not just leave it alone.
        r.emotePlayer = &recorder;
        ::testing::internal::CaptureStderr();
        g_GraSystem.LoadEmotePlayer(c.name, r, 1.0f, nullptr);
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(r.emotePlayer, nullptr);
        EXPECT_EQ(Lines(err), c.lines) << err;
        if (c.lines > 0) {
            EXPECT_NE(err.find("cg/corrupt.psb"), std::string::npos) << err;
        }
    }
}

// A file one byte larger than the format can hold, loose or in the archive, is refused with its
// line before it is read; the files are sparse, so they cost no disk.
TEST_F(CharacterTest, FilesLargerThanTheFormatHoldsAreRefusedUnread) {
    // Takes both routes to a file of kMaxFileBytes + 1 bytes, then loads an ordinary file to show
    // that a refusal leaves the loader working.
    Define(kDefine);
    const uint64_t over = plat::psb::kMaxFileBytes + 1;
    WritePsb("big.psb", SmallDocument());
    std::filesystem::resize_file(dir_ + "cg/big.psb", over);
    // One entry whose index gives the oversized size, inside a file that holds it.
    ASSERT_NO_FATAL_FAILURE(WriteArchive(dir_, "packed_big.psb"));
    // The index must be altered before OpenArchive below, so that the opened archive reports the
    // oversized entry.
    OversizeFirstPackEntry(dir_ + "cg/psbpack.dat", static_cast<uint32_t>(over));
    g_SysMain.OpenArchive();
    for (const char* name : {"big.psb", "packed_big.psb"}) {
        SCOPED_TRACE(name);
        LayerRecord r{};
        ::testing::internal::CaptureStderr();
        g_GraSystem.LoadEmotePlayer(name, r, 1.0f, nullptr);
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(r.emotePlayer, nullptr);
        EXPECT_EQ(Lines(err), 1) << err;
        // The message names the file under cg/ even when the data comes from the archive.
        EXPECT_NE(err.find("cg/" + std::string(name) + " is larger than a .psb file can be"),
                  std::string::npos)
            << err;
    }
    WritePsb("small.psb", SmallDocument());
    LayerRecord r{};
    g_GraSystem.LoadEmotePlayer("small.psb", r, 1.0f, nullptr);
    ASSERT_NE(r.emotePlayer, nullptr) << "the program goes on";
    r.emotePlayer->Destroy();
}

// The fill colour has three different channel values, so equal channels afterwards can only come
// from the filter. The document is parsed before filtering because the filter changes the bytes in
// place and the test needs the picture's offset into them.
TEST_F(CharacterTest, GreyThroughTheRealFilterStaysGrey) {
    plat::psb::Document d = SmallDocument();
    d.pictures[0] = plat::psb::testing::SolidPicture(8, 4, 0xFFC04020);
    std::vector<uint8_t> bytes = plat::psb::Write(d);
    plat::psb::Document parsed;
    ASSERT_TRUE(plat::psb::Parse(bytes, parsed));
    ColorFilterParams filter{};
    filter.kind = FILTER_GREY;
    g_GraSystem.FilterEmoteData(bytes.data(), static_cast<uint32_t>(bytes.size()), &filter);
    // Looks at row 1, column 3 of the picture, which is 8 pixels wide: pixel 8 + 3 = 11, at 4
    // bytes each, is byte 44 of its data.
    const uint8_t* px = bytes.data() + parsed.pictures[0].dataOffset + (8 + 3) * 4;
    EXPECT_EQ(px[0], px[1]);
    EXPECT_EQ(px[1], px[2]);
    EXPECT_EQ(px[3], 0xFF);
}

// Places a character at position 3 and checks the layer, the player and the save record, then
// repeats the call in restoring mode with a missing file. The second call must still set up the
// layer but leave every byte of the record alone.
TEST_F(CharacterTest, PlacingWritesTheLayerAndTheSaveRecordUnlessRestoring) {
    Define(kDefine);
    g_SysDrawEffect.CreateRenderTargets();
    WritePsb("CHR_B.psb", SmallDocument());
    g_SysDrawEffect.SetEmotePosition(3, 900.0f, 10.0f);
    // Junk values first, so that the checks below show placing resets these fields and does not
    // just find them empty.
    Rec().waitPoseSet[3].fill('z');
    Rec().emotePattern[3].fill(7);
    Rec().faceMouth[3] = 3;

    g_SysDrawEffect.SetAnimatedCharacter("CHR_B.psb", 3, false, false);
    // Each position owns four layers counted from 639, so position 3 has its character on 639 + 12
    // = 651.
    const LayerRecord& r = At(639 + 4 * 3);
    ASSERT_NE(r.emotePlayer, nullptr);
    EXPECT_EQ(r.group, GROUP_SCENE);
    EXPECT_EQ(r.width, 1280u);
    // The source is 2048 wide while the layer shows 1280.
    EXPECT_EQ(r.srcWidth, 2048u);
    EXPECT_EQ(r.texture, g_SysDrawEffect.GetRenderTargetTexture(3));
    EXPECT_EQ(r.anchorX, 640.0f);
    EXPECT_EQ(r.alpha, 0.0f);
    EXPECT_EQ(r.animFlags, static_cast<uint32_t>(LANIM_FADE_IN | LANIM_ALPHA));
    const PlayerView view(r.emotePlayer);
    EXPECT_FLOAT_EQ(view.Scale(), 0.5f);  // the define data's character scale
    // The player's origin is the middle of the 1280-wide screen: 900 - 640 = 260. The record
    // stores this centred value as well.
    EXPECT_FLOAT_EQ(view.X(), 260.0f);
    EXPECT_FLOAT_EQ(view.Y(), 34.0f);  // 10 and chr_b's 24
    EXPECT_EQ(Name(Rec().characterName[3]), "CHR_B.psb");
    EXPECT_EQ(Rec().characterX[3], 640);
    EXPECT_EQ(Rec().emoteX[3], 260);
    EXPECT_EQ(Rec().emoteY[3], 34);
    EXPECT_EQ(Rec().emoteSize[3], 0);
    // The last of the 30 entries; -1 marks a group with no pattern applied.
    EXPECT_EQ(Rec().emotePattern[3][29], -1);
    EXPECT_EQ(Rec().faceMouth[3], 0);
    EXPECT_STREQ(Rec().waitPoseSet[3].data(), "sPauseWait01");

    // 200 ms of a 400 ms fade gives an alpha near 0.5. The frames below bring the total to 500 ms,
    // which checks that alpha stops at 1.
    Frame(200);
    EXPECT_NEAR(At(651).alpha, 0.5f, 0.05f);  // 400 ms to appear
    Frame(200);
    Frame(100);
    EXPECT_EQ(At(651).alpha, 1.0f);

    // Restoring, at once, and a missing file: the layer without a player, the record as it was.
    const std::vector<uint8_t> before(
        reinterpret_cast<const uint8_t*>(&Rec()),
        reinterpret_cast<const uint8_t*>(&Rec()) + sizeof(SaveRecord));
    // With the last argument true there is no fade, so alpha is 1 and no animation flags are set,
    // even though the file is missing.
    g_SysDrawEffect.SetAnimatedCharacter("gone.psb", 3, true, true);
    EXPECT_EQ(At(651).inUse, 1);
    EXPECT_EQ(At(651).emotePlayer, nullptr);
    EXPECT_EQ(At(651).alpha, 1.0f);
    EXPECT_EQ(At(651).animFlags, 0u);
    EXPECT_EQ(std::memcmp(before.data(), &Rec(), sizeof(SaveRecord)), 0);
}

// "chr_b_x.psb" matches because only the first five bytes count, and "chr_" is too short to match.
// The helpers below guard the save record, where a split two-byte character or an out-of-range
// number would otherwise be stored.
TEST_F(CharacterTest, VerticalOffsetsMatchFiveBytesFoldingCase) {
    struct Case {
        const char* name;
        int32_t offset;
    };
    for (const Case c :
         {Case{"CHR_B.psb", 24}, Case{"chr_b_x.psb", 24}, Case{"chr_a.psb", 0},
          Case{"chr_k.psb", 0}, Case{"chr.psb", 0}, Case{"xyz.psb", 0}, Case{"chr_", 0}}) {
        EXPECT_EQ(character::VerticalOffset(c.name), c.offset) << c.name;
    }
    // Saved names are cut on whole characters: a lead byte at the limit goes with its trail.
    EXPECT_EQ(character::CutWhole("ab\x82\xa0", 3), "ab");
    EXPECT_EQ(character::CutWhole("ab\x82\xa0", 4), "ab\x82\xa0");
    // Converting an out-of-range float or a NaN straight to an integer is undefined in C++, so
    // each such input needs a fixed result.
    EXPECT_EQ(character::SaturateToInt32(3.4e38), INT32_MAX);
    EXPECT_EQ(character::SaturateToInt32(-3.4e38), INT32_MIN);
    EXPECT_EQ(character::SaturateToInt32(std::nan("")), 0);
}

// Covers the ways a wait pose picks its value. face_eye_LR and BODY_UD swing between their two
// ends on alternate calls, while the others start from the low end and may add a random whole
// number.
TEST_F(CharacterTest, WaitPosesSwingPickAndSkipWhatTheyShould) {
    Define(kDefine);
    LayerRecord& r = Recorded(0);
    // Draws the numbers in advance and then seeds again with the same value, so the call under
    // test receives the same sequence.
    plat::srand(7);
    const int32_t first = plat::rand();
    const int32_t second = plat::rand();
    const int32_t third = plat::rand();
    plat::srand(7);
    g_2DLayerControl.ApplyRandomWaitPose(r.layer, "spausewait01", 500);
    // face_talk 0 2 includes its high end, so % 3 gives 0, 1 or 2. other 1 4 leaves its high end
    // out: 1 plus 0 to 2 gives 1, 2 or 3. half has no whole step and stays at 0. The wide range
    // caps its step count at 1 << 30, and a float near -3.4e38 is too coarse to show the added
    // number. The 500 ms become 30 frames.
    const std::vector<std::string> expected = {
        "SetVariableTo face_eye_LR -0.500000 30.000000 0.000000",
        "SetVariableTo BODY_UD -1.000000 30.000000 0.000000",
        "SetVariableTo face_talk " + std::to_string(static_cast<float>(first % 3)) +
            " 30.000000 0.000000",
        "SetVariableTo other " + std::to_string(1.0f + static_cast<float>(second % 3)) +
            " 30.000000 0.000000",
        "SetVariableTo half 0.000000 30.000000 0.000000",
        "SetVariableTo wide " + std::to_string(-3.4e38f + static_cast<float>(third % (1 << 30))) +
            " 30.000000 0.000000",
    };
    EXPECT_EQ(recorder.calls, expected);
    // The sign is kept in the layer record, which is how the next call knows to swing to the other
    // end.
    EXPECT_EQ(r.waitPoseSign, -1.0f);
    recorder.calls.clear();
    g_2DLayerControl.ApplyRandomWaitPose(r.layer, "sPauseWait01", 500);
    ASSERT_GE(recorder.calls.size(), 2u);
    EXPECT_EQ(recorder.calls[0], "SetVariableTo face_eye_LR 0.500000 30.000000 0.000000");
    EXPECT_EQ(recorder.calls[1], "SetVariableTo BODY_UD 1.000000 30.000000 0.000000");

    recorder.calls.clear();
    // An unknown set name must neither reach the player nor flip the stored sign.
    g_2DLayerControl.ApplyRandomWaitPose(r.layer, "nothing", 500);
    EXPECT_TRUE(recorder.calls.empty());
    EXPECT_EQ(r.waitPoseSign, 1.0f);
}

// After a reset the first render applies a pose at once and picks the next time, between half the
// interval and the whole of it. Intervals of 0, 1 and -5 all come out as exactly 1 ms later. The
// last case starts 256 ms before the 32-bit clock wraps, so its next time is a small number.
TEST_F(CharacterTest, WaitPoseIntervalsFollowTheSignedClock) {
    Define(kDefine);
    g_SysDrawEffect.CreateRenderTargets();
    Recorded(0);
    struct Case {
        int32_t interval;
        uint32_t start;
        uint32_t low, high;  // the next time lies in [start + low, start + high)
    };
    for (const Case c : {Case{2000, 100000, 1000, 2000}, Case{0, 5000, 1, 2}, Case{1, 5000, 1, 2},
                         Case{-5, 5000, 1, 2}, Case{2000, 0xFFFFFF00u, 1000, 2000}}) {
        SCOPED_TRACE(c.interval);
        // The clock has to be set before the reset and the render, since the next time is reckoned
        // from it.
        plat::InstallManualClock(c.start);
        Rec().waitPoseDelay[0] = c.interval;
        g_SysDrawEffect.ResetWaitPoseTimer(0);
        recorder.calls.clear();
        g_SysDrawEffect.RenderCharacters();
        EXPECT_EQ(recorder.Count("SetVariableTo face_eye_LR"), 1);
        const uint32_t next = g_SysDrawEffect.GetNextWaitPoseTime(0);
        // Unsigned subtraction gives the true distance even when next has wrapped past zero.
        EXPECT_GE(next - c.start, c.low);
        EXPECT_LT(next - c.start, c.high);
        // Not due at the next time itself, due one past it, across a wrap of the clock too.
        plat::InstallManualClock(next);
        g_SysDrawEffect.RenderCharacters();
        EXPECT_EQ(recorder.Count("SetVariableTo face_eye_LR"), 1);
        plat::InstallManualClock(next + 1);
        g_SysDrawEffect.RenderCharacters();
        EXPECT_EQ(recorder.Count("SetVariableTo face_eye_LR"), 2);
        // Each of the three renders draws the character, whether or not a pose was due.
        EXPECT_EQ(recorder.Count("Draw"), 3);
    }
}

// Follows each command to both of its results, the call on the player and the field in the save
// record. The expected values build on one another, so the order of the steps matters.
TEST_F(CharacterTest, PatternsScaleStackAndStopDriveThePlayerAndTheRecord) {
    Define(kDefine);
    Recorded(1);
    const int smile = g_SceSystem.FindEmotePattern("smile");
    g_SysDrawEffect.ApplyEmotePattern(1, smile, 500.0f, 2.0f);
    EXPECT_EQ(recorder.calls,
              (std::vector<std::string>{"SetVariableTo face_mouth 2.700000 30.000000 2.000000",
                                        "SetVariableTo look 1.000000 30.000000 2.000000"}));
    // 2.7 is cut to 2, not rounded to 3.
    EXPECT_EQ(Rec().faceMouth[1], 2);
    EXPECT_EQ(Rec().emotePattern[1][0], smile);

    struct Case {
        const char* pattern;
        int group;
        int32_t faceMouth;
    };
    // far does not set face_mouth, so the 2 left by smile must survive; it therefore has to come
    // first.
    for (const Case c :
         {Case{"far", 3, 2}, Case{"huge", 0, INT32_MAX}, Case{"tiny", 0, INT32_MIN}}) {
        const int index = g_SceSystem.FindEmotePattern(c.pattern);
        g_SysDrawEffect.ApplyEmotePattern(1, index, 0.0f, 0.0f);
        EXPECT_EQ(Rec().emotePattern[1][c.group], index) << c.pattern;
        EXPECT_EQ(Rec().faceMouth[1], c.faceMouth) << c.pattern;
    }
    // A group past the record's 30 entries, and patterns outside the table, write nothing.
    const auto record = Rec();
    recorder.calls.clear();
    // The player still receives the movement; only the record has no place for group 30.
    g_SysDrawEffect.ApplyEmotePattern(1, g_SceSystem.FindEmotePattern("loose"), 0.0f, 0.0f);
    EXPECT_EQ(recorder.calls.size(), 1u);
    for (int pattern : {-7, 999, -1}) {
        g_SysDrawEffect.ApplyEmotePattern(1, pattern, 0.0f, 0.0f);
    }
    EXPECT_EQ(recorder.calls.size(), 1u);
    EXPECT_EQ(std::memcmp(&record, &Rec(), sizeof(SaveRecord)), 0);

    recorder.calls.clear();
    // Scales are given in thousandths, so 1500 is 1.5. The 1000 ms become 60.000004 frames, not
    // 60, because the float divisor is slightly below 16 2/3.
    g_SysDrawEffect.SetEmoteScale(1, 1500, 0);
    g_SysDrawEffect.SetEmoteScale(1, 500, 1000);
    g_SysDrawEffect.SetEmoteStack(1, 1);
    g_SysDrawEffect.SetEmoteStack(1, 2);
    g_SysDrawEffect.StopEmote(1);
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"ScaleTo 1.500000 0.000000 0.000000",
                                                        "ScaleTo 0.500000 60.000004 0.000000",
                                                        "Stack on", "Stack off", "FinishMotions"}));
    EXPECT_EQ(Rec().emoteSize[1], 500);
    // The record keeps the raw argument: 1 turned stacking on, 2 turned it off.
    EXPECT_EQ(Rec().emoteStack[1], 2);

    // 120 characters are cut to 99, followed by the terminator.
    g_SysDrawEffect.SetWaitPose(1, std::string(120, 'w'));
    EXPECT_EQ(std::string(Rec().waitPoseSet[1].data()), std::string(99, 'w'));
}

// Runs every operation on positions that cannot take an animated character and compares the save
// record, the layer of position 5 and the recorder before and after. Position 5 exists but holds a
// still picture, while -1, 6, 9 and INT32_MAX do not exist at all.
TEST_F(CharacterTest, PositionsWithoutAnAnimatedCharacterChangeNothing) {
    Define(kDefine);
    g_SysDrawEffect.CreateRenderTargets();
    WritePsb("chr_a.psb", SmallDocument());
    Picture("still", 8, 8, 0xFF00FF00);
    g_SysDrawEffect.SetCharacter("still", 5, false);
    // Sits on a valid position, so that a call sent to the wrong character by a bad index would
    // show up in its list.
    Recorded(0);
    const std::vector<std::pair<const char*, std::function<void(int)>>> ops = {
        {"SetAnimatedCharacter",
         [](int p) { g_SysDrawEffect.SetAnimatedCharacter("chr_a.psb", p, false, true); }},
        {"CaptureCharacter", [](int p) { g_SysDrawEffect.CaptureCharacter(p); }},
        {"ApplyEmotePattern", [](int p) { g_SysDrawEffect.ApplyEmotePattern(p, 0, 0, 0); }},
        {"SetEmoteScale", [](int p) { g_SysDrawEffect.SetEmoteScale(p, 2000, 0); }},
        {"SetEmoteStack", [](int p) { g_SysDrawEffect.SetEmoteStack(p, 1); }},
        {"StopEmote", [](int p) { g_SysDrawEffect.StopEmote(p); }},
        {"SetWaitPose", [](int p) { g_SysDrawEffect.SetWaitPose(p, "wait_normal"); }},
        {"ResetWaitPoseTimer", [](int p) { g_SysDrawEffect.ResetWaitPoseTimer(p); }},
        {"RebindCharacterTarget", [](int p) { g_SysDrawEffect.RebindCharacterTarget(p); }},
        {"SetCharacter", [](int p) { g_SysDrawEffect.SetCharacter("chr_a.psb", p, false); }},
        {"SetCharacter restoring",
         [](int p) { g_SysDrawEffect.SetCharacter("chr_a.psb", p, true); }},
    };
    for (int position : {-1, 5, 6, 9, INT32_MAX}) {
        for (const auto& [what, op] : ops) {
            SCOPED_TRACE(std::string(what) + " " + std::to_string(position));
            const auto record = Rec();
            const LayerRecord five = At(659);
            recorder.calls.clear();
            ::testing::internal::CaptureStderr();
            op(position);
            const std::string err = ::testing::internal::GetCapturedStderr();
            // Position 5 is valid in itself, so operations that find no player there stay silent.
            // Only the calls that try to put a .psb file there log a line. rfind with position 0
            // tests for a prefix, which covers both SetCharacter entries.
            const bool logs = position != 5 || std::string(what).rfind("SetAnim", 0) == 0 ||
                              std::string(what).rfind("SetCharacter", 0) == 0;
            EXPECT_EQ(Lines(err), logs ? 1 : 0) << err;
            EXPECT_EQ(std::memcmp(&record, &Rec(), sizeof(SaveRecord)), 0);
            EXPECT_EQ(std::memcmp(&five, &At(659), sizeof(LayerRecord)), 0);
            EXPECT_TRUE(recorder.calls.empty());
        }
    }
}

}  // namespace
