// Loading the define data: LoadOrCompile and the record loader.
//
// The file can be crafted by anyone, so every record is read whole into locals first (each get
// is bounded by the data and sets a sticky error past its end), checked against its table, and
// only then stored. A record the tables cannot take is read through to its end and skipped with
// a line, so the next tag stays aligned; a record cut by the end of the data ends the load.
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "graphics/anime/rq_sys_anime.h"
#include "platform/text/cp932.h"
#include "platform/win/win_user.h"
#include "scenario/define/define_texts.h"
#include "scenario/define/rq_sce_system.h"
#include "scenario/define/rq_sce_system_private.h"
#include "system/main/launch_mode.h"
#include "system/main/rq_sys_main.h"

namespace {

// GString texts keep at most this many bytes; fixed fields are cut further to their size.
constexpr uint32_t kMaxTextBytes = 999;
// StoreRows compares a row's index with this, so with 50 slots the indexes 0 to 48 are stored and
// slot 49 stays as ResetTables left it.
constexpr int32_t kMaxRowsPerList = kEmoteRowsPerList - 1;

// Output beyond the buffer is cut at 1199 bytes plus the NUL, so a text at its full 999 bytes
// still leaves about 200 bytes for the words around it. The arguments go through C varargs: pass
// c_str(), not a std::string.
std::string Format(const char* format, auto... args) {
    char line[1200];
    std::snprintf(line, sizeof line, format, args...);
    return line;
}

}  // namespace

// One pass over the owner's data buffer. Run reads a tag and Record hands it to the method for
// that kind, which reads the rest. These methods share one contract: false means the data ended
// inside the record and stops the load, while a refused record returns true, because its bytes are
// consumed and the next tag can be read. The animation records go to g_SysAnime; the others fill
// the owner's tables and fields.
class DefineLoader {
public:
    explicit DefineLoader(RQSceSystem& owner) : s_(owner), t_(*owner.tables_), in_(owner.data_) {}

    // The error flag and cursor are reset first, so the pass starts at the front however the
    // buffer was left. Records stored before a cut stay in the tables.
    void Run() {
        in_.ClearError();
        in_.Seek(0);
        const uint32_t size = in_.GetBufferSize();
        while (in_.GetCursor() < size) {
            // Taken before the tag is read, so the messages give the offset of the record's tag
            // and not of the field that failed.
            start_ = in_.GetCursor();
            const int32_t tag = in_.GetInt32();
            // HasError comes first: with one to three bytes left the tag itself cannot be read,
            // and its value must not reach the switch.
            if (in_.HasError() || !Record(tag)) {
                Line(
                    Format("mira_define.dat: record (tag %d) at offset %u cut by the end of the "
                           "data; loading stops",
                           tag, start_));
                return;
            }
        }
    }

private:
    // False when the data ended inside the record.
    bool Record(int32_t tag) {
        switch (tag) {
            case DEF_CG_NAME:
                return Name(t_.cg, s_.cgCount_, "DEF_CG_NAME");
            case DEF_MOVIE_NAME:
                return Name(t_.movie, s_.movieCount_, "DEF_MOVIE_NAME");
            case DEF_WORD:
                return Word();
            case DEF_ANIME:
                return Anime();
            case DEF_SAVE_COMMENT:
                return SaveComment();
            case DEF_MEMORY_TEXT:
                return MemoryText();
            case DEF_EMOTE_PATTERN:
                return Pattern();
            case DEF_EMOTE_WAIT_POSE:
                return WaitPose();
            case DEF_EMOTE_VOICE:
                return Voice();
            case DEF_EMOTE_SIZE:
                return Size();
            case DEF_PART_SET:
                return PartSetRecord();
            case DEF_PART_DEBUG: {
                const int32_t value = in_.GetInt32();
                if (in_.HasError()) {
                    return false;
                }
                // A later record of this kind replaces the value of an earlier one.
                s_.partDebug_ = value;
                return true;
            }
            case DEF_FLOW_NODE:
                return FlowNodeRecord();
            case DEF_FLOW_TEXT:
                return FlowTextRecord();
            default:
                // Nothing more belongs to an unknown tag; the next four bytes are read as a tag.
                Line(Format("mira_define.dat: unknown tag %d at offset %u", tag, start_));
                // The tag's four bytes are already consumed, so the loop advances even through a
                // run of unknown tags and must reach the end of the data.
                return true;
        }
    }

