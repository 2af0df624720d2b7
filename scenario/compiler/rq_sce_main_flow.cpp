// Labels and jumps, if/else/endif and Select with their look-aheads, and the value operands and
// flag commands. Whatever the interpreter would misread (a flag operand it cannot take, a
// structure that would overrun the if table or the one Select state) is logged and refused here.
#include <array>
#include <cstdio>
#include <string>

#include "scenario/compiler/sce_compile_state.h"
#include "scenario/compiler/sce_compile_texts.h"

namespace {

// Source operators in the order of the comparison opcodes: EQ, NE, LT, GT, LE, GE.
int OperatorIndex(std::string_view op) {
    // The two arrays are parallel. "=" and "==" both give 0, and ">=" at position 6 gives 5.
    static constexpr std::array<std::string_view, 7> kOps = {"=", "==", "!=", "<", ">", "<=", ">="};
    static constexpr std::array<int, 7> kIndex = {0, 0, 1, 2, 3, 4, 5};
    for (size_t i = 0; i < kOps.size(); ++i) {
        if (op == kOps[i]) {
            return kIndex[i];
        }
    }
    // Reached for spellings such as "=<". The callers log the operator and fail before they write
    // an opcode.
    return -1;
}

// The if jumps past its block when the condition fails, so it tests the opposite comparison.
constexpr std::array<int, 6> kOpposite = {1, 0, 5, 4, 3, 2};

// Clamps at the top only, since SceFlagNumber yields no negative values. A plain cast could turn a
// huge number into a valid flag index.
int ClampToInt(int64_t value) {
    return value > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(value);
}

}  // namespace

// Skips white space, takes one sign and reads digits up to the first other character; without
// digits the result is 0. The sum is unsigned so that overflow wraps at 32 bits instead of being
// undefined: 4294967297 becomes 1.
int32_t SceDecimal(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }
    uint32_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10u + static_cast<uint32_t>(text[i] - '0');
    }
    return static_cast<int32_t>(negative ? 0u - value : value);
}

// Needs a digit at the start but ignores what follows the digits. On false, value is left
// untouched.
bool SceFlagNumber(std::string_view text, int64_t& value) {
    if (text.empty() || text[0] < '0' || text[0] > '9') {
        return false;
    }
    value = 0;
    for (size_t i = 0; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        // Further digits are dropped once the value reaches 10^12, so it stays below 10^13 and
        // cannot overflow, yet is still far too large to pass as a flag index.
        if (value < 1'000'000'000'000LL) {
            value = value * 10 + (text[i] - '0');
        }
    }
    return true;
}

// Only logs; the callers return Fail() themselves.
void RQSceMain::LogFlagToken(std::string_view token) {
    std::string line = sce_text::kLogOpen;
    line += token;
    line += sce_text::kLogFlagTokenB;
    AppendLogWithLine(std::move(line));
}

// The end of the source is not a failure here: the operand is then judged by the caller, and only
// a failed compile gives false.
bool RQSceMain::ReadOperandToken(std::string& token) {
    ReadTokenChecked(token, kSceOperandMax, true);
    return !compile_->failed;
}

// The running counter makes each name different, such as _SYSLABEL_00012. These names share the
// label table with those from the source, and count towards its limit once defined.
std::string RQSceMain::MakeSysLabel() {
    char name[32];
    std::snprintf(name, sizeof(name), "_SYSLABEL_%05d", compile_->sysLabel++);
    return name;
}

// A null name means that the label is the next token of the source. Definitions and jumps both
// pass through here, so an over-long name is cut the same way on both sides and still matches. An
// empty name is refused, and so is a source that ends where the name should be.
bool RQSceMain::TakeLabelName(const std::string* name, std::string& value) {
    std::string token;
    if (name == nullptr) {
        if (!ReadTokenChecked(token, kSceKeywordMax, true) && compile_->failed) {
            return false;
        }
        name = &token;
    }
    value = CutToLimit(*name);
    if (value.empty()) {
        AppendLogWithLine(sce_text::kLogNoLabelName);
        return Fail();
    }
    return true;
}

