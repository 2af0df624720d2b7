// The interpreter's step, run loop, choice scan and seeking, and the opcodes whose effect is the
// interpreter's own: jumps, comparisons, gosubs, case markers, stored positions, read marks, the
// text lines and block and the Select. The other opcodes' actions are in rq_sce_main_actions.cpp.
#include <utility>
#include <vector>

#include "graphics/message/rq_sys_message.h"
#include "platform/win/win_user.h"
#include "scenario/interpreter/sce_run_texts.h"
#include "scenario/rq_sce_main.h"
#include "system/data/rq_sys_config.h"
#include "system/data/rq_sys_save.h"
#include "system/main/rq_sys_main.h"

namespace {

// Steps one run may take before it hands the frame back, so that a script that loops without ever
// waiting costs a few milliseconds a frame instead of freezing the program: a step costs 45-65 ns
// (bench/scenario_run_bench), about four times that with the flag window open, so the budget is
// 0.5-3 ms. A scene's set-up takes tens to a few hundred steps; a longer run goes on in the next
// frame from where it stopped.
constexpr int kMaxStepsPerRun = 10'000;

bool IsEffectWait(int32_t playMode) {
    return playMode == PLAYMODE_EFFECT_WAIT || playMode == PLAYMODE_EFFECT_WAIT_SKIP ||
           playMode == PLAYMODE_EFFECT_WAIT_AUTO;
}

bool Compare(uint8_t op, int32_t left, int32_t right) {
    // Both families list =, !=, <, >, <=, >= in this order.
    const int which = op >= OP_IF_FLAG_EQ            ? op - OP_IF_FLAG_EQ
                      : op >= OP_FLAG_CHECK_GOSUB_EQ ? op - OP_FLAG_CHECK_GOSUB_EQ
                                                     : op - OP_FLAG_CHECK_EQ;
    switch (which) {
        case 0:
            return left == right;
        case 1:
            return left != right;
        case 2:
            return left < right;
        case 3:
            return left > right;
        case 4:
            return left <= right;
        default:
            return left >= right;
    }
}

}  // namespace

bool RQSceMain::AtStreamEnd() {
    const uint32_t at = code_.GetCursor();
    if (at < streamEnd_ && at < code_.GetBufferSize() && code_.GetBuffer()[at] != OP_END) {
        haltAnnounced_ = false;
        return false;
    }
    if (!haltAnnounced_) {
        haltAnnounced_ = true;
        LogRunTime("Scenario: the run reached the end of the scenario at offset " +
                   std::to_string(at) + " and holds there");
    }
    return true;
}

int RQSceMain::ExecuteOne(int mode, int force) {
    SaveRecord& record = *g_SysSave.GetCurrentRecord();
    SystemData& data = g_SysConfig.GetData();
    RQStage* play = g_SysMain.GetStage(STAGE_PLAY);
    execMode_ = mode == EXEC_SCAN ? EXEC_SCAN : EXEC_RUN;
    refused_ = false;

    // The scan skips the wait test, so a wait requested while scanning cannot stall it.
    if (execMode_ == EXEC_RUN && force != 1 && play != nullptr &&
        IsEffectWait(play->GetPlayMode())) {
        return kStepYield;
    }
    if (execMode_ == EXEC_RUN) {
        record.returnOffset = 0;
        data.mapFlag = 0;
    }
    if (AtStreamEnd()) {
        return kStepYield;
    }
    opcodeOffset_ = code_.GetCursor();
    const uint8_t opcode = ReadU8();
    if (debugFlag_) {
        ShowDebugLines(static_cast<int32_t>(code_.GetCursor()));
    }

    if (opcode == OP_CASE) {
        const uint8_t ordinal = ReadU8();
        if (execMode_ == EXEC_SCAN && !refused_ && ordinal == wantedCase_) {
            return kStepCaseFound;
        }
        return opcode;
    }
    PerformCore(opcode);
    if (opcode == OP_VIDEO_END || opcode == OP_ENDING_END) {
        return kStepYield;
    }
    return opcode;
}

