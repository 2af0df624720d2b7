// The byte contract between the scenario compiler and the interpreter: the layout of the compiled
// image (`mira_sce.dat` once unscrambled), every opcode with its operands, and the records of
// "rqdebug.bin". The compiler writes by this table and the interpreter's scan mode reads by it, so
// an operand added or widened here changes both sides at once.
//
// Image: i32 label-table offset, i32 text-table offset, then the opcode stream from offset 8 up to
// and including one OP_END, then the label table (name NUL, i32 offset; an empty name ends it),
// then the text table (NUL-terminated strings in index order; an empty string ends it). All
// numbers are little-endian and unaligned.
//
// A text reference (T) of -1 is the empty text: an empty string cannot be stored in the text table
// because it would end the table, so a reader takes -1 as "".
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>

enum SceOpcode : uint8_t {
    OP_END = 1,
    OP_VIDEO_START = 2,
    OP_VIDEO_END = 3,
    OP_ENDING_END = 4,
    OP_LABEL = 10,
    OP_GOTO = 11,
    OP_GOSUB = 12,
    OP_RETURN = 13,
    OP_SKIP_STOP = 14,
    OP_AUTO_STOP = 15,
    OP_SAVE_STATUS = 20,
    OP_AUTO_SAVE = 21,
    OP_FLOW_AUTO_SAVE = 22,
    OP_FLAG_ADD = 25,
    OP_FLAG_SUB = 26,
    OP_FLAG_MUL = 27,
    OP_FLAG_DIV = 28,
    OP_FLAG_EXC = 29,
    OP_FLAG_SET = 30,
    OP_FLAG_CG = 31,
    OP_FLAG_DIC = 32,
    OP_FLAG_ANIME = 33,
    OP_FLAG_GET_MOVIE = 34,
    OP_FLAG_RAND = 38,
    OP_FLAG_CHECK_EQ = 39,
    OP_FLAG_CHECK_NE = 40,
    OP_FLAG_CHECK_LT = 41,
    OP_FLAG_CHECK_GT = 42,
    OP_FLAG_CHECK_LE = 43,
    OP_FLAG_CHECK_GE = 44,
    OP_FLAG_CHECK_GOSUB_EQ = 45,
    OP_FLAG_CHECK_GOSUB_NE = 46,
    OP_FLAG_CHECK_GOSUB_LT = 47,
    OP_FLAG_CHECK_GOSUB_GT = 48,
    OP_FLAG_CHECK_GOSUB_LE = 49,
    OP_FLAG_CHECK_GOSUB_GE = 50,
    OP_F2F_RAND = 57,
    OP_IF_FLAG_EQ = 58,
    OP_IF_FLAG_NE = 59,
    OP_IF_FLAG_LT = 60,
    OP_IF_FLAG_GT = 61,
    OP_IF_FLAG_LE = 62,
    OP_IF_FLAG_GE = 63,
    OP_CG_FULL = 75,
    OP_CG_FULL_REP = 76,
    OP_CG_FULL_MOVE = 77,
    OP_CG_FULL_AXE_MOVE = 78,
    OP_CG_FULL_BOKASHI = 79,
    OP_CG_MID_AUTO = 80,
    OP_CG_MID_POS = 81,
    OP_EMOTE_CG_MID_POS = 82,
    OP_CG_MID_REPLACE = 83,
    OP_CG_MID_CLEAR = 84,
    OP_CG_MID_SHOW = 85,
    OP_CG_MID_MOVE = 86,
    OP_CG_MID_AXE_MOVE = 87,
    OP_EMOTE_CG_MID_MOVE = 88,
    OP_CG_MID_MOVE_BR = 89,
    OP_COLOR_FILTER = 90,
    OP_COLOR_FILTER_COLOR = 91,
    OP_CG_MID_BOKASHI = 92,
    OP_CUT_IN = 93,
    OP_CUT_OUT = 94,
    OP_EFFECT_NOWAIT = 95,
    OP_EFFECT = 96,
    OP_EFFECT_BOKASHI = 97,
    OP_RESERVED_98 = 98,
    OP_EFFECT_SHAKE_STOP = 100,
    OP_EFENV = 101,
    OP_EFENV_STOP = 102,
    OP_EFENV_STOP_NO_REMOVE = 103,
    OP_RESERVED_104 = 104,
    OP_COLOR_FILL = 105,
    OP_DARK = 106,
    OP_LIGHT = 107,
    OP_ZOOM = 108,
    OP_SIZE_MID = 109,
    OP_EMOTE_SIZE_CHANGE = 111,
    OP_MOVE_ALL = 112,
    OP_ZOOM_IN = 113,
    OP_MOVE_ALL_END = 114,
    OP_CG_EMOTE_ANIM_SET = 115,
    OP_CG_EMOTE_WAIT_ANIM_SET = 116,
    OP_EMOTE_STACK = 117,
    OP_EMOTE_STOP = 118,
    OP_EMOTE_WAIT_TIME = 119,
    OP_MUSIC_PLAY = 130,
    OP_MUSIC_STOP = 131,
    OP_MUSIC_STOP_FADE = 132,
    OP_RESERVED_133 = 133,
    OP_RESERVED_134 = 134,
    OP_SE_LOOP_STOP = 135,
    OP_SE_LOOP_ABCD = 136,
    OP_SE_LOOP_STOP_ABCD = 137,
    OP_SE_LOOP_STOP_ABCD_ALL = 138,
    OP_SE_PLAY = 139,
    OP_SE_PLAY_STOP = 140,
    OP_MOVIE_PLAY = 141,
    OP_MOVIE_PLAY_LOOP = 142,
    OP_MOVIE_STOP = 143,
    OP_SLEEP = 150,
    OP_WORD_INIT = 151,
    OP_ANIME_START = 152,
    OP_ANIME_START_BACK = 153,
    OP_ANIME_STOP = 154,
    OP_CLEAR_TEXT = 155,
    OP_SHOW_WINDOW = 156,
    OP_ANIME_STAGE = 157,
    OP_ANIME_STAGE_END = 158,
    OP_TIME_GET = 159,
    OP_GET_SE_PLAY_NOW = 160,
    OP_SKIP_GET = 161,
    OP_CTRL_GET = 162,
    OP_MEMORY_GET = 163,
    OP_ENDING_LIST_NO_GET = 164,
    OP_CLICK_GET = 165,
    OP_SELECT_SWITCH = 166,
    OP_DICWORD_BUTTON = 167,
    OP_RESERVED_168 = 168,  // read as OP_SELECT
    OP_SELECT = 200,
    OP_CASE = 201,
    OP_KEY_WAIT = 203,
    OP_KEY_WAIT_MOVIE = 204,
    OP_CARD_SELECT_LOAD = 205,
    OP_LORIN_SELECT = 206,
    OP_SAIMIN_PART_LOAD = 207,
    OP_TEXT_VOICE_NAME = 210,
    OP_TEXT_NAME = 211,
    OP_TEXT_VOICE = 212,
    OP_TEXT = 213,
    OP_TEXT_SET = 214,
    OP_TEXT_END = 215,
    OP_TEXT_START_TIME = 216,
    OP_PROGRAM = 220,
};