// Binds the name to the current end of the code, so it must run before the bytes the label is to
// point at are written.
bool RQSceMain::DefineLabel(const std::string* name) {
    SceCompileState& s = *compile_;
    std::string value;
    if (!TakeLabelName(name, value)) {
        return false;
    }
    s.labels.push_back(
        SceCompileState::Label{std::move(value), static_cast<int32_t>(s.code.size())});
    // emplace does not replace an existing key, so with duplicate names jumps go to the first
    // definition.
    s.labelIndex.emplace(s.labels.back().name, static_cast<int32_t>(s.labels.size() - 1));
    // Checked after the insertion: the entry that fills the table fails the compile, leaving
    // kSceMaxLabels - 1 as the most a script can define.
    if (static_cast<int32_t>(s.labels.size()) >= kSceMaxLabels) {
        return Fail();
    }
    return true;
}

bool RQSceMain::AddJumpRef(const std::string* name) {
    SceCompileState& s = *compile_;
    std::string value;
    if (!TakeLabelName(name, value)) {
        return false;
    }
    // The position is taken before the four zero bytes are written, since ResolveJumps later puts
    // the target over exactly those bytes.
    s.jumps.push_back(
        SceCompileState::JumpRef{std::move(value), static_cast<uint32_t>(s.code.size())});
    EmitRaw32(0);
    if (static_cast<int32_t>(s.jumps.size()) >= kSceMaxJumps) {
        return Fail();
    }
    return true;
}

// Runs over the whole jump list once the labels are known, which is what allows jumps forward. An
// undefined name does not end the loop, so one compile reports all of them; these messages have no
// line number because JumpRef does not keep one.
bool RQSceMain::ResolveJumps() {
    SceCompileState& s = *compile_;
    bool complete = true;
    for (const SceCompileState::JumpRef& jump : s.jumps) {
        const auto it = s.labelIndex.find(jump.name);
        if (it != s.labelIndex.end()) {
            PatchRaw32(jump.at, s.labels[it->second].offset);
            continue;
        }
        std::string line = sce_text::kLogLabelA;
        line += jump.name;
        line += sce_text::kLogLabelB;
        AppendCompileLog(line);
        complete = false;
    }
    return complete;
}

bool RQSceMain::CompileLabel() {
    std::string token;
    if (!ReadTokenChecked(token, kSceKeywordMax, true) && compile_->failed) {
        return false;
    }
    const std::string name(CutToLimit(token));
    // Defined before OP_LABEL is written, so a jump lands on the opcode itself. "$ L" then becomes
    // 0A 4C 00: opcode, name, terminating zero.
    if (!DefineLabel(&name)) {
        return false;
    }
    EmitOpcode(OP_LABEL);
    std::vector<uint8_t>& code = compile_->code;
    code.insert(code.end(), name.begin(), name.end());
    code.push_back(0);
    return true;
}

bool RQSceMain::CompileJump(uint8_t opcode) {
    EmitOpcode(opcode);
    return AddJumpRef(nullptr);
}