    // Cuts a text to 999 bytes without splitting a two-byte character: if the limit falls between
    // the two halves, the first half goes too, so a text of two-byte characters alone keeps 998
    // bytes. Callers must test HasError before using the result, since this method does not report
    // a failed read.
    std::string Text() {
        char buffer[kMaxTextBytes + 1];
        in_.GetString(buffer, kMaxTextBytes);
        const std::string_view text(buffer);
        return std::string(text.substr(0, WholeCharPrefix(text, kMaxTextBytes)));
    }

    // Also used for a single row, pair or entry that finds its list full while the rest of the
    // record is kept. Several such lines from one record carry the same offset.
    void Refused(const char* tag, const std::string& why) {
        Line(Format("mira_define.dat: %s at offset %u refused: %s", tag, start_, why.c_str()));
    }

    static void Line(const std::string& text) { DefineDiagnostic(text); }

    // N is deduced from the array, so the CG and movie tables share this code and each is checked
    // against its own size. The number from the record is the slot, and slots without a record
    // keep their reset state.
    template <size_t N>
    bool Name(std::array<NameEntry, N>& table, int32_t& count, const char* tag) {
        const int32_t n = in_.GetInt32();
        const std::string name = Text();
        if (in_.HasError()) {
            return false;
        }
        const auto capacity = static_cast<int32_t>(N);
        // With a capacity of 800, number 799 is stored and 800 or -1 is refused. The count is
        // tested as well because it rises with each stored record, also when a number comes twice
        // and replaces its entry.
        if (n < 0 || n >= capacity || count >= capacity) {
            Refused(tag, Format("number %d, %d of %d loaded", n, count, capacity));
            return true;
        }
        table[n].name.Assign(name.c_str());
        table[n].number = n;
        ++count;
        return true;
    }

    bool Word() {
        const int32_t n = in_.GetInt32();
        const std::string word = Text();
        const std::string explanation = Text();
        if (in_.HasError()) {
            return false;
        }
        // The number picks the slot, so words may come in any order and with gaps. Both texts have
        // been read by now, which leaves the cursor at the next tag even when the word is refused.
        if (n < 0 || n >= kWordCapacity || s_.wordCount_ >= kWordCapacity) {
            Refused("DEF_WORD",
                    Format("number %d, %d of %d loaded", n, s_.wordCount_, kWordCapacity));
            return true;
        }
        t_.words[n].word.Assign(word.c_str());
        t_.words[n].explanation.Assign(explanation.c_str());
        ++s_.wordCount_;
        return true;
    }

    // The record is a block of fixed size with no end mark, so a refused definition needs no
    // further reading to reach the next tag.
    bool Anime() {
        std::array<uint8_t, kAnimeDefinitionBytes> bytes{};
        in_.GetBytes(bytes.data(), kAnimeDefinitionBytes);
        if (in_.HasError()) {
            return false;
        }
        const AnimeDefinition d = AnimeDefinition::Decode(bytes);
        // Must come before AddDefinition. A refused name may lack its NUL, so the message prints
        // the frame count and not the name.
        if (!d.IsPlayable()) {
            Refused("DEF_ANIME", Format("unterminated name or sheet, or frame count %d without "
                                        "its -1",
                                        d.frameCount));
            return true;
        }
        g_SysAnime.AddDefinition(d);
        return true;
    }