void RQSceMain::PerformCore(uint8_t opcode) {
    const bool running = execMode_ == EXEC_RUN;
    SaveRecord& record = *g_SysSave.GetCurrentRecord();
    switch (opcode) {
        case OP_GOTO: {
            int32_t target = 0;
            if (ReadJump(target) && running) {
                code_.Seek(target);
            }
            break;
        }
        case OP_GOSUB: {
            int32_t target = 0;
            if (ReadJump(target) && running) {
                PerformGosub(target, false);
            }
            break;
        }
        case OP_RETURN:
            if (running) {
                PerformReturn();
            }
            break;
        case OP_FLAG_CHECK_EQ:
        case OP_FLAG_CHECK_NE:
        case OP_FLAG_CHECK_LT:
        case OP_FLAG_CHECK_GT:
        case OP_FLAG_CHECK_LE:
        case OP_FLAG_CHECK_GE:
        case OP_FLAG_CHECK_GOSUB_EQ:
        case OP_FLAG_CHECK_GOSUB_NE:
        case OP_FLAG_CHECK_GOSUB_LT:
        case OP_FLAG_CHECK_GOSUB_GT:
        case OP_FLAG_CHECK_GOSUB_LE:
        case OP_FLAG_CHECK_GOSUB_GE:
        case OP_IF_FLAG_EQ:
        case OP_IF_FLAG_NE:
        case OP_IF_FLAG_LT:
        case OP_IF_FLAG_GT:
        case OP_IF_FLAG_LE:
        case OP_IF_FLAG_GE:
            if (running) {
                PerformCompare(opcode);
            } else {
                SkipOperands(opcode);
            }
            break;
        case OP_SELECT:
        case OP_RESERVED_168:
            PerformSelect();
            if (running && !refused_) {
                record.resumeOffset = static_cast<int32_t>(opcodeOffset_);
                record.returnOffset = 0;
            }
            break;
        case OP_KEY_WAIT:
            if (running) {
                record.resumeOffset = static_cast<int32_t>(opcodeOffset_);
                if (RQStage* play = g_SysMain.GetStage(STAGE_PLAY)) {
                    play->SetMode(PLAYMODE_KEY_WAIT);
                }
            }
            break;
        case OP_CARD_SELECT_LOAD:
        case OP_LORIN_SELECT:
            if (running) {
                record.returnOffset = static_cast<int32_t>(opcodeOffset_);
                RQStage* play = g_SysMain.GetStage(STAGE_PLAY);
                if (opcode == OP_CARD_SELECT_LOAD) {
                    g_SysMain.RequestStage(STAGE_CARD_SELECT, STAGE_PLAY, false);
                    if (play != nullptr) {
                        play->SetPlayState(PLAYSTATE_LEAVING);
                    }
                } else {
                    // The map opens at once, without the cover.
                    g_SysMain.RequestStage(STAGE_MAP, STAGE_PLAY, true);
                    g_SysConfig.GetData().mapFlag = 1;
                    if (play != nullptr) {
                        play->StartAutoWait();
                    }
                }
            }
            break;
        case OP_TEXT_VOICE_NAME:
        case OP_TEXT_NAME:
        case OP_TEXT_VOICE:
        case OP_TEXT:
            PerformTextLine(opcode);
            break;
        case OP_TEXT_SET:
            if (running) {
                record.resumeOffset = static_cast<int32_t>(opcodeOffset_);
            }
            PerformTextBlock();
            break;
        default:
            // Every other byte: its action, and its operands by the format's table (none for a
            // byte that is no opcode).
            PerformAction(opcode);
            break;
    }
}

void RQSceMain::PerformCompare(uint8_t opcode) {
    const uint8_t kind = ReadU8();
    int32_t* left = nullptr;
    if (kind == OPND_LOCAL_FLAG || kind == OPND_GLOBAL_FLAG) {
        left = FlagPointer(kind);
    } else {
        ReadU16();
        Refuse("comparison of something that is no flag", kind);
    }
    const int32_t right = ReadValue();
    int32_t target = 0;
    const bool jumpOk = ReadJump(target);
    if (refused_ || left == nullptr || !jumpOk) {
        return;
    }
    if (!Compare(opcode, *left, right)) {
        return;
    }
    const bool gosub = opcode >= OP_FLAG_CHECK_GOSUB_EQ && opcode <= OP_FLAG_CHECK_GOSUB_GE;
    if (gosub) {
        PerformGosub(target, true);
    } else {
        code_.Seek(target);
    }
}

void RQSceMain::PerformGosub(int32_t target, bool conditional) {
    SaveRecord& record = *g_SysSave.GetCurrentRecord();
    if (record.gosubDepth >= kGosubDepthMax) {
        // Full stack: no push and no jump, execution goes on after the instruction.
        LogRunTime("Scenario: gosub at offset " + std::to_string(opcodeOffset_) +
                   " with 10 returns pending was not made");
        if (conditional) {
            plat::MessageBoxA(nullptr, sce_run_text::kGosubOverflow, g_SysMain.GetTitle(),
                              plat::MB_OK);
        }
        return;
    }
    record.gosubStack[record.gosubDepth] = static_cast<int32_t>(code_.GetCursor());
    ++record.gosubDepth;
    code_.Seek(target);
}

