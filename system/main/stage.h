// RQStage, the screen base class: the protocol between the system main and every screen. The
// system main keeps one object per screen in its stage table, steps the current one each frame,
// switches between them and hands the window input to the current one; each screen overrides the
// operations it needs and keeps the defaults below for the rest.
//
// It lives beside the system main, below the screens, so that the layers, effects and the
// interpreter can name screens and play modes without including any screen. Every virtual
// operation is defined here, in the header, so that code which only drives screens (the
// interpreter, its tests) needs no screen library to build a screen of its own; the shared menu
// helpers are the screens' own and are defined with them (screens/rq_stage.cpp).
#pragma once

#include <cstdint>

#include "graphics/device/rq_gra_system.h"
#include "platform/core/clock.h"

// Requests and modes of the play screen that the interpreter and the system main name.
enum PlayMode : int32_t {
    PLAYMODE_RUN = 0,
    PLAYMODE_TEXT_WAIT = 1,
    PLAYMODE_KEY_WAIT = 2,
    PLAYMODE_SELECT = 5,
    PLAYMODE_SELECT_SKIP = 6,
    PLAYMODE_MOVIE_WAIT = 7,
    PLAYMODE_EFFECT_WAIT = 8,
    PLAYMODE_EFFECT_WAIT_SKIP = 9,
    PLAYMODE_EFFECT_WAIT_SKIP_STOP = 10,
    PLAYMODE_EFFECT_WAIT_AUTO = 11,
    PLAYMODE_SLEEP = 12,
    PLAYMODE_SKIP = 13,
    PLAYMODE_STOP_SKIP = 14,
    PLAYMODE_STOP_AUTO = 15,
    PLAYMODE_AUTO = 16,
    PLAYMODE_ANIME_STAGE = 17,
    PLAYMODE_ANIME_STAGE_SKIP = 18,
    PLAYMODE_ANIME_STAGE_SLEEP = 19,
    PLAYMODE_ANIME_STAGE_SLEEP_SKIP = 20,
};

// Play-screen states the system main and the main loop name.
enum PlayState : int32_t {
    PLAYSTATE_START = 0,
    PLAYSTATE_BUILD = 1,
    PLAYSTATE_RUNNING = 2,
    PLAYSTATE_RESUME = 3,
    PLAYSTATE_LEAVING = 5,
    PLAYSTATE_AFTER_LOAD = 7,
    PLAYSTATE_FROM_MAP = 9,
    PLAYSTATE_LOG_OPEN = 13,
    PLAYSTATE_LOG_LIST = 14,
    PLAYSTATE_LOG_PAGE = 16,
    PLAYSTATE_CONFIRM_QUIT = 17,
    PLAYSTATE_CONFIRM_TITLE = 18,
};

// Index into the stage table, and the target of a switch.
enum StageId : int32_t {
    STAGE_LOGO = 0,
    STAGE_TITLE = 1,
    STAGE_ART = 3,
    STAGE_MEMORY = 4,
    STAGE_MUSIC = 5,
    STAGE_PLAY = 6,
    STAGE_SAVE = 7,
    STAGE_LOAD = 11,
    STAGE_CONFIG = 15,
    STAGE_SOUND = 19,
    STAGE_FLOW = 23,
    STAGE_ENDING_LIST = 27,  // no screen object
    STAGE_CARD_SELECT = 28,  // no screen object
    STAGE_ENDING = 29,
    STAGE_DICWORD = 30,
    STAGE_MAP = 34,
    STAGE_QUIT = 35,  // no screen: the main loop ends
    STAGE_COUNT = 36,
};

// The second argument of a switch: which screen is left, and for screens with several openers,
// who opened them. Values 0-6, 29 and 34 are the StageId of the screen being left.
enum LeaveCode : int32_t {
    LEAVE_SAVE = 7,
    LEAVE_SAVE_FROM_PLAY = 8,
    LEAVE_SAVE_FROM_CARD_SELECT = 9,
    LEAVE_SAVE_FROM_MAP = 10,
    LEAVE_LOAD = 11,
    LEAVE_LOAD_FROM_PLAY = 12,
    LEAVE_LOAD_FROM_CARD_SELECT = 13,
    LEAVE_LOAD_FROM_MAP = 14,
    LEAVE_CONFIG = 15,
    LEAVE_CONFIG_FROM_PLAY = 16,
    LEAVE_CONFIG_FROM_TITLE = 17,
    LEAVE_CONFIG_FROM_MAP = 18,
    LEAVE_SOUND = 19,
    LEAVE_SOUND_FROM_PLAY = 20,
    LEAVE_SOUND_FROM_TITLE = 21,
    LEAVE_SOUND_FROM_MAP = 22,
    LEAVE_FLOW_FROM_PLAY = 24,
    LEAVE_FLOW_FROM_TITLE = 25,
    LEAVE_FLOW_FROM_MAP = 26,
    LEAVE_DICWORD_FROM_PLAY = 31,
    LEAVE_DICWORD_FROM_TITLE = 32,
};

class RQStage {
public:
    RQStage() = default;
    virtual ~RQStage() = default;
    RQStage(const RQStage&) = delete;
    RQStage& operator=(const RQStage&) = delete;

