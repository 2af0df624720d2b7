/*
 * Checks the record codec from two sides. The offset tests set one field at a time in a blank
 * record, encode it and compare the whole output with a table of offsets and bytes, which pins the
 * encoder to the stored layout. The round-trip test decodes pseudo-random bytes and encodes them
 * again, which ties the decoder to that encoder. Both are needed: encoder and decoder share one
 * field list, so two swapped fields of equal size would survive a round trip and show up only in
 * the offset tables.
 */
#include "system/data/record_codec.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
#include <vector>

namespace {

// One field of a stored record: where the stored layout puts it, and the bytes that setting it
// to a marker value must produce there. The offsets are the stored files', written out here
// rather than taken from the structs.
template <class Record>
struct FieldCase {
    // Shown through SCOPED_TRACE when the case fails, so it should tell the element as well as the
    // field.
    const char* name;
    // Counted from the start of the whole record, also for members of nested blocks such as
    // savedEffect.
    uint32_t offset;
    // Changes just the one field, since any other byte that is not zero counts as a failure.
    std::function<void(Record&)> set;
    // In file order, lowest byte first; its length is also the width the check gives the field.
    std::vector<uint8_t> bytes;
};

// Record and N are given by the caller, as N appears in no parameter; only the encoder's type is
// deduced. Because the whole output is compared, a case fails when its field is misplaced and also
// when the encoder puts anything but zero elsewhere.
template <class Record, uint32_t N, class Encode>
void CheckFields(const std::vector<FieldCase<Record>>& cases, Encode encode) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The parentheses value-initialise the record, and the check counts on a blank one
        // encoding to zeros. It lives on the heap because a record takes tens of kilobytes.
        auto record = std::make_unique<Record>();
        c.set(*record);
        // Filled with a value that is not zero, so that a byte the encoder skips is seen as 0xEE
        // instead of passing for a zero.
        std::vector<uint8_t> out(N, 0xEE);
        encode(*record, std::span<uint8_t, N>(out.data(), N));
        for (uint32_t i = 0; i < N; ++i) {
            // For year, offset 2 with bytes E9 07, positions 2 and 3 are in the field and take
            // bytes[0] and bytes[1]; position 4 is outside and must be 0.
            const bool inField = i >= c.offset && i < c.offset + c.bytes.size();
            const uint8_t want = inField ? c.bytes[i - c.offset] : 0;
            if (out[i] != want) {
                // The casts to int make the stream print numbers, where a uint8_t would come out
                // as a character.
                ADD_FAILURE() << "byte " << i << " is " << int(out[i]) << ", expected "
                              << int(want);
                // One wrong byte is enough for a case: a shifted field would otherwise report its
                // old and its new place byte by byte. The other cases still run.
                break;
            }
        }
    }
}

// Four different bytes show a wrong byte order, and the set top bit makes the value negative as an
// int32_t, so the sign is covered too.
const std::vector<uint8_t> kI32{0x04, 0x03, 0x02, 0x81};        // 0x81020304
// 1.5 is exact in binary, 0x3FF8000000000000, so its bytes can be written down without rounding;
// the two that are not zero come last.
const std::vector<uint8_t> kF64{0, 0, 0, 0, 0, 0, 0xF8, 0x3F};  // 1.5
// Written as unsigned and cast, because 0x81020304 is above the largest int32_t; the result is
// -2130574588 with the same bits.
constexpr int32_t kI32Value = static_cast<int32_t>(0x81020304u);

