// Private to the compiler: the tables of one compile, made fresh by every RQSceMain::Compile, and
// the helpers its files share. The format's fixed limits live in compiled_scenario.h; the tables
// themselves grow, and their hash indexes give the same first match as a search from entry 0.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/gdi/gdi.h"
#include "scenario/compiled_scenario.h"
#include "scenario/compiler/sce_text_table.h"
#include "scenario/rq_sce_main.h"

// How a keyword's operands are compiled.
enum class SceKeywordForm : uint8_t {
    Simple,  // the opcode, then one source operand per schema operand
    CompileLevel,
    Label,
    Jump,  // Goto, Gosub
    If,
    Else,
    Endif,
    Select,
    Case,
    Break,
    Continue,
    Endselect,
    SelectPrint,  // refused
    FlagCheck,
    FlagCheckGosub,
    FlowOn,
    Effect,
    TextSet,
    TextEnd,
};

struct SceKeyword {
    const char* name;  // as written by the writers; matched without regard to case
    uint8_t opcode;
    SceKeywordForm form;
    SceAssetKind asset;  // for every text operand of the command
};

// Deepest if nesting: entry 0 of the if table is never used, so 19 levels.
inline constexpr int32_t kSceIfTable = 20;
inline constexpr int32_t kSceKeywordMax = 1000;  // token maximum of keywords, texts and labels
inline constexpr int32_t kSceOperandMax = 40;    // token maximum of value and comparison operands
inline constexpr int32_t kSceProgramClosing = 35;

// The window's device context for the progress line, held for the whole compile: the line is
// drawn after every token, and a context per token cost more than the rest of the token's work.
class SceProgressDc {
public:
    explicit SceProgressDc(plat::HWND window) : window_(window), dc_(plat::GetDC(window)) {}
    ~SceProgressDc() { plat::ReleaseDC(window_, dc_); }
    SceProgressDc(const SceProgressDc&) = delete;
    SceProgressDc& operator=(const SceProgressDc&) = delete;
    plat::HDC Get() const { return dc_; }

private:
    plat::HWND window_;
    plat::HDC dc_;
};

struct SceCompileState {
    explicit SceCompileState(plat::HWND window) : progressDc(window) {}

    SceProgressDc progressDc;

    // Output.
    std::vector<uint8_t> code;
    std::vector<uint8_t> debug;

    // Text registry: index = registration order; lookups find the first equal entry.
    SceTextTable texts;

    // Images registered for the first time, by folded name, for the image-use report.
    std::unordered_set<std::string> usedImages;

    int32_t compileLevel = 3;

    // Sounds of the voice folder and its pack; SystemParts names of the define source.
    struct Asset {
        std::string name;
        bool used = false;
    };
    std::vector<Asset> sounds;
    std::unordered_map<std::string, int32_t> soundIndex;  // folded name -> first entry
    std::vector<std::string> systemParts;
    std::unordered_set<std::string> systemPartsIndex;  // folded

    int32_t serial = 0;

    struct Label {
        std::string name;
        int32_t offset = 0;
    };
    std::deque<Label> labels;                                  // stable: labelIndex views them
    std::unordered_map<std::string_view, int32_t> labelIndex;  // byte-exact -> first definition
    struct JumpRef {
        std::string name;
        uint32_t at = 0;
    };
    std::vector<JumpRef> jumps;
    int32_t sysLabel = 0;

    struct IfLabels {
        std::string elseLabel;
        std::string endLabel;
    };
    std::array<IfLabels, kSceIfTable> ifLabels;
    int32_t ifLevel = 0;

    bool selectOpen = false;
    std::string selectTop;
    std::string selectEnd;
    int32_t caseCounter = 0;
    int32_t choiceIds = 0;

    bool inTextSet = false;
    int32_t textSetLine = 0;

    std::string operandText;  // scratch of RegisterTextToken

    uint32_t sourceSize = 0;
    bool failed = false;
};

// Folds a CP932 name for case-insensitive lookups: equal folds are names that the platform's
// case-insensitive comparison finds equal.
std::string SceFoldName(std::string_view name);

// Decimal reading of the C library's atoi (leading blanks, an optional sign, digits), wrapping at
// 32 bits instead of overflowing.
int32_t SceDecimal(std::string_view text);

// Decimal digits from the start of the text as a saturated 64-bit value; false when the text does
// not start with a digit.
bool SceFlagNumber(std::string_view text, int64_t& value);

// True when a CP932 text contains the given ASCII bytes.
bool SceContains(std::string_view text, std::string_view part);

// The text's last four bytes equal the ASCII extension, without regard to case.
bool SceHasExtension(std::string_view name, std::string_view extension);