    bool SaveComment() {
        const std::string label = Text();
        const std::string comment = Text();
        if (in_.HasError()) {
            return false;
        }
        if (s_.saveCommentCount_ >= kSaveCommentCapacity) {
            Refused("DEF_SAVE_COMMENT",
                    Format("\"%s\", table full (%d)", label.c_str(), kSaveCommentCapacity));
            return true;
        }
        // Comments carry no number: they are stored in the order of the data, and the count before
        // the increment is the next free slot.
        SaveCommentEntry& e = t_.saveComments[s_.saveCommentCount_];
        CopyToField(e.label, label);
        CopyToField(e.comment, comment);
        ++s_.saveCommentCount_;
        return true;
    }

    bool MemoryText() {
        const int32_t n = in_.GetInt32();
        const std::string title = Text();
        if (in_.HasError()) {
            return false;
        }
        if (n < 0 || n >= kMemoryCapacity || s_.memoryCount_ >= kMemoryCapacity) {
            Refused("DEF_MEMORY_TEXT",
                    Format("number %d, %d of %d loaded", n, s_.memoryCount_, kMemoryCapacity));
            return true;
        }
        CopyToField(t_.memory[n].title, title);
        // Marks the slot as filled, which the count cannot show: a lone record with number 199
        // gives a count of 1 and leaves slot 198 with present at 0.
        t_.memory[n].present = 1;
        ++s_.memoryCount_;
        return true;
    }

    // Rows up to the empty variable; after it, the rest of the empty row (extra strings).
    bool Rows(std::vector<std::vector<std::string>>& rows, int fields) {
        for (;;) {
            std::vector<std::string> row{Text()};
            // Tested before the empty check, so that the end of the data is not taken for the row
            // that ends the list.
            if (in_.HasError()) {
                return false;
            }
            const bool end = row[0].empty();
            // The end row has as many strings as the others. With three fields it is three empty
            // strings, and returning after the first would leave two of them to be read as part of
            // the next tag.
            for (int i = 1; i < fields; ++i) {
                row.push_back(Text());
            }
            if (in_.HasError()) {
                return false;
            }
            if (end) {
                return true;
            }
            rows.push_back(std::move(row));
        }
    }

    // Called after each pattern and wait pose record, stored or refused. With room for 400, the
    // 399th record shows nothing, the 400th shows the box and the 401st shows it again. Wait poses
    // share the limit and the text, so their table must keep the same capacity as the patterns.
    void WarnIfFull(int32_t count) {
        if (count >= kEmotePatternCapacity) {
            plat::MessageBoxA(nullptr, kTextPatternsFull, kCaptionTableFull, plat::MB_OK);
        }
    }

    bool Pattern() {
        const int32_t group = in_.GetInt32();
        const std::string name = Text();
        std::vector<std::vector<std::string>> rows;
        // The rows are read before the table is checked for room, so a pattern that finds it full
        // is still consumed to its end row.
        if (in_.HasError() || !Rows(rows, 2)) {
            return false;
        }
        if (s_.patternCount_ >= kEmotePatternCapacity) {
            Refused("DEF_EMOTE_PATTERN",
                    Format("\"%s\", table full (%d)", name.c_str(), kEmotePatternCapacity));
        } else {
            // The same index is used in patterns and patternValues and is kept in the entry, so
            // the two arrays must be filled in step. The count rises last.
            const int32_t at = s_.patternCount_;
            EmotePattern& p = t_.patterns[at];
            CopyToField(p.name, name);
            p.index = at;
            p.group = group;
            // Group 29 is kept and 30 becomes -1 when there are 30 groups. A negative group is
            // stored as it came.
            if (group >= kEmoteGroupCount) {
                // The save record keeps one entry per group; a pattern beyond them stays
                // usable but remembers no group.
                Line(
                    Format("mira_define.dat: DEF_EMOTE_PATTERN at offset %u: \"%s\" group %d "
                           "is not below %d; stored as -1",
                           start_, name.c_str(), group, kEmoteGroupCount));
                p.group = -1;
            }
            StoreRows(t_.patternValues[at], rows, "DEF_EMOTE_PATTERN", name,
                      [](EmoteValue& v, const std::vector<std::string>& row) {
                          // StoreRows has already copied row[0] as the name. A text that is no
                          // number, such as "abc", gives 0, and "1e39" gives FLT_MAX.
                          v.value = ParseValueText(row[1]);
                      });
            ++s_.patternCount_;
        }
        WarnIfFull(s_.patternCount_);
        return true;
    }