// Writes the opposite comparison, both operands and a jump, then leaves the reader just behind the
// condition so that the block is compiled by the normal pass. Where the jump goes depends on
// whether an else belongs to this if, which a look-ahead over the source finds out.
bool RQSceMain::CompileIf() {
    SceCompileState& s = *compile_;
    // Level 0 means that no if is open, so slot 0 of the table stays unused. With 20 slots, 19
    // nested ifs fit and the 20th is refused.
    if (s.ifLevel + 1 >= kSceIfTable) {
        AppendLogWithLine(sce_text::kLogIfTooDeep);
        return Fail();
    }
    ++s.ifLevel;
    std::string left;
    std::string op;
    std::string right;
    if (!ReadOperandToken(left) || !ReadOperandToken(op) || !ReadOperandToken(right)) {
        return false;
    }
    const int index = OperatorIndex(op);
    if (index < 0) {
        std::string line = sce_text::kLogOperatorA;
        line += op;
        line += sce_text::kLogNotAllowedB;
        AppendLogWithLine(std::move(line));
        return Fail();
    }
    const int base = IsFlagOperand(right, 0) ? OP_IF_FLAG_EQ : OP_FLAG_CHECK_EQ;
    // For "if 5 > 0" the index is 3 and its opposite 4 (LE): with OP_FLAG_CHECK_EQ at 39 the
    // opcode is 43. A flag on the right selects the other opcode group.
    EmitOpcode(static_cast<uint8_t>(base + kOpposite[index]));
    // The left side is always a flag, so a bare 5 there means f5; on the right a bare number is a
    // literal.
    if (!CompileValueOperand(left, 1) || !CompileValueOperand(right, 0)) {
        return false;
    }

    // Position and line are saved together, because the look-ahead moves both. Ifs met on the way
    // raise depth, so an inner else or endif is passed over; Simple stands for "nothing found".
    const uint32_t cursor = sourceReader_.GetCursor();
    const int32_t line = sourceReader_.GetLine();
    int depth = 0;
    SceKeywordForm stop = SceKeywordForm::Simple;
    std::string token;
    while (ReadTokenChecked(token, kSceKeywordMax, false)) {
        const SceKeyword* keyword = FindKeyword(token);
        if (keyword == nullptr) {
            continue;
        }
        if (keyword->form == SceKeywordForm::If) {
            ++depth;
        } else if (keyword->form == SceKeywordForm::Endif) {
            if (depth == 0) {
                stop = SceKeywordForm::Endif;
                break;
            }
            --depth;
        } else if (keyword->form == SceKeywordForm::Else && depth == 0) {
            stop = SceKeywordForm::Else;
            break;
        }
    }
    if (s.failed) {
        return false;
    }
    // The reader is at the end of the source by now, so the message is built with the saved line
    // to point at the if.
    if (stop == SceKeywordForm::Simple) {
        std::string message = sce_text::kLogNoEndif;
        message += "(Line:" + std::to_string(line + 1) + ")";
        AppendCompileLog(message);
        return Fail();
    }
    SceCompileState::IfLabels& labels = s.ifLabels[s.ifLevel];
    labels.elseLabel = MakeSysLabel();
    labels.endLabel = MakeSysLabel();
    // With a name given, AddJumpRef reads nothing from the source, so it can run before the reader
    // is moved back. Without an else the else label is never defined, and nothing refers to it.
    const bool ok = AddJumpRef(stop == SceKeywordForm::Else ? &labels.elseLabel : &labels.endLabel);
    sourceReader_.Seek(static_cast<int32_t>(cursor));
    sourceReader_.SetLine(line);
    return ok;
}

bool RQSceMain::CompileElse() {
    SceCompileState& s = *compile_;
    if (s.ifLevel == 0) {
        std::string line = sce_text::kLogOpen;
        line += "else";
        line += sce_text::kLogNoIfB;
        AppendLogWithLine(std::move(line));
        return Fail();
    }
    SceCompileState::IfLabels& labels = s.ifLabels[s.ifLevel];
    // The goto closes the first block and must come before the else label: a failed condition then
    // lands behind it, while the first block runs into it and skips the else part.
    EmitOpcode(OP_GOTO);
    return AddJumpRef(&labels.endLabel) && DefineLabel(&labels.elseLabel);
}

bool RQSceMain::CompileEndif() {
    SceCompileState& s = *compile_;
    if (s.ifLevel == 0) {
        std::string line = sce_text::kLogOpen;
        line += "endif";
        line += sce_text::kLogNoIfB;
        AppendLogWithLine(std::move(line));
        return Fail();
    }
    // Takes the name from this level's slot before the level is closed. endif writes no bytes; it
    // only gives the end label its position.
    const std::string end = s.ifLabels[s.ifLevel].endLabel;
    --s.ifLevel;
    return DefineLabel(&end);
}

