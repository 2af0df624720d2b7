// The define compiler: keywords of "mira_define.txt" to the tagged records of
// "mira_define.dat".
//
// Each keyword's operands are read into locals first and its record is put only when they are
// complete, so a record cut by the end of the source, or an entry cut by "}", never reaches the
// file half-written. Unknown tokens are skipped without a word, as writers expect of this
// language: the next token is tried as a keyword.
#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "graphics/anime/anime_definition.h"
#include "platform/fs/file_api.h"
#include "platform/text/cp932.h"
#include "platform/win/win_user.h"
#include "scenario/define/define_texts.h"
#include "scenario/define/rq_sce_system.h"
#include "scenario/define/rq_sce_system_private.h"
#include "system/data/save_record.h"

namespace {

// The output buffer starts at this size and grows when a large define file needs more.
constexpr uint32_t kInitialOutputBytes = 3000000;
constexpr size_t kTokenBytes = 1000;  // 999 bytes and the NUL

struct PartWord {
    const char* word;
    int32_t code;
};

constexpr std::array<PartWord, 7> kPartWords{{
    {"HEAD", kPartHead},
    {"CHEST", kPartChest},
    {"ARM_01", kPartArm01},
    {"ARM_02", kPartArm01 + 1},
    {"ARM_03", kPartArm01 + 2},
    {"ARM_04", kPartArm01 + 3},
    {"UNDER", kPartUnder},
}};

int32_t PartCode(const char* word) {
    for (const PartWord& p : kPartWords) {
        if (plat::lstrcmpiA(p.word, word) == 0) {
            return p.code;
        }
    }
    return 0;
}

}  // namespace

class DefineCompiler {
public:
    explicit DefineCompiler(RQSceSystem& owner)
        : s_(owner), src_(owner.source_), out_(owner.data_) {}

    // False when the output could not be allocated.
    bool Run() {
        if (out_.Alloc(kInitialOutputBytes) != FILE_OK) {
            return false;
        }
        out_.Seek(0);
        while (Next()) {
            const Keyword* keyword = Find(Token());
            if (keyword != nullptr) {
                (this->*keyword->compile)(*keyword);
            }
        }
        return !failed_;
    }

private:
    struct Keyword {
        const char* name;
        const char* alias;
        void (DefineCompiler::*compile)(const Keyword&);
    };

    static const std::array<Keyword, 15> kKeywords;

    static const Keyword* Find(const char* token) {
        for (const Keyword& k : kKeywords) {
            if (plat::lstrcmpiA(k.name, token) == 0 ||
                (k.alias != nullptr && plat::lstrcmpiA(k.alias, token) == 0)) {
                return &k;
            }
        }
        return nullptr;
    }

    // --- Tokens ---

    // Reads the next token; false (and an empty token) at the end of the source.
    bool Next() {
        if (ended_) {
            token_[0] = '\0';
            return false;
        }
        if (src_.NextToken(token_) != FILE_OK) {
            ended_ = true;
            token_[0] = '\0';
            return false;
        }
        NoteCut();
        return true;
    }

    // The number readers take the next token into the same buffer, so "}" and the end of the
    // source are seen after a number too.
    int32_t Int() { return Number(src_.ReadInt(token_)); }
    int32_t Num() { return Number(src_.ReadPatternInt(token_)); }
    double Float() {
        if (ended_) {
            token_[0] = '\0';
            return 0.0;
        }
        const double value = src_.ReadFloat(token_);
        if (src_.GetStatus() != FILE_OK) {
            ended_ = true;
            return 0.0;
        }
        NoteCut();
        return value;
    }
    int32_t Number(int32_t value) {
        if (ended_) {
            token_[0] = '\0';
            return 0;
        }
        if (src_.GetStatus() != FILE_OK) {
            ended_ = true;
            return 0;
        }
        NoteCut();
        return value;
    }

    void NoteCut() {
        if (src_.TokenWasCut()) {
            Line("token cut to 999 bytes", Token());
        }
    }

