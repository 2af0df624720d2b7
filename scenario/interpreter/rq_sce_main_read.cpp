// Operand readers of the interpreter, the checks on values taken from the image, flags, read
// marks and the run-time lines of "compile.log".
#include <cstring>

#include "scenario/compiler/sce_compile_texts.h"
#include "scenario/rq_sce_main.h"
#include "system/data/rq_sys_config.h"
#include "system/data/rq_sys_save.h"
#include "system/debug/rq_sys_flag_window.h"
#include "system/main/rq_sys_main.h"

// The fixed-width readers below all go through here and ignore the result; a caller learns of a
// short read from refused_.
bool RQSceMain::ReadRaw(void* destination, uint32_t bytes) {
    uint32_t got = 0;
    code_.ReadBytes(destination, bytes, &got);
    if (got == bytes) {
        return true;
    }
    // The image ends inside the operand: the reader stays at the end, the value reads as 0.
    std::memset(destination, 0, bytes);
    if (!refused_) {
        Refuse("operand past the end of the image", code_.GetCursor());
    }
    return false;
}

uint8_t RQSceMain::ReadU8() {
    uint8_t b[1];
    ReadRaw(b, 1);
    return b[0];
}

uint16_t RQSceMain::ReadU16() {
    uint8_t b[2];
    ReadRaw(b, 2);
    return static_cast<uint16_t>(b[0] | b[1] << 8);
}

// Each byte is widened to unsigned before its shift, because a top byte of 128 or more moved up by
// 24 would not fit a signed int. Four bytes of 255 give -1.
int32_t RQSceMain::ReadI32() {
    uint8_t b[4];
    ReadRaw(b, 4);
    return static_cast<int32_t>(static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
                                static_cast<uint32_t>(b[2]) << 16 |
                                static_cast<uint32_t>(b[3]) << 24);
}

