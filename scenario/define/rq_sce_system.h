// RQSceSystem: everything the define file declares, in fixed tables that one load fills at
// start-up and the rest of the program only reads: the CG, movie and word galleries, the save
// comments, the scene-replay titles, the flowchart, the animated-character patterns, wait poses,
// voice prefixes and scale, the part sets, and the SystemParts names of the scenario compiler's
// image report. It also compiles the writer's source "mira_define.txt" into "mira_define.dat"
// in the developer launch modes. One object, g_SceSystem.
//
// Callers: the start-up sequence (LoadOrCompile), the interpreter (names, finds, save comments),
// the scenario compiler (FindEmotePattern, IsSystemPart), the character and layer code (pattern
// and wait-pose rows, the scale), the voice code, and the gallery, dictionary, replay and
// flowchart screens.
//
// "mira_define.dat" is only scrambled, not protected: anyone can craft one. The loader bounds
// every count, index and length it reads and never writes outside a table; a record it cannot
// take is skipped with one diagnostic line (OutputDebugStringA).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/emote_value.h"
#include "base/file/g_file_analyze_cpp.h"
#include "base/file/g_file_bin.h"
#include "base/file/g_secret.h"
#include "base/file/g_string.h"
#include "base/zeroed_table.h"

// Record tags of the compiled define data.
enum DefineTag : int32_t {
    DEF_CG_NAME = 2,
    DEF_MOVIE_NAME = 3,
    DEF_WORD = 4,
    DEF_ANIME = 6,
    DEF_SAVE_COMMENT = 7,
    DEF_MEMORY_TEXT = 8,
    DEF_EMOTE_PATTERN = 9,
    DEF_EMOTE_WAIT_POSE = 10,
    DEF_EMOTE_VOICE = 11,
    DEF_EMOTE_SIZE = 12,
    DEF_PART_SET = 15,
    DEF_PART_DEBUG = 16,
    DEF_FLOW_NODE = 17,
    DEF_FLOW_TEXT = 18,
};

// The largest "mira_define.dat" the loader reads (plain bytes); a larger file is refused unread.
// The format has no bound of its own (records the tables cannot take are skipped, not refused),
// so this is a generous fixed ceiling, ten times what the largest table (6,000 save comments of up
// to 1,000 bytes) can hold.
inline constexpr uint32_t kDefineMaxDataBytes = 64u << 20;

inline constexpr int32_t kCgCapacity = 800;
inline constexpr int32_t kMovieCapacity = 800;
inline constexpr int32_t kWordCapacity = 200;
inline constexpr int32_t kMemoryCapacity = 200;
inline constexpr int32_t kFlowNodeCapacity = 1000;
inline constexpr int32_t kFlowTextCapacity = 1000;
inline constexpr int32_t kFlowTextBytes = 400;
inline constexpr int32_t kSaveCommentCapacity = 6000;
inline constexpr int32_t kSaveCommentBytes = 1000;
inline constexpr int32_t kMemoryTitleBytes = 400;
inline constexpr int32_t kPartSetCapacity = 100;
inline constexpr int32_t kPartSetEntries = 20;
inline constexpr int32_t kEmotePatternCapacity = 400;
inline constexpr int32_t kEmoteWaitPoseCapacity = 400;
inline constexpr int32_t kEmoteRowsPerList = 50;  // 49 rows and the empty row that ends them
inline constexpr int32_t kEmoteVoiceCapacity = 100;
inline constexpr int32_t kEmoteVoiceKeyBytes = 10;
inline constexpr int32_t kEmoteVoicePrefixBytes = 256;
// The save record keeps the last pattern of each of these groups per character position.
inline constexpr int32_t kEmoteGroupCount = 30;

// Part codes of SaiminPart; -1 marks an unused entry.
inline constexpr int32_t kPartNone = -1;
inline constexpr int32_t kPartHead = 13;
inline constexpr int32_t kPartChest = 14;
inline constexpr int32_t kPartArm01 = 15;
inline constexpr int32_t kPartUnder = 19;

struct NameEntry {
    GString name;
    int32_t number = 0;  // its own index
    int32_t group = 0;   // nothing sets it
};