    const char* Token() const { return token_.data(); }
    bool IsClose() const { return std::strcmp(token_.data(), "}") == 0; }
    // True once the block's "}" or the end of the source is met.
    bool BlockEnds() { return !Next() || IsClose(); }

    void Line(const char* what, std::string_view detail) {
        char head[120];
        std::snprintf(head, sizeof head, "mira_define.txt(%d): ", src_.GetLine() + 1);
        DefineDiagnostic(std::string(head) + what + ": " + std::string(detail));
    }

    void Incomplete(const Keyword& k) {
        Line("the source ends inside the operands; not written", k.name);
    }

    // --- Output ---

    void Reserve(size_t bytes) {
        const uint32_t cursor = out_.GetCursor();
        if (cursor + bytes <= out_.GetBufferSize()) {
            return;
        }
        const size_t wanted =
            std::max<size_t>(2 * static_cast<size_t>(out_.GetBufferSize()), cursor + bytes);
        std::vector<uint8_t> kept(out_.GetBuffer(), out_.GetBuffer() + cursor);
        if (wanted > UINT32_MAX || out_.Alloc(static_cast<uint32_t>(wanted)) != FILE_OK) {
            failed_ = true;
            return;
        }
        out_.Seek(0);
        if (!kept.empty()) {
            out_.WriteBytes(kept.data(), static_cast<uint32_t>(kept.size()), nullptr);
        }
    }

    // A record: its tag, then the fields put by the callback. The size is known beforehand, so
    // the buffer grows at most once per record and the puts never run past it.
    template <typename Fields>
    void Put(int32_t tag, size_t bytes, Fields fields) {
        if (failed_) {
            return;
        }
        Reserve(4 + bytes);
        if (failed_) {
            return;
        }
        out_.PutInt32(tag);
        fields();
    }

    static size_t TextBytes(const std::string& text) { return text.size() + 1; }

    // --- Keywords ---

    void CgName(const Keyword& k) { Name(k, DEF_CG_NAME, cgNumber_); }
    void MovieName(const Keyword& k) { Name(k, DEF_MOVIE_NAME, movieNumber_); }

    void Name(const Keyword& k, int32_t tag, int32_t& number) {
        if (!Next()) {
            return Incomplete(k);
        }
        const std::string name = Token();
        const int32_t n = number++;
        Put(tag, 4 + TextBytes(name), [&] {
            out_.PutInt32(n);
            out_.PutString(name.c_str());
        });
    }

    void Word(const Keyword& k) {
        if (!Next()) {
            return Incomplete(k);
        }
        const std::string word = Token();
        if (!Next()) {
            return Incomplete(k);
        }
        const std::string explanation = Token();
        const int32_t n = wordNumber_++;
        Put(DEF_WORD, 4 + TextBytes(word) + TextBytes(explanation), [&] {
            out_.PutInt32(n);
            out_.PutString(word.c_str());
            out_.PutString(explanation.c_str());
        });
    }

    void SetAnime(const Keyword& k) {
        AnimeDefinition d;
        if (!Next()) {
            return Incomplete(k);
        }
        CutInto(d.name, "SetAnime name");
        d.frameMode = Num();
        if (!Next()) {
            return Incomplete(k);
        }
        CutInto(d.sheet, "SetAnime sheet");
        for (int32_t* field : {&d.cellX, &d.cellY, &d.cellWidth, &d.cellHeight, &d.wait,
                               &d.randomWait, &d.frameDelay}) {
            *field = Num();
        }
        d.loopCount = Int();
        const int32_t sourceCount = Num();
        if (ended_) {
            return Incomplete(k);
        }
        // The list keeps room for its -1 in front of the frame mode.
        d.frameCount = std::clamp(sourceCount, 0, kAnimeMaxFrames);
        if (d.frameCount != sourceCount) {
            Line("SetAnime frame count clamped to 0-499", std::to_string(sourceCount));
        }
        if (d.frameMode == 0) {
            // Every number the source gives is read, so the next keyword stays aligned.
            for (int32_t i = 0; i < sourceCount; ++i) {
                const int32_t frame = Num();
                if (ended_) {
                    return Incomplete(k);
                }
                if (i < d.frameCount) {
                    d.frames[i] = frame;
                }
            }
            d.frames[d.frameCount] = -1;
        } else if (d.frameMode == 1 || d.frameMode == 2) {
            const auto step = static_cast<uint32_t>(Int());
            if (ended_) {
                return Incomplete(k);
            }
            for (int32_t i = 0; i < d.frameCount; ++i) {
                d.frames[i] = static_cast<int32_t>(static_cast<uint32_t>(i) * step);
            }
            d.frames[d.frameCount] = -1;
        } else {
            d.frames[0] = -1;
        }
        std::array<uint8_t, kAnimeDefinitionBytes> bytes{};
        d.Encode(bytes);
        Put(DEF_ANIME, bytes.size(), [&] { out_.PutBytes(bytes.data(), kAnimeDefinitionBytes); });
    }