    bool WaitPose() {
        const std::string name = Text();
        std::vector<std::vector<std::string>> rows;
        // Three strings to a row here: name, minimum and maximum. The end row has three as well.
        if (in_.HasError() || !Rows(rows, 3)) {
            return false;
        }
        if (s_.waitPoseCount_ >= kEmoteWaitPoseCapacity) {
            Refused("DEF_EMOTE_WAIT_POSE",
                    Format("\"%s\", table full (%d)", name.c_str(), kEmoteWaitPoseCapacity));
        } else {
            const int32_t at = s_.waitPoseCount_;
            EmoteWaitPose& w = t_.waitPoses[at];
            CopyToField(w.name, name);
            w.index = at;
            w.value = 0.0f;
            StoreRows(t_.waitPoseValues[at], rows, "DEF_EMOTE_WAIT_POSE", name,
                      [](EmoteValueRange& v, const std::vector<std::string>& row) {
                          v.minimum = ParseValueText(row[1]);
                          v.maximum = ParseValueText(row[2]);
                      });
            ++s_.waitPoseCount_;
        }
        WarnIfFull(s_.waitPoseCount_);
        return true;
    }

    // The list keeps 49 rows so that an empty row always ends it.
    template <typename List, typename Fill>
    void StoreRows(List& list, const std::vector<std::vector<std::string>>& rows, const char* tag,
                   const std::string& name, Fill fill) {
        for (size_t i = 0; i < rows.size(); ++i) {
            // With 50 rows, the last has i = 49 and is refused as "row 50", since messages count
            // from 1. The loop goes on, so each further row gets a line of its own.
            if (i >= static_cast<size_t>(kMaxRowsPerList)) {
                Refused(tag, Format("\"%s\" row %zu \"%s\", list full (%d)", name.c_str(), i + 1,
                                    rows[i][0].c_str(), kMaxRowsPerList));
                continue;
            }
            CopyToField(list[i].name, rows[i][0]);
            fill(list[i], rows[i]);
        }
    }

    // Pairs are collected up to a "}" and stored after it, so a record cut before its mark stores
    // none of them. Unlike in Rows, an empty key does not end the list.
    bool Voice() {
        std::vector<std::pair<std::string, std::string>> pairs;
        for (;;) {
            std::string key = Text();
            if (in_.HasError()) {
                return false;
            }
            if (plat::lstrcmpiA(key.c_str(), "}") == 0) {
                break;
            }
            std::string prefix = Text();
            if (in_.HasError()) {
                return false;
            }
            // A mark in the place of the prefix ends the record too, and the key before it is
            // dropped: "A", "a", "B", "}" yields the one pair A and a.
            if (plat::lstrcmpiA(prefix.c_str(), "}") == 0) {
                break;
            }
            pairs.emplace_back(std::move(key), std::move(prefix));
        }
        for (const auto& [key, prefix] : pairs) {
            // Checked for each pair, because a record may fill the table halfway: after 60 voices,
            // a record of 41 stores 40 and refuses one.
            if (s_.voiceCount_ >= kEmoteVoiceCapacity) {
                Refused("DEF_EMOTE_VOICE",
                        Format("\"%s\", table full (%d)", key.c_str(), kEmoteVoiceCapacity));
                continue;
            }
            EmoteVoiceEntry& e = t_.voices[s_.voiceCount_];
            CopyToField(e.key, key);
            CopyToField(e.prefix, prefix);
            ++s_.voiceCount_;
        }
        // Once per record, not per pair: 101 pairs in one record show one box, while 100 followed
        // by a record of 1 show two.
        if (s_.voiceCount_ >= kEmoteVoiceCapacity) {
            plat::MessageBoxA(nullptr, kTextVoicesFull, kCaptionTableFull, plat::MB_OK);
        }
        return true;
    }

