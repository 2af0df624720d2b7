/*
 * Checks the tables of RQSceSystem: their state on a new object, the getters and lookups after a
 * load, the save comment handed to the current save record, and the output folder text. Data
 * arrives as plain record streams built with PlainWriter and passed to Load, so neither the
 * compiler nor a scrambled file takes part. ApplySaveComment writes to the global g_SysSave, which
 * outlives the RQSceSystem of a test, so a test that compares the record has to set it first.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "scenario/define/rq_sce_system.h"
#include "scenario/define/testing/define_test_support.h"
#include "scenario/rq_sce_main.h"
#include "system/data/rq_sys_save.h"

namespace {

using define_test::FieldText;
using define_test::Load;
using define_test::PlainWriter;

// If trail bytes were lower-cased like ASCII letters, 0x41 would become 0x61 and these two
// different characters would compare equal.
constexpr char kA[] = "\x83\x41";   // ア
constexpr char kDi[] = "\x83\x61";  // ヂ: same lead byte, trail 0x61 is a lower-case 'a'

TEST(DefineTables, ConstructionState) {
    RQSceSystem sys;
    EXPECT_EQ(sys.GetCgCount(), 0);
    EXPECT_EQ(sys.GetMovieCount(), 0);
    EXPECT_EQ(sys.GetWordCount(), 0);
    EXPECT_EQ(sys.GetMemoryCount(), 0);
    EXPECT_EQ(sys.GetEmotePatternCount(), 0);
    EXPECT_EQ(sys.GetEmoteScale(), 1.0f);
    EXPECT_EQ(sys.GetPartDebugValue(), 0);
    EXPECT_EQ(sys.FindEmotePattern("x"), -1);
    // Unused headers have an empty name, so an empty search text must be refused rather than
    // compared; otherwise it would find the first unused one.
    EXPECT_EQ(sys.FindEmotePattern(""), -1);
    EXPECT_EQ(sys.FindEmoteWaitPose(""), -1);
    // Index 0 and index 1 differ on a new object, 0 against -1; both values are pinned here.
    EXPECT_EQ(sys.GetEmotePatternGroup(0), 0);
    EXPECT_EQ(sys.GetEmotePatternGroup(1), -1);
    EXPECT_EQ(sys.GetMemoryTable()[0].present, 0);
    EXPECT_EQ(sys.GetPartSetTable()[99][19].code, kPartNone);
    EXPECT_EQ(sys.GetEmoteVoiceTable()[0].key[0], '\0');
    EXPECT_FALSE(sys.IsSystemPart("a"));
    EXPECT_FALSE(sys.CompileFailed());
}

// The largest tables start as zero bytes rather than as constructed entries: a fresh object
// must still read as default entries everywhere.
TEST(DefineTables, ZeroedTablesStartAsDefaultEntries) {
    RQSceSystem sys;
    ASSERT_TRUE(sys.HasTables());
    const SaveCommentEntry comment{};
    for (const SaveCommentEntry& e : sys.GetSaveCommentTable()) {
        // Compares whole entries byte by byte. Giving one of these entry types a default other
        // than zero bytes breaks the match, because the zeroed table would no longer equal a
        // constructed entry.
        ASSERT_EQ(std::memcmp(&e, &comment, sizeof e), 0);
    }
    const EmoteValue value{};
    const EmoteValueRange range{};
    // Runs to the capacity although nothing is loaded: the value getters accept indexes beyond the
    // loaded count.
    for (int32_t i = 0; i < kEmotePatternCapacity; ++i) {
        for (const EmoteValue& v : sys.GetEmotePatternValues(i)) {
            ASSERT_EQ(std::memcmp(&v, &value, sizeof v), 0) << i;
        }
    }
    for (int32_t i = 0; i < kEmoteWaitPoseCapacity; ++i) {
        for (const EmoteValueRange& r : sys.GetEmoteWaitPoseValues(i)) {
            ASSERT_EQ(std::memcmp(&r, &range, sizeof r), 0) << i;
        }
    }
}

TEST(DefineTables, GettersOutsideTheCountGiveEmptyText) {
    RQSceSystem sys;
    // The stream holds three CG names, one movie and one word; the word record carries two
    // strings.
    Load(sys, PlainWriter()
                  .I32(2)
                  .I32(0)
                  .Str("c0")
                  .I32(2)
                  .I32(1)
                  .Str("c1")
                  .I32(2)
                  .I32(2)
                  .Str("c2")
                  .I32(3)
                  .I32(0)
                  .Str("m0")
                  .I32(4)
                  .I32(0)
                  .Str("w0")
                  .Str("p0")
                  .Data());
    EXPECT_STREQ(sys.GetCgName(2), "c2");
    EXPECT_EQ(sys.GetCgGroup(2), 0);
    EXPECT_STREQ(sys.GetMovieName(0), "m0");
    EXPECT_STREQ(sys.GetWordText(0), "w0");
    // 3 is the first index past the loaded names. The group outside the count is 0, which is also
    // the group of "c2", so a caller can't tell a bad index by the group.
    for (int32_t i : {-1, 3, 800, INT32_MIN}) {
        SCOPED_TRACE(i);
        EXPECT_STREQ(sys.GetCgName(i), "");
        EXPECT_EQ(sys.GetCgGroup(i), 0);
    }
    for (int32_t i : {-1, 1, 200, INT32_MIN}) {
        SCOPED_TRACE(i);
        EXPECT_STREQ(sys.GetMovieName(i), "");
        EXPECT_STREQ(sys.GetWordText(i), "");
    }
}

TEST(DefineTables, FindsIgnoreCaseAndNeverMatchUnloadedHeaders) {
    RQSceSystem sys;
    PlainWriter w;
    // A pattern record is type, group and name, then pairs of value name and number text, closed
    // by an empty pair. A wait pose has no group and uses triples of name, minimum and maximum,
    // closed by an empty triple.
    w.I32(DEF_EMOTE_PATTERN)
        .I32(4)
        .Str("Smile")
        .Str("face")
        .Str("1")
        .Str("mouth")
        .Str("2")
        .Str("")
        .Str("");
    // The closing pair may follow the name at once: a pattern without values is still found by its
    // name.
    w.I32(DEF_EMOTE_PATTERN).I32(5).Str(kA).Str("").Str("");
    w.I32(DEF_EMOTE_WAIT_POSE)
        .Str("sPauseWait01")
        .Str("body_UD")
        .Str("-1")
        .Str("1")
        .Str("")
        .Str("")
        .Str("");
    Load(sys, w.Data());

    EXPECT_EQ(sys.FindEmotePattern("SMILE"), 0);
    EXPECT_EQ(sys.FindEmotePattern(kA), 1);
    EXPECT_EQ(sys.FindEmotePattern(kDi), -1);
    EXPECT_EQ(sys.FindEmotePattern(""), -1);
    EXPECT_EQ(sys.FindEmoteWaitPose("spausewait01"), 0);
    EXPECT_EQ(sys.FindEmoteWaitPose(""), -1);
    EXPECT_EQ(sys.GetEmotePatternGroup(1), 5);

    const auto values = sys.GetEmotePatternValues(0);
    // The span covers the fixed 50 slots, not the two loaded values; a reader finds the end of the
    // used slots by the empty name, as in values[2].
    ASSERT_EQ(values.size(), 50u);
    EXPECT_EQ(FieldText(values[0].name), "face");
    EXPECT_EQ(values[1].value, 2.0f);
    EXPECT_EQ(FieldText(values[2].name), "");
    EXPECT_TRUE(sys.GetEmotePatternValues(-1).empty());
    EXPECT_TRUE(sys.GetEmotePatternValues(400).empty());
    // The limit is the capacity of 400: pattern 399 was never loaded but still gives its slots,
    // while 400 and -1 give an empty span.
    EXPECT_EQ(sys.GetEmotePatternValues(399).size(), 50u);
    const auto ranges = sys.GetEmoteWaitPoseValues(0);
    EXPECT_EQ(ranges[0].minimum, -1.0f);
    EXPECT_EQ(ranges[0].maximum, 1.0f);
    EXPECT_TRUE(sys.GetEmoteWaitPoseValues(-1).empty());
    EXPECT_TRUE(sys.GetEmoteWaitPoseValues(400).empty());
}

TEST(DefineTables, ApplySaveComment) {
    // Both texts are longer than the 99 bytes that can be kept. For the two-byte text 99 would
    // split a character, so 49 characters, 98 bytes, remain.
    const std::string ascii150(150, 'c');
    std::string kana;  // 60 times "あ": 120 bytes
    for (int i = 0; i < 60; ++i) {
        kana += "\x82\xA0";
    }
    struct Case {
        const char* name;
        const char* label;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"150 ASCII bytes give 99", "long", ascii150.substr(0, 99)},
        {"double-byte text gives 98", "kana", kana.substr(0, 98)},
        {"the first of two labels wins", "twice", "first"},
        {"another letter case matches", "TWICE", "first"},
        {"no match leaves the record", "none", "unchanged"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RQSceSystem sys;
        // "twice" and "Twice" count as the same label, so the earlier record answers for both
        // spellings.
        Load(sys, PlainWriter()
                      .I32(7)
                      .Str("long")
                      .Str(ascii150)
                      .I32(7)
                      .Str("kana")
                      .Str(kana)
                      .I32(7)
                      .Str("twice")
                      .Str("first")
                      .I32(7)
                      .Str("Twice")
                      .Str("second")
                      .Data());
        auto& comment = g_SysSave.GetCurrentRecord()->comment;
        // The record is global and keeps the text of the previous case. It is refilled with a
        // known text each time, so that a label without a match can be seen to leave it alone; the
        // NUL fill also ends the nine copied characters.
        comment.fill('\0');
        std::copy_n("unchanged", 9, comment.begin());
        sys.ApplySaveComment(c.label);
        EXPECT_EQ(FieldText(comment), c.expected);
        EXPECT_EQ(comment.back(), '\0');
    }
}

TEST(DefineTables, ApplySaveCommentCutsTheTableEntryToo) {
    RQSceSystem sys;
    Load(sys, PlainWriter().I32(7).Str("l").Str(std::string(150, 'c')).Data());
    sys.ApplySaveComment("l");
    // After the call the stored entry is down to 99 of its 150 bytes as well, so later readers of
    // the table get the short text.
    EXPECT_EQ(FieldText(sys.GetSaveCommentTable()[0].comment).size(), 99u);
}

// Both compilers end an output folder with one separator, and never take the second byte of a
// character for one.
TEST(DefineTables, OutputFoldersEndInOneSeparator) {
    // An empty folder stays empty and gets no separator, and a final slash counts as one. The
    // two-byte character ends in 0x5c, the code of the backslash, so a test of the last byte alone
    // would leave out the separator it still needs.
    const struct {
        const char* given;
        const char* kept;
    } cases[] = {
        {"", ""},
        {"out", "out\\"},
        {"out\\", "out\\"},
        {"out/", "out/"},
        {"out\x95\x5c", "out\x95\x5c\\"},  // 表
        {"out\x95\x5c\\", "out\x95\x5c\\"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        RQSceSystem sys;
        sys.SetOutputFolder(c.given);
        EXPECT_EQ(sys.GetOutputFolder(), c.kept);
        RQSceMain scenario;
        scenario.SetOutputFolder(c.given);
        EXPECT_EQ(scenario.GetOutputFolder(), c.kept);
    }
}

}  // namespace