// The expected offsets are absolute and every case compares the full record, so a field that grows
// by a byte without its reserved range shrinking fails in the cases behind it as well.
TEST(RecordCodec, SaveRecordFieldsSitAtTheirStoredOffsets) {
    using R = SaveRecord;
    // For arrays the first element fixes the start, and a later one the element size:
    // characterName[9][259] is 592 + 9 * 260 + 259 = 3191, right before emoteX at 3192.
    // emotePattern[1][0] lies 120 bytes after [0][0], which makes a row 30 values of 4 bytes.
    std::vector<FieldCase<R>> cases = {
        {"used", 0, [](R& r) { r.used = 0x5A; }, {0x5A}},
        {"year", 2, [](R& r) { r.year = 0x07E9; }, {0xE9, 0x07}},
        {"month", 4, [](R& r) { r.month = 12; }, {12}},
        {"second", 8, [](R& r) { r.second = 59; }, {59}},
        {"comment", 9, [](R& r) { r.comment[0] = 'a'; }, {'a'}},
        {"comment end", 108, [](R& r) { r.comment[99] = 'z'; }, {'z'}},
        {"returnOffset", 112, [](R& r) { r.returnOffset = kI32Value; }, kI32},
        {"resumeOffset", 116, [](R& r) { r.resumeOffset = kI32Value; }, kI32},
        {"bgmNumber", 120, [](R& r) { r.bgmNumber = 7; }, {7}},
        {"gosubDepth", 121, [](R& r) { r.gosubDepth = 3; }, {3}},
        {"gosubStack[0]", 124, [](R& r) { r.gosubStack[0] = kI32Value; }, kI32},
        {"gosubStack[9]", 160, [](R& r) { r.gosubStack[9] = kI32Value; }, kI32},
        {"backgroundName", 164, [](R& r) { r.backgroundName[0] = 'b'; }, {'b'}},
        {"backgroundX", 424, [](R& r) { r.backgroundX = kI32Value; }, kI32},
        {"backgroundY", 428, [](R& r) { r.backgroundY = kI32Value; }, kI32},
        {"characterX[0]", 432, [](R& r) { r.characterX[0] = kI32Value; }, kI32},
        {"characterY[0]", 472, [](R& r) { r.characterY[0] = kI32Value; }, kI32},
        {"characterScale[0]", 512, [](R& r) { r.characterScale[0] = 1.5; }, kF64},
        {"characterScale[9]", 584, [](R& r) { r.characterScale[9] = 1.5; }, kF64},
        {"characterName[0]", 592, [](R& r) { r.characterName[0][0] = 'c'; }, {'c'}},
        {"characterName[9][259]", 3191, [](R& r) { r.characterName[9][259] = 'c'; }, {'c'}},
        {"emoteX[0]", 3192, [](R& r) { r.emoteX[0] = kI32Value; }, kI32},
        {"emoteY[0]", 3232, [](R& r) { r.emoteY[0] = kI32Value; }, kI32},
        {"emoteSize[0]", 3272, [](R& r) { r.emoteSize[0] = kI32Value; }, kI32},
        {"emotePattern[0][0]", 3312, [](R& r) { r.emotePattern[0][0] = kI32Value; }, kI32},
        {"emotePattern[1][0]", 3432, [](R& r) { r.emotePattern[1][0] = kI32Value; }, kI32},
        {"faceMouth[0]", 4512, [](R& r) { r.faceMouth[0] = kI32Value; }, kI32},
        {"waitPoseSet[0]", 4552, [](R& r) { r.waitPoseSet[0][0] = 'w'; }, {'w'}},
        {"waitPoseSet[1]", 4652, [](R& r) { r.waitPoseSet[1][0] = 'w'; }, {'w'}},
        {"emoteStack[0]", 5552, [](R& r) { r.emoteStack[0] = kI32Value; }, kI32},
        {"waitPoseDelay[0]", 5592, [](R& r) { r.waitPoseDelay[0] = kI32Value; }, kI32},
        {"environmentEffect", 5632, [](R& r) { r.environmentEffect = kI32Value; }, kI32},
        {"fadeColor",
         5896,
         [](R& r) {
             // Four different values show that the order of the bytes is kept; they end at 5899,
             // right before animeName.
             r.fadeColor = {1, 2, 3, 4};
         },
         {1, 2, 3, 4}},
        {"animeName[0]", 5900, [](R& r) { r.animeName[0][0] = 'n'; }, {'n'}},
        {"animeX[0]", 8500, [](R& r) { r.animeX[0] = kI32Value; }, kI32},
        {"animeY[0]", 8540, [](R& r) { r.animeY[0] = kI32Value; }, kI32},
        {"animeParamA[0]", 8580, [](R& r) { r.animeParamA[0] = kI32Value; }, kI32},
        {"animeParamB[0]", 8620, [](R& r) { r.animeParamB[0] = kI32Value; }, kI32},
        {"animeBehind", 8660, [](R& r) { r.animeBehind = 1; }, {1}},
        {"movieName", 8661, [](R& r) { r.movieName[0] = 'm'; }, {'m'}},
        {"movieLayerMode", 8924, [](R& r) { r.movieLayerMode = kI32Value; }, kI32},
        {"movieLoop", 8928, [](R& r) { r.movieLoop = kI32Value; }, kI32},
        {"ambientName[0]", 8932, [](R& r) { r.ambientName[0][0] = 's'; }, {'s'}},
        {"ambientName[20][259]", 14391, [](R& r) { r.ambientName[20][259] = 's'; }, {'s'}},
        {"localFlags[0]", 16732, [](R& r) { r.localFlags[0] = kI32Value; }, kI32},
        {"localFlags[999]", 20728, [](R& r) { r.localFlags[999] = kI32Value; }, kI32},
        {"replayScene", 20732, [](R& r) { r.replayScene = kI32Value; }, kI32},
        {"endingListNo", 20736, [](R& r) { r.endingListNo = kI32Value; }, kI32},
        {"savedEffect.type", 21148, [](R& r) { r.savedEffect.type = kI32Value; }, kI32},
        {"savedEffect.duration", 21152, [](R& r) { r.savedEffect.duration = 0x81020304u; }, kI32},
        {"savedEffect.fill",
         21156,
         [](R& r) {
             // The five bytes end at 21160 and rotation begins at 21164, so the check also wants
             // the three reserved bytes between them to be zero.
             r.savedEffect.fill = {1, 2, 3, 4, 5};
         },
         {1, 2, 3, 4, 5}},
        {"savedEffect.rotation",
         21164,
         [](R& r) { r.savedEffect.rotation = 1.5f; },
         {0, 0, 0xC0, 0x3F}},
        {"savedEffect.shakeX",
         21168,
         [](R& r) { r.savedEffect.shakeX = 1.5f; },
         {0, 0, 0xC0, 0x3F}},
        {"savedEffect.shakeY",
         21172,
         [](R& r) { r.savedEffect.shakeY = 1.5f; },
         {0, 0, 0xC0, 0x3F}},
        {"savedEffect.shakeInterval", 21176, [](R& r) { r.savedEffect.shakeInterval = kI32Value; },
         kI32},
        {"savedEffect.seeded", 21180, [](R& r) { r.savedEffect.seeded = kI32Value; }, kI32},
        {"moveAllOn", 21184, [](R& r) { r.moveAllOn = 1; }, {1}},
        {"moveAllX", 21192, [](R& r) { r.moveAllX = 1.5; }, kF64},
        {"moveAllY", 21200, [](R& r) { r.moveAllY = 1.5; }, kF64},
        {"moveAllC", 21208, [](R& r) { r.moveAllC = kI32Value; }, kI32},
        {"moveAllD", 21212, [](R& r) { r.moveAllD = kI32Value; }, kI32},
        {"positionX[0]", 21216, [](R& r) { r.positionX[0] = 1.5; }, kF64},
        {"positionY[0]", 21296, [](R& r) { r.positionY[0] = 1.5; }, kF64},
        {"emotePositionX[0]", 21376, [](R& r) { r.emotePositionX[0] = 1.5; }, kF64},
        {"emotePositionY[0]", 21416, [](R& r) { r.emotePositionY[0] = 1.5; }, kF64},
        {"choiceEnabled[0]", 21456, [](R& r) { r.choiceEnabled[0] = kI32Value; }, kI32},
        {"lastWord", 21496, [](R& r) { r.lastWord = kI32Value; }, kI32},
        {"pendingFilter.kind", 21504, [](R& r) { r.pendingFilter.kind = kI32Value; }, kI32},
        {"pendingFilter.red", 21512, [](R& r) { r.pendingFilter.red = 1.5; }, kF64},
        {"pendingFilter.green", 21520, [](R& r) { r.pendingFilter.green = 1.5; }, kF64},
        {"pendingFilter.blue", 21528, [](R& r) { r.pendingFilter.blue = 1.5; }, kF64},
        {"backgroundFilter.kind", 21560, [](R& r) { r.backgroundFilter.kind = kI32Value; }, kI32},
        {"positionFilter[0].kind", 21616, [](R& r) { r.positionFilter[0].kind = kI32Value; }, kI32},
        {"positionFilter[9].blue", 22144, [](R& r) { r.positionFilter[9].blue = 1.5; }, kF64},
        {"last reserved byte", 23855, [](R& r) { r.reserved22176.back() = 0x77; }, {0x77}},
    };
    // This runs the encoder only; the decoder gets its turn in the round trip. Where asserts are
    // on, a layout that misses one of the visitor's checkpoints stops the program there, before
    // any byte is compared.
    CheckFields<R, kSaveRecordBytes>(cases, EncodeSaveRecord);
}

