// The keyword table of the scenario language and the commands whose operands follow the schema
// of compiled_scenario.h one for one. Keywords are matched without regard to case; a quoted
// token is never a keyword.
#include <algorithm>
#include <array>
#include <string>
#include <unordered_map>

#include "scenario/compiler/sce_compile_state.h"
#include "scenario/compiler/sce_compile_texts.h"

namespace {

using F = SceKeywordForm;
using A = SceAssetKind;

// Each row pairs a spelling with the opcode to write, the form that picks its compile method and
// the asset kind its text operands are checked as. One opcode may have several spellings: "Sleep"
// and "Wait" both give OP_SLEEP. DispatchKeyword hands the opcode on only for the Simple, Jump and
// Effect forms; the other forms decide for themselves what to write, which is why "if", "endif",
// "endselect" and "CompileLevel" can carry 0. The asset kind is read by CompileSimple alone, so it
// has no effect in a row of another form.
constexpr SceKeyword kKeywords[] = {
    {"AnimeStart", OP_ANIME_START, F::Simple, A::None},
    {"AnimeStartBack", OP_ANIME_START_BACK, F::Simple, A::None},
    {"AnimeStop", OP_ANIME_STOP, F::Simple, A::None},
    {"Program", OP_PROGRAM, F::Simple, A::None},
    {"AnimeStage", OP_ANIME_STAGE, F::Simple, A::None},
    {"AnimeStageEnd", OP_ANIME_STAGE_END, F::Simple, A::None},
    {"Sleep", OP_SLEEP, F::Simple, A::None},
    {"Wait", OP_SLEEP, F::Simple, A::None},
    {"CompileLevel", 0, F::CompileLevel, A::None},
    {"WordInit", OP_WORD_INIT, F::Simple, A::None},
    {"SW", OP_SHOW_WINDOW, F::Simple, A::None},
    {"ShowWindow", OP_SHOW_WINDOW, F::Simple, A::None},
    {"CardSelectLoad", OP_CARD_SELECT_LOAD, F::Simple, A::None},
    {"CSL", OP_CARD_SELECT_LOAD, F::Simple, A::None},
    {"$", OP_LABEL, F::Label, A::None},
    {"Label", OP_LABEL, F::Label, A::None},
    {"g", OP_GOTO, F::Jump, A::None},
    {"Goto", OP_GOTO, F::Jump, A::None},
    {"gs", OP_GOSUB, F::Jump, A::None},
    {"Gosub", OP_GOSUB, F::Jump, A::None},
    {"Return", OP_RETURN, F::Simple, A::None},
    {"SkipStop", OP_SKIP_STOP, F::Simple, A::None},
    {"AutoStop", OP_AUTO_STOP, F::Simple, A::None},
    {"SS", OP_SAVE_STATUS, F::Simple, A::None},
    {"SaveStatus", OP_SAVE_STATUS, F::Simple, A::None},
    {"AS", OP_AUTO_SAVE, F::Simple, A::None},
    {"AutoSave", OP_AUTO_SAVE, F::Simple, A::None},
    {"FlowAutoSave", OP_FLOW_AUTO_SAVE, F::Simple, A::None},
    {"FlowOn", OP_FLAG_SET, F::FlowOn, A::None},
    {"if", 0, F::If, A::None},
    {"else", OP_GOTO, F::Else, A::None},
    {"endif", 0, F::Endif, A::None},
    {"FlagAdd", OP_FLAG_ADD, F::Simple, A::None},
    {"FlagSub", OP_FLAG_SUB, F::Simple, A::None},
    {"FlagMul", OP_FLAG_MUL, F::Simple, A::None},
    {"FlagDiv", OP_FLAG_DIV, F::Simple, A::None},
    {"FlagExc", OP_FLAG_EXC, F::Simple, A::None},
    {"FlagSet", OP_FLAG_SET, F::Simple, A::None},
    {"FlagRand", OP_FLAG_RAND, F::Simple, A::None},
    {"F2FRand", OP_F2F_RAND, F::Simple, A::None},
    {"FlagGetMovie", OP_FLAG_GET_MOVIE, F::Simple, A::None},
    {"FlagCg", OP_FLAG_CG, F::Simple, A::None},
    {"FlagDic", OP_FLAG_DIC, F::Simple, A::None},
    {"FlagAnime", OP_FLAG_ANIME, F::Simple, A::None},
    {"FlagCheck", OP_FLAG_CHECK_EQ, F::FlagCheck, A::None},
    {"FlagCheckG", OP_FLAG_CHECK_GOSUB_EQ, F::FlagCheckGosub, A::None},
    {"FlagCheckGosub", OP_FLAG_CHECK_GOSUB_EQ, F::FlagCheckGosub, A::None},
    {"MV", OP_MOVIE_PLAY, F::Simple, A::None},
    {"MoviePlay", OP_MOVIE_PLAY, F::Simple, A::None},
    {"MVL", OP_MOVIE_PLAY_LOOP, F::Simple, A::None},
    {"MoviePlayLoop", OP_MOVIE_PLAY_LOOP, F::Simple, A::None},
    {"MovieStop", OP_MOVIE_STOP, F::Simple, A::None},
    {"KeyWait", OP_KEY_WAIT, F::Simple, A::None},
    {"KeyWaitMovie", OP_KEY_WAIT_MOVIE, F::Simple, A::None},
    {"CF", OP_CG_FULL, F::Simple, A::Image},
    {"CgFull", OP_CG_FULL, F::Simple, A::Image},
    {"CFR", OP_CG_FULL_REP, F::Simple, A::Image},
    {"CgFullRep", OP_CG_FULL_REP, F::Simple, A::Image},
    {"CFB", OP_CG_FULL_BOKASHI, F::Simple, A::Image},
    {"CgFullBokashi", OP_CG_FULL_BOKASHI, F::Simple, A::Image},
    {"CFM", OP_CG_FULL_MOVE, F::Simple, A::None},
    {"CgFullMove", OP_CG_FULL_MOVE, F::Simple, A::None},
    {"CFAM", OP_CG_FULL_AXE_MOVE, F::Simple, A::None},
    {"CgFullAxeMove", OP_CG_FULL_AXE_MOVE, F::Simple, A::None},
    {"CFTYPE", OP_COLOR_FILTER, F::Simple, A::None},
    {"ColorFilter", OP_COLOR_FILTER, F::Simple, A::None},
    {"CFTYPECOLOR", OP_COLOR_FILTER_COLOR, F::Simple, A::None},
    {"ColorFilterColor", OP_COLOR_FILTER_COLOR, F::Simple, A::None},
    {"CMP", OP_CG_MID_POS, F::Simple, A::None},
    {"CgMidPos", OP_CG_MID_POS, F::Simple, A::None},
    {"ECMP", OP_EMOTE_CG_MID_POS, F::Simple, A::None},
    {"EmoteCgMidPos", OP_EMOTE_CG_MID_POS, F::Simple, A::None},
    {"CMA", OP_CG_MID_AUTO, F::Simple, A::Image},
    {"CgMidAuto", OP_CG_MID_AUTO, F::Simple, A::Image},
    {"CMB", OP_CG_MID_BOKASHI, F::Simple, A::Image},
    {"CgMidBokashi", OP_CG_MID_BOKASHI, F::Simple, A::Image},
    {"CMR", OP_CG_MID_REPLACE, F::Simple, A::Image},
    {"CgMidReplace", OP_CG_MID_REPLACE, F::Simple, A::Image},
    {"CMC", OP_CG_MID_CLEAR, F::Simple, A::None},
    {"CgMidClear", OP_CG_MID_CLEAR, F::Simple, A::None},
    {"CMS", OP_CG_MID_SHOW, F::Simple, A::None},
    {"CgMidShow", OP_CG_MID_SHOW, F::Simple, A::None},
    {"CMM", OP_CG_MID_MOVE, F::Simple, A::None},
    {"CgMidMove", OP_CG_MID_MOVE, F::Simple, A::None},
    {"CMAM", OP_CG_MID_AXE_MOVE, F::Simple, A::None},
    {"CgMidAxeMove", OP_CG_MID_AXE_MOVE, F::Simple, A::None},
    {"ECMM", OP_EMOTE_CG_MID_MOVE, F::Simple, A::None},
    {"EmoteCgMidMove", OP_EMOTE_CG_MID_MOVE, F::Simple, A::None},
    {"CMMBR", OP_CG_MID_MOVE_BR, F::Simple, A::None},
    {"CgMidMoveBR", OP_CG_MID_MOVE_BR, F::Simple, A::None},
    {"EmoteStack", OP_EMOTE_STACK, F::Simple, A::None},
    {"EmoteWaitTime", OP_EMOTE_WAIT_TIME, F::Simple, A::None},
    {"EmoteStop", OP_EMOTE_STOP, F::Simple, A::None},
    {"EMT", OP_CG_EMOTE_ANIM_SET, F::Simple, A::Pattern},
    {"CgEmoteAnimSet", OP_CG_EMOTE_ANIM_SET, F::Simple, A::Pattern},
    {"EmoteWaitPose", OP_CG_EMOTE_WAIT_ANIM_SET, F::Simple, A::None},
    {"CgEmoteWaitAnimSet", OP_CG_EMOTE_WAIT_ANIM_SET, F::Simple, A::None},
    {"Zoom", OP_ZOOM, F::Simple, A::None},
    {"ZoomIn", OP_ZOOM_IN, F::Simple, A::None},
    {"MoveA", OP_MOVE_ALL, F::Simple, A::None},
    {"MoveAll", OP_MOVE_ALL, F::Simple, A::None},
    {"MoveAE", OP_MOVE_ALL_END, F::Simple, A::None},
    {"MoveAllEnd", OP_MOVE_ALL_END, F::Simple, A::None},
    {"SizeMid", OP_SIZE_MID, F::Simple, A::None},
    {"EmoteSizeChange", OP_EMOTE_SIZE_CHANGE, F::Simple, A::None},
    {"CI", OP_CUT_IN, F::Simple, A::Image},
    {"CutIn", OP_CUT_IN, F::Simple, A::Image},
    {"CO", OP_CUT_OUT, F::Simple, A::None},
    {"CutOut", OP_CUT_OUT, F::Simple, A::None},
    {"timeGetTime", OP_TIME_GET, F::Simple, A::None},
    {"TimeGet", OP_TIME_GET, F::Simple, A::None},
    {"GetSEPPlayNow", OP_GET_SE_PLAY_NOW, F::Simple, A::None},
    {"GSEPN", OP_GET_SE_PLAY_NOW, F::Simple, A::None},
    {"SkipGet", OP_SKIP_GET, F::Simple, A::None},
    {"ClickGet", OP_CLICK_GET, F::Simple, A::None},
    {"CtrlGet", OP_CTRL_GET, F::Simple, A::None},
    {"MemoryGet", OP_MEMORY_GET, F::Simple, A::None},
    {"EndingListNoGet", OP_ENDING_LIST_NO_GET, F::Simple, A::None},
    {"DicwordButton", OP_DICWORD_BUTTON, F::Simple, A::None},
    {"LorinSelect", OP_LORIN_SELECT, F::Simple, A::None},
    {"SaiminPartLoad", OP_SAIMIN_PART_LOAD, F::Simple, A::None},
    {"EFNW", OP_EFFECT_NOWAIT, F::Effect, A::None},
    {"EffectNowait", OP_EFFECT_NOWAIT, F::Effect, A::None},
    {"EF", OP_EFFECT, F::Effect, A::None},
    {"Effect", OP_EFFECT, F::Effect, A::None},
    {"EFSHAKESTOP", OP_EFFECT_SHAKE_STOP, F::Simple, A::None},
    {"EffectShakeStop", OP_EFFECT_SHAKE_STOP, F::Simple, A::None},
    {"EFB", OP_EFFECT_BOKASHI, F::Simple, A::None},
    {"EffectBokashi", OP_EFFECT_BOKASHI, F::Simple, A::None},
    {"EFENV", OP_EFENV, F::Simple, A::None},
    {"EFENVSTOP", OP_EFENV_STOP, F::Simple, A::None},
    {"EFENVSTOPNOREMOVE", OP_EFENV_STOP_NO_REMOVE, F::Simple, A::None},
    {"EFENVSTOPNR", OP_EFENV_STOP_NO_REMOVE, F::Simple, A::None},
    {"CFill", OP_COLOR_FILL, F::Simple, A::None},
    {"ColorFill", OP_COLOR_FILL, F::Simple, A::None},
    {"Dark", OP_DARK, F::Simple, A::None},
    {"Light", OP_LIGHT, F::Simple, A::None},
    {"MP", OP_MUSIC_PLAY, F::Simple, A::None},
    {"MusicPlay", OP_MUSIC_PLAY, F::Simple, A::None},
    {"MS", OP_MUSIC_STOP, F::Simple, A::None},
    {"MusicStop", OP_MUSIC_STOP, F::Simple, A::None},
    {"MSF", OP_MUSIC_STOP_FADE, F::Simple, A::None},
    {"MusicStopFade", OP_MUSIC_STOP_FADE, F::Simple, A::None},
    {"SEP", OP_SE_PLAY, F::Simple, A::Sound},
    {"SoundEffectPlay", OP_SE_PLAY, F::Simple, A::Sound},
    {"WavePlayDirect", OP_SE_PLAY, F::Simple, A::Sound},
    {"WPD", OP_SE_PLAY, F::Simple, A::Sound},
    {"SEPS", OP_SE_PLAY_STOP, F::Simple, A::None},
    {"SoundEffectPlayStop", OP_SE_PLAY_STOP, F::Simple, A::None},
    {"SepStop", OP_SE_PLAY_STOP, F::Simple, A::None},
    {"WS", OP_SE_PLAY_STOP, F::Simple, A::None},
    {"SEPLS", OP_SE_LOOP_STOP, F::Simple, A::None},
    {"SoundEffectPlayLoopStop", OP_SE_LOOP_STOP, F::Simple, A::None},
    {"SEPLAD", OP_SE_LOOP_ABCD, F::Simple, A::Sound},
    {"SoundEffectPlayLoopABCD", OP_SE_LOOP_ABCD, F::Simple, A::Sound},
    {"SEPLSAD", OP_SE_LOOP_STOP_ABCD, F::Simple, A::None},
    {"SoundEffectPlayLoopStopABCD", OP_SE_LOOP_STOP_ABCD, F::Simple, A::None},
    {"SEPLSADALL", OP_SE_LOOP_STOP_ABCD_ALL, F::Simple, A::None},
    {"SoundEffectPlayLoopStopABCDALL", OP_SE_LOOP_STOP_ABCD_ALL, F::Simple, A::None},
    {"VS", OP_VIDEO_START, F::Simple, A::None},
    {"VideoStart", OP_VIDEO_START, F::Simple, A::None},
    {"VE", OP_VIDEO_END, F::Simple, A::None},
    {"VideoEnd", OP_VIDEO_END, F::Simple, A::None},
    {"EndingEnd", OP_ENDING_END, F::Simple, A::None},
    {"SP", OP_SELECT, F::SelectPrint, A::None},
    {"SelectPrint", OP_SELECT, F::SelectPrint, A::None},
    {"SD", OP_CASE, F::Simple, A::None},
    {"SelectDefault", OP_CASE, F::Simple, A::None},
    {"SelectSwitch", OP_SELECT_SWITCH, F::Simple, A::None},
    {"Select", OP_SELECT, F::Select, A::None},
    {"case", OP_CASE, F::Case, A::None},
    {"break", OP_GOTO, F::Break, A::None},
    {"continue", OP_GOTO, F::Continue, A::None},
    {"endselect", 0, F::Endselect, A::None},
    {"ClearText", OP_CLEAR_TEXT, F::Simple, A::None},
    {"ClearT", OP_CLEAR_TEXT, F::Simple, A::None},
    {"{", OP_TEXT_SET, F::TextSet, A::None},
    {"TextSet", OP_TEXT_SET, F::TextSet, A::None},
    {"}", OP_TEXT_END, F::TextEnd, A::None},
    {"TextEnd", OP_TEXT_END, F::TextEnd, A::None},
    {"TextStartTime", OP_TEXT_START_TIME, F::Simple, A::None},
    {"TST", OP_TEXT_START_TIME, F::Simple, A::None},
};

// Keywords are ASCII, so a token with any byte of 0x80 or above is no keyword, and for the rest
// folding ASCII letters is the platform's case-insensitive comparison.
bool FoldKeyword(std::string_view token, std::string& key) {
    // The buffer is emptied first because KeywordIndex reuses one string for all rows. When the
    // fold gives up halfway, the key keeps the part folded so far, so it may be used only after a
    // true result.
    key.clear();
    for (char c : token) {
        const auto b = static_cast<unsigned char>(c);
        // The byte is compared as unsigned because plain char may be signed, and then a byte such
        // as 0x83 would be negative and pass as less than 0x80. A zero byte inside a token also
        // rules it out.
        if (b >= 0x80 || b == 0) {
            return false;
        }
        // Only A to Z move, by 32: 'S' (83) becomes 's' (115), so "ShowWindow" and "SHOWWINDOW"
        // both give "showwindow". Signs such as "$" and "{" go through unchanged and can therefore
        // be keywords.
        key.push_back(static_cast<char>(b >= 'A' && b <= 'Z' ? b + 32 : b));
    }
    return true;
}

// The map is built on the first call and kept for the rest of the run. Its values point straight
// into kKeywords, which has static storage, so the pointers handed to callers stay valid.
const std::unordered_map<std::string, const SceKeyword*>& KeywordIndex() {
    static const std::unordered_map<std::string, const SceKeyword*> index = [] {
        std::unordered_map<std::string, const SceKeyword*> map;
        std::string key;
        for (const SceKeyword& k : kKeywords) {
            // The result is not looked at, so the table must hold plain ASCII spellings. A row
            // with any other byte would be entered under the part of its name that comes before
            // that byte.
            FoldKeyword(k.name, key);
            // emplace leaves an existing entry alone: if two rows differ only in letter case, the
            // earlier one is found and the later one is never reached.
            map.emplace(key, &k);
        }
        return map;
    }();
    return index;
}

}  // namespace

