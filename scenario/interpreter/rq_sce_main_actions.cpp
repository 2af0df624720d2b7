// What each opcode does when the story runs: flags, marks and saves, the scene, sounds, movies
// and animations, the choices and text lines, and leaving play. While scanning for a choice
// only the case marker acts (the core's part), so everything here runs in run mode only.
//
// Every number and name comes from a file anyone can write: each is checked against what it
// indexes, and a value out of range refuses the whole instruction (its operands consumed, one
// "compile.log" line, nothing else done).
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/file/g_string.h"
#include "graphics/anime/rq_sys_anime.h"
#include "graphics/effect/rq_other_effect.h"
#include "graphics/effect/rq_sys_draw_effect.h"
#include "graphics/layer/rq_2d_layer_control.h"
#include "graphics/message/rq_sys_message.h"
#include "graphics/message/rq_sys_select.h"
#include "graphics/movie/gd_show.h"
#include "platform/core/clock.h"
#include "platform/core/crt_rand.h"
#include "platform/fs/file_api.h"
#include "platform/fs/path.h"
#include "platform/text/cp932.h"
#include "platform/win/win_user.h"
#include "scenario/define/rq_sce_system.h"
#include "scenario/interpreter/sce_effect_builder.h"
#include "scenario/rq_sce_main.h"
#include "system/data/rq_sys_config.h"
#include "system/data/rq_sys_save.h"
#include "system/debug/rq_sys_flag_window.h"
#include "system/display/display_mode.h"
#include "system/input/rq_input_control.h"
#include "system/main/rq_sys_main.h"
#include "system/ui/rq_user_interface.h"

// The operands of one instruction, read by the format's table so that every action consumes
// exactly what was compiled.
struct RQSceMain::Args {
    // The four arrays share one index, the operand's place in the instruction, not its place among
    // operands of its type. An instruction with two integers and then doubles fills n[0], n[1] and
    // f[2] onward, so inserting an operand in the format table shifts each later index used by the
    // actions.
    std::array<int32_t, kSceMaxOperands> n{};  // U8, I16 (unsigned), I32, Value, Jump
    std::array<double, kSceMaxOperands> f{};
    std::array<const char*, kSceMaxOperands> text{};
    // Points straight into the live flag table, global or local, so writing through it changes the
    // flag at once. It stays null when the instruction has no Target operand or FlagPointer finds
    // none.
    int32_t* target = nullptr;
    uint8_t targetKind = 0;
    // Index of the flag inside its own table, kept beside the pointer because NotifyFlagChanged
    // needs the kind and the number.
    int32_t targetNumber = 0;
    // Filled by inline String operands, whose bytes are copied out one at a time; Text operands
    // instead leave a pointer in the text array.
    std::string label;
};

namespace {

// The animation slot stopped on the way out to the title, the ending and the scene replay stage.
// Leaving for the ending list does not touch it.
constexpr int32_t kIndicatorSlot = 90;
constexpr int32_t kSceneReplayStage = STAGE_MEMORY;
constexpr int kAmbientStatusLines = 12;
constexpr int kSeChannels = 5;
// The distance between the two layer constants bounds the cut-in number, which keeps a cut-in
// counted from LAYER_CUT_IN below the display cover.
constexpr int32_t kCutInLayers = LAYER_DISPLAY_COVER - LAYER_CUT_IN;  // 0-46
constexpr int32_t kCharacterPositions = 6;                            // 0-4, and 5
// One fewer than the character positions: position 5 passes CheckPosition but has no emote
// position to set.
constexpr int32_t kAnimatedPositions = 5;
// Bounds the slots an animation may run in. A separate limit, kAnimeSlotsSaved, decides which of
// them are also written into the save record.
constexpr int32_t kAnimeSlots = 100;
constexpr int32_t kPatternCount = 400;
constexpr int32_t kMusicNumbers = 100;
// The smallest interval whose integer half is not zero: 2 / 2 is 1, while 1 / 2 is 0 and could not
// serve as a divisor.
constexpr int32_t kMinWaitPoseMs = 2;
constexpr int32_t kMovieSleepMs = 300;
// Leaves room for the terminator that is written right after the copied text, at index 99 at the
// latest.
constexpr int kCommentBytes = 99;

// May be null, so the helpers below test it: reads then fall back to a default and requests do
// nothing.
RQStage* Play() {
    return g_SysMain.GetStage(STAGE_PLAY);
}

// Without a play stage the mode counts as PLAYMODE_RUN, so the skip query gives 0 and
// StopSkipOrAuto does nothing.
int32_t CurrentPlayMode() {
    RQStage* play = Play();
    return play != nullptr ? play->GetPlayMode() : PLAYMODE_RUN;
}

void Request(int32_t mode) {
    if (RQStage* play = Play()) {
        play->SetMode(mode);
    }
}

// Asks for the stop mode that matches the running one. In any other mode it requests nothing, so a
// wait or a plain run is not overwritten.
void StopSkipOrAuto() {
    const int32_t mode = CurrentPlayMode();
    if (mode == PLAYMODE_SKIP) {
        Request(PLAYMODE_STOP_SKIP);
    } else if (mode == PLAYMODE_AUTO) {
        Request(PLAYMODE_STOP_AUTO);
    }
}

// Shared exit from play. The next stage is requested first, then the caller's own steps run, and
// the play stage is marked as leaving last; `between` can therefore still request a mode change
// before that state is set.
template <typename Between>
void LeaveFor(int target, Between between) {
    g_SysMain.RequestStage(target, STAGE_PLAY, false);
    between();
    if (RQStage* play = Play()) {
        play->SetPlayState(PLAYSTATE_LEAVING);
    }
}

bool CtrlHeld() {
    // The high bit tells whether the key is down at this moment. The low bit, which may report an
    // earlier press, is masked out.
    return (plat::GetAsyncKeyState(plat::VK_CONTROL) & 0x8000) != 0;
}

// Copies a name into a record field; false when it does not fit whole.
bool StoreName(NameBuffer& field, const char* name) {
    const size_t length = std::strlen(name);
    // The terminator must fit too, so a length equal to the field size is already too long: a
    // 260-byte field takes at most 259 bytes. On failure the field keeps its old content.
    if (length >= field.size()) {
        return false;
    }
    std::memcpy(field.data(), name, length + 1);
    return true;
}

// The first index below count whose name equals the name, ignoring case; -1 when none does.
template <typename NameOf>
int32_t FindName(const char* name, int32_t count, NameOf nameOf) {
    // The scan is linear and the first match wins, so when two entries differ only in case the
    // later one is never found. Null entries are skipped before the comparison.
    for (int32_t i = 0; i < count; ++i) {
        const char* candidate = nameOf(i);
        if (candidate != nullptr && plat::lstrcmpiA(candidate, name) == 0) {
            return i;
        }
    }
    return -1;
}

// Marks entry i of an unlock table; the system data is written only when the mark is new.
void Unlock(int32_t* marks, int32_t i) {
    // Scripts pass the same unlock points again and again; testing the mark first keeps a repeated
    // pass from writing the file each time.
    if (marks[i] == 0) {
        marks[i] = 1;
        g_SysConfig.WriteFile();
    }
}

// The longest run of whole characters within `limit` bytes: a cut lead byte would join the
// terminator into a character of its own.
size_t WholeCharacterPrefix(const char* text, size_t limit) {
    size_t at = 0;
    while (text[at] != '\0') {
        const size_t width =
            GString::IsLeadByte(static_cast<uint8_t>(text[at])) && text[at + 1] != '\0' ? 2 : 1;
        // With a limit of 99 and a two-byte character starting at byte 98, 98 + 2 is 100, so the
        // loop stops and the result is 98. The whole character is dropped instead of being split.
        if (at + width > limit) {
            break;
        }
        at += width;
    }
    return at;
}

}  // namespace