// The volume blocks are reached through the VOLUME_ constants, so these cases pin the constants'
// values along with the layout: a renumbered constant would move its byte.
TEST(RecordCodec, SystemDataFieldsSitAtTheirStoredOffsets) {
    using D = SystemData;
    // The two volume blocks are 204 bytes apart, and the mutes start 100 bytes into a block.
    // Character voice 9 has index 18, so its level is at 16 + 18 = 34, its mute at 116 + 18 = 134
    // and its saved mute at 220 + 100 + 18 = 338. For the flags, g5 is 5664 + 5 * 4 = 5684.
    std::vector<FieldCase<D>> cases = {
        {"screenMode", 0, [](D& d) { d.screenMode = 1; }, {1}},
        {"effectSetting", 1, [](D& d) { d.effectSetting = 2; }, {2}},
        {"skipUnread", 2, [](D& d) { d.skipUnread = 1; }, {1}},
        {"skipAfterChoice", 3, [](D& d) { d.skipAfterChoice = 1; }, {1}},
        {"confirmDialogs", 5, [](D& d) { d.confirmDialogs = 1; }, {1}},
        {"movieSetting", 6, [](D& d) { d.movieSetting = 1; }, {1}},
        {"lastSavedSlot", 8, [](D& d) { d.lastSavedSlot = kI32Value; }, kI32},
        {"lastAutoSaveSlot", 12, [](D& d) { d.lastAutoSaveSlot = kI32Value; }, kI32},
        {"master volume", 16, [](D& d) { d.volumes.levels[VOLUME_MASTER] = 9; }, {9}},
        {"BGM volume", 17, [](D& d) { d.volumes.levels[VOLUME_BGM] = 9; }, {9}},
        {"voice volume", 18, [](D& d) { d.volumes.levels[VOLUME_VOICE] = 9; }, {9}},
        {"SE volume", 19, [](D& d) { d.volumes.levels[VOLUME_SE] = 9; }, {9}},
        {"ambient 1", 20, [](D& d) { d.volumes.levels[VOLUME_AMBIENT_FIRST] = 9; }, {9}},
        {"ambient 4", 23, [](D& d) { d.volumes.levels[VOLUME_AMBIENT_FIRST + 3] = 9; }, {9}},
        {"voice 0", 25, [](D& d) { d.volumes.levels[VOLUME_CHARACTER_FIRST] = 9; }, {9}},
        {"voice 9", 34, [](D& d) { d.volumes.levels[VOLUME_CHARACTER_FIRST + 9] = 9; }, {9}},
        {"master mute", 116, [](D& d) { d.volumes.mutes[VOLUME_MASTER] = 1; }, {1}},
        {"BGM mute", 117, [](D& d) { d.volumes.mutes[VOLUME_BGM] = 1; }, {1}},
        {"voice 9 mute", 134, [](D& d) { d.volumes.mutes[VOLUME_CHARACTER_FIRST + 9] = 1; }, {1}},
        {"saved master", 220, [](D& d) { d.savedVolumes.levels[VOLUME_MASTER] = 9; }, {9}},
        {"saved voice 9 mute",
         338,
         [](D& d) { d.savedVolumes.mutes[VOLUME_CHARACTER_FIRST + 9] = 1; },
         {1}},
        {"saved block end", 423, [](D& d) { d.savedVolumes.reserved119.back() = 1; }, {1}},
        {"textSpeed", 628, [](D& d) { d.textSpeed = kI32Value; }, kI32},
        {"autoSpeed", 632, [](D& d) { d.autoSpeed = kI32Value; }, kI32},
        {"colorBytes", 636, [](D& d) { d.colorBytes[0] = 1; }, {1}},
        {"colorBytes end", 655, [](D& d) { d.colorBytes[19] = 1; }, {1}},
        {"windowOpacity", 656, [](D& d) { d.windowOpacity = 204; }, {204}},
        {"globalFlags[0]", 5664, [](D& d) { d.globalFlags[0] = kI32Value; }, kI32},
        {"g5", 5684, [](D& d) { d.globalFlags[5] = kI32Value; }, kI32},
        {"cgSeen[0]", 9664, [](D& d) { d.cgSeen[0] = kI32Value; }, kI32},
        {"sceneUnlock[0]", 12864, [](D& d) { d.sceneUnlock[0] = kI32Value; }, kI32},
        {"movieSeen[0]", 13664, [](D& d) { d.movieSeen[0] = kI32Value; }, kI32},
        {"textReadMarks[0]", 14464, [](D& d) { d.textReadMarks[0] = 1; }, {1}},
        {"textReadMarks[49999]", 64463, [](D& d) { d.textReadMarks[49999] = 1; }, {1}},
        {"wordSeen[0]", 64464, [](D& d) { d.wordSeen[0] = kI32Value; }, kI32},
        {"autoSaveNext", 65264, [](D& d) { d.autoSaveNext = kI32Value; }, kI32},
        {"unusedSettings", 65268, [](D& d) { d.unusedSettings[0] = kI32Value; }, kI32},
        {"fontName", 65284, [](D& d) { d.fontName[0] = 'f'; }, {'f'}},
        {"fontName end", 65791, [](D& d) { d.fontName[507] = 'f'; }, {'f'}},
        {"backlogView", 65792, [](D& d) { d.backlogView = kI32Value; }, kI32},
        {"keepVoice", 65796, [](D& d) { d.keepVoice = kI32Value; }, kI32},
        {"choiceMarks[0]", 65800, [](D& d) { d.choiceMarks[0] = kI32Value; }, kI32},
        {"choiceMarks[299]", 66996, [](D& d) { d.choiceMarks[299] = kI32Value; }, kI32},
        {"mapFlag", 67000, [](D& d) { d.mapFlag = kI32Value; }, kI32},
        {"last reserved byte", 67103, [](D& d) { d.reserved67004.back() = 0x77; }, {0x77}},
    };
    CheckFields<D, kSystemDataBytes>(cases, EncodeSystemData);
}