    template <size_t N>
    void CutInto(std::array<char, N>& field, const char* what) {
        const std::string_view token = Token();
        CopyToField(field, token);
        if (token.size() > N - 1) {
            Line((std::string(what) + " cut to " + std::to_string(N - 1) + " bytes").c_str(),
                 token);
        }
    }

    void SaveComment(const Keyword& k) {
        if (!Next()) {
            return Incomplete(k);
        }
        const std::string label = Token();
        if (!Next()) {
            return Incomplete(k);
        }
        const std::string comment = Token();
        Put(DEF_SAVE_COMMENT, TextBytes(label) + TextBytes(comment), [&] {
            out_.PutString(label.c_str());
            out_.PutString(comment.c_str());
        });
    }

    void MemoryText(const Keyword& k) { NumberAndText(k, DEF_MEMORY_TEXT); }
    void FlowText(const Keyword& k) { NumberAndText(k, DEF_FLOW_TEXT); }

    void NumberAndText(const Keyword& k, int32_t tag) {
        const int32_t n = Num();
        if (ended_ || !Next()) {
            return Incomplete(k);
        }
        const std::string text = Token();
        Put(tag, 4 + TextBytes(text), [&] {
            out_.PutInt32(n);
            out_.PutString(text.c_str());
        });
    }

    void FlowXYSet(const Keyword& k) {
        std::array<int32_t, 4> values{};
        for (int32_t& v : values) {
            v = Num();
        }
        if (ended_) {
            return Incomplete(k);
        }
        // Node n keeps its snapshot in save slot n, and slots below the auto-save ring's end are
        // overwritten by every auto-save: a jump to such a node would land in some later scene.
        const int32_t id = values[1];
        if (id >= kSaveFlowFirst && id < kSaveAutoFirst + kSaveAutoCount) {
            Line(
                "this node's snapshot slot is shared with the auto-save ring; number chart nodes "
                "from 110",
                std::to_string(id));
        }
        Put(DEF_FLOW_NODE, 16, [&] {
            for (int32_t v : values) {
                out_.PutInt32(v);
            }
        });
    }

    void EmoteSize(const Keyword& k) {
        const double value = Float();
        if (ended_) {
            return Incomplete(k);
        }
        // Stored as the float the characters use; a value beyond the float range saturates,
        // since converting it would be undefined.
        const double clamped = std::fmax(-static_cast<double>(FLT_MAX),
                                         std::fmin(value, static_cast<double>(FLT_MAX)));
        const double stored = static_cast<double>(static_cast<float>(clamped));
        Put(DEF_EMOTE_SIZE, 8, [&] { out_.PutDouble(stored); });
    }

    void PartDebug(const Keyword& k) {
        const int32_t value = Int();
        if (ended_) {
            return Incomplete(k);
        }
        Put(DEF_PART_DEBUG, 4, [&] { out_.PutInt32(value); });
    }