bool RQSceMain::ReadArgs(uint8_t opcode, Args& a) {
    // A refused operand still leaves the ones after it to be read: stopping early would run the
    // rest of the instruction as opcodes. Past the image's end every read gives 0 at the end.
    const SceSchemaEntry& entry = kSceSchema[opcode];
    // Walks the operands in compiled order, since each read moves the cursor to the start of the
    // next one.
    for (uint8_t i = 0; i < entry.count; ++i) {
        switch (entry.operands[i]) {
            case SceOperand::U8:
                a.n[i] = ReadU8();
                break;
            case SceOperand::I16:
                // Read without sign, so the bytes of -1 arrive as 65535 and a range check on such
                // an operand sees a large number, not a negative one.
                a.n[i] = ReadU16();
                break;
            case SceOperand::I32:
                a.n[i] = ReadI32();
                break;
            case SceOperand::F64:
                a.f[i] = ReadF64();
                break;
            case SceOperand::Value:
                a.n[i] = ReadValue();
                break;
            case SceOperand::Text:
                a.text[i] = ReadText();
                break;
            case SceOperand::Target: {
                const uint8_t kind = ReadU8();
                // Any kind byte other than the global one is treated as local, so targetKind holds
                // one of two values and the table choice below cannot miss.
                a.targetKind = kind == OPND_GLOBAL_FLAG ? OPND_GLOBAL_FLAG : OPND_LOCAL_FLAG;
                a.target = FlagPointer(a.targetKind);
                if (a.target != nullptr) {
                    // Turns the pointer back into an index by subtracting the start of the table
                    // it came from; the kind must match the table or the subtraction would be
                    // meaningless.
                    a.targetNumber = static_cast<int32_t>(
                        a.targetKind == OPND_GLOBAL_FLAG
                            ? a.target - g_SysConfig.GetData().globalFlags.data()
                            : a.target - g_SysSave.GetCurrentRecord()->localFlags.data());
                }
                break;
            }
            case SceOperand::String: {
                // The loop ends even when the terminator is missing, because reads past the image
                // give 0. The cursor is left after the terminator, on the next operand.
                for (;;) {
                    const uint8_t c = ReadU8();
                    if (c == 0) {
                        break;
                    }
                    a.label.push_back(static_cast<char>(c));
                }
                break;
            }
            default:
                // Jumps, comparisons, effects and Selects are read by their own performers.
                SkipOperand(entry.operands[i]);
                break;
        }
    }
    // False when any operand was refused. By now the cursor is past all of them, so the caller can
    // simply return and the next instruction starts in the right place.
    return !refused_;
}

// Refuses and reports by itself, so callers skip their work on false and log nothing more. It must
// run before the position is used as an index or handed to the draw effects.
bool RQSceMain::CheckPosition(int32_t position) {
    if (position < 0 || position >= kCharacterPositions) {
        Refuse("character position outside 0-5", position);
        return false;
    }
    return true;
}

void RQSceMain::WriteFlagResult(const Args& a, int32_t value, bool writeSystem) {
    *a.target = value;
    // Told after the store, so whoever reads the flag in response sees the new value.
    NotifyFlagChanged(a.targetKind, a.targetNumber);
    // Local flags live in the save record and need no write here. For a global flag, callers that
    // pass false change memory alone, and the value reaches the file with whichever later write
    // comes next.
    if (writeSystem && a.targetKind == OPND_GLOBAL_FLAG) {
        g_SysConfig.WriteFile();
    }
}

// The image is marked as seen before it is set as background. A nonzero `restoring` skips the
// mark, since putting a saved screen back is not a new viewing. A null name leaves the current
// background alone.
void RQSceMain::ShowCgFull(const char* name, int restoring) {
    if (name == nullptr) {
        return;
    }
    if (restoring == 0) {
        // The smaller count bounds the search, so a listed image beyond the end of the seen table
        // is not found and goes unmarked, yet is still shown.
        const int32_t count = std::min(g_SceSystem.GetCgCount(), kCgSeenCount);
        const int32_t i = FindName(name, count, [](int32_t k) { return g_SceSystem.GetCgName(k); });
        if (i >= 0) {
            Unlock(g_SysConfig.GetData().cgSeen.data(), i);
        }
    }
    g_SysDrawEffect.SetBackground(name, restoring != 0);
}