enum OperandKind : uint8_t {
    OPND_LOCAL_FLAG = 64,   // u16 number of a LocalFlags entry
    OPND_GLOBAL_FLAG = 65,  // u16 number of a GlobalFlags entry
    OPND_LITERAL = 67,      // i32
    OPND_PREFIX_C = 68,     // never written: the interpreter cannot read it back in step
    OPND_PREFIX_V = 69,     // never written, as 68
};

// The empty text in a text reference.
inline constexpr int32_t kSceEmptyText = -1;

// Offsets fixed by the image layout.
inline constexpr uint32_t kSceLabelTableOffsetAt = 0;
inline constexpr uint32_t kSceTextTableOffsetAt = 4;
inline constexpr uint32_t kSceFirstOpcode = 8;

// Limits shared by the compiler and the loader.
inline constexpr int32_t kSceMaxLabels = 6000;         // the 6000th label fails the compile
inline constexpr int32_t kSceMaxJumps = 6000;          // likewise the 6000th jump reference
inline constexpr int32_t kSceMaxTexts = 70000;         // likewise the 70,000th text
inline constexpr int32_t kSceMaxTextBytes = 1000;      // names and texts are shorter
inline constexpr int32_t kSceMaxFlag = 999;            // flag numbers are 0-999
inline constexpr int32_t kSceMaxChoiceIds = 300;       // choice ids 0-299
inline constexpr int32_t kSceMaxOptions = 10;          // options of one Select
inline constexpr int32_t kSceMaxDebugRecords = 60000;  // records the loader keeps
inline constexpr int32_t kSceMaxTextSerial = 50000;    // serials with read marks