void RQSceMain::PerformReturn() {
    SaveRecord& record = *g_SysSave.GetCurrentRecord();
    if (record.gosubDepth == 0) {
        return;
    }
    if (record.gosubDepth > kGosubDepthMax) {
        record.gosubDepth = kGosubDepthMax;
    }
    const int32_t target = record.gosubStack[record.gosubDepth - 1];
    if (!SeekCode(target)) {
        Refuse("return offset outside the scenario", target);
        return;
    }
    --record.gosubDepth;
}

void RQSceMain::PerformTextLine(uint8_t opcode) {
    const bool hasVoice = opcode == OP_TEXT_VOICE_NAME || opcode == OP_TEXT_VOICE;
    const bool hasSpeaker = opcode == OP_TEXT_VOICE_NAME || opcode == OP_TEXT_NAME;
    const char* voice = hasVoice ? ReadText() : nullptr;
    const char* speaker = hasSpeaker ? ReadText() : nullptr;
    const char* text = ReadText();
    const int32_t serial = ReadI32();
    if (refused_ || execMode_ != EXEC_RUN) {
        return;
    }
    g_SysSave.GetCurrentRecord()->resumeOffset = static_cast<int32_t>(opcodeOffset_);
    MarkTextRead(serial);
    g_SysMessage.ShowMessage(voice, speaker, text);
    if (RQStage* play = g_SysMain.GetStage(STAGE_PLAY)) {
        play->SetMode(PLAYMODE_TEXT_WAIT);
    }
    if (hasVoice) {
        g_SysMain.PlayVoice(voice, 0);
    }
}

void RQSceMain::PerformTextBlock() {
    // The block holds speaker lines and start times up to its end marker. Anything else ends it
    // just before that byte, which then runs as an instruction of its own; so does the end of
    // the stream.
    while (!refused_) {
        const uint32_t at = code_.GetCursor();
        if (at >= streamEnd_ || at >= code_.GetBufferSize()) {
            return;
        }
        const uint8_t next = code_.GetBuffer()[at];
        if (next == OP_TEXT_END) {
            ReadU8();
            return;
        }
        if (next == OP_TEXT_START_TIME) {
            ReadU8();
            ReadI32();
            continue;
        }
        if (next != OP_TEXT_NAME) {
            return;
        }
        ReadU8();
        const char* speaker = ReadText();
        const char* text = ReadText();
        const int32_t serial = ReadI32();
        if (refused_) {
            // A bad line spoils only itself; the block goes on after it.
            refused_ = false;
            continue;
        }
        if (execMode_ == EXEC_RUN) {
            MarkTextRead(serial);
            g_SysMessage.ShowMessage(nullptr, speaker, text);
        }
    }
}

void RQSceMain::PerformSelect() {
    // A refused option still leaves the later ones consumed, so the next command stays aligned;
    // past the image's end the reads give 0 without further lines.
    const uint8_t count = ReadU8();
    std::vector<std::pair<int32_t, const char*>> options;
    for (uint8_t i = 0; i < count; ++i) {
        const int32_t id = ReadI32();
        const char* text = ReadText();
        options.emplace_back(id, text);
    }
    if (execMode_ == EXEC_RUN && !refused_) {
        ShowChoices(options);
    }
}

int RQSceMain::RunUntilYield(int mode, int force) {
    for (int steps = 0; steps < kMaxStepsPerRun; ++steps) {
        const int result = ExecuteOne(mode, force);
        if (result == OP_SLEEP) {
            return 0;
        }
        if (result >= kStepYield) {
            return 1;
        }
    }
    if (!runawayAnnounced_) {
        runawayAnnounced_ = true;
        LogRunTime("Scenario: the run near offset " + std::to_string(code_.GetCursor()) +
                   " never waits; the frame was handed back");
    }
    return 1;
}

bool RQSceMain::JumpToChoice(int option) {
    wantedCase_ = option;
    for (;;) {
        const int result = ExecuteOne(EXEC_SCAN, 0);
        if (result == kStepCaseFound) {
            return true;
        }
        if (result == kStepYield && haltAnnounced_) {
            LogRunTime("Scenario: no case " + std::to_string(option) +
                       " before the end of the scenario");
            return false;
        }
    }
}

bool RQSceMain::SeekCode(int32_t offset) {
    if (offset < static_cast<int32_t>(kSceFirstOpcode) ||
        static_cast<uint32_t>(offset) >= streamEnd_) {
        return false;
    }
    code_.Seek(offset);
    return true;
}

bool RQSceMain::Rewind() {
    return SeekCode(kSceFirstOpcode);
}

void RQSceMain::HoldAtStreamEnd() {
    code_.Seek(static_cast<int32_t>(streamEnd_));
    if (code_.GetCursor() != streamEnd_) {
        code_.SeekToEnd();
    }
    haltAnnounced_ = true;
}