// Entry point for the opcodes handled here. In run mode the operands are read completely first and
// only then dispatched, so a case that refuses or returns early never leaves the cursor in the
// middle of an instruction.
void RQSceMain::PerformAction(uint8_t opcode) {
    if (execMode_ != EXEC_RUN) {
        // The operands have to be stepped over even when nothing is performed, or their bytes
        // would be taken for the next opcodes.
        SkipOperands(opcode);
        return;
    }
    // Effects go their own way before ReadArgs, because the number of operands depends on the
    // effect type, which is itself the first operand.
    if (opcode == OP_EFFECT || opcode == OP_EFFECT_NOWAIT) {
        PerformEffect(opcode);
        return;
    }
    Args a;
    if (!ReadArgs(opcode, a)) {
        return;
    }
    // Bound once for the cases below. The record is the one being played, so changes made here are
    // what a following SaveToSlot works from.
    SaveRecord& record = *g_SysSave.GetCurrentRecord();
    SystemData& data = g_SysConfig.GetData();
    switch (opcode) {
        case OP_VIDEO_START:
            if (a.n[0] >= kSceneUnlockCount) {
                Refuse("scene number outside 0-199", a.n[0]);
                return;
            }
            Unlock(data.sceneUnlock.data(), a.n[0]);
            break;
        case OP_VIDEO_END:
        case OP_ENDING_END:
        case OP_PROGRAM:
            // Two of these opcodes leave play according to what is being replayed; the third
            // carries a number that chooses the action.
            if (opcode == OP_PROGRAM) {
                PerformProgram(a.n[0]);
            } else {
                PerformLeave(opcode);
            }
            break;
        case OP_LABEL:
            g_SceSystem.ApplySaveComment(a.label.c_str());
            break;
        case OP_SKIP_STOP:
            Request(PLAYMODE_STOP_SKIP);
            break;
        case OP_AUTO_STOP:
            Request(PLAYMODE_STOP_AUTO);
            break;
        case OP_SAVE_STATUS: {
            // The text is cut to at most 99 bytes on a character boundary, and the terminator then
            // goes directly after the copied part, so a shorter comment hides the rest of a longer
            // earlier one.
            const size_t n = WholeCharacterPrefix(a.text[0], kCommentBytes);
            std::memcpy(record.comment.data(), a.text[0], n);
            record.comment[n] = '\0';
            break;
        }
        case OP_AUTO_SAVE: {
            // Set before the save so that the slot gets it. All operands have been consumed, so
            // the offset points just past this instruction, and resuming there does not save
            // again.
            record.resumeOffset = static_cast<int32_t>(code_.GetCursor());
            // The stored counter comes from a file, so it is brought into range first. A plain
            // remainder can be negative: -1 stays -1, and adding the count and reducing again
            // gives the last slot of the ring.
            const int32_t next =
                ((data.autoSaveNext % kSaveAutoCount) + kSaveAutoCount) % kSaveAutoCount;
            const int slot = kSaveAutoFirst + next;
            g_SysSave.SaveToSlot(slot);
            // In a window the thumbnail is made at once; in other display states it is only
            // requested.
            if (GetDisplayState() == DISPLAY_WINDOW) {
                g_SysMain.SaveSlotThumbnail(slot);
            } else {
                g_SysMain.RequestAutoSaveThumbnail();
            }
            // The slot used and the next one are recorded after the save and written together, so
            // the ring goes on from the right place after a restart. After the last slot, (next +
            // 1) % kSaveAutoCount returns to 0.
            data.lastAutoSaveSlot = slot;
            data.autoSaveNext = (next + 1) % kSaveAutoCount;
            g_SysConfig.WriteFile();
            break;
        }
        case OP_FLOW_AUTO_SAVE:
            // Replays of a scene or an ending must not overwrite flowchart saves of the real
            // story. This is a normal skip, not a refusal, so nothing is logged.
            if (record.replayScene > 0 || record.endingListNo > 0) {
                return;
            }
            // The node number is the slot number itself, so this check also keeps the flowchart
            // out of the manual and automatic slots below it.
            if (a.n[0] < kSaveFlowFirst || a.n[0] >= kSaveSlotCount) {
                Refuse("flowchart node outside 101-499", a.n[0]);
                return;
            }
            record.resumeOffset = static_cast<int32_t>(code_.GetCursor());
            g_SysSave.SaveToSlot(a.n[0]);
            break;
        case OP_FLAG_ADD:
        case OP_FLAG_SUB:
        case OP_FLAG_MUL:
        case OP_FLAG_DIV:
        case OP_FLAG_EXC:
        case OP_FLAG_SET:
        case OP_FLAG_GET_MOVIE:
        case OP_FLAG_RAND:
        case OP_TIME_GET:
        case OP_SKIP_GET:
        case OP_CTRL_GET:
        case OP_MEMORY_GET:
        case OP_ENDING_LIST_NO_GET:
        case OP_CLICK_GET:
            PerformFlagCommand(opcode, a);
            break;
        // Marks the image as seen without showing it. An unknown name does nothing and is not
        // reported.
        case OP_FLAG_CG: {
            const int32_t count = std::min(g_SceSystem.GetCgCount(), kCgSeenCount);
            const int32_t i =
                FindName(a.text[0], count, [](int32_t k) { return g_SceSystem.GetCgName(k); });
            if (i >= 0) {
                Unlock(data.cgSeen.data(), i);
            }
            break;
        }
        case OP_FLAG_DIC: {
            const int32_t i = FindName(a.text[0], g_SceSystem.GetWordCount(),
                                       [](int32_t k) { return g_SceSystem.GetWordText(k); });
            // A word that is not listed is ignored, while one that is listed beyond the end of the
            // seen table is refused: the search covers the full list, unlike the image search,
            // which is cut to the table.
            if (i < 0) {
                break;
            }
            if (i >= kWordSeenCount) {
                Refuse("word index outside 0-199", i);
                return;
            }
            // Stored on every pass, also when the word was already unlocked, so the record follows
            // the latest word and not the latest new one.
            record.lastWord = i;
            Unlock(data.wordSeen.data(), i);
            break;
        }
        // Follows the same pattern as the word case: not listed is ignored, listed but past the
        // mark table is refused.
        case OP_FLAG_ANIME: {
            const int32_t i = FindName(a.text[0], g_SceSystem.GetMovieCount(),
                                       [](int32_t k) { return g_SceSystem.GetMovieName(k); });
            if (i < 0) {
                break;
            }
            if (i >= kMovieSeenCount) {
                Refuse("movie index outside 0-199", i);
                return;
            }
            Unlock(data.movieSeen.data(), i);
            break;
        }
        case OP_CG_FULL:
            ShowCgFull(a.text[0], 0);
            break;
        // Sets the background without going through ShowCgFull, so the image is not marked as
        // seen.
        case OP_CG_FULL_BOKASHI:
            g_SysDrawEffect.SetBackground(a.text[0], false);
            break;
        case OP_CG_FULL_MOVE:
            g_SysDrawEffect.MoveBackground(0, static_cast<float>(a.n[0]),
                                           static_cast<float>(a.n[1]), false, a.n[2]);
            break;
        case OP_CG_FULL_AXE_MOVE:
            g_SysDrawEffect.AxisMoveBackground(
                static_cast<float>(a.n[0]), static_cast<float>(a.n[1]), static_cast<float>(a.f[2]),
                static_cast<float>(a.f[3]), static_cast<float>(a.f[4]), static_cast<float>(a.f[5]),
                static_cast<float>(a.f[6]), static_cast<float>(a.f[7]));
            break;
        case OP_CG_MID_AUTO:
        case OP_CG_MID_POS:
        case OP_EMOTE_CG_MID_POS:
        case OP_CG_MID_CLEAR:
        case OP_CG_MID_MOVE:
        case OP_CG_MID_AXE_MOVE:
        case OP_EMOTE_CG_MID_MOVE:
        case OP_CG_MID_MOVE_BR:
        case OP_CG_MID_BOKASHI:
        case OP_EMOTE_SIZE_CHANGE:
        case OP_CG_EMOTE_ANIM_SET:
        case OP_CG_EMOTE_WAIT_ANIM_SET:
        case OP_EMOTE_STACK:
        case OP_EMOTE_STOP:
        case OP_EMOTE_WAIT_TIME:
        case OP_CUT_IN:
        case OP_CUT_OUT:
        case OP_EFFECT_BOKASHI:
        case OP_EFFECT_SHAKE_STOP:
        case OP_EFENV_STOP:
        case OP_MOVE_ALL:
        case OP_ZOOM_IN:
        case OP_MOVE_ALL_END:
        case OP_COLOR_FILTER:
        case OP_COLOR_FILTER_COLOR:
            PerformSceneCommand(opcode, a);
            break;
        // Nothing is drawn by these two; they hold the story in the effect wait for what earlier
        // instructions have set up.
        case OP_CG_MID_SHOW:
        case OP_ZOOM:
            Request(PLAYMODE_EFFECT_WAIT);
            break;
        case OP_MUSIC_PLAY:
        case OP_MUSIC_STOP:
        case OP_MUSIC_STOP_FADE:
        case OP_RESERVED_134:
        case OP_SE_LOOP_STOP:
        case OP_SE_LOOP_ABCD:
        case OP_SE_LOOP_STOP_ABCD:
        case OP_SE_LOOP_STOP_ABCD_ALL:
        case OP_SE_PLAY:
        case OP_SE_PLAY_STOP:
            PerformSoundCommand(opcode, a);
            break;
        case OP_MOVIE_PLAY:
        case OP_MOVIE_PLAY_LOOP:
            PerformMoviePlay(a, opcode == OP_MOVIE_PLAY_LOOP ? 1 : 0);
            break;
        case OP_MOVIE_STOP:
            // Cleared along with the stop, so a later save does not name a movie that is no longer
            // playing.
            record.movieName[0] = '\0';
            g_DShow.Stop(0);
            break;
        case OP_SLEEP:
            // The timer starts even with Ctrl held; only the sleeping mode is then left out, so
            // the story runs straight on.
            g_SysMain.StartWait(static_cast<uint32_t>(a.n[0]));
            if (!CtrlHeld()) {
                Request(PLAYMODE_SLEEP);
            }
            break;
        case OP_ANIME_START:
        case OP_ANIME_START_BACK:
        case OP_ANIME_STOP:
            PerformAnimeCommand(opcode, a);
            break;
        case OP_SHOW_WINDOW:
            // Exactly 1 shows the window. Any other value hides it and also drops the hot spots
            // and interface parts, so nothing stays clickable without its window.
            if (a.n[0] == 1) {
                g_SysMessage.ShowWindow(1);
            } else {
                g_SysMessage.ShowWindow(0);
                g_InputControl.ClearHotSpots();
                g_UserInterface.RemoveAll();
            }
            break;
        case OP_ANIME_STAGE:
            // The present mode is saved before the new one is requested. OP_ANIME_STAGE_END asks
            // for the saved mode again, so a skip or auto run that was active can go on.
            SetSavedPlayMode(CurrentPlayMode());
            Request(PLAYMODE_ANIME_STAGE);
            break;
        case OP_ANIME_STAGE_END:
            Request(GetSavedPlayMode());
            break;
        case OP_SELECT_SWITCH:
            if (a.n[0] < 1 || a.n[0] > static_cast<int32_t>(record.choiceEnabled.size())) {
                Refuse("option number outside 1-10", a.n[0]);
                return;
            }
            // Scripts count options from 1 and the table from 0: option 3 sets entry 2. The value
            // stays in the record, where ShowChoices later has it mapped to the visible options.
            record.choiceEnabled[static_cast<size_t>(a.n[0] - 1)] = a.n[1];
            break;
        case OP_DICWORD_BUTTON:
            g_SysMessage.CreateButtons(a.n[0]);
            break;
        case OP_KEY_WAIT_MOVIE:
            Request(PLAYMODE_MOVIE_WAIT);
            break;
        default:
            // The rest has no action: its operands are all it has.
            break;
    }
}