    // Pattern and wait-pose blocks: rows of `fields` tokens, which must include the empty row
    // (empty variable) that ends the list the loader reads.
    void EmoteBlock(const char* keyword, int fields) {
        const bool pattern = fields == 2;
        const int32_t group = pattern ? Int() : 0;
        std::string name;
        if (!ended_ && Next()) {
            name = Token();
            Next();  // the opening token, not examined
        }
        std::vector<std::vector<std::string>> rows;
        bool sawEmpty = false;
        int32_t ignored = 0;
        std::vector<std::string> row;
        while (ReadRow(keyword, row, fields)) {
            if (sawEmpty) {
                ++ignored;
                continue;
            }
            sawEmpty = row[0].empty();
            rows.push_back(std::move(row));
        }
        if (!sawEmpty) {
            Terminate(name);
        }
        if (ignored > 0) {
            Line((std::string(keyword) + ": " + std::to_string(ignored) +
                  " entries after the empty entry not written")
                     .c_str(),
                 name);
        }
        size_t bytes = (pattern ? 4 : 0) + TextBytes(name);
        for (const auto& entry : rows) {
            for (const std::string& field : entry) {
                bytes += TextBytes(field);
            }
        }
        Put(pattern ? DEF_EMOTE_PATTERN : DEF_EMOTE_WAIT_POSE, bytes, [&] {
            if (pattern) {
                out_.PutInt32(group);
            }
            out_.PutString(name.c_str());
            for (const auto& entry : rows) {
                for (const std::string& field : entry) {
                    out_.PutString(field.c_str());
                }
            }
        });
    }

    // One entry of a block; false once "}" or the end of the source ends the block, in any
    // position of the entry (an entry cut that way is not written).
    bool ReadRow(const char* keyword, std::vector<std::string>& row, int fields) {
        row.clear();
        for (int i = 0; i < fields; ++i) {
            if (BlockEnds()) {
                if (i > 0) {
                    Line((std::string(keyword) + ": entry cut by the end of the block; not written")
                             .c_str(),
                         row[0]);
                }
                return false;
            }
            row.emplace_back(Token());
        }
        return true;
    }

    void Pattern(const Keyword& k) { EmoteBlock(k.name, 2); }
    void WaitPose(const Keyword& k) { EmoteBlock(k.name, 3); }

    // A block without its empty entry would make the loader read the following records as its
    // rows, so the compile stops here and writes nothing: an existing file stays as it was.
    [[noreturn]] static void Terminate(const std::string& name) {
        const std::string text = name + kTextNoTerminator;
        plat::MessageBoxA(nullptr, text.c_str(), kCaptionNoTerminator,
                          plat::MB_OK | plat::MB_ICONWARNING);
        std::fflush(nullptr);
        // 1, not 0: a script that runs the compile-only mode must not take this for success.
        std::_Exit(1);
    }

    void Voice(const Keyword& k) {
        if (!Next()) {  // the opening token
            return Incomplete(k);
        }
        std::vector<std::pair<std::string, std::string>> pairs;
        for (;;) {
            if (BlockEnds()) {
                break;
            }
            std::string key = Token();
            if (BlockEnds()) {
                Line("EMOTEVoiceSet: entry cut by the end of the block; not written", key);
                break;
            }
            pairs.emplace_back(std::move(key), Token());
        }
        size_t bytes = 2;  // the closing "}"
        for (const auto& [key, prefix] : pairs) {
            bytes += TextBytes(key) + TextBytes(prefix);
        }
        Put(DEF_EMOTE_VOICE, bytes, [&] {
            for (const auto& [key, prefix] : pairs) {
                out_.PutString(key.c_str());
                out_.PutString(prefix.c_str());
            }
            out_.PutString("}");
        });
    }

