// The define tables: construction, reset, the getters and the lookups.
#include "scenario/define/rq_sce_system.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/text/cp932.h"
#include "platform/text/cp932_path.h"
#include "scenario/define/rq_sce_system_private.h"
#include "system/data/rq_sys_save.h"

RQSceSystem g_SceSystem;

namespace {

const char* TextOf(const GString& s) {
    const char* text = s.GetText();
    return text != nullptr ? text : "";
}

template <typename Field>
std::string_view FieldText(const Field& field) {
    return std::string_view(field.data(), strnlen(field.data(), field.size()));
}

}  // namespace

// The tables are one block taken with the object, so a fresh object is ready to load and no
// table allocates afterwards (the GStrings of names take their text at load).
// Built before main, where a throw would end the program with no word: the start-up asks
// HasTables and shows the memory box instead.
RQSceSystem::RQSceSystem() : tables_(new (std::nothrow) Tables()) {}

RQSceSystem::~RQSceSystem() = default;

void RQSceSystem::ResetTables() {
    Tables& t = *tables_;
    for (NameEntry& e : t.cg) {
        e.name.Assign("");
        e.number = 0;
        e.group = 0;
    }
    for (NameEntry& e : t.movie) {
        e.name.Assign("");
        e.number = 0;
        e.group = 0;
    }
    for (WordEntry& e : t.words) {
        e.word.Assign("");
        e.second.Assign("");
        e.explanation.Assign("");
    }
    t.flowNodes.fill(FlowNode{});
    t.flowTexts.fill(FlowText{});
    t.memory.fill(MemoryEntry{});
    t.partSets.fill(PartSet{});
    t.voices.fill(EmoteVoiceEntry{});
    // The large tables fill in load order, so only their loaded entries can hold anything; a
    // reset then costs what was loaded, not 17 MB.
    std::fill_n(t.saveComments.begin(), saveCommentCount_, SaveCommentEntry{});
    std::fill_n(t.patterns.begin(), patternCount_, EmotePattern{});
    std::fill_n(t.patternValues.begin(), patternCount_, EmoteValueList{});
    std::fill_n(t.waitPoses.begin(), waitPoseCount_, EmoteWaitPose{});
    std::fill_n(t.waitPoseValues.begin(), waitPoseCount_, EmoteRangeList{});
    cgCount_ = 0;
    movieCount_ = 0;
    wordCount_ = 0;
    flowNodeCount_ = 0;
    flowTextCount_ = 0;
    saveCommentCount_ = 0;
    memoryCount_ = 0;
    patternCount_ = 0;
    waitPoseCount_ = 0;
    voiceCount_ = 0;
    scale_ = 1.0f;
    partDebug_ = 0;
}

void RQSceSystem::SetOutputFolder(std::string_view folder) {
    outputFolder_.assign(folder);
    // The last byte alone cannot tell: 0x5C is also the second byte of characters such as
    // "表" (0x95 0x5C).
    if (!outputFolder_.empty() &&
        plat::FindLastPathSeparator(outputFolder_.c_str()) != &outputFolder_.back()) {
        outputFolder_ += '\\';
    }
}

const char* RQSceSystem::GetCgName(int32_t index) const {
    return index >= 0 && index < cgCount_ ? TextOf(tables_->cg[index].name) : "";
}

int32_t RQSceSystem::GetCgGroup(int32_t index) const {
    return index >= 0 && index < cgCount_ ? tables_->cg[index].group : 0;
}

const char* RQSceSystem::GetMovieName(int32_t index) const {
    return index >= 0 && index < movieCount_ ? TextOf(tables_->movie[index].name) : "";
}

const char* RQSceSystem::GetWordText(int32_t index) const {
    return index >= 0 && index < wordCount_ ? TextOf(tables_->words[index].word) : "";
}

std::span<const WordEntry, kWordCapacity> RQSceSystem::GetWordTable() const {
    return tables_->words;
}

std::span<const MemoryEntry, kMemoryCapacity> RQSceSystem::GetMemoryTable() const {
    return tables_->memory;
}

std::span<const FlowNode, kFlowNodeCapacity> RQSceSystem::GetFlowNodeTable() const {
    return tables_->flowNodes;
}

std::span<const FlowText, kFlowTextCapacity> RQSceSystem::GetFlowTextTable() const {
    return tables_->flowTexts;
}

std::span<const SaveCommentEntry, kSaveCommentCapacity> RQSceSystem::GetSaveCommentTable() const {
    return tables_->saveComments.Span();
}

std::span<const PartSet, kPartSetCapacity> RQSceSystem::GetPartSetTable() const {
    return tables_->partSets;
}

std::span<const EmoteVoiceEntry, kEmoteVoiceCapacity> RQSceSystem::GetEmoteVoiceTable() const {
    return tables_->voices;
}

std::span<const EmotePattern, kEmotePatternCapacity> RQSceSystem::GetEmotePatternTable() const {
    return tables_->patterns;
}

// Only loaded headers are compared: an empty name would otherwise match the first unloaded
// header and give a valid-looking index.
int32_t RQSceSystem::FindEmotePattern(const char* name) const {
    for (int32_t i = 0; i < patternCount_; ++i) {
        const EmotePattern& p = tables_->patterns[i];
        if (plat::lstrcmpiA(p.name.data(), name) == 0) {
            return p.index;
        }
    }
    return -1;
}

std::span<const EmoteValue> RQSceSystem::GetEmotePatternValues(int32_t index) const {
    if (index < 0 || index >= kEmotePatternCapacity) {
        return {};
    }
    return tables_->patternValues[index];
}

int32_t RQSceSystem::GetEmotePatternGroup(int32_t index) const {
    for (const EmotePattern& p : tables_->patterns) {
        if (p.index == index) {
            return p.group;
        }
    }
    return -1;
}

int32_t RQSceSystem::FindEmoteWaitPose(const char* name) const {
    for (int32_t i = 0; i < waitPoseCount_; ++i) {
        const EmoteWaitPose& w = tables_->waitPoses[i];
        if (plat::lstrcmpiA(w.name.data(), name) == 0) {
            return w.index;
        }
    }
    return -1;
}

std::span<const EmoteValueRange> RQSceSystem::GetEmoteWaitPoseValues(int32_t index) const {
    if (index < 0 || index >= kEmoteWaitPoseCapacity) {
        return {};
    }
    return tables_->waitPoseValues[index];
}

void RQSceSystem::ApplySaveComment(const char* label) {
    for (int32_t i = 0; i < saveCommentCount_; ++i) {
        SaveCommentEntry& e = tables_->saveComments[i];
        if (plat::lstrcmpiA(e.label.data(), label) != 0) {
            continue;
        }
        auto& target = g_SysSave.GetCurrentRecord()->comment;
        // The save record holds 99 bytes and the NUL; the cut keeps whole characters so the
        // save and load screens never draw half of one.
        const std::string_view comment = FieldText(e.comment);
        const size_t n = WholeCharPrefix(comment, target.size() - 1);
        std::fill(e.comment.begin() + static_cast<std::ptrdiff_t>(n), e.comment.end(), '\0');
        CopyToField(target, std::string_view(e.comment.data(), n));
        return;
    }
}

bool RQSceSystem::IsSystemPart(const char* name) const {
    return std::any_of(systemParts_.begin(), systemParts_.end(), [name](const std::string& part) {
        return plat::lstrcmpiA(part.c_str(), name) == 0;
    });
}
