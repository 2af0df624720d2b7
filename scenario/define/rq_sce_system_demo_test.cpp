// A define source using every keyword, compiled and loaded back, against a record table written
// by hand from it. A change to testing/every_keyword_define.utf8.txt updates kDemo below.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "graphics/anime/rq_sys_anime.h"
#include "platform/text/cp932.h"
#include "scenario/define/rq_sce_system.h"
#include "scenario/define/testing/define_test_support.h"

namespace {

using define_test::FieldText;
using define_test::PlainWriter;

// Turns the UTF-8 literals of this file into CP932, the encoding of the compiled text. A failed
// conversion is recorded as a test failure but does not stop the caller, which carries on with
// whatever was converted.
std::string J(const char* utf8) {
    std::string cp932;
    EXPECT_TRUE(plat::Utf8ToCp932(utf8, cp932)) << utf8;
    return cp932;
}

// One expected animation in its compiled form. The frames are the stored values with any step
// already multiplied out, so they must agree with the count in the last place of the numeric
// fields.
struct Anime {
    const char* name;
    int32_t mode;
    const char* sheet;
    std::array<int32_t, 9>
        fields;                   // cell x, y, width, height, wait, random wait, delay, loop, count
    std::vector<int32_t> frames;  // with the closing -1
};

// Holds each value twice: the float expected after loading, and the text that the record carries.
// The text cannot be derived from the float, since the source writes "1.0" in one row and "1" in
// another for the same number. Both lists run in parallel and need equal lengths.
struct Pattern {
    int32_t group;
    const char* name;
    std::vector<std::pair<const char*, float>> rows;
    std::vector<const char*> texts;  // the values as written
};

// Rows are name, minimum and maximum, all as text. The load check parses the limits itself, so
// there is no second list of floats as in Pattern.
struct WaitPose {
    const char* name;
    std::vector<std::array<const char*, 3>> rows;
};

// Each entry is a part code followed by its four values. The closing -1 is not listed here;
// Records() adds it.
struct PartSetRecord {
    int32_t set;
    std::vector<std::array<int32_t, 5>> entries;
};

// kDemo fills the members by position, so moving one means moving its data too. CG names, movies
// and words get their number from their place in the vector, while memory texts, flow texts and
// part sets carry their own.
struct Demo {
    std::vector<const char*> cg;
    std::vector<const char*> movies;
    std::vector<std::pair<const char*, const char*>> words;
    std::vector<std::pair<const char*, const char*>> saveComments;
    std::vector<std::pair<int32_t, const char*>> memory;
    // In the order of the record: type, id, x, y.
    std::vector<std::array<int32_t, 4>> flowNodes;
    std::vector<std::pair<int32_t, const char*>> flowTexts;
    std::vector<Anime> anime;
    float scale;
    std::vector<Pattern> patterns;
    std::vector<WaitPose> waitPoses;
    std::vector<std::pair<const char*, const char*>> voices;
    std::vector<PartSetRecord> partSets;
    int32_t partDebug;
    // Compared with the list in the compiling system, as these names produce no record.
    std::vector<const char*> systemParts;
};

// Names in plain ASCII go into the records unchanged, and the Japanese texts pass through J()
// first. Stepped animations are listed expanded: AutoAnime has four frames 126 apart, so 0, 126,
// 252, 378 and then the closing -1.
const Demo kDemo = {
    {"bg_room", "bg_park", "mira_smile"},
    {"op", "memory01"},
    {{"mira", "dic_mira"}, {"港町", "dic_harbor"}},
    {{"chapter1", "第一章　出会い"}, {"chapter2", "第二章　公園"}, {"ending", "終章　また明日"}},
    {{1, "ミラの思い出"}},
    {{0, 110, 100, 80}, {1, 120, 300, 80}, {2, 130, 300, 240}},
    {{110, "散歩に行くか"}, {120, "公園で"}, {130, "また明日"}},
    {
        {"CursorAnime",
         0,
         "sys_cursor",
         {0, 0, 40, 40, 0, 0, 80, -1, 8},
         {0, 1, 2, 3, 4, 5, 6, 7, -1}},
        {"AutoAnime", 1, "sys_mode", {0, 0, 126, 36, 0, 0, 100, -1, 4}, {0, 126, 252, 378, -1}},
        {"SkipAnime", 1, "sys_mode", {0, 36, 126, 36, 0, 0, 100, -1, 4}, {0, 126, 252, 378, -1}},
        {"TipsTargetAnime", 2, "sys_target", {0, 0, 32, 28, 500, 300, 120, -1, 3}, {0, 28, 56, -1}},
        {"MapTargetAnime", 0, "sys_target", {32, 0, 32, 28, 0, 0, 150, -1, 4}, {0, 1, 2, 1, -1}},
        {"FlowAnime",
         2,
         "sys_flow",
         {0, 0, 44, 44, 0, 0, 100, -1, 6},
         {0, 44, 88, 132, 176, 220, -1}},
        {"sparkle", 0, "ef_sparkle", {0, 0, 64, 64, 0, 0, 60, 2, 5}, {0, 1, 2, 3, 4, -1}},
    },
    0.8f,
    {
        {0,
         "smile",
         {{"face_eye_open", 0.6f}, {"face_mouth", 2.0f}, {"face_brow", 0.5f}},
         {"0.6", "2", "0.5"}},
        {0,
         "normal",
         {{"face_eye_open", 1.0f}, {"face_mouth", 0.0f}, {"face_brow", 0.0f}},
         {"1.0", "0", "0"}},
        {1, "blink", {{"face_eye_open", 0.0f}}, {"0"}},
        {0,
         "angry",
         {{"face_mouth", 3.0f}, {"face_eye_open", 0.6f}, {"face_brow", -1.0f}},
         {"3", "0.6", "-1"}},
        {0,
         "surprised",
         {{"face_mouth", 2.0f}, {"face_eye_open", 1.0f}, {"face_brow", 1.0f}},
         {"2", "1.0", "1"}},
        {2, "blush", {{"face_cheek", 1.0f}}, {"1"}},
        {2, "noblush", {{"face_cheek", 0.0f}}, {"0"}},
    },
    {
        {"sPauseWait01",
         {{"face_eye_LR", "-0.5", "0.5"},
          {"face_eye_UD", "-0.3", "0.3"},
          {"body_UD", "-1", "1"},
          {"face_talk", "0", "2"}}},
        {"wait_normal", {{"face_eye_LR", "-1", "1"}, {"body_UD", "0", "0.5"}}},
    },
    {{"a", "chr_a"}, {"b", "chr_b"}},
    {
        {0, {{13, 10, 20, 30, 40}, {14, 11, 21, 31, 41}}},
        {1, {{15, 1, 2, 3, 4}, {16, 5, 6, 7, 8}, {19, 9, 10, 11, 12}}},
    },
    1,
    {"sys_cursor",
     "sys_mode",
     "sys_target",
     "sys_flow",
     "ef_sparkle",
     "spSelect",
     "dic_mira",
     "dic_harbor",
     "wse00034",
     "bap20",
     "wlp00009",
     "wlp00002",
     "w000012a",
     "w000019b",
     "w000022c",
     "w000006d",
     "w000073e",
     "w000134f",
     "w000026g",
     "w000100h",
     "w000003i",
     "w000005j",
     "w100082a",
     "w100083a",
     "w100058b",
     "w100073b",
     "w100048c",
     "w100049c",
     "w100003d",
     "w100004d",
     "w100038e",
     "w100039e",
     "w100048f",
     "w100049f",
     "w100043g",
     "w100044g",
     "w100006h",
     "w100007h",
     "w100082k",
     "w100083k",
     "emote_logo_16b44k",
     "emote_test.psb",
     "emote_lite_logo_d5.psb"},
};

// Builds the definition used both for the expected bytes and for the comparison after loading.
// Whatever is not assigned here keeps the defaults of AnimeDefinition.
AnimeDefinition Definition(const Anime& a) {
    AnimeDefinition d;
    // Copies the characters without a terminator, so the end of the name relies on the default
    // content of the array. The name has to be shorter than the field.
    std::memcpy(d.name.data(), a.name, std::strlen(a.name));
    std::memcpy(d.sheet.data(), a.sheet, std::strlen(a.sheet));
    // This table fixes what each place in Anime::fields means, from cellX at 0 to frameCount at 8.
    // The mode is kept out of it and set separately below.
    int32_t* fields[] = {&d.cellX,      &d.cellY,      &d.cellWidth, &d.cellHeight, &d.wait,
                         &d.randomWait, &d.frameDelay, &d.loopCount, &d.frameCount};
    for (size_t i = 0; i < a.fields.size(); ++i) {
        *fields[i] = a.fields[i];
    }
    // Copies the closing -1 along with the frames; the list has to fit the fixed array.
    std::copy(a.frames.begin(), a.frames.end(), d.frames.begin());
    d.frameMode = a.mode;
    return d;
}

// The records in the master's order.
std::vector<uint8_t> Records(const Demo& demo) {
    // The stream is compared byte for byte, so the order of the blocks below is part of the
    // expectation. Moving a group in the source means moving its block here.
    PlainWriter w;
    for (size_t i = 0; i < demo.cg.size(); ++i) {
        w.I32(DEF_CG_NAME).I32(static_cast<int32_t>(i)).Str(demo.cg[i]);
    }
    for (size_t i = 0; i < demo.movies.size(); ++i) {
        w.I32(DEF_MOVIE_NAME).I32(static_cast<int32_t>(i)).Str(demo.movies[i]);
    }
    for (size_t i = 0; i < demo.words.size(); ++i) {
        // Only the word itself is converted; its second string is plain ASCII and is written as it
        // stands.
        w.I32(DEF_WORD)
            .I32(static_cast<int32_t>(i))
            .Str(J(demo.words[i].first))
            .Str(demo.words[i].second);
    }
    for (const auto& [label, comment] : demo.saveComments) {
        w.I32(DEF_SAVE_COMMENT).Str(label).Str(J(comment));
    }
    for (const auto& [n, title] : demo.memory) {
        // The number comes from the data and not from a counter, so gaps are possible.
        w.I32(DEF_MEMORY_TEXT).I32(n).Str(J(title));
    }
    for (const auto& node : demo.flowNodes) {
        w.I32(DEF_FLOW_NODE).I32(node[0]).I32(node[1]).I32(node[2]).I32(node[3]);
    }
    for (const auto& [id, text] : demo.flowTexts) {
        w.I32(DEF_FLOW_TEXT).I32(id).Str(J(text));
    }
    for (const Anime& a : demo.anime) {
        std::vector<uint8_t> bytes(kAnimeDefinitionBytes);
        // The span has a fixed extent, so the buffer must be sized to the definition beforehand.
        // The compile is thus compared with what Encode() produces from separately listed fields.
        Definition(a).Encode(
            std::span<uint8_t, kAnimeDefinitionBytes>(bytes.data(), kAnimeDefinitionBytes));
        w.I32(DEF_ANIME).Bytes(bytes);
    }
    // Written as a double although the table holds a float: 0.8f is widened, not 0.8 parsed as a
    // double.
    w.I32(DEF_EMOTE_SIZE).F64(static_cast<double>(demo.scale));
    for (const Pattern& p : demo.patterns) {
        w.I32(DEF_EMOTE_PATTERN).I32(p.group).Str(p.name);
        // The values go in as the text from the source; turning them into floats is left to the
        // load.
        for (size_t i = 0; i < p.rows.size(); ++i) {
            w.Str(p.rows[i].first).Str(p.texts[i]);
        }
        // No row count is stored, so the empty pair is what marks the end of the pattern.
        w.Str("").Str("");
    }
    for (const WaitPose& p : demo.waitPoses) {
        w.I32(DEF_EMOTE_WAIT_POSE).Str(p.name);
        for (const auto& row : p.rows) {
            w.Str(row[0]).Str(row[1]).Str(row[2]);
        }
        // A wait-pose row has three strings, so its end mark has three empty ones.
        w.Str("").Str("").Str("");
    }
    // All voice pairs share one record, which is closed by the brace itself as a string and not by
    // empty entries.
    w.I32(DEF_EMOTE_VOICE);
    for (const auto& [key, prefix] : demo.voices) {
        w.Str(key).Str(prefix);
    }
    w.Str("}");
    for (const PartSetRecord& s : demo.partSets) {
        w.I32(DEF_PART_SET).I32(s.set);
        for (const auto& e : s.entries) {
            for (int32_t v : e) {
                w.I32(v);
            }
        }
        // Ends the set in the place where the next part code would stand.
        w.I32(-1);
    }
    w.I32(DEF_PART_DEBUG).I32(demo.partDebug);
    return w.Data();
}

// Brings the UTF-8 master into the form the compile is given: CRLF line ends and CP932 text.
std::string ConvertedMaster() {
    const std::vector<uint8_t> utf8 = define_test::ReadBytes(
        VELMORA_SOURCE_DIR "/scenario/define/testing/every_keyword_define.utf8.txt");
    std::string crlf;
    // Works on single bytes, which is sound because a line feed never occurs inside a UTF-8
    // multi-byte character. The text must have bare LF line ends; an existing CRLF would turn into
    // CR CR LF.
    for (uint8_t b : utf8) {
        if (b == '\n') {
            crlf += '\r';
        }
        crlf += static_cast<char>(b);
    }
    std::string cp932;
    EXPECT_TRUE(plat::Utf8ToCp932(crlf, cp932));
    return cp932;
}

// Goes through both directions: the master must compile to exactly the hand-built stream, and that
// stream must load into tables that agree with kDemo. A keyword handled wrongly in the same way by
// compile and load would still differ from the table.
TEST(DefineDemo, MasterCompilesToTheRecordTableAndLoadsBack) {
    const std::string source = ConvertedMaster();
    ASSERT_FALSE(source.empty());
    RQSceSystem sys;
    define_test::TempFolder out;
    const define_test::Compiled got = define_test::Compile(sys, source, out);
    EXPECT_EQ(got.result, 1);
    EXPECT_EQ(got.diagnostics, "");
    // Stops here on a mismatch, as comparing loaded tables says little once the stream itself is
    // wrong.
    ASSERT_EQ(got.plain, Records(kDemo));

    // Read before the load, because the record stream holds nothing about system parts.
    const std::vector<std::string> parts(sys.GetSystemParts().begin(), sys.GetSystemParts().end());
    EXPECT_EQ(parts, std::vector<std::string>(kDemo.systemParts.begin(), kDemo.systemParts.end()));

    // Loaded from the hand-built stream, which the compiled one equals.
    EXPECT_EQ(define_test::Load(sys, Records(kDemo)), "");
    const Demo& d = kDemo;
    // Fatal, like most of the count checks below, because the loops index up to the expected count
    // and would otherwise read entries that were not loaded.
    ASSERT_EQ(sys.GetCgCount(), static_cast<int32_t>(d.cg.size()));
    for (size_t i = 0; i < d.cg.size(); ++i) {
        EXPECT_STREQ(sys.GetCgName(static_cast<int32_t>(i)), d.cg[i]);
    }
    ASSERT_EQ(sys.GetMovieCount(), static_cast<int32_t>(d.movies.size()));
    for (size_t i = 0; i < d.movies.size(); ++i) {
        EXPECT_STREQ(sys.GetMovieName(static_cast<int32_t>(i)), d.movies[i]);
    }
    ASSERT_EQ(sys.GetWordCount(), static_cast<int32_t>(d.words.size()));
    for (size_t i = 0; i < d.words.size(); ++i) {
        EXPECT_EQ(sys.GetWordText(static_cast<int32_t>(i)), J(d.words[i].first));
        EXPECT_STREQ(sys.GetWordTable()[i].explanation.GetText(), d.words[i].second);
    }
    ASSERT_EQ(sys.GetSaveCommentCount(), static_cast<int32_t>(d.saveComments.size()));
    for (size_t i = 0; i < d.saveComments.size(); ++i) {
        EXPECT_EQ(FieldText(sys.GetSaveCommentTable()[i].label), d.saveComments[i].first);
        EXPECT_EQ(FieldText(sys.GetSaveCommentTable()[i].comment), J(d.saveComments[i].second));
    }
    EXPECT_EQ(sys.GetMemoryCount(), static_cast<int32_t>(d.memory.size()));
    for (const auto& [n, title] : d.memory) {
        // The table is indexed by the number in the record, not by load order: the single title
        // sits in slot 1 although the count is 1.
        EXPECT_EQ(sys.GetMemoryTable()[n].present, 1);
        EXPECT_EQ(FieldText(sys.GetMemoryTable()[n].title), J(title));
    }
    ASSERT_EQ(sys.GetFlowNodeCount(), static_cast<int32_t>(d.flowNodes.size()));
    for (size_t i = 0; i < d.flowNodes.size(); ++i) {
        // Nodes are stored in load order, so node 110 is found at index 0.
        const FlowNode& n = sys.GetFlowNodeTable()[i];
        EXPECT_EQ((std::array<int32_t, 4>{n.type, n.id, n.x, n.y}), d.flowNodes[i]);
        EXPECT_EQ(n.present, 1);
    }
    EXPECT_EQ(sys.GetFlowTextCount(), static_cast<int32_t>(d.flowTexts.size()));
    for (const auto& [id, text] : d.flowTexts) {
        // Unlike the nodes, the flow texts are indexed by id: the text of node 110 is at index
        // 110.
        EXPECT_EQ(FieldText(sys.GetFlowTextTable()[id]), J(text));
    }
    // Animations are loaded into the global g_SysAnime and not into sys. The exact count therefore
    // also requires that no definitions from elsewhere remain in it.
    EXPECT_EQ(g_SysAnime.GetDefinitionCount(), static_cast<int32_t>(d.anime.size()));
    for (const Anime& a : d.anime) {
        SCOPED_TRACE(a.name);
        const AnimeDefinition* found = g_SysAnime.FindDefinition(a.name);
        // Must be fatal, since the result is dereferenced right below.
        ASSERT_NE(found, nullptr);
        const AnimeDefinition want = Definition(a);
        EXPECT_EQ(found->name, want.name);
        EXPECT_EQ(found->sheet, want.sheet);
        // Packs the ten numbers into arrays so that one failure message shows all of them
        // together.
        EXPECT_EQ((std::array{found->cellX, found->cellY, found->cellWidth, found->cellHeight,
                              found->wait, found->randomWait, found->frameDelay, found->loopCount,
                              found->frameCount, found->frameMode}),
                  (std::array{want.cellX, want.cellY, want.cellWidth, want.cellHeight, want.wait,
                              want.randomWait, want.frameDelay, want.loopCount, want.frameCount,
                              want.frameMode}));
        // Compares the whole array, so the slots behind the closing -1 must match as well.
        EXPECT_EQ(found->frames, want.frames);
    }
    // Exact equality is right for floats here: a float widened to double and narrowed again gives
    // the same value.
    EXPECT_EQ(sys.GetEmoteScale(), d.scale);
    ASSERT_EQ(sys.GetEmotePatternCount(), static_cast<int32_t>(d.patterns.size()));
    for (size_t i = 0; i < d.patterns.size(); ++i) {
        const Pattern& p = d.patterns[i];
        // The lookup by name has to return the position in load order, which the group and value
        // getters then take as their index.
        EXPECT_EQ(sys.FindEmotePattern(p.name), static_cast<int32_t>(i));
        EXPECT_EQ(sys.GetEmotePatternGroup(static_cast<int32_t>(i)), p.group);
        const auto rows = sys.GetEmotePatternValues(static_cast<int32_t>(i));
        for (size_t r = 0; r < p.rows.size(); ++r) {
            EXPECT_EQ(FieldText(rows[r].name), p.rows[r].first);
            EXPECT_EQ(rows[r].value, p.rows[r].second);
        }
        // The row behind the last one must have an empty name. It is the end mark for anyone
        // walking the rows, as no row count is read here.
        EXPECT_EQ(FieldText(rows[p.rows.size()].name), "");
    }
    ASSERT_EQ(sys.GetEmoteWaitPoseCount(), static_cast<int32_t>(d.waitPoses.size()));
    for (size_t i = 0; i < d.waitPoses.size(); ++i) {
        const WaitPose& p = d.waitPoses[i];
        EXPECT_EQ(sys.FindEmoteWaitPose(p.name), static_cast<int32_t>(i));
        const auto rows = sys.GetEmoteWaitPoseValues(static_cast<int32_t>(i));
        for (size_t r = 0; r < p.rows.size(); ++r) {
            EXPECT_EQ(FieldText(rows[r].name), p.rows[r][0]);
            // Parsing the text to the nearest float allows an exact comparison, even for limits
            // such as 0.3 that have no exact binary form.
            EXPECT_EQ(rows[r].minimum, std::stof(p.rows[r][1]));
            EXPECT_EQ(rows[r].maximum, std::stof(p.rows[r][2]));
        }
        EXPECT_EQ(FieldText(rows[p.rows.size()].name), "");
    }
    ASSERT_EQ(sys.GetEmoteVoiceCount(), static_cast<int32_t>(d.voices.size()));
    for (size_t i = 0; i < d.voices.size(); ++i) {
        EXPECT_EQ(FieldText(sys.GetEmoteVoiceTable()[i].key), d.voices[i].first);
        EXPECT_EQ(FieldText(sys.GetEmoteVoiceTable()[i].prefix), d.voices[i].second);
    }
    for (const PartSetRecord& s : d.partSets) {
        // Indexed by the set number from the record, not by load order.
        const PartSet& set = sys.GetPartSetTable()[s.set];
        for (size_t i = 0; i < s.entries.size(); ++i) {
            EXPECT_EQ(set[i].code, s.entries[i][0]);
            EXPECT_EQ(set[i].values, (std::array{s.entries[i][1], s.entries[i][2], s.entries[i][3],
                                                 s.entries[i][4]}));
        }
        // The entry behind the last part must hold kPartNone, which shows where the used entries
        // of the set end.
        EXPECT_EQ(set[s.entries.size()].code, kPartNone);
    }
    EXPECT_EQ(sys.GetPartDebugValue(), d.partDebug);
}

}  // namespace