// The target takes operand 0, so the value to combine is n[1]. The old flag is read before the
// switch, which means the target must be valid for each opcode routed here, including those that
// only overwrite it.
void RQSceMain::PerformFlagCommand(uint8_t opcode, const Args& a) {
    int32_t* target = a.target;
    // Arithmetic is done unsigned because signed overflow is undefined in C++. The result wraps
    // instead: 2147483647 + 1 is stored as -2147483648.
    const uint32_t left = static_cast<uint32_t>(*target);
    const int32_t v = a.n[1];
    const uint32_t right = static_cast<uint32_t>(v);
    switch (opcode) {
        case OP_FLAG_ADD:
            WriteFlagResult(a, static_cast<int32_t>(left + right), true);
            break;
        case OP_FLAG_SUB:
            WriteFlagResult(a, static_cast<int32_t>(left - right), true);
            break;
        case OP_FLAG_MUL:
            WriteFlagResult(a, static_cast<int32_t>(left * right), true);
            break;
        case OP_FLAG_DIV:
        case OP_FLAG_EXC: {
            // A zero divisor would trap in hardware. The flag keeps its value, no change is
            // announced and no file is written; the story goes on after the log line.
            if (v == 0) {
                LogRunTime(
                    "Scenario: division by 0 at offset " + std::to_string(opcodeOffset_) +
                    " left the flag unchanged (Line:" + std::to_string(SourceLineOfOpcode()) + ")");
                return;
            }
            const int32_t dividend = *target;
            int32_t result;
            if (v == -1) {
                // INT_MIN / -1 overflows in hardware; the wrapped quotient is INT_MIN itself.
                result = opcode == OP_FLAG_DIV ? static_cast<int32_t>(0u - left) : 0;
            } else {
                // Both follow the C++ rule of rounding toward zero, so the remainder takes the
                // sign of the flag: -7 and 2 give -3 and -1.
                result = opcode == OP_FLAG_DIV ? dividend / v : dividend % v;
            }
            WriteFlagResult(a, result, true);
            break;
        }
        case OP_FLAG_SET:
            WriteFlagResult(a, v, true);
            break;
        case OP_FLAG_GET_MOVIE:
            WriteFlagResult(a, g_SysConfig.GetData().movieSetting, true);
            break;
        case OP_FLAG_RAND: {
            const int32_t low = a.n[1];
            const int32_t high = a.n[2];
            // Distance between the bounds, taken unsigned so that it wraps. Bounds of 1 and 6 give
            // 5, a divisor of 6, a draw of 0-5 and a result of 1-6, both ends included.
            int32_t range =
                static_cast<int32_t>(static_cast<uint32_t>(high) - static_cast<uint32_t>(low));
            // Equal or reversed bounds, and a distance too wide for 32 bits, which wraps to a
            // negative number, all fall back to 1. The result is then low or low + 1.
            if (range <= 0) {
                range = 1;
            }
            // range + 1 stays positive: range is at most INT_MAX only when it cannot overflow
            // into 0, so compute the divisor in 64 bits.
            const int64_t divisor = static_cast<int64_t>(range) + 1;
            const uint32_t draw = static_cast<uint32_t>(plat::rand() % divisor);
            WriteFlagResult(a, static_cast<int32_t>(static_cast<uint32_t>(low) + draw), true);
            break;
        }
        case OP_TIME_GET:
            // The unsigned counter is stored in a signed flag, so from 2147483648 upward it reads
            // as negative. This and the following queries pass false: they do not cause a write of
            // the system data.
            WriteFlagResult(a, static_cast<int32_t>(plat::timeGetTime()), false);
            break;
        case OP_SKIP_GET:
            WriteFlagResult(a, CurrentPlayMode() == PLAYMODE_SKIP ? 1 : 0, false);
            break;
        case OP_CTRL_GET:
            WriteFlagResult(a, CtrlHeld() ? 1 : 0, false);
            break;
        case OP_MEMORY_GET:
            WriteFlagResult(a, g_SysSave.GetCurrentRecord()->replayScene, false);
            break;
        case OP_ENDING_LIST_NO_GET:
            WriteFlagResult(a, g_SysSave.GetCurrentRecord()->endingListNo, false);
            break;
        case OP_CLICK_GET: {
            const bool clicked =
                g_InputControl.IsCode(INPUT_LEFT_CLICK) || g_InputControl.IsCode(plat::VK_RETURN);
            // The input is released once it has been reported, so one press is not left behind for
            // whatever reads input next.
            if (clicked) {
                g_InputControl.ReleaseCode();
                g_InputControl.ResetCursor();
            }
            WriteFlagResult(a, clicked ? 1 : 0, false);
            break;
        }
        default:
            break;
    }
}