// The largest files the loader reads; anything larger is refused unread. The compiler sets no
// bound on the opcode stream (every line adds its bytes), so the stream gets a generous fixed
// ceiling, far above any game; the tables are bounded by the counts and lengths above: each label
// its longest name with NUL and i32 offset, each text its longest with NUL, each table's empty
// terminator.
inline constexpr uint32_t kSceMaxStreamBytes = 64u << 20;
inline constexpr uint32_t kSceMaxImageBytes = kSceFirstOpcode + kSceMaxStreamBytes +
                                              uint32_t{kSceMaxLabels} * (kSceMaxTextBytes + 4) + 1 +
                                              uint32_t{kSceMaxTexts} * kSceMaxTextBytes + 1;
// "rqdebug.bin": the loader keeps the first kSceMaxDebugRecords records and reads no further.
inline constexpr uint32_t kSceMaxDebugBytes = uint32_t{kSceMaxDebugRecords} * 16;

// A compiled value: a kind byte, then a u16 flag number (kinds 64, 65) or an i32 (kind 67).
struct ValueOperand {
    uint8_t kind = OPND_LITERAL;
    int32_t number = 0;
};

// One line of scenario text as the stream holds it; absent parts are kSceEmptyText.
struct TextLine {
    int32_t voice = kSceEmptyText;
    int32_t speaker = kSceEmptyText;
    int32_t text = kSceEmptyText;
    int32_t serial = 0;
};

// One record of "rqdebug.bin", 16 bytes, for every opcode, kind and Select count byte written.
// Readers stop at the first record whose `after` is 0.
struct DebugLineRecord {
    int32_t after = 0;       // code offset just after the byte
    int32_t lineMinus1 = 0;  // the reader's 0-based line at emission, minus 1
    int32_t line = 0;        // that line plus 1: the 1-based source line
    int32_t at = 0;          // code offset of the byte itself
};
inline constexpr size_t kDebugLineRecordSize = 16;
static_assert(sizeof(DebugLineRecord) == kDebugLineRecordSize);

// Field by field, little-endian, into exactly 16 bytes.
void WriteDebugLineRecord(const DebugLineRecord& record, std::span<uint8_t, 16> out);
DebugLineRecord ReadDebugLineRecord(std::span<const uint8_t, 16> in);

// How an operand is laid out in the stream.
enum class SceOperand : uint8_t {
    U8,       // 1 byte
    I16,      // 2 bytes
    I32,      // 4 bytes
    F64,      // 8 bytes, IEEE-754
    Value,    // ValueOperand: kind byte, then u16 or i32
    Target,   // ValueOperand that the opcode writes into: its kind is 64 or 65
    Text,     // i32 text index, or kSceEmptyText
    Jump,     // i32 code offset of an instruction
    String,   // NUL-terminated bytes in the stream
    FlagCmp,  // kind byte (64 or 65), u16 flag, Value right side, Jump
    Effect,   // u8 type, i32 ms, then by type: 40 five u8, 70 one i32, 71 four i32
    Select,   // u8 count n, then n times {i32 choice id, Text}
};

inline constexpr size_t kSceMaxOperands = 10;

struct SceSchemaEntry {
    bool opcode = false;  // false: the byte is no opcode (no operands, no effect)
    uint8_t count = 0;
    std::array<SceOperand, kSceMaxOperands> operands{};
};

using SceSchema = std::array<SceSchemaEntry, 256>;