// Writes the opcode, a count byte and an id and text for each option, all before the bodies. The
// options are therefore gathered by a look-ahead that emits while it reads, unlike the one in
// CompileIf. The reader then goes back and the cases are compiled in the normal pass.
bool RQSceMain::CompileSelect() {
    SceCompileState& s = *compile_;
    if (s.selectOpen) {
        AppendLogWithLine(sce_text::kLogSelectInSelect);
        return Fail();
    }
    // Case ordinals start again with each Select, while choiceIds keeps counting over the whole
    // script.
    s.caseCounter = 0;
    s.selectTop = MakeSysLabel();
    // The top label precedes OP_SELECT, so "continue" runs the Select again from its opcode.
    if (!DefineLabel(&s.selectTop)) {
        return false;
    }
    s.selectEnd = MakeSysLabel();
    EmitOpcode(OP_SELECT);
    const auto countAt = static_cast<uint32_t>(s.code.size());
    EmitRaw8(0);

    const uint32_t cursor = sourceReader_.GetCursor();
    const int32_t line = sourceReader_.GetLine();
    int count = 0;
    bool closed = false;
    std::string token;
    while (ReadTokenChecked(token, kSceKeywordMax, false)) {
        const SceKeyword* keyword = FindKeyword(token);
        if (keyword == nullptr) {
            continue;
        }
        if (keyword->form == SceKeywordForm::Select) {
            AppendLogWithLine(sce_text::kLogSelectInSelect);
            return Fail();
        }
        if (keyword->form == SceKeywordForm::Endselect) {
            closed = true;
            break;
        }
        if (keyword->form != SceKeywordForm::Case) {
            continue;
        }
        if (s.choiceIds >= kSceMaxChoiceIds) {
            AppendLogWithLine(sce_text::kLogTooManyChoices);
            return Fail();
        }
        EmitRaw32(s.choiceIds++);
        std::string text;
        if (!ReadTokenChecked(text, kSceKeywordMax, false) && s.failed) {
            return false;
        }
        if (!RegisterText(text, true, SceAssetKind::None)) {
            return false;
        }
        ++count;
    }
    if (s.failed) {
        return false;
    }
    if (!closed) {
        std::string message = sce_text::kLogNoEndselect;
        message += "(Line:" + std::to_string(line + 1) + ")";
        AppendCompileLog(message);
        return Fail();
    }
    // The upper bound also keeps the count within its single byte. The reader still stands at
    // endselect, so the message names that line.
    if (count < 1 || count > kSceMaxOptions) {
        AppendLogWithLine(sce_text::kLogChoiceCount);
        return Fail();
    }
    // Written late, at the endselect: its debug record carries that line.
    EmitOpcodeAt(countAt, static_cast<uint8_t>(count));
    sourceReader_.Seek(static_cast<int32_t>(cursor));
    sourceReader_.SetLine(line);
    // Set after the look-ahead has succeeded; from here on case, break, continue and endselect are
    // accepted, and another Select is refused.
    s.selectOpen = true;
    return true;
}

bool RQSceMain::CompileCase() {
    SceCompileState& s = *compile_;
    if (!s.selectOpen) {
        std::string line = sce_text::kLogOpen;
        line += "case";
        line += sce_text::kLogNoSelectB;
        AppendLogWithLine(std::move(line));
        return Fail();
    }
    EmitOpcode(OP_CASE);
    // Incremented first, so the ordinals run from 1 in source order, matching the order of the
    // options written by CompileSelect.
    EmitRaw8(static_cast<uint8_t>(++s.caseCounter));
    // Registered by the look-ahead; read here again for its quote warning only.
    std::string text;
    ReadTokenChecked(text, kSceKeywordMax, true);
    return !s.failed;
}

// With toTop the jump goes back to the Select, otherwise behind its endselect. The keyword is
// needed for the message only.
bool RQSceMain::CompileBreak(bool toTop, std::string_view keyword) {
    SceCompileState& s = *compile_;
    if (!s.selectOpen) {
        std::string line = sce_text::kLogOpen;
        line += keyword;
        line += sce_text::kLogNoSelectB;
        AppendLogWithLine(std::move(line));
        return Fail();
    }
    EmitOpcode(OP_GOTO);
    return AddJumpRef(toTop ? &s.selectTop : &s.selectEnd);
}

bool RQSceMain::CompileEndselect() {
    SceCompileState& s = *compile_;
    if (!s.selectOpen) {
        std::string line = sce_text::kLogOpen;
        line += "endselect";
        line += sce_text::kLogNoSelectB;
        AppendLogWithLine(std::move(line));
        return Fail();
    }
    s.selectOpen = false;
    return DefineLabel(&s.selectEnd);
}

bool RQSceMain::IsFlagOperand(std::string_view token, int flagWanted) const {
    const std::string_view t = LookupAlias(token);
    return (!t.empty() && (t[0] == 'g' || t[0] == 'f')) || flagWanted == 1;
}