double RQSceMain::ReadF64() {
    uint8_t b[8];
    ReadRaw(b, 8);
    uint64_t bits = 0;
    for (int i = 7; i >= 0; --i) {
        bits = bits << 8 | b[i];
    }
    double value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

// Hands out a pointer to the live flag, so a write through it changes the system data or the
// current save record at once. A kind that is no flag returns null with nothing read; for the two
// flag kinds the number is consumed before any check, which keeps the cursor right.
int32_t* RQSceMain::FlagPointer(uint8_t kind) {
    if (kind != OPND_LOCAL_FLAG && kind != OPND_GLOBAL_FLAG) {
        return nullptr;
    }
    const uint16_t number = ReadU16();
    if (refused_) {
        return nullptr;
    }
    if (number > kSceMaxFlag) {
        // The flag-number line of the compiler, with the command's own source line.
        std::string line = std::string(sce_text::kLogFlagNumberA) + std::to_string(number) +
                           sce_text::kLogFlagNumberB +
                           "(Line:" + std::to_string(SourceLineOfOpcode()) + ")";
        LogRunTime(line);
        // Set directly because the line is already written; a later Refuse in the same command
        // then stays silent.
        refused_ = true;
        return nullptr;
    }
    if (kind == OPND_GLOBAL_FLAG) {
        return &g_SysConfig.GetData().globalFlags[number];
    }
    return &g_SysSave.GetCurrentRecord()->localFlags[number];
}

// A value takes three bytes as a flag (kind, 16-bit number) and five otherwise (kind, 32-bit
// number). A refused flag reads as 0, just like a flag that holds 0, so callers have to look at
// refused_.
int32_t RQSceMain::ReadValue() {
    const uint8_t kind = ReadU8();
    if (kind == OPND_LOCAL_FLAG || kind == OPND_GLOBAL_FLAG) {
        const int32_t* flag = FlagPointer(kind);
        return flag ? *flag : 0;
    }
    return ReadI32();
}

int32_t* RQSceMain::ReadFlagTarget() {
    const uint8_t kind = ReadU8();
    // A target names a global flag by kind 65 and a local one by any other kind.
    return FlagPointer(kind == OPND_GLOBAL_FLAG ? OPND_GLOBAL_FLAG : OPND_LOCAL_FLAG);
}

// Null comes back only with refused_ set, by this operand or an earlier one of the same command;
// the index is consumed either way.
const char* RQSceMain::ReadText() {
    const int32_t index = ReadI32();
    if (refused_) {
        return nullptr;
    }
    const char* text = GetText(index);
    if (text == nullptr) {
        Refuse("text index outside the text table", index);
    }
    return text;
}

// The target is written even when the answer is false, so only the return value says whether it
// may be used. The signed test stops negative offsets before the cast to unsigned.
bool RQSceMain::ReadJump(int32_t& target) {
    target = ReadI32();
    if (refused_) {
        return false;
    }
    if (target < static_cast<int32_t>(kSceFirstOpcode) ||
        static_cast<uint32_t>(target) >= streamEnd_) {
        Refuse("jump target outside the scenario", target);
        return false;
    }
    return true;
}

// Only marks the command: the callers go on reading operands, so the cursor still reaches the next
// instruction. ExecuteOne clears the mark at the start of a step.
void RQSceMain::Refuse(const char* what, int64_t value) {
    if (refused_) {
        return;  // one line per instruction
    }
    refused_ = true;
    LogRunTime(std::string("Scenario: ") + what + " (" + std::to_string(value) +
               "), command at offset " + std::to_string(opcodeOffset_) +
               " skipped (Line:" + std::to_string(SourceLineOfOpcode()) + ")");
}

int32_t RQSceMain::SourceLineOfOpcode() const {
    // The debug map knows the command's own line; without it, the compiler's reader line.
    for (const DebugLineRecord& r : debugRecords_) {
        // A record with both fields 0 ends the search.
        if (r.after == 0 && r.lineMinus1 == 0) {
            break;
        }
        if (r.at == static_cast<int32_t>(opcodeOffset_)) {
            return r.line;
        }
    }
    return sourceReader_.GetLine() + 1;
}

void RQSceMain::LogRunTime(const std::string& text) {
    AppendCompileLog(text);
}

// Uses the same widths as the readers but checks no flag number, text index or jump target, so a
// comparison skipped during a scan is not refused for a bad one.
void RQSceMain::SkipOperand(SceOperand operand) {
    switch (operand) {
        case SceOperand::U8:
            ReadU8();
            break;
        case SceOperand::I16:
            ReadU16();
            break;
        case SceOperand::I32:
        case SceOperand::Text:
        case SceOperand::Jump:
            ReadI32();
            break;
        case SceOperand::F64:
            ReadF64();
            break;
        case SceOperand::Value: {
            const uint8_t kind = ReadU8();
            if (kind == OPND_LOCAL_FLAG || kind == OPND_GLOBAL_FLAG) {
                ReadU16();
            } else {
                ReadI32();
            }
            break;
        }
        case SceOperand::Target:
            ReadU8();
            ReadU16();
            break;
        case SceOperand::String:
            while (ReadU8() != 0) {  // 0 at the end of the image
            }
            break;
        // Same order as in PerformCompare: flag kind and number, right side, target. With a
        // literal on the right that is 1 + 2 + 5 + 4 = 12 bytes.
        case SceOperand::FlagCmp:
            ReadU8();
            ReadU16();
            SkipOperand(SceOperand::Value);
            ReadI32();
            break;
        case SceOperand::Effect: {
            const uint8_t type = ReadU8();
            ReadI32();
            // The tail depends on the type: the YieldRule test lays out 5 bytes for type 40 and 16
            // for type 71.
            for (uint32_t i = 0; i < EffectTailBytes(type); ++i) {
                ReadU8();
            }
            break;
        }
        case SceOperand::Select: {
            const uint8_t count = ReadU8();
            for (uint8_t i = 0; i < count; ++i) {
                ReadI32();
                ReadI32();
            }
            break;
        }
    }
}

void RQSceMain::SkipOperands(uint8_t opcode) {
    const SceSchemaEntry& entry = kSceSchema[opcode];
    for (uint8_t i = 0; i < entry.count; ++i) {
        SkipOperand(entry.operands[i]);
    }
}

// Only the first reading of a line can stop skipping, and only while skipUnread is 0; the mark is
// set in both cases. Bit 0 alone is tested and set, so the other bits survive. A serial outside
// the range is ignored.
void RQSceMain::MarkTextRead(int32_t serial) {
    if (serial < 0 || serial >= kSceMaxTextSerial) {
        return;
    }
    SystemData& data = g_SysConfig.GetData();
    uint8_t& mark = data.textReadMarks[serial];
    if ((mark & 1) == 0) {
        if (data.skipUnread == 0) {
            if (RQStage* play = g_SysMain.GetStage(STAGE_PLAY)) {
                play->SetMode(PLAYMODE_STOP_SKIP);
            }
        }
        mark |= 1;
    }
}

void RQSceMain::NotifyFlagChanged(int kind, int number) {
    if (debugFlag_) {
        g_SysFlagWindow.MarkChangedFlag(kind, number);
    }
}