    bool Size() {
        const double value = in_.GetDouble();
        if (in_.HasError()) {
            return false;
        }
        // Converting a double beyond the float range is undefined, and a NaN scale would make
        // every character vanish.
        if (!std::isfinite(value)) {
            Refused("DEF_EMOTE_SIZE", "not a finite number");
            return true;
        }
        // Infinity was refused above, so this handles finite values: 1e300 becomes FLT_MAX and
        // -1e300 becomes -FLT_MAX, while 0.5 passes unchanged.
        const double clamped = std::fmax(-static_cast<double>(FLT_MAX),
                                         std::fmin(value, static_cast<double>(FLT_MAX)));
        s_.scale_ = static_cast<float>(clamped);
        return true;
    }

    bool PartSetRecord() {
        const int32_t set = in_.GetInt32();
        std::vector<PartEntry> entries;
        for (;;) {
            PartEntry e;
            e.code = in_.GetInt32();
            if (in_.HasError()) {
                return false;
            }
            // A negative code closes the list and has no values after it, so it must be tested
            // before they are read.
            if (e.code < 0) {
                break;
            }
            for (int32_t& v : e.values) {
                v = in_.GetInt32();
            }
            if (in_.HasError()) {
                return false;
            }
            entries.push_back(e);
        }
        if (set < 0 || set >= kPartSetCapacity) {
            Refused("DEF_PART_SET", Format("set %d of %d", set, kPartSetCapacity));
            return true;
        }
        PartSet& target = t_.partSets[set];
        size_t next = 0;
        // Finds the first free entry, so several records for one set add to it instead of
        // replacing it. This relies on ResetTables having put kPartNone into the free entries.
        while (next < target.size() && target[next].code != kPartNone) {
            ++next;
        }
        for (size_t i = 0; i < entries.size(); ++i) {
            // If 20 entries fill the set, next is 20 and a further one is refused, leaving the
            // stored ones as they are.
            if (next >= target.size()) {
                Refused("DEF_PART_SET", Format("set %d entry %zu (code %d), set full (%d)", set,
                                               i + 1, entries[i].code, kPartSetEntries));
                continue;
            }
            target[next++] = entries[i];
        }
        return true;
    }

    bool FlowNodeRecord() {
        FlowNode node;
        node.type = in_.GetInt32();
        node.id = in_.GetInt32();
        node.x = in_.GetInt32();
        node.y = in_.GetInt32();
        if (in_.HasError()) {
            return false;
        }
        if (s_.flowNodeCount_ >= kFlowNodeCapacity) {
            Refused("DEF_FLOW_NODE", Format("id %d, table full (%d)", node.id, kFlowNodeCapacity));
            return true;
        }
        // Set here and not read from the data. The node goes to the next free slot; its id is
        // stored but neither used as an index nor checked for duplicates.
        node.present = 1;
        t_.flowNodes[s_.flowNodeCount_] = node;
        ++s_.flowNodeCount_;
        return true;
    }

    bool FlowTextRecord() {
        const int32_t id = in_.GetInt32();
        const std::string text = Text();
        if (in_.HasError()) {
            return false;
        }
        // Unlike a node's id, this one is the index into the table, so it has to be in range
        // before the store.
        if (id < 0 || id >= kFlowTextCapacity || s_.flowTextCount_ >= kFlowTextCapacity) {
            Refused("DEF_FLOW_TEXT",
                    Format("id %d, %d of %d loaded", id, s_.flowTextCount_, kFlowTextCapacity));
            return true;
        }
        CopyToField(t_.flowTexts[id], text);
        ++s_.flowTextCount_;
        return true;
    }