struct WordEntry {
    GString word;
    GString second;       // nothing sets it
    GString explanation;  // the word's picture in the dictionary
};

struct FlowNode {
    int32_t type = 0;
    int32_t id = 0;
    int32_t x = 0;
    int32_t y = 0;
    uint8_t present = 0;
};

using FlowText = std::array<char, kFlowTextBytes>;

struct SaveCommentEntry {
    std::array<char, kSaveCommentBytes> label{};
    std::array<char, kSaveCommentBytes> comment{};
};

struct MemoryEntry {
    std::array<char, kMemoryTitleBytes> title{};
    int32_t group = 0;  // nothing sets it
    uint8_t present = 0;
};

struct PartEntry {
    int32_t code = kPartNone;
    std::array<int32_t, 4> values{};
};

using PartSet = std::array<PartEntry, kPartSetEntries>;

struct EmotePattern {
    std::array<char, kEmoteNameBytes> name{};
    int32_t index = 0;  // its own position
    int32_t group = 0;
};

struct EmoteWaitPose {
    std::array<char, kEmoteNameBytes> name{};
    int32_t index = 0;  // its own position
    float value = 0.0f;
};

struct EmoteVoiceEntry {
    std::array<char, kEmoteVoiceKeyBytes> key{};
    std::array<char, kEmoteVoicePrefixBytes> prefix{};
};

using EmoteValueList = std::array<EmoteValue, kEmoteRowsPerList>;
using EmoteRangeList = std::array<EmoteValueRange, kEmoteRowsPerList>;

class RQSceSystem {
public:
    RQSceSystem();
    virtual ~RQSceSystem();
    RQSceSystem(const RQSceSystem&) = delete;
    RQSceSystem& operator=(const RQSceSystem&) = delete;

    // --- Loading (start-up) ---

    // Compiles (modes 2, 3 and 4, when the source loads) and loads the define data. 1 to go on,
    // 0 to end the program: after a compile-only run (mode 4) or a failed compile.
    int32_t LoadOrCompile(const char* base, int32_t mode);
    // Whether the tables were allocated with the object; nothing else may be called otherwise.
    bool HasTables() const {
        return tables_ != nullptr && tables_->saveComments.Allocated() &&
               tables_->patternValues.Allocated() && tables_->waitPoseValues.Allocated();
    }
    // Compiles the source in the tokeniser into the output folder's "mira_define.dat".
    // 1 when the file was written, or when the source holds no record (the old file is then
    // deleted, since an empty payload cannot be scrambled); 0 when writing failed.
    int32_t CompileDefine();
    // Loads the plain records in the data buffer into the tables, after resetting them (all but
    // this run's SystemParts list) and the animation definitions. Always true.
    bool LoadDefineRecords();
    // Whether a compile ran in this run, and whether it ran and did not write its file.
    bool CompileRan() const { return compileRan_; }
    bool CompileFailed() const { return compileRan_ && !compileWritten_; }
    // Where compiles write: "" (the default) is the current folder; a separator is added to a
    // folder that lacks one. Only tests and the driver set it.
    void SetOutputFolder(std::string_view folder);
    const std::string& GetOutputFolder() const { return outputFolder_; }
    // The buffers the steps work on: the source reader and the plain data.
    GFileAnalyzeCpp& GetSource() { return source_; }
    GFileBin& GetData() { return data_; }

    // --- Tables ---

    int32_t GetCgCount() const { return cgCount_; }
    // Never null; "" outside 0..count-1.
    const char* GetCgName(int32_t index) const;
    int32_t GetCgGroup(int32_t index) const;
    int32_t GetMovieCount() const { return movieCount_; }
    const char* GetMovieName(int32_t index) const;
    int32_t GetWordCount() const { return wordCount_; }
    const char* GetWordText(int32_t index) const;
    std::span<const WordEntry, kWordCapacity> GetWordTable() const;
    int32_t GetMemoryCount() const { return memoryCount_; }
    std::span<const MemoryEntry, kMemoryCapacity> GetMemoryTable() const;
    int32_t GetFlowNodeCount() const { return flowNodeCount_; }
    std::span<const FlowNode, kFlowNodeCapacity> GetFlowNodeTable() const;
    int32_t GetFlowTextCount() const { return flowTextCount_; }
    std::span<const FlowText, kFlowTextCapacity> GetFlowTextTable() const;
    int32_t GetSaveCommentCount() const { return saveCommentCount_; }
    std::span<const SaveCommentEntry, kSaveCommentCapacity> GetSaveCommentTable() const;
    std::span<const PartSet, kPartSetCapacity> GetPartSetTable() const;
    int32_t GetPartDebugValue() const { return partDebug_; }
    int32_t GetEmoteVoiceCount() const { return voiceCount_; }
    // Readers stop at the first entry with an empty key, or at the end of the span.
    std::span<const EmoteVoiceEntry, kEmoteVoiceCapacity> GetEmoteVoiceTable() const;
    float GetEmoteScale() const { return scale_; }