// Writes a kind byte and then a 16-bit flag index or a 32-bit literal. With flagWanted 1 a bare
// number is a local flag, otherwise a literal. An empty token becomes the literal 0, or is refused
// where a flag is wanted.
bool RQSceMain::CompileValueOperand(std::string_view token, int flagWanted) {
    const std::string_view t = LookupAlias(token);
    const char first = t.empty() ? '\0' : t[0];
    uint8_t kind = OPND_LOCAL_FLAG;
    std::string_view number;
    if (first == 'g' || first == 'f') {
        kind = first == 'g' ? OPND_GLOBAL_FLAG : OPND_LOCAL_FLAG;
        if (t.size() > 1 && (t[1] == '[' || t[1] == 'l')) {
            // g[12], f[12], global[12], flag[12]: the brackets are looked for within the token.
            const size_t start = t[1] == '[' ? 2 : (first == 'g' ? 7 : 5);
            const size_t close = start < t.size() ? t.find(']', start) : std::string_view::npos;
            if (close == std::string_view::npos) {
                LogFlagToken(token);
                return Fail();
            }
            number = t.substr(start, close - start);
        } else {
            number = t.substr(1);
        }
    } else if (first == 'c' || first == 'v') {
        // Kinds 68 and 69 cannot be read back by the interpreter.
        LogFlagToken(token);
        return Fail();
    } else if (flagWanted == 1) {
        number = t;
    } else {
        EmitOpcode(OPND_LITERAL);
        EmitRaw32(SceDecimal(t));
        return true;
    }
    int64_t value = 0;
    if (!SceFlagNumber(number, value)) {
        LogFlagToken(token);
        return Fail();
    }
    // The range is checked on the wide value, before EmitRaw16 narrows it; otherwise g65536 would
    // become flag 0. CheckFlagIndex logs the number first, then the token is logged as well.
    if (!CheckFlagIndex(ClampToInt(value))) {
        LogFlagToken(token);
        return Fail();
    }
    EmitOpcode(kind);
    EmitRaw16(static_cast<int32_t>(value));
    return true;
}

// A target must be a flag, so a bare number is refused here; CompileValueOperand would take it for
// a literal.
bool RQSceMain::CompileTargetOperand(std::string_view token) {
    const std::string_view t = LookupAlias(token);
    if (t.empty() || (t[0] != 'g' && t[0] != 'f')) {
        LogFlagToken(token);
        return Fail();
    }
    return CompileValueOperand(t, 0);
}

bool RQSceMain::CompileFlagCheck(bool gosub) {
    std::string flag;
    if (!ReadOperandToken(flag)) {
        return false;
    }
    const std::string_view t = LookupAlias(flag);
    const char first = t.empty() ? '\0' : t[0];
    int64_t value = 0;
    // Capital G and F are accepted here, unlike in CompileValueOperand, but the bracket forms are
    // not. The letter test comes first because substr(1) on an empty view would throw.
    if ((first != 'g' && first != 'G' && first != 'f' && first != 'F') ||
        !SceFlagNumber(t.substr(1), value)) {
        LogFlagToken(flag);
        return Fail();
    }
    if (!CheckFlagIndex(ClampToInt(value))) {
        return Fail();
    }
    std::string op;
    if (!ReadOperandToken(op)) {
        return false;
    }
    const int index = OperatorIndex(op);
    if (index < 0) {
        std::string line = sce_text::kLogOperatorA;
        line += op;
        line += sce_text::kLogNotAllowedB;
        AppendLogWithLine(std::move(line));
        return Fail();
    }
    // The comparison is not reversed as in CompileIf, since this jump is taken when the condition
    // holds: ">=" gives 39 + 5 = 44, or 2C.
    EmitOpcode(static_cast<uint8_t>((gosub ? OP_FLAG_CHECK_GOSUB_EQ : OP_FLAG_CHECK_EQ) + index));
    EmitOpcode(first == 'g' || first == 'G' ? OPND_GLOBAL_FLAG : OPND_LOCAL_FLAG);
    EmitRaw16(static_cast<int32_t>(value));
    std::string right;
    if (!ReadOperandToken(right) || !CompileValueOperand(right, 0)) {
        return false;
    }
    return AddJumpRef(nullptr);
}

bool RQSceMain::CompileFlowOn() {
    const int32_t node = ReadNumber();
    if (compile_->failed) {
        return false;
    }
    // Flag names from the decimal value, whatever form the number was written in.
    const std::string number = std::to_string(node);
    const std::string targets[3] = {"g" + number, "f" + number, "f90"};
    const std::string values[3] = {"1", "1", number};
    for (int i = 0; i < 3; ++i) {
        EmitOpcode(OP_FLAG_SET);
        // Going through the operand methods applies their range check, so a negative or too large
        // node fails before the auto-save opcode is written. FlowOn 12 sets g12 and f12 to 1 and
        // f90 to 12.
        if (!CompileTargetOperand(targets[i]) || !CompileValueOperand(values[i], 0)) {
            return false;
        }
    }
    EmitOpcode(OP_FLOW_AUTO_SAVE);
    EmitRaw32(node);
    return true;
}