// Reads a variable layout: type and duration are common to all, and the type decides what follows.
// The reads must match the compiled layout exactly, since nothing else moves the cursor over these
// operands.
void RQSceMain::PerformEffect(uint8_t opcode) {
    EffectOperands ops;
    ops.type = ReadU8();
    ops.duration = ReadI32();
    switch (ops.type) {
        case kEffectTypeFade:
            for (uint8_t& b : ops.fill) {
                b = ReadU8();
            }
            break;
        case kEffectTypeRotate:
            ops.rotation = ReadI32();
            break;
        case kEffectTypeShake:
            ops.interval = ReadI32();
            ops.amplitudeX = ReadI32();
            ops.amplitudeY = ReadI32();
            ops.seeded = ReadI32();
            break;
        // Other types carry no further operands, so reading anything here would eat into the next
        // instruction.
        default:
            break;
    }
    // Tested after the last read, so a refused effect has still been consumed whole and leaves the
    // record and the screen unchanged.
    if (refused_) {
        return;
    }
    // The user's effect setting and the play mode both enter the build, so what runs may differ
    // from what the script asked for.
    const EffectBuild build =
        BuildEffect(ops, g_SysConfig.GetData().effectSetting, CurrentPlayMode());
    SaveRecord& record = *g_SysSave.GetCurrentRecord();
    // The builder decides what the record keeps. Both fields are stored before the effect starts,
    // and each keeps its former value when its switch is off.
    if (build.storeFade) {
        record.fadeColor = build.fadeColor;
    }
    if (build.saveEffect) {
        record.savedEffect = build.params;
    }
    g_SysDrawEffect.RunEffect(build.params);
    // This is the one difference between the two opcodes: the other starts the effect and lets the
    // story run on beside it.
    if (opcode == OP_EFFECT) {
        Request(PLAYMODE_EFFECT_WAIT);
    }
}