// Looks a spelling up without regard to quotes; RQSceMain::FindKeyword adds that test. A null
// result means "not a keyword" and is no error in itself, so nothing is logged here.
const SceKeyword* SceFindKeyword(std::string_view token) {
    // The cut at 40 bytes spares long text tokens the folding and the lookup. The longest spelling
    // in the table, "SoundEffectPlayLoopStopABCDALL", has 30 letters; a new keyword of more than
    // 40 would never be found unless this limit grows with it.
    if (token.empty() || token.size() > 40) {
        return nullptr;
    }
    std::string key;
    if (!FoldKeyword(token, key)) {
        return nullptr;
    }
    const auto& index = KeywordIndex();
    const auto it = index.find(key);
    return it == index.end() ? nullptr : it->second;
}

// The quote test asks about the last token read, not about the argument. The caller must therefore
// pass the token it has just read and do so before it reads another one, or the answer belongs to
// the wrong token.
const SceKeyword* RQSceMain::FindKeyword(std::string_view token) const {
    if (LastTokenQuoted()) {
        return nullptr;
    }
    return SceFindKeyword(token);
}

// Three things may stand between "{" and "}": the closing keyword itself, CompileLevel, and the
// text start time. The last is tested by opcode, so "TextStartTime" and "TST" both pass. A second
// "{" is refused, so text sets do not nest. Text lines inside a set are not keywords and have
// their own test in CompileTextLine.
bool RQSceMain::AllowedInTextSet(const SceKeyword& keyword) const {
    return keyword.form == SceKeywordForm::TextEnd ||
           keyword.form == SceKeywordForm::CompileLevel || keyword.opcode == OP_TEXT_START_TIME;
}