    void PartSetBlock(const Keyword& k) {
        const int32_t set = Int();
        if (ended_ || !Next()) {  // the set, then the opening token
            return Incomplete(k);
        }
        std::vector<PartEntry> entries;
        for (;;) {
            if (BlockEnds()) {
                break;
            }
            PartEntry e;
            e.code = PartCode(Token());
            const std::string word = Token();
            bool complete = true;
            for (int32_t& v : e.values) {
                v = Int();
                if (ended_ || IsClose()) {
                    complete = false;
                    break;
                }
            }
            if (!complete) {
                Line("SaiminPart: entry cut by the end of the block; not written", word);
                break;
            }
            entries.push_back(e);
        }
        Put(DEF_PART_SET, 4 + 20 * entries.size() + 4, [&] {
            out_.PutInt32(set);
            for (const PartEntry& e : entries) {
                out_.PutInt32(e.code);
                for (int32_t v : e.values) {
                    out_.PutInt32(v);
                }
            }
            out_.PutInt32(kPartNone);
        });
    }

    void SystemParts(const Keyword& k) {
        if (!Next()) {  // the opening token
            return Incomplete(k);
        }
        while (!BlockEnds()) {
            s_.systemParts_.emplace_back(Token());
        }
    }

    RQSceSystem& s_;
    GFileAnalyzeCpp& src_;
    GFileBin& out_;
    std::array<char, kTokenBytes> token_{};
    bool ended_ = false;
    bool failed_ = false;
    // The running numbers of the galleries: every compile counts from 0.
    int32_t cgNumber_ = 0;
    int32_t movieNumber_ = 0;
    int32_t wordNumber_ = 0;
};

const std::array<DefineCompiler::Keyword, 15> DefineCompiler::kKeywords{{
    {"FCGNS", "FlagCGNameSet", &DefineCompiler::CgName},
    {"FMVNS", "FlagMVNameSet", &DefineCompiler::MovieName},
    {"FDICNS", "FlagDicNameSet", &DefineCompiler::Word},
    {"SA", "SetAnime", &DefineCompiler::SetAnime},
    {"SaveComment", nullptr, &DefineCompiler::SaveComment},
    {"MemoryText", nullptr, &DefineCompiler::MemoryText},
    {"EmotePatSet", nullptr, &DefineCompiler::Pattern},
    {"EmotePatWaitposeSet", nullptr, &DefineCompiler::WaitPose},
    {"EMOTEVoiceSet", nullptr, &DefineCompiler::Voice},
    {"EMOTESizeSet", nullptr, &DefineCompiler::EmoteSize},
    {"SaiminPart", nullptr, &DefineCompiler::PartSetBlock},
    {"SaiminPartDebug", nullptr, &DefineCompiler::PartDebug},
    {"FlowXYSet", nullptr, &DefineCompiler::FlowXYSet},
    {"FlowText", nullptr, &DefineCompiler::FlowText},
    {"SystemParts", nullptr, &DefineCompiler::SystemParts},
}};

int32_t RQSceSystem::CompileDefine() {
    compileRan_ = true;
    compileWritten_ = false;
    systemParts_.clear();
    const std::string path = outputFolder_ + "mira_define.dat";

    if (!DefineCompiler(*this).Run()) {
        DefineDiagnostic("mira_define.txt: out of memory for the compiled data; nothing written");
        data_.Free();
        return 0;
    }
    const uint32_t bytes = data_.GetCursor();
    if (bytes == 0) {
        // An empty payload cannot be scrambled; a source without records compiles to no file,
        // and an older file must not outlive it.
        plat::DeleteFileA(path.c_str());
        data_.Free();
        compileWritten_ = true;
        return 1;
    }
    GFileBin plain;
    if (plain.Alloc(bytes) != FILE_OK) {
        data_.Free();
        return 0;
    }
    plain.WriteBytes(data_.GetBuffer(), bytes, nullptr);
    data_.Free();
    const FileResult scrambled = secret_.Scramble(&plain, &data_);
    const FileResult saved = scrambled == FILE_OK ? data_.SaveToFile(path.c_str(), 0) : scrambled;
    if (saved != FILE_OK) {
        DefineDiagnostic("mira_define.dat: not written to \"" + path + "\" (result " +
                         std::to_string(static_cast<int>(saved)) + ")");
        return 0;
    }
    compileWritten_ = true;
    return 1;
}