void RQSceMain::PerformSceneCommand(uint8_t opcode, const Args& a) {
    SaveRecord& record = *g_SysSave.GetCurrentRecord();
    // f takes an integer operand and d a floating one, both numbered by place in the instruction.
    // Using the wrong helper compiles but reads an entry that was never filled, which is 0.
    auto f = [&](int i) { return static_cast<float>(a.n[static_cast<size_t>(i)]); };
    auto d = [&](int i) { return static_cast<float>(a.f[static_cast<size_t>(i)]); };
    // A character position for the character opcodes and a layer for the cut-ins. Other cases use
    // operand 0 as a time, a coordinate or a filter kind, so the check cannot be moved up here.
    const int32_t position = a.n[0];
    switch (opcode) {
        case OP_CG_MID_AUTO:
        case OP_CG_MID_BOKASHI:
            if (CheckPosition(position)) {
                g_SysDrawEffect.SetCharacter(a.text[1], position, false);
            }
            break;
        case OP_CG_MID_CLEAR:
            if (CheckPosition(position)) {
                // An empty name stands for no character, so clearing takes the same path as
                // setting one.
                g_SysDrawEffect.SetCharacter("", position, false);
            }
            break;
        case OP_CG_MID_POS:
            if (CheckPosition(position)) {
                g_SysDrawEffect.SetCharacterPosition(position, f(1), f(2));
            }
            break;
        case OP_EMOTE_CG_MID_POS:
            // Position 5 is valid but has no emote position, so it is ignored without a refusal.
            if (CheckPosition(position) && position < kAnimatedPositions) {
                g_SysDrawEffect.SetEmotePosition(position, f(1), f(2));
            }
            break;
        case OP_CG_MID_MOVE:
        case OP_CG_MID_MOVE_BR:
            if (CheckPosition(position)) {
                g_SysDrawEffect.MoveCharacter(position, f(1), f(2), a.n[3] != 0, a.n[4], false,
                                              0.0f);
            }
            break;
        // Operand 3 means something else here than in the plain move: it goes to the sixth
        // argument and only when exactly 1, while the fourth is fixed to false.
        case OP_EMOTE_CG_MID_MOVE:
            if (CheckPosition(position)) {
                g_SysDrawEffect.MoveCharacter(position, f(1), f(2), false, a.n[4], a.n[3] == 1,
                                              d(5));
            }
            break;
        case OP_CG_MID_AXE_MOVE:
            if (CheckPosition(position)) {
                g_SysDrawEffect.AxisMoveCharacter(position, f(1), f(2), d(3), d(4), d(5), d(6),
                                                  d(7), d(8));
            }
            break;
        case OP_EMOTE_SIZE_CHANGE:
            if (CheckPosition(position)) {
                g_SysDrawEffect.SetEmoteScale(position, a.n[1], a.n[2]);
            }
            break;
        case OP_CG_EMOTE_ANIM_SET: {
            if (!CheckPosition(position)) {
                break;
            }
            // The text may be a pattern name or a number. Names are tried first, so a pattern
            // named "12" would win over pattern number 12; text that is neither gives 0 from atoi
            // and selects pattern 0.
            int32_t pattern = g_SceSystem.FindEmotePattern(a.text[1]);
            if (pattern < 0) {
                pattern = std::atoi(a.text[1]);
            }
            if (pattern < 0 || pattern >= kPatternCount) {
                Refuse("animation pattern outside 0-399", pattern);
                break;
            }
            g_SysDrawEffect.ApplyEmotePattern(position, pattern, f(2), 0.0f);
            break;
        }
        case OP_CG_EMOTE_WAIT_ANIM_SET:
            if (CheckPosition(position)) {
                g_SysDrawEffect.SetWaitPose(position, a.text[1]);
            }
            break;
        case OP_EMOTE_STACK:
            if (CheckPosition(position)) {
                g_SysDrawEffect.SetEmoteStack(position, a.n[1]);
            }
            break;
        case OP_EMOTE_STOP:
            if (CheckPosition(position)) {
                g_SysDrawEffect.StopEmote(position);
            }
            break;
        case OP_EMOTE_WAIT_TIME: {
            if (!CheckPosition(position)) {
                break;
            }
            int32_t ms = a.n[1];
            if (ms < kMinWaitPoseMs) {
                // The pose timer halves the interval and divides by it.
                LogRunTime("Scenario: wait-pose interval " + std::to_string(ms) + " ms at offset " +
                           std::to_string(opcodeOffset_) +
                           " taken as 2 ms (Line:" + std::to_string(SourceLineOfOpcode()) + ")");
                ms = kMinWaitPoseMs;
            }
            // Kept in the record so that a save carries it, and stored before the timer is reset.
            record.waitPoseDelay[static_cast<size_t>(position)] = ms;
            g_SysDrawEffect.ResetWaitPoseTimer(position);
            break;
        }
        case OP_CUT_IN:
        case OP_CUT_OUT: {
            // The same bound serves showing and removing. It comes before either record is built,
            // so a bad number touches no layer.
            if (position < 0 || position >= kCutInLayers) {
                Refuse("cut-in layer outside 0-46", position);
                break;
            }
            if (opcode == OP_CUT_IN) {
                g_SysDrawEffect.CutIn(BuildCutInRecord(position, static_cast<uint32_t>(a.n[1]),
                                                       static_cast<uint32_t>(a.n[2]), f(3), f(4),
                                                       f(5), f(6), a.n[7], a.n[8] == 1),
                                      a.text[9]);
            } else {
                g_SysDrawEffect.CutOut(
                    BuildCutOutRecord(position, f(1), f(2), a.n[3], a.n[4] == 1));
            }
            break;
        }
        case OP_EFFECT_BOKASHI: {
            static constexpr int32_t kFirst[] = {503, 640, 644, 648, 652, 656};
            static constexpr int32_t kSecond[] = {504, 641, 645, 649, 653, 657};
            // Three groups fade with a time of their own: the first list takes operand 0, the
            // second operand 1, and layer 505 operand 2. Each number in the second list is one
            // above its partner in the first.
            for (int32_t layer : kFirst) {
                g_2DLayerControl.FadeOutLayer(layer, static_cast<uint32_t>(a.n[0]), false);
            }
            for (int32_t layer : kSecond) {
                g_2DLayerControl.FadeOutLayer(layer, static_cast<uint32_t>(a.n[1]), false);
            }
            g_2DLayerControl.FadeOutLayer(505, static_cast<uint32_t>(a.n[2]), false);
            break;
        }
        case OP_EFFECT_SHAKE_STOP: {
            // The saved effect is reset so that a load does not bring the shake back. A shake of
            // duration 1 with the smallest whole values is then run in place of the current one.
            record.savedEffect = EffectParams{};
            EffectParams p;
            p.type = EFFECT_SHAKE;
            p.duration = 1;
            p.shakeInterval = 1;
            p.shakeX = 1.0f;
            p.shakeY = 1.0f;
            g_SysDrawEffect.RunEffect(p);
            break;
        }
        case OP_EFENV_STOP:
            g_OtherEffect.StopAll();
            break;
        case OP_MOVE_ALL:
            record.moveAllOn = 1;
            record.moveAllX = a.n[0];
            record.moveAllY = a.n[1];
            record.moveAllC = a.n[2];
            record.moveAllD = a.n[3];
            break;
        case OP_ZOOM_IN: {
            // The scale comes in thousandths: 2000 gives s = 2. With a target of 100, 50 the
            // offsets are 512 * 1 - 100 * 2 = 312 and 384 * 1 - 50 * 2 = 284. At 1000 the first
            // terms vanish and the offsets are just -100 and -50.
            const float s = static_cast<float>(a.n[2]) / 1000.0f;
            // Uses the same fields as OP_MOVE_ALL, so the later of the two replaces the earlier
            // and OP_MOVE_ALL_END ends either.
            record.moveAllOn = 1;
            record.moveAllX = 512.0f * (s - 1.0f) - static_cast<float>(a.n[0]) * s;
            record.moveAllY = 384.0f * (s - 1.0f) - static_cast<float>(a.n[1]) * s;
            record.moveAllC = a.n[2];
            record.moveAllD = a.n[3];
            break;
        }
        case OP_MOVE_ALL_END:
            record.moveAllOn = 0;
            record.moveAllX = 0.0;
            record.moveAllY = 0.0;
            record.moveAllC = 0;
            record.moveAllD = 0;
            break;
        case OP_COLOR_FILTER:
            // Kind and colour arrive in separate instructions and are only collected in the
            // pending filter; neither case draws anything, and each leaves the other's part as it
            // was.
            record.pendingFilter.kind = a.n[0];
            break;
        case OP_COLOR_FILTER_COLOR:
            record.pendingFilter.red = a.f[0];
            record.pendingFilter.green = a.f[1];
            record.pendingFilter.blue = a.f[2];
            break;
        default:
            break;
    }
}