// Sends a keyword to the method for its form. The keyword has already been read, so each method
// starts with the first operand as the next token. False means the compile has failed.
bool RQSceMain::DispatchKeyword(const SceKeyword& keyword) {
    SceCompileState& s = *compile_;
    // The test stands before the switch so that a refused command writes no opcode and leaves its
    // operands unread. The log line comes before Fail so that it carries the line the reader is on
    // at that moment.
    if (s.inTextSet && !AllowedInTextSet(keyword)) {
        AppendLogWithLine(sce_text::kLogTextSetOnly);
        return Fail();
    }
    switch (keyword.form) {
        case SceKeywordForm::Simple:
            return CompileSimple(keyword);
        case SceKeywordForm::CompileLevel:
            return CompileCompileLevel();
        case SceKeywordForm::Label:
            return CompileLabel();
        case SceKeywordForm::Jump:
            // Goto and Gosub take the same path and differ only in the opcode passed on, so "gs"
            // needs no case of its own.
            return CompileJump(keyword.opcode);
        case SceKeywordForm::If:
            return CompileIf();
        case SceKeywordForm::Else:
            return CompileElse();
        case SceKeywordForm::Endif:
            return CompileEndif();
        case SceKeywordForm::Select:
            return CompileSelect();
        case SceKeywordForm::Case:
            return CompileCase();
        case SceKeywordForm::Break:
            // Break and continue share one method, and the flag tells them apart. The name passed
            // along is the spelling in the table, so "BREAK" in a script arrives as "break".
            return CompileBreak(false, keyword.name);
        case SceKeywordForm::Continue:
            return CompileBreak(true, keyword.name);
        case SceKeywordForm::Endselect:
            return CompileEndselect();
        case SceKeywordForm::SelectPrint: {
            // Its options would carry no choice ids, yet the interpreter reads every OP_SELECT
            // as a Select: refused rather than written misaligned.
            std::string line = sce_text::kLogOpen;
            line += keyword.name;
            line += sce_text::kLogUseSelectB;
            AppendLogWithLine(std::move(line));
            return Fail();
        }
        case SceKeywordForm::FlagCheck:
            return CompileFlagCheck(false);
        case SceKeywordForm::FlagCheckGosub:
            return CompileFlagCheck(true);
        case SceKeywordForm::FlowOn:
            return CompileFlowOn();
        case SceKeywordForm::Effect:
            return CompileEffect(keyword.opcode);
        case SceKeywordForm::TextSet:
            // From here until the closing keyword, inTextSet narrows both the commands and the
            // text lines that are accepted. The line stored is the reader's raw count, without the
            // 1 that AppendLineNumber adds for display.
            EmitOpcode(OP_TEXT_SET);
            s.inTextSet = true;
            s.textSetLine = sourceReader_.GetLine();
            return true;
        case SceKeywordForm::TextEnd:
            EmitOpcode(OP_TEXT_END);
            s.inTextSet = false;
            return true;
    }
    // A form with no case above would end here and count as compiled with nothing written, so a
    // new form needs its own case.
    return true;
}