    int32_t GetEmotePatternCount() const { return patternCount_; }
    std::span<const EmotePattern, kEmotePatternCapacity> GetEmotePatternTable() const;
    // The index of the first loaded pattern with that name (ignoring case), or -1.
    int32_t FindEmotePattern(const char* name) const;
    // The pattern's rows (they end at the first empty name); empty outside 0..399.
    std::span<const EmoteValue> GetEmotePatternValues(int32_t index) const;
    // The group of the first header whose index field is the index, or -1. Headers not loaded
    // have index 0 and group 0, so index 0 gives 0 before anything is loaded.
    int32_t GetEmotePatternGroup(int32_t index) const;

    int32_t GetEmoteWaitPoseCount() const { return waitPoseCount_; }
    int32_t FindEmoteWaitPose(const char* name) const;
    std::span<const EmoteValueRange> GetEmoteWaitPoseValues(int32_t index) const;

    // The first save comment whose label equals the label (ignoring case) is cut in place to at
    // most 99 bytes of whole characters and copied into the current save record's comment.
    void ApplySaveComment(const char* label);
    bool IsSystemPart(const char* name) const;
    std::span<const std::string> GetSystemParts() const { return systemParts_; }

private:
    struct Tables {
        std::array<NameEntry, kCgCapacity> cg;
        std::array<NameEntry, kMovieCapacity> movie;
        std::array<WordEntry, kWordCapacity> words;
        std::array<FlowNode, kFlowNodeCapacity> flowNodes;
        std::array<FlowText, kFlowTextCapacity> flowTexts;
        // The three largest (16 MB of the 17) start as untouched zero pages.
        ZeroedTable<SaveCommentEntry, kSaveCommentCapacity> saveComments;
        std::array<MemoryEntry, kMemoryCapacity> memory;
        std::array<PartSet, kPartSetCapacity> partSets;
        std::array<EmotePattern, kEmotePatternCapacity> patterns;
        ZeroedTable<EmoteValueList, kEmotePatternCapacity> patternValues;
        std::array<EmoteWaitPose, kEmoteWaitPoseCapacity> waitPoses;
        ZeroedTable<EmoteRangeList, kEmoteWaitPoseCapacity> waitPoseValues;
        std::array<EmoteVoiceEntry, kEmoteVoiceCapacity> voices;
    };
    friend class DefineCompiler;
    friend class DefineLoader;

    // Back to the construction state, except the SystemParts list.
    void ResetTables();

    GFileAnalyzeCpp source_;
    GFileBin data_;
    GSecretFile secret_;
    // About 17 MB, taken once with the object (null, or a table not allocated, when that failed)
    // and never grown.
    std::unique_ptr<Tables> tables_;
    int32_t cgCount_ = 0;
    int32_t movieCount_ = 0;
    int32_t wordCount_ = 0;
    int32_t flowNodeCount_ = 0;
    int32_t flowTextCount_ = 0;
    int32_t saveCommentCount_ = 0;
    int32_t memoryCount_ = 0;
    int32_t patternCount_ = 0;
    int32_t waitPoseCount_ = 0;
    int32_t voiceCount_ = 0;
    float scale_ = 1.0f;
    int32_t partDebug_ = 0;
    std::vector<std::string> systemParts_;
    std::string outputFolder_;
    bool compileRan_ = false;
    bool compileWritten_ = false;
};

extern RQSceSystem g_SceSystem;
