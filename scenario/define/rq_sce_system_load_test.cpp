/*
 * Builds streams of plain define records, loads them through define_test::Load and checks the
 * tables, the diagnostic lines that Load returns and the recorded message boxes. The streams sit
 * at the edges: the last slot and the one past it, texts too long for their fields, data cut at
 * each byte, and tables filled to capacity. Animation definitions live in the global g_SysAnime,
 * not in the RQSceSystem of a test, so the counts hold because each load clears them. Most streams
 * write tags as bare numbers, which ties the tests to the values in the data format.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <functional>
#include <string>
#include <vector>

#include "graphics/anime/rq_sys_anime.h"
#include "platform/win/win_control.h"
#include "scenario/define/define_texts.h"
#include "scenario/define/rq_sce_system.h"
#include "scenario/define/testing/define_test_support.h"

namespace {

using define_test::FieldText;
using define_test::Load;
using define_test::PlainWriter;

// A marker record after the record under test: when it loads, the stream stayed aligned.
PlainWriter& Marker(PlainWriter& w) {
    // This record suits the purpose because it is a single integer with no table that could be
    // full, and a getter returns it directly.
    return w.I32(DEF_PART_DEBUG).I32(77);
}

// Writes rows "v0" with "0", "v1" with "1" and so on. Fields must come in the order the loader
// reads them: group, name, rows.
PlainWriter Pattern(const std::string& name, int32_t group, int rows) {
    PlainWriter w;
    w.I32(DEF_EMOTE_PATTERN).I32(group).Str(name);
    for (int i = 0; i < rows; ++i) {
        w.Str("v" + std::to_string(i)).Str(std::to_string(i));
    }
    // Two empty strings, as a pattern row has two fields. With rows at 0 they are all that follows
    // the name.
    return w.Str("").Str("");
}

// The smallest definition that can play: one frame, then -1 at the index given by frameCount. The
// name is copied without a length check, so it must be shorter than the field and leave room for
// its NUL.
std::vector<uint8_t> AnimeBytes(const std::string& name) {
    AnimeDefinition d;
    std::copy(name.begin(), name.end(), d.name.begin());
    d.frameCount = 1;
    d.frames[0] = 3;
    d.frames[1] = -1;
    std::vector<uint8_t> bytes(kAnimeDefinitionBytes);
    d.Encode(std::span<uint8_t, kAnimeDefinitionBytes>(bytes.data(), kAnimeDefinitionBytes));
    return bytes;
}

// One stream and what must come of it. build writes the records under test; the loop adds the
// marker, loads, and then runs check.
struct BoundCase {
    const char* name;
    std::function<void(PlainWriter&)> build;
    std::function<void(const RQSceSystem&)> check;
    // Whether the load must report something. False is a check as well: the load then has to be
    // silent.
    bool diagnostic;
};

TEST(DefineLoad, RecordsAtTheEdgesOfTheirTables) {
    // Many cases come in pairs around a limit, such as 799 stored and 800 refused, so a comparison
    // that is off by one fails on one side or the other.
    const std::vector<BoundCase> cases = {
        {"CG 799", [](PlainWriter& w) { w.I32(2).I32(799).Str("x"); },
         [](const RQSceSystem& s) { EXPECT_EQ(s.GetCgCount(), 1); }, false},
        {"CG 800", [](PlainWriter& w) { w.I32(2).I32(800).Str("x"); },
         [](const RQSceSystem& s) { EXPECT_EQ(s.GetCgCount(), 0); }, true},
        {"movie 800", [](PlainWriter& w) { w.I32(3).I32(800).Str("x"); },
         [](const RQSceSystem& s) { EXPECT_EQ(s.GetMovieCount(), 0); }, true},
        {"word 199", [](PlainWriter& w) { w.I32(4).I32(199).Str("w").Str("p"); },
         [](const RQSceSystem& s) {
             EXPECT_EQ(s.GetWordCount(), 1);
             EXPECT_STREQ(s.GetWordTable()[199].explanation.GetText(), "p");
         },
         false},
        {"word 200", [](PlainWriter& w) { w.I32(4).I32(200).Str("w").Str("p"); },
         [](const RQSceSystem& s) { EXPECT_EQ(s.GetWordCount(), 0); }, true},
        {"word -1", [](PlainWriter& w) { w.I32(4).I32(-1).Str("w").Str("p"); },
         [](const RQSceSystem& s) { EXPECT_EQ(s.GetWordCount(), 0); }, true},
        {"memory 199 and the gap before it", [](PlainWriter& w) { w.I32(8).I32(199).Str("t"); },
         [](const RQSceSystem& s) {
             EXPECT_EQ(s.GetMemoryCount(), 1);
             EXPECT_EQ(s.GetMemoryTable()[199].present, 1);
             EXPECT_EQ(FieldText(s.GetMemoryTable()[199].title), "t");
             // A numbered record fills its own slot and no other, so the slot before it must still
             // be in its reset state.
             EXPECT_EQ(s.GetMemoryTable()[198].present, 0);
             EXPECT_EQ(FieldText(s.GetMemoryTable()[198].title), "");
         },
         false},
        {"memory 200", [](PlainWriter& w) { w.I32(8).I32(200).Str("t"); },
         [](const RQSceSystem& s) { EXPECT_EQ(s.GetMemoryCount(), 0); }, true},
        {"memory -1", [](PlainWriter& w) { w.I32(8).I32(-1).Str("t"); },
         [](const RQSceSystem& s) { EXPECT_EQ(s.GetMemoryCount(), 0); }, true},
        {"flow text 999", [](PlainWriter& w) { w.I32(18).I32(999).Str("t"); },
         [](const RQSceSystem& s) { EXPECT_EQ(FieldText(s.GetFlowTextTable()[999]), "t"); }, false},
        {"flow text 1000", [](PlainWriter& w) { w.I32(18).I32(1000).Str("t"); },
         [](const RQSceSystem& s) { EXPECT_EQ(s.GetFlowTextCount(), 0); }, true},
        {"part set 99",
         [](PlainWriter& w) { w.I32(15).I32(99).I32(13).I32(1).I32(2).I32(3).I32(4).I32(-1); },
         [](const RQSceSystem& s) { EXPECT_EQ(s.GetPartSetTable()[99][0].code, 13); }, false},
        {"part set 100",
         [](PlainWriter& w) { w.I32(15).I32(100).I32(13).I32(1).I32(2).I32(3).I32(4).I32(-1); },
         [](const RQSceSystem&) {}, true},
        {"20 entries of a set, then a 21st",
         [](PlainWriter& w) {
             // Each entry is a code and four values. The first value counts from 0 to 19, so the
             // entries can be told apart although they share code 14.
             w.I32(15).I32(0);
             for (int i = 0; i < 20; ++i) {
                 w.I32(14).I32(i).I32(0).I32(0).I32(0);
             }
             // The -1 closes the first record; then a second record for the same set brings one
             // more entry, with code 19. It must be refused, as the set already holds 20.
             w.I32(-1).I32(15).I32(0).I32(19).I32(9).I32(9).I32(9).I32(9).I32(-1);
         },
         [](const RQSceSystem& s) {
             const PartSet& set = s.GetPartSetTable()[0];
             // Code 14 with value 19 is the last entry of the first record, which shows that the
             // refused one did not overwrite it.
             EXPECT_EQ(set[19].code, 14);
             EXPECT_EQ(set[19].values[0], 19);
         },
         true},
        {"49 values, then a 50th", [](PlainWriter& w) { w.Bytes(Pattern("p", 0, 50).Data()); },
         [](const RQSceSystem& s) {
             // Row "v48" fills the last usable slot. Row "v49" is refused, and slot 49 stays empty
             // to end the list.
             const auto rows = s.GetEmotePatternValues(0);
             EXPECT_EQ(FieldText(rows[48].name), "v48");
             EXPECT_EQ(rows[48].value, 48.0f);
             EXPECT_EQ(FieldText(rows[49].name), "");
         },
         true},
        {"1000 nodes, then a 1001st",
         [](PlainWriter& w) {
             // The bound is inclusive, so 1001 nodes are written with ids 0 to 1000, and the node
             // with id 1000 is refused.
             for (int i = 0; i <= 1000; ++i) {
                 w.I32(17).I32(1).I32(i).I32(i).I32(i);
             }
         },
         [](const RQSceSystem& s) {
             EXPECT_EQ(s.GetFlowNodeCount(), 1000);
             EXPECT_EQ(s.GetFlowNodeTable()[999].id, 999);
             EXPECT_EQ(s.GetFlowNodeTable()[999].present, 1);
         },
         true},
        {"6000 comments, then a 6001st",
         [](PlainWriter& w) {
             // Writes 6001 comments, "l0" to "l6000"; the last one finds the table full.
             for (int i = 0; i <= 6000; ++i) {
                 w.I32(7).Str("l" + std::to_string(i)).Str("c");
             }
         },
         [](const RQSceSystem& s) {
             EXPECT_EQ(s.GetSaveCommentCount(), 6000);
             EXPECT_EQ(FieldText(s.GetSaveCommentTable()[5999].label), "l5999");
         },
         true},
        {"an unknown tag is passed", [](PlainWriter& w) { w.I32(99).I32(2).I32(0).Str("x"); },
         [](const RQSceSystem& s) { EXPECT_STREQ(s.GetCgName(0), "x"); }, true},
        {"group 29 is kept", [](PlainWriter& w) { w.Bytes(Pattern("p", 29, 1).Data()); },
         [](const RQSceSystem& s) { EXPECT_EQ(s.GetEmotePatternGroup(0), 29); }, false},
        {"group 30 becomes -1 and the pattern stays usable",
         [](PlainWriter& w) { w.Bytes(Pattern("p", 30, 1).Data()); },
         [](const RQSceSystem& s) {
             EXPECT_EQ(s.GetEmotePatternGroup(0), -1);
             // The group is lost, but the pattern is still found by name and keeps its values.
             EXPECT_EQ(s.FindEmotePattern("p"), 0);
             EXPECT_EQ(FieldText(s.GetEmotePatternValues(0)[0].name), "v0");
         },
         true},
        {"a scale beyond the float range saturates", [](PlainWriter& w) { w.I32(12).F64(1e300); },
         [](const RQSceSystem& s) { EXPECT_EQ(s.GetEmoteScale(), FLT_MAX); }, false},
        {"a scale that is not a number is refused",
         [](PlainWriter& w) { w.I32(12).F64(std::numeric_limits<double>::quiet_NaN()); },
         [](const RQSceSystem& s) { EXPECT_EQ(s.GetEmoteScale(), 1.0f); }, true},
    };
    for (const BoundCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh system for each case, so counts and the default scale of 1.0 do not carry over
        // from the one before.
        RQSceSystem sys;
        PlainWriter w;
        c.build(w);
        Marker(w);
        const std::string lines = Load(sys, w.Data());
        c.check(sys);
        EXPECT_EQ(sys.GetPartDebugValue(), 77) << "stream misaligned";
        // Compares in both directions: a refused record must leave a line, and an accepted one
        // must leave none.
        EXPECT_EQ(!lines.empty(), c.diagnostic) << lines;
    }
}

TEST(DefineLoad, TextsAreCutToTheirFieldsOnWholeCharacters) {
    // 'a' then "あ" repeated: every fixed field keeps its longest whole-character prefix.
    std::string text = "a";
    // Ends at 1201 bytes, the 'a' and 600 pairs. That is more than the 999 the loader keeps of a
    // text, so the records that follow load correctly only if the whole string was consumed.
    while (text.size() < 1200) {
        text += "\x82\xA0";
    }
    RQSceSystem sys;
    PlainWriter w;
    w.I32(7).Str(text).Str(text).I32(8).I32(0).Str(text).I32(18).I32(0).Str(text);
    w.I32(11).Str(text).Str(text).Str("}").I32(2).I32(0).Str(text);
    w.Bytes(Pattern(text, 0, 0).Data());
    Load(sys, w.Data());
    EXPECT_EQ(FieldText(sys.GetSaveCommentTable()[0].label), text.substr(0, 999));
    EXPECT_EQ(FieldText(sys.GetSaveCommentTable()[0].comment), text.substr(0, 999));
    // Whole-character prefixes of this text have odd lengths, and so have the limits expected
    // here: 399 is the 'a' and 199 pairs. Each field is therefore filled to its limit, and a
    // shorter cut would show.
    EXPECT_EQ(FieldText(sys.GetMemoryTable()[0].title), text.substr(0, 399));
    EXPECT_EQ(FieldText(sys.GetFlowTextTable()[0]), text.substr(0, 399));
    EXPECT_EQ(FieldText(sys.GetEmoteVoiceTable()[0].key), text.substr(0, 9));
    EXPECT_EQ(FieldText(sys.GetEmoteVoiceTable()[0].prefix), text.substr(0, 255));
    EXPECT_EQ(FieldText(sys.GetEmotePatternTable()[0].name), text.substr(0, 99));
    EXPECT_STREQ(sys.GetCgName(0), text.substr(0, 999).c_str());
}

// A stream of every record kind, each adding one to Loaded(); a prefix of it must load exactly
// the records that lie wholly inside it.
TEST(DefineLoad, EveryCutOfAValidStreamKeepsTheWholeRecords) {
    PlainWriter w;
    std::vector<size_t> ends;
    // Notes the offset just after the record written before it, so ends rises and its last value
    // is the size of the stream.
    auto end = [&] { ends.push_back(w.Size()); };
    w.I32(2).I32(0).Str("cg"), end();
    w.I32(3).I32(0).Str("mv"), end();
    w.I32(4).I32(0).Str("w").Str("p"), end();
    w.I32(6).Bytes(AnimeBytes("anime")), end();
    w.I32(7).Str("label").Str("comment"), end();
    w.I32(8).I32(1).Str("title"), end();
    w.Bytes(Pattern("pat", 1, 2).Data()), end();
    // One row of three strings, then an end row of three empty ones.
    w.I32(10).Str("wp").Str("x").Str("0").Str("1").Str("").Str("").Str(""), end();
    w.I32(11).Str("A").Str("akane").Str("}"), end();
    // Has to differ from the default of 1.0, because loaded recognises this record by the changed
    // scale.
    w.I32(12).F64(0.5), end();
    w.I32(15).I32(5).I32(13).I32(1).I32(2).I32(3).I32(4).I32(-1), end();
    w.I32(16).I32(3), end();
    w.I32(17).I32(1).I32(110).I32(2).I32(3), end();
    w.I32(18).I32(110).Str("flow"), end();

    // Three kinds have no count, so a comparison that is true adds 1 for each: the scale, the
    // first code of part set 5 and the debug value. With the whole stream loaded, the sum is 14.
    auto loaded = [](const RQSceSystem& s) {
        return s.GetCgCount() + s.GetMovieCount() + s.GetWordCount() +
               g_SysAnime.GetDefinitionCount() + s.GetSaveCommentCount() + s.GetMemoryCount() +
               s.GetEmotePatternCount() + s.GetEmoteWaitPoseCount() + s.GetEmoteVoiceCount() +
               (s.GetEmoteScale() != 1.0f) + (s.GetPartSetTable()[5][0].code == 13) +
               (s.GetPartDebugValue() == 3) + s.GetFlowNodeCount() + s.GetFlowTextCount();
    };
    // One system serves all prefixes, so anything a load failed to reset would raise the next sum
    // above the expected number.
    RQSceSystem sys;
    const std::vector<uint8_t>& all = w.Data();
    for (size_t n = 0; n <= all.size(); ++n) {
        const std::vector<uint8_t> prefix(all.begin(), all.begin() + static_cast<ptrdiff_t>(n));
        const std::string lines = Load(sys, prefix);
        // One byte short of ends[0] gives 0, and exactly ends[0] gives 1. A record counts once its
        // last byte is inside the prefix.
        const auto whole =
            std::count_if(ends.begin(), ends.end(), [n](size_t e) { return e <= n; });
        ASSERT_EQ(loaded(sys), whole) << "prefix of " << n << " bytes";
        // A cut between two records looks like a normal end of the data and must be silent. The
        // empty prefix belongs here too; any other cut has to leave a line.
        const bool atBoundary = n == 0 || std::find(ends.begin(), ends.end(), n) != ends.end();
        ASSERT_EQ(lines.empty(), atBoundary) << "prefix of " << n << " bytes: " << lines;
    }
}

// Each stream holds a complete pair or entry and lacks just the end mark. Nothing may be stored,
// because the loader keeps the parts of a block aside until it has seen the mark.
TEST(DefineLoad, BlocksWithoutTheirEndAtTheEndOfTheData) {
    const std::vector<PlainWriter> streams = {
        PlainWriter().I32(11).Str("A").Str("a"),
        PlainWriter().I32(15).I32(0).I32(13).I32(1).I32(2).I32(3).I32(4),
    };
    for (const PlainWriter& w : streams) {
        RQSceSystem sys;
        const std::string lines = Load(sys, w.Data());
        EXPECT_EQ(sys.GetEmoteVoiceCount(), 0);
        // kPartNone is the code of a free entry, so the set was not touched.
        EXPECT_EQ(sys.GetPartSetTable()[0][0].code, kPartNone);
        EXPECT_NE(lines, "");
    }
}

TEST(DefineLoad, VoiceRecordEndsAtTheClosingMarkInEitherPosition) {
    RQSceSystem sys;
    PlainWriter w;
    // The mark stands where the prefix of "B" would be, so "B" is dropped and the pair before it
    // is kept.
    w.I32(11).Str("A").Str("a").Str("B").Str("}");
    Marker(w);
    Load(sys, w.Data());
    EXPECT_EQ(sys.GetEmoteVoiceCount(), 1);
    // Shows that reading stopped right after the mark: one string more or less would have shifted
    // the next tag.
    EXPECT_EQ(sys.GetPartDebugValue(), 77);
}

TEST(DefineLoad, AnimationRecordsThatCannotPlayAreRefused) {
    struct Case {
        const char* name;
        // Changes one thing in a definition that could play, so a refusal can be put down to that
        // change.
        std::function<void(AnimeDefinition&)> damage;
    };
    const std::vector<Case> cases = {
        {"name without NUL", [](AnimeDefinition& d) { d.name.fill('n'); }},
        {"sheet without NUL", [](AnimeDefinition& d) { d.sheet.fill('s'); }},
        {"frame count 500", [](AnimeDefinition& d) { d.frameCount = 500; }},
        {"frame count -1", [](AnimeDefinition& d) { d.frameCount = -1; }},
        {"no -1 by the frame count", [](AnimeDefinition& d) { d.frames[1] = 7; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The vector from AnimeBytes is a temporary that lives until the end of this statement.
        // That is long enough, since the decoded definition is held by value.
        AnimeDefinition d = AnimeDefinition::Decode(std::span<const uint8_t, kAnimeDefinitionBytes>(
            AnimeBytes("a").data(), kAnimeDefinitionBytes));
        c.damage(d);
        std::vector<uint8_t> bytes(kAnimeDefinitionBytes);
        d.Encode(std::span<uint8_t, kAnimeDefinitionBytes>(bytes.data(), kAnimeDefinitionBytes));
        RQSceSystem sys;
        PlainWriter w;
        // A good record follows the damaged one, so a count of 1 shows both that the first was
        // refused and that the second was still read at the right place.
        w.I32(6).Bytes(bytes).I32(6).Bytes(AnimeBytes("good"));
        const std::string lines = Load(sys, w.Data());
        EXPECT_EQ(g_SysAnime.GetDefinitionCount(), 1);
        // Written in capitals although the record says "good": the lookup has to ignore case.
        EXPECT_NE(g_SysAnime.FindDefinition("GOOD"), nullptr);
        EXPECT_NE(lines, "");
    }
}

TEST(DefineLoad, EachLoadStartsTheDefinitionsAfresh) {
    RQSceSystem sys;
    Load(sys, PlainWriter().I32(6).Bytes(AnimeBytes("one")).I32(6).Bytes(AnimeBytes("two")).Data());
    EXPECT_EQ(g_SysAnime.GetDefinitionCount(), 2);
    ASSERT_NE(g_SysAnime.FindDefinition("TWO"), nullptr);
    EXPECT_EQ(g_SysAnime.FindDefinition("TWO")->frames[0], 3);

    // Loads into the same system again. The count must be 1, not 3, and the names of the first
    // load must be gone.
    Load(sys, PlainWriter().I32(6).Bytes(AnimeBytes("three")).Data());
    EXPECT_EQ(g_SysAnime.GetDefinitionCount(), 1);
    EXPECT_EQ(g_SysAnime.FindDefinition("one"), nullptr);
}

struct Box {
    std::string text;
    std::string caption;
};

// Returns the boxes recorded since the last clear, in order. It also checks on each that it has no
// owner window and just an OK button, so callers compare only texts and captions.
std::vector<Box> Boxes() {
    std::vector<Box> boxes;
    for (const plat::RecordedMessageBox& b : plat::WinRecordedMessageBoxes()) {
        EXPECT_EQ(b.owner, nullptr);
        EXPECT_EQ(b.type, plat::MB_OK);
        boxes.push_back({b.text, b.caption});
    }
    return boxes;
}

TEST(DefineLoad, PatternAndWaitPoseCapacities) {
    // The boxes are read back from the recorded list, which is cleared before each load so that
    // cases do not add up.
    plat::WinSetHeadless(true);
    struct Case {
        int records;
        int32_t stored;
        size_t boxes;
    };
    for (const bool waitPoses : {false, true}) {
        // The record that fills the table brings the first box, and each refused one after it
        // brings another: 400 records give one, 401 give two. The stored number stops at 400.
        for (const Case& c : {Case{399, 399, 0}, Case{400, 400, 1}, Case{401, 400, 2}}) {
            SCOPED_TRACE(std::to_string(c.records) + (waitPoses ? " wait poses" : " patterns"));
            RQSceSystem sys;
            PlainWriter w;
            for (int i = 0; i < c.records; ++i) {
                if (waitPoses) {
                    // A wait pose without rows: the name, then the end row of three empty strings.
                    w.I32(10).Str("w" + std::to_string(i)).Str("").Str("").Str("");
                } else {
                    w.Bytes(Pattern("p" + std::to_string(i), 0, 0).Data());
                }
            }
            plat::WinClearRecordedMessageBoxes();
            Load(sys, w.Data());
            EXPECT_EQ(waitPoses ? sys.GetEmoteWaitPoseCount() : sys.GetEmotePatternCount(),
                      c.stored);
            const std::vector<Box> boxes = Boxes();
            ASSERT_EQ(boxes.size(), c.boxes);
            for (const Box& b : boxes) {
                EXPECT_EQ(b.text, kTextPatternsFull);
                EXPECT_EQ(b.caption, "SCRIPTSYSTEM");
            }
            // The 400th is stored and findable.
            if (c.stored == 400) {
                // Patterns and wait poses are numbered in load order from 0, so the 400th has
                // index 399.
                EXPECT_EQ(waitPoses ? sys.FindEmoteWaitPose("w399") : sys.FindEmotePattern("p399"),
                          399);
            }
        }
    }
}

TEST(DefineLoad, VoiceCapacity) {
    plat::WinSetHeadless(true);
    struct Case {
        std::vector<int> blocks;  // pairs per record
        int32_t stored;
        size_t boxes;
    };
    // The box belongs to the record, not to the pair. {101} overflows within one record and shows
    // one box; {100, 1} shows one when the table fills and another when the next record is
    // refused.
    const std::vector<Case> cases = {
        {{99}, 99, 0},      {{100}, 100, 1},    {{101}, 100, 1},
        {{50, 50}, 100, 1}, {{60, 41}, 100, 1}, {{100, 1}, 100, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.blocks));
        RQSceSystem sys;
        PlainWriter w;
        // Runs on across the records of a case, so keys never repeat and the final value is the
        // number of pairs written.
        int key = 0;
        for (int pairs : c.blocks) {
            w.I32(11);
            for (int i = 0; i < pairs; ++i, ++key) {
                w.Str("k" + std::to_string(key)).Str("prefix");
            }
            w.Str("}");
        }
        plat::WinClearRecordedMessageBoxes();
        const std::string lines = Load(sys, w.Data());
        EXPECT_EQ(sys.GetEmoteVoiceCount(), c.stored);
        // The last stored key shows which pairs were kept: with {60, 41} it is "k99", and "k100"
        // is the one refused.
        EXPECT_EQ(FieldText(sys.GetEmoteVoiceTable()[c.stored - 1].key),
                  "k" + std::to_string(c.stored - 1));
        const std::vector<Box> boxes = Boxes();
        ASSERT_EQ(boxes.size(), c.boxes);
        for (const Box& b : boxes) {
            EXPECT_EQ(b.text, kTextVoicesFull);
            EXPECT_EQ(b.caption, "SCRIPTSYSTEM");
        }
        // A table that is exactly full shows a box but must not report a refusal; that starts with
        // pair 101.
        EXPECT_EQ(lines.find("refused") != std::string::npos, key > 100) << lines;
    }
}

TEST(DefineLoad, ValueTexts) {
    struct Case {
        const char* text;
        float value;
    };
    // The number at the start of the text counts and the rest is ignored, so "2.5e-1x" gives 0.25
    // and "1e" gives 1. Texts without a decimal number, including "inf" and "nan", give 0. Values
    // too large for a float become plus or minus FLT_MAX.
    const std::vector<Case> cases = {
        {"1.5", 1.5f},  {" -2", -2.0f},    {"+3e1", 30.0f},     {"1e", 1.0f},
        {".5", 0.5f},   {"abc", 0.0f},     {"inf", 0.0f},       {"nan", 0.0f},
        {"0x10", 0.0f}, {"1e39", FLT_MAX}, {"-1e39", -FLT_MAX}, {"2.5e-1x", 0.25f},
        {"", 0.0f},     {"1e-50", 0.0f},
    };
    PlainWriter pattern;
    pattern.I32(DEF_EMOTE_PATTERN).I32(0).Str("p");
    PlainWriter waitPose;
    waitPose.I32(DEF_EMOTE_WAIT_POSE).Str("w");
    for (const Case& c : cases) {
        // The "v" keeps the row name from being empty. One of the cases is an empty text, and an
        // empty name would end the list before the cases after it.
        pattern.Str(std::string("v") + c.text).Str(c.text);
        // The maximum is 7 in each row, a value none of the cases has, so swapped columns would be
        // noticed.
        waitPose.Str(std::string("v") + c.text).Str(c.text).Str("7");
    }
    pattern.Str("").Str("");
    waitPose.Str("").Str("").Str("");
    RQSceSystem sys;
    // The pattern and the wait pose are loaded as one stream, so the end row of the first must be
    // read in full for the second to be found.
    Load(sys, pattern.Bytes(waitPose.Data()).Data());
    const auto values = sys.GetEmotePatternValues(0);
    const auto ranges = sys.GetEmoteWaitPoseValues(0);
    // Rows are stored in the order written, so index i is the same case in both lists. All the
    // cases fit below the limit of 49 rows.
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].text);
        EXPECT_EQ(values[i].value, cases[i].value);
        EXPECT_EQ(ranges[i].minimum, cases[i].value);
        EXPECT_EQ(ranges[i].maximum, 7.0f);
    }
}

}  // namespace