// Compiles a command from its schema entry: the opcode first, then one operand after the other in
// schema order. That order is both the order in which the script must give the operands and the
// order in which they are written. Adding such a command takes a keyword row and a schema entry,
// but no code here.
bool RQSceMain::CompileSimple(const SceKeyword& keyword) {
    // The schema is indexed directly by opcode with no range test, so each opcode in a Simple row
    // must have its entry at exactly that position.
    const SceSchemaEntry& schema = kSceSchema[keyword.opcode];
    EmitOpcode(keyword.opcode);
    std::string token;
    for (uint8_t i = 0; i < schema.count; ++i) {
        switch (schema.operands[i]) {
            case SceOperand::U8:
                // The number emitters read their own token and write the value. Their outcome is
                // not tested in the switch; a failure shows only in compile_->failed, which is
                // checked after each operand.
                EmitInt8();
                break;
            case SceOperand::I16:
                EmitInt16();
                break;
            case SceOperand::I32:
                EmitInt32();
                break;
            case SceOperand::F64:
                EmitFloat();
                break;
            case SceOperand::Value:
                // A value is read as a token first, because what is written depends on what the
                // token contains. Both steps can fail, and the second is skipped when the read has
                // failed.
                if (!ReadOperandToken(token) || !CompileValueOperand(token, 0)) {
                    return Fail();
                }
                break;
            case SceOperand::Target:
                if (!ReadOperandToken(token) || !CompileTargetOperand(token)) {
                    return Fail();
                }
                break;
            case SceOperand::Text:
                // Operand texts are shared: naming the same image in two commands writes the same
                // table index twice, and only the first use runs the asset check. The row has a
                // single asset kind, so it applies to each text operand of the command.
                if (!RegisterTextToken(true, keyword.asset)) {
                    return Fail();
                }
                break;
            default:
                // No simple command carries the compound operands; their forms write them.
                return Fail();
        }
        // Stops at the first operand that failed, so the next one is not read from a source
        // position that is already wrong.
        if (compile_->failed) {
            return false;
        }
    }
    return true;
}