    // Called once right after construction; sets the start state.
    virtual void Init() {}
    // The base frame step: counts 8-ms ticks and hands them to the device as the frame's ticks.
    // True when a tick passed, so the frame steps again at once.
    virtual bool Step() {
        frameTime_ = plat::timeGetTime();
        const uint32_t elapsed = frameTime_ - tickBase_;
        if (elapsed > 48) {
            tickCount_ = 6;
            tickBase_ = frameTime_;
        } else {
            tickCount_ = static_cast<int8_t>(elapsed / 8);
            tickBase_ += static_cast<uint32_t>(tickCount_) * 8;
        }
        if (tickCount_ != 0) {
            g_GraSystem.SetFrameTicks(static_cast<float>(tickCount_));
            return true;
        }
        plat::Sleep(1);
        return false;
    }
    virtual void LoadEntries() {}
    virtual int32_t GetPlayMode() { return -1; }
    virtual int32_t GetPlayState() { return -1; }
    virtual void SetPlayState(int32_t /*state*/) {}
    virtual void SetMode(int32_t /*mode*/) {}
    // The code tells the screen where to go back to.
    virtual void Enter(int32_t code) { returnCode_ = code; }
    virtual void BuildButtons() {}
    virtual void OnScreenModeChanged() { BuildButtons(); }
    virtual void StartAutoWait() {}
    virtual void OnMouseMove() {}
    virtual void OnInputPressed(int32_t /*code*/) {}
    virtual void OnInputReleased() {}

    // Takes the dialog sheets away (groups 113 and 124), builds the buttons again and hovers what
    // is under the pointer now. Every screen calls it after a yes/no answer.
    void RebuildUi();
    // Sets the state to pendingState, then opens the yes/no box when confirmations are on.
    // False: the caller acts at once as if Yes had been chosen.
    bool AskConfirm(int32_t type, int32_t pendingState);

    int32_t GetState() const { return state_; }
    int32_t GetReturnCode() const { return returnCode_; }
    int32_t GetHoveredId() const { return hoveredId_; }
    int32_t GetCursorId() const { return cursorId_; }

protected:
    // The opening most screens share: the background on layer 2301 and the black cover 6500
    // faded out, so every screen change passes through black.
    void StandardOpening(const char* picture, uint32_t coverFadeMs = 300);
    // What a key under the yes/no box asks of the screen that opened it.
    enum class BoxKey { Other, Activate, AnswerNo };

    // Nothing while leaving; otherwise, once the pointer moved, both ids become the widget under
    // it and that widget is highlighted. held: a drag under way keeps the hover where it began,
    // so that the dragged knob goes on following the pointer through the highlight. True when
    // the move was taken.
    bool PointerMove(int32_t leavingState, bool held);
    void StandardPointerMove(int32_t leavingState) { PointerMove(leavingState, false); }
    // The keyboard's move: the cursor remembered as the previous one, the new one hovered and
    // highlighted.
    void MoveCursorTo(int32_t id);
    // A key the screen has no use for: with no widget chosen by the keyboard, the ids follow the
    // pointer.
    void HoverFromPointer();
    // The yes/no box's own keys: the arrows move the cursor between Yes and No (Yes only while
    // the box holds only Yes), F and W switch the display, any other key hovers from the
    // pointer. Enter and the left button ask for the hovered widget, Esc and the right button
    // for No: the screen's own actions.
    BoxKey DialogKey(int32_t code, bool keepMovie, bool yesOnly = false);
    // The end of a drag (the left button let go): the flag cleared, the ids gone and the
    // highlight with them. False when no drag was under way.
    bool EndDrag(int32_t& dragFlag);
    // No to the yes/no box: closed, back to the screen's normal state, the screen rebuilt.
    void AnswerBoxNo(int32_t normalState);
    // A left click with the pointer inside the widget's hot spot, not only on its stored id.
    bool ClickedInsideHotSpot(int32_t id) const;
    // Asks for the target screen and sits in the leaving state until the switch: the ids are
    // gone, the code is released and the next pointer move counts as a move.
    void LeaveFor(int32_t target, int32_t code, int32_t leavingState);
    // After widgets were rebuilt or replaced under a pointer that stands still, no move comes to
    // correct the ids: they would name whatever widget now has the old id. Both ids become the
    // widget really under the pointer, and it is highlighted.
    void Rehover();
    // Sets and gates the code as every screen's input does, and gives back the gated code. A left
    // click acts on the widget under the pointer only, never on an id left from the keyboard or
    // from widgets that were there before, so the ids follow the pointer first.
    int32_t GateInput(int32_t code);
    void ResetIds() { hoveredId_ = cursorId_ = previousCursorId_ = -1; }
    // The display keys every menu screen shares: F full screen, W the window. keepMovie false
    // restarts the record's movie after the switch. Other keys do nothing.
    static void SwitchDisplayForKey(int32_t key, bool keepMovie);

    int8_t tickCount_ = 0;
    uint32_t frameTime_ = 0;
    uint32_t tickBase_ = 0;
    int32_t returnCode_ = 0;
    int32_t state_ = 0;
    // The widget a click or Enter acts on, the one the keyboard chose, and the keyboard's choice
    // before the last arrow key; -1 none.
    int32_t hoveredId_ = -1;
    int32_t cursorId_ = -1;
    int32_t previousCursorId_ = -1;
};