void RQSceMain::PerformSoundCommand(uint8_t opcode, const Args& a) {
    SaveRecord& record = *g_SysSave.GetCurrentRecord();
    const int32_t channel = a.n[0];
    switch (opcode) {
        case OP_MUSIC_PLAY:
            if (a.n[0] >= kMusicNumbers) {
                Refuse("music number outside 0-99", a.n[0]);
                return;
            }
            g_SysMain.PlayBgm(a.n[0], 1, 1);
            g_SysFlagWindow.SetStatusLine(0, std::to_string(a.n[0]).c_str());
            break;
        case OP_MUSIC_STOP:
            g_SysMain.StopBgm(1);
            g_SysFlagWindow.SetStatusLine(0, " ");
            break;
        case OP_MUSIC_STOP_FADE:
            // Milliseconds become whole seconds, rounded down but never below 1: 2500 gives 2 and
            // 400 gives 1.
            g_SysMain.FadeOutBgm(std::max(a.n[0] / 1000, 1), 1);
            g_SysFlagWindow.SetStatusLine(0, " ");
            break;
        case OP_RESERVED_134:
            g_SysMain.PlaySystemSe(a.text[0]);
            break;
        case OP_SE_LOOP_STOP:
            g_SysMain.StopSystemSe();
            break;
        case OP_SE_LOOP_ABCD: {
            if (channel < 1 || channel > kAmbientTypeCount) {
                Refuse("ambient channel outside 1-21", channel);
                return;
            }
            const char* name = a.text[1];
            // The name comes from the script and ends up in a file lookup, so anything that is not
            // a plain relative name is refused before the record is touched.
            if (!plat::IsSafeRelativeName(name)) {
                Refuse("ambient name that is not a plain relative name",
                       static_cast<int64_t>(std::strlen(name)));
                return;
            }
            NameBuffer& field = record.ambientName[static_cast<size_t>(channel - 1)];
            if (std::strlen(name) >= field.size()) {
                Refuse("ambient name of 260 bytes or more",
                       static_cast<int64_t>(std::strlen(name)));
                return;
            }
            // The length was tested just above, so this copy cannot fail and its result is not
            // looked at.
            StoreName(field, name);
            g_SysMain.PlayAmbient(field.data(), channel);
            if (channel <= kAmbientStatusLines) {
                g_SysFlagWindow.SetStatusLine(channel, name);
            }
            break;
        }
        case OP_SE_LOOP_STOP_ABCD:
            // Only the single-channel form has a channel to check. The form for all channels
            // enters at the next label and never reads one.
            if (channel < 1 || channel > kAmbientTypeCount) {
                Refuse("ambient channel outside 1-21", channel);
                return;
            }
            [[fallthrough]];
        case OP_SE_LOOP_STOP_ABCD_ALL: {
            // Both forms share one loop: channel 4 runs from 4 to 4, the other from 1 to 21.
            const int first = opcode == OP_SE_LOOP_STOP_ABCD ? channel : 1;
            const int last = opcode == OP_SE_LOOP_STOP_ABCD ? channel : kAmbientTypeCount;
            for (int ch = first; ch <= last; ++ch) {
                // Cleared with the sound itself, so a saved game does not name a loop that was
                // stopped.
                record.ambientName[static_cast<size_t>(ch - 1)][0] = '\0';
                g_SysMain.StopAmbient(ch);
                if (ch <= kAmbientStatusLines) {
                    g_SysFlagWindow.SetStatusLine(ch, " ");
                }
            }
            break;
        }
        case OP_SE_PLAY:
        case OP_SE_PLAY_STOP:
            if (channel < 1 || channel > kSeChannels) {
                Refuse("sound-effect channel outside 1-5", channel);
                return;
            }
            if (opcode == OP_SE_PLAY) {
                g_SysMain.PlaySe(channel, a.text[1]);
            } else {
                g_SysMain.StopSe(channel);
            }
            break;
        default:
            break;
    }
}

// All checks and the trial opening come before the first change, so a refused or missing movie
// leaves the record and whatever is playing as they were.
void RQSceMain::PerformMoviePlay(const Args& a, int loop) {
    const char* name = a.text[1];
    if (!plat::IsSafeRelativeName(name)) {
        Refuse("movie name that is not a plain relative name",
               static_cast<int64_t>(std::strlen(name)));
        return;
    }
    const std::string path = std::string(g_SysMain.GetOpeningMoviePath()) + name;
    SaveRecord& record = *g_SysSave.GetCurrentRecord();
    // The record stores the full path, folder included, so the sum is what has to fit, together
    // with its terminator.
    if (path.size() >= record.movieName.size()) {
        Refuse("movie path of 260 bytes or more", static_cast<int64_t>(path.size()));
        return;
    }
    // Opened only to learn whether the file exists and can be read. The handle is closed again
    // before the player gets the path.
    plat::HANDLE file = plat::CreateFileA(path.c_str(), plat::GENERIC_READ, plat::FILE_SHARE_READ,
                                          nullptr, plat::OPEN_EXISTING, 0, nullptr);
    if (file == plat::INVALID_HANDLE_VALUE || file == nullptr) {
        return;  // a missing movie: the story runs on
    }
    plat::CloseHandle(file);
    g_SysMain.PlayMovie(path.c_str(), loop, 0);
    g_SysMain.SetMovieVolume(g_SysConfig.GetData().volumes.levels[VOLUME_BGM]);
    // Stored after playback was requested, together with the loop flag. The size was checked
    // above, so the copy fits.
    StoreName(record.movieName, path.c_str());
    record.movieLayerMode = 0;
    record.movieLoop = loop;
    // Blocks the calling thread for 300 ms, so the next instruction is not performed until then.
    plat::Sleep(kMovieSleepMs);
}