    // This and the next two refer into the owner, so a loader must not outlive it.
    RQSceSystem& s_;
    RQSceSystem::Tables& t_;
    GFileBin& in_;
    uint32_t start_ = 0;
};

// The tables must be reset before Run, because most records append at the counts and part sets at
// their first free entry. The result is true even when the data was cut, since the records before
// the cut are kept.
bool RQSceSystem::LoadDefineRecords() {
    ResetTables();
    // The loader is the only writer of the animation definitions, so each load starts them
    // afresh too.
    g_SysAnime.ClearDefinitions();
    DefineLoader(*this).Run();
    return true;
}

// Returns 1 when the load path was taken, even if it ended with empty tables. Returns 0 for a null
// base, a failed compile, or a compile of the define data alone.
int32_t RQSceSystem::LoadOrCompile(const char* base, int32_t mode) {
    if (base == nullptr) {
        return 0;
    }
    const std::string exeDir = g_SysMain.GetExeDir();
    const std::string sourcePath = exeDir + base + ".txt";
    std::string dataPath = exeDir + base + ".dat";
    const bool compileMode = mode == LAUNCH_COMPILE_AND_QUIT || mode == LAUNCH_COMPILE_AND_RUN ||
                             mode == LAUNCH_COMPILE_DEFINE;
    const FileResult loaded = source_.Load(sourcePath.c_str());
    if (loaded == FILE_OK && compileMode) {
        const int32_t written = CompileDefine();
        data_.Free();
        source_.Free();
        // LAUNCH_COMPILE_DEFINE ends here even on success, leaving the tables untouched. The other
        // two compile modes go on to load when the compile returned 1.
        if (mode == LAUNCH_COMPILE_DEFINE || written != 1) {
            return 0;
        }
        // Load what was just compiled, not an older copy in the program folder, so the same
        // run's scenario compile checks its pattern names against the new tables.
        dataPath = outputFolder_ + "mira_define.dat";
    } else if (compileMode) {
        // No return here: without a source, a compile mode goes on to load the .dat file beside
        // the program.
        DefineDiagnostic(Format("%s: source not loaded (result %d); nothing compiled",
                                sourcePath.c_str(), static_cast<int>(loaded)));
    }
    source_.Free();

    // Loaded and unscrambled in one buffer.
    const FileResult read =
        data_.LoadFromFileUpTo(dataPath.c_str(), kDefineMaxDataBytes + ScrambledHeader::kSize);
    if (read != FILE_OK) {
        // No compiled file is a normal state (a game without define data): empty tables.
        if (read != FILE_OPEN_FAILED) {
            DefineDiagnostic(Format("%s: not readable (result %d); nothing loaded",
                                    dataPath.c_str(), static_cast<int>(read)));
        }
        // Both are cleared so that nothing from an earlier load survives a missing or unreadable
        // file.
        ResetTables();
        g_SysAnime.ClearDefinitions();
        data_.Free();
        return 1;
    }
    // The result replaces the contents of data_, which the loader then reads from offset 0.
    const FileResult unscrambled = secret_.UnscrambleInPlace(&data_);
    if (unscrambled != FILE_OK) {
        DefineDiagnostic(Format("%s: not readable as define data (result %d); nothing loaded",
                                dataPath.c_str(), static_cast<int>(unscrambled)));
        ResetTables();
        g_SysAnime.ClearDefinitions();
        data_.Free();
        return 1;
    }
    LoadDefineRecords();
    // Can be freed now: the loader reads into strings and values of its own, so no table entry
    // points into this buffer.
    data_.Free();
    return 1;
}