// Any byte pattern, reserved ranges and odd float bits included, decodes and re-encodes to
// itself, so a file read and written back is unchanged.
template <class Record, uint32_t N, class Decode, class Encode>
void CheckGoldenRoundTrip(uint32_t seed, Decode decode, Encode encode) {
    // A fixed seed gives the same bytes on every run, as the standard defines this generator's
    // output, so a failure can be repeated.
    std::mt19937 rng(seed);
    std::vector<uint8_t> golden(N);
    for (auto& b : golden) {
        // Keeps the low 8 of the 32 bits drawn.
        b = static_cast<uint8_t>(rng());
    }
    auto record = std::make_unique<Record>();
    // The bytes are no sensible record: counts, flags and text may hold anything. That works
    // because the decoder copies values without judging them; a range check added there would
    // break this test.
    decode(std::span<const uint8_t, N>(golden.data(), N), *record);
    // Starts as zeros, so a byte the encoder leaves out differs from the golden one unless that
    // happens to be zero too.
    std::vector<uint8_t> again(N);
    encode(*record, std::span<uint8_t, N>(again.data(), N));
    // Equality needs every bit to come through the record, reserved ranges included; a field that
    // is dropped or stored narrower than it was read would show here.
    EXPECT_EQ(again, golden);
}

TEST(RecordCodec, GoldenImagesRoundTripByteForByte) {
    // The seeds are arbitrary and differ only to give each record its own bytes. The effect and
    // color filter blocks are covered through the save record, which contains both.
    CheckGoldenRoundTrip<SaveRecord, kSaveRecordBytes>(11, DecodeSaveRecord, EncodeSaveRecord);
    CheckGoldenRoundTrip<SystemData, kSystemDataBytes>(12, DecodeSystemData, EncodeSystemData);
}

}  // namespace