// An effect cannot follow the fixed schema, because its first operand decides how many come after
// it. Counting the type and the 32-bit number that follows it, a fade reads seven numbers from the
// script, a rotation three, a shake six and any other type two.
bool RQSceMain::CompileEffect(uint8_t opcode) {
    EmitOpcode(opcode);
    // The type is written and also kept, since the switch below needs it to choose the remaining
    // operands.
    const uint8_t type = EmitInt8();
    EmitInt32();
    switch (type) {
        case kEffectTypeFade:
            for (int i = 0; i < 5; ++i) {
                EmitInt8();
            }
            break;
        case kEffectTypeRotate:
            EmitInt32();
            break;
        case kEffectTypeShake:
            for (int i = 0; i < 4; ++i) {
                EmitInt32();
            }
            break;
        // The remaining types end after the two common numbers. A new type with more operands
        // needs a case here; otherwise its extra numbers would stay in the source and be taken for
        // the next command.
        default:
            break;
    }
    // None of the emitters is checked on the way, so the failure flag alone decides the result.
    return !compile_->failed;
}

// Sets how strictly the script is checked from this point on and writes nothing to the output.
// Asset checks run when a text is first registered, so assets named before this command were
// judged by the level in force then and are not looked at again when repeated.
bool RQSceMain::CompileCompileLevel() {
    compile_->compileLevel = ReadNumber();
    // Level 3 already checks images, which needs no list. Level 4 adds sounds, and these are
    // looked up in the list made here. The test must stay in step with the one in CheckAsset:
    // checking sounds without a scan would log each of them as missing.
    if (compile_->compileLevel > 3) {
        ScanAssetFolders();
    }
    return !compile_->failed;
}