namespace sce_detail {

constexpr void Set(SceSchema& s, uint8_t op, std::initializer_list<SceOperand> list) {
    SceSchemaEntry& e = s[op];
    e.opcode = true;
    e.count = 0;
    for (SceOperand o : list) {
        e.operands[e.count++] = o;
    }
}

constexpr SceSchema BuildSchema() {
    using O = SceOperand;
    constexpr O U8 = O::U8, I16 = O::I16, I32 = O::I32, F64 = O::F64, V = O::Value, TG = O::Target,
                T = O::Text, J = O::Jump;
    SceSchema s{};
    Set(s, OP_END, {});
    Set(s, OP_VIDEO_START, {U8});
    Set(s, OP_VIDEO_END, {});
    Set(s, OP_ENDING_END, {});
    Set(s, OP_LABEL, {O::String});
    Set(s, OP_GOTO, {J});
    Set(s, OP_GOSUB, {J});
    Set(s, OP_RETURN, {});
    Set(s, OP_SKIP_STOP, {});
    Set(s, OP_AUTO_STOP, {});
    Set(s, OP_SAVE_STATUS, {T});
    Set(s, OP_AUTO_SAVE, {I16});
    Set(s, OP_FLOW_AUTO_SAVE, {I32});
    for (uint8_t op = OP_FLAG_ADD; op <= OP_FLAG_SET; ++op) {
        Set(s, op, {TG, V});
    }
    Set(s, OP_FLAG_CG, {T});
    Set(s, OP_FLAG_DIC, {T});
    Set(s, OP_FLAG_ANIME, {T});
    Set(s, OP_FLAG_GET_MOVIE, {TG});
    Set(s, OP_FLAG_RAND, {TG, I32, I32});
    for (uint8_t op = OP_FLAG_CHECK_EQ; op <= OP_FLAG_CHECK_GOSUB_GE; ++op) {
        Set(s, op, {O::FlagCmp});
    }
    Set(s, OP_F2F_RAND, {V, I32, V});
    for (uint8_t op = OP_IF_FLAG_EQ; op <= OP_IF_FLAG_GE; ++op) {
        Set(s, op, {O::FlagCmp});
    }
    Set(s, OP_CG_FULL, {T});
    Set(s, OP_CG_FULL_REP, {T});
    Set(s, OP_CG_FULL_MOVE, {V, V, V});
    Set(s, OP_CG_FULL_AXE_MOVE, {V, V, F64, F64, F64, F64, F64, F64});
    Set(s, OP_CG_FULL_BOKASHI, {T, V, V, V, V, V, V, V, V});
    Set(s, OP_CG_MID_AUTO, {V, T});
    Set(s, OP_CG_MID_POS, {U8, V, V});
    Set(s, OP_EMOTE_CG_MID_POS, {U8, V, V});
    Set(s, OP_CG_MID_REPLACE, {U8, T});
    Set(s, OP_CG_MID_CLEAR, {V});
    Set(s, OP_CG_MID_SHOW, {});
    Set(s, OP_CG_MID_MOVE, {V, V, V, U8, V});
    Set(s, OP_CG_MID_AXE_MOVE, {V, V, V, F64, F64, F64, F64, F64, F64});
    Set(s, OP_EMOTE_CG_MID_MOVE, {V, V, V, U8, V, F64});
    Set(s, OP_CG_MID_MOVE_BR, {U8, V, V, U8, I32});
    Set(s, OP_COLOR_FILTER, {I32});
    Set(s, OP_COLOR_FILTER_COLOR, {F64, F64, F64});
    Set(s, OP_CG_MID_BOKASHI, {U8, T, V, V, V, V, V, V, V, V});
    Set(s, OP_CUT_IN, {U8, I16, I16, V, V, V, V, V, U8, T});
    Set(s, OP_CUT_OUT, {U8, V, V, V, U8});
    Set(s, OP_EFFECT_NOWAIT, {O::Effect});
    Set(s, OP_EFFECT, {O::Effect});
    Set(s, OP_EFFECT_BOKASHI, {I32, I32, I32});
    Set(s, OP_RESERVED_98, {I16});
    Set(s, OP_EFFECT_SHAKE_STOP, {});
    Set(s, OP_EFENV, {I32});
    Set(s, OP_EFENV_STOP, {});
    Set(s, OP_EFENV_STOP_NO_REMOVE, {});
    Set(s, OP_RESERVED_104, {I32});
    Set(s, OP_COLOR_FILL, {U8, U8, U8});
    Set(s, OP_DARK, {U8, U8, U8});
    Set(s, OP_LIGHT, {U8, U8, U8});
    Set(s, OP_ZOOM, {I32, I32});
    Set(s, OP_SIZE_MID, {I32, I32, I32, I32, I32});
    Set(s, OP_EMOTE_SIZE_CHANGE, {I32, I32, I32});
    Set(s, OP_MOVE_ALL, {I32, I32, I32, I32});
    Set(s, OP_ZOOM_IN, {I32, I32, I32, I32});
    Set(s, OP_MOVE_ALL_END, {I32, I32, I32, I32});
    Set(s, OP_CG_EMOTE_ANIM_SET, {V, T, I32});
    Set(s, OP_CG_EMOTE_WAIT_ANIM_SET, {V, T});
    Set(s, OP_EMOTE_STACK, {V, I32});
    Set(s, OP_EMOTE_STOP, {V});
    Set(s, OP_EMOTE_WAIT_TIME, {V, I32});
    Set(s, OP_MUSIC_PLAY, {U8});
    Set(s, OP_MUSIC_STOP, {});
    Set(s, OP_MUSIC_STOP_FADE, {I16});
    Set(s, OP_RESERVED_133, {U8});
    Set(s, OP_RESERVED_134, {T});
    Set(s, OP_SE_LOOP_STOP, {});
    Set(s, OP_SE_LOOP_ABCD, {I16, T});
    Set(s, OP_SE_LOOP_STOP_ABCD, {I16});
    Set(s, OP_SE_LOOP_STOP_ABCD_ALL, {});
    Set(s, OP_SE_PLAY, {I16, T});
    Set(s, OP_SE_PLAY_STOP, {I16});
    Set(s, OP_MOVIE_PLAY, {I32, T});
    Set(s, OP_MOVIE_PLAY_LOOP, {I32, T});
    Set(s, OP_MOVIE_STOP, {});
    Set(s, OP_SLEEP, {I32});
    Set(s, OP_WORD_INIT, {T});
    Set(s, OP_ANIME_START, {T, I32, I32, I32, I32, I32});
    Set(s, OP_ANIME_START_BACK, {T, I32, I32, I32, I32, I32});
    Set(s, OP_ANIME_STOP, {I32});
    Set(s, OP_CLEAR_TEXT, {T});
    Set(s, OP_SHOW_WINDOW, {U8});
    Set(s, OP_ANIME_STAGE, {});
    Set(s, OP_ANIME_STAGE_END, {});
    for (uint8_t op = OP_TIME_GET; op <= OP_CLICK_GET; ++op) {
        Set(s, op, {TG});
    }
    Set(s, OP_SELECT_SWITCH, {U8, U8});
    Set(s, OP_DICWORD_BUTTON, {I32});
    Set(s, OP_RESERVED_168, {O::Select});
    Set(s, OP_SELECT, {O::Select});
    Set(s, OP_CASE, {U8});
    Set(s, OP_KEY_WAIT, {});
    Set(s, OP_KEY_WAIT_MOVIE, {});
    Set(s, OP_CARD_SELECT_LOAD, {});
    Set(s, OP_LORIN_SELECT, {});
    Set(s, OP_SAIMIN_PART_LOAD, {I32, I32, I32, I32, T, T});
    Set(s, OP_TEXT_VOICE_NAME, {T, T, T, I32});
    Set(s, OP_TEXT_NAME, {T, T, I32});
    Set(s, OP_TEXT_VOICE, {T, T, I32});
    Set(s, OP_TEXT, {T, I32});
    Set(s, OP_TEXT_SET, {});
    Set(s, OP_TEXT_END, {});
    Set(s, OP_TEXT_START_TIME, {I32});
    Set(s, OP_PROGRAM, {I32, I32});
    return s;
}

}  // namespace sce_detail

inline constexpr SceSchema kSceSchema = sce_detail::BuildSchema();

// Effect types whose block carries extra operands after the duration.
inline constexpr uint8_t kEffectTypeFade = 40;    // five u8
inline constexpr uint8_t kEffectTypeRotate = 70;  // one i32
inline constexpr uint8_t kEffectTypeShake = 71;   // four i32

// Bytes of the type-dependent tail of an effect block.
constexpr uint32_t EffectTailBytes(uint8_t type) {
    return type == kEffectTypeFade     ? 5u
           : type == kEffectTypeRotate ? 4u
           : type == kEffectTypeShake  ? 16u
                                       : 0u;
}