void RQSceMain::PerformAnimeCommand(uint8_t opcode, const Args& a) {
    SaveRecord& record = *g_SysSave.GetCurrentRecord();
    const bool start = opcode != OP_ANIME_STOP;
    // The start forms carry the name in operand 0 and the slot in operand 1; the stop form has the
    // slot alone, in operand 0.
    const int32_t slot = start ? a.n[1] : a.n[0];
    if (slot < 0 || slot >= kAnimeSlots) {
        Refuse("animation slot outside 0-99", slot);
        return;
    }
    // Slots past the saved range can be started and stopped like the others but leave no trace in
    // the record, so a load cannot bring them back. The test also guards the per-slot arrays
    // written below.
    const bool recorded = slot < kAnimeSlotsSaved;
    const size_t s = static_cast<size_t>(slot);
    if (!start) {
        g_SysAnime.StopAnime(slot);
        if (recorded) {
            // An empty name marks the slot as unused; the position and parameters left behind have
            // no meaning without it.
            record.animeName[s][0] = '\0';
        }
        return;
    }
    const char* name = a.text[0];
    // Tested before the animation starts, so it never runs with a name the record could not hold.
    if (std::strlen(name) >= kNameBytes) {
        Refuse("animation name of 260 bytes or more", static_cast<int64_t>(std::strlen(name)));
        return;
    }
    const bool behind = opcode == OP_ANIME_START_BACK;
    g_SysAnime.StartAnime(name, a.n[2], a.n[3], a.n[4], a.n[5], slot, behind, 1.0);
    if (recorded) {
        StoreName(record.animeName[s], name);
        record.animeX[s] = a.n[2];
        record.animeY[s] = a.n[3];
        record.animeParamA[s] = a.n[4];
        record.animeParamB[s] = a.n[5];
        record.animeBehind = behind ? 1 : 0;
    }
}

// In the normal story neither end marker leaves play: the condition fails and the run goes on with
// the next instruction. They matter only when a scene or an ending was started from its list.
void RQSceMain::PerformLeave(uint8_t opcode) {
    const SaveRecord& record = *g_SysSave.GetCurrentRecord();
    if (opcode == OP_VIDEO_END) {
        if (record.replayScene > 0) {
            LeaveFor(kSceneReplayStage, [] {
                g_SysAnime.StopAnime(kIndicatorSlot);
                StopSkipOrAuto();
            });
        }
    } else if (record.endingListNo > 0) {
        LeaveFor(STAGE_ENDING_LIST, [] {});
    }
}

// Numbers 0 and 2 leave for another stage and 1 starts the scenario over; any other number does
// nothing and is not reported.
void RQSceMain::PerformProgram(int32_t action) {
    switch (action) {
        case 0:
            LeaveFor(STAGE_TITLE, [] {
                g_SysAnime.StopAnime(kIndicatorSlot);
                StopSkipOrAuto();
            });
            break;
        case 1:
            // Done before the guard is tested, so the cursor is at the start on both paths.
            Rewind();
            if (programRestart_) {
                // The restart came back here without waiting: running it again would never end.
                LogRunTime("Scenario: the restart at offset " + std::to_string(opcodeOffset_) +
                           " reached itself again without waiting; the next frame starts over");
                break;
            }
            programRestart_ = true;
            // Runs the scenario from its start inside the current call. If that run reaches a
            // restart again before yielding, the nested call finds the flag set and backs out, so
            // the nesting goes one level deep at most. The flag is cleared once the run has
            // yielded.
            RunUntilYield(EXEC_RUN, 0);
            programRestart_ = false;
            break;
        case 2:
            // Requests the end of skipping whatever the mode is and leaves auto alone, unlike the
            // way to the title, which stops whichever of the two is active.
            LeaveFor(STAGE_ENDING, [] {
                g_SysAnime.StopAnime(kIndicatorSlot);
                Request(PLAYMODE_STOP_SKIP);
            });
            break;
        default:
            break;
    }
}

// Each pair holds a number and the text of one option, in script order. The switches in the record
// decide which of them appear.
void RQSceMain::ShowChoices(const std::vector<std::pair<int32_t, const char*>>& options) {
    SaveRecord& record = *g_SysSave.GetCurrentRecord();
    g_SysMessage.CreateButtons(0);
    const ChoiceMap map = RQSysSelect::MapChoices(record, static_cast<int32_t>(options.size()));
    if (map.shown == 0) {
        // Nobody could answer an empty menu: the story goes on into the first option.
        g_SysSelect.SetCounts(-1, -1);
        LogRunTime("Scenario: the choice at offset " + std::to_string(opcodeOffset_) +
                   " has no option switched on; the run goes on (Line:" +
                   std::to_string(SourceLineOfOpcode()) + ")");
        return;
    }
    g_SysSelect.SetCounts(map.shown, static_cast<int32_t>(options.size()));
    for (int32_t k = 0; k < map.shown; ++k) {
        // k is the place on the menu and map.option[k] the place in the script. If the map held 0
        // and 2, menu row 1 would show the script's third option. The row number is what AddChoice
        // gets, next to the option's own number and text.
        const auto& option = options[static_cast<size_t>(map.option[static_cast<size_t>(k)])];
        g_SysSelect.AddChoice(option.first, k, option.second);
    }
    // More options can be switched on than the menu holds. The surplus is left out and only
    // reported; the choice itself still works.
    if (map.enabled > map.shown) {
        LogRunTime("Scenario: the choice at offset " + std::to_string(opcodeOffset_) + " has " +
                   std::to_string(map.enabled) + " options switched on; the menu shows the first " +
                   std::to_string(map.shown) + " (Line:" + std::to_string(SourceLineOfOpcode()) +
                   ")");
    }
    g_SysSelect.ShowChoices();
    // Requested last, when the counts and every row are in place.
    Request(PLAYMODE_SELECT);
}
