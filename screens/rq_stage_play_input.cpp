// The play screen's controls: what each key, click, wheel turn and pointer move asks of the
// story, the bar, the two backlog views and the yes/no questions. The frame step decides what
// the interpreter may do; these decide which mode or state the screen goes to.
#include <algorithm>
#include <string>

#include "graphics/anime/rq_sys_anime.h"
#include "graphics/font/rq_font_control.h"
#include "graphics/layer/rq_2d_layer_control.h"
#include "graphics/message/rq_sys_message.h"
#include "graphics/message/rq_sys_select.h"
#include "graphics/movie/gd_show.h"
#include "platform/core/debug_out.h"
#include "platform/win/win_user.h"
#include "scenario/rq_sce_main.h"
#include "screens/rq_stage_play.h"
#include "screens/rq_system_message_box.h"
#include "system/data/rq_sys_config.h"
#include "system/data/rq_sys_save.h"
#include "system/input/rq_input_control.h"
#include "system/main/rq_sys_main.h"
#include "system/ui/rq_user_interface.h"

namespace {

// IndicatorOff in rq_stage_play.cpp stops this same number; a mark started in another slot would
// not be taken off.
constexpr int32_t kIndicatorSlot = 90;
constexpr int32_t kClickCursorSlot = 91;
constexpr int32_t kChoiceTextSlot = 112;
constexpr int32_t kLastTextSlot = 4;
constexpr int32_t kSlotGroupExtra = 7;  // the text slots' other group
constexpr int32_t kVoiceButtonLast = 99;
constexpr float kPageEntryX = 172.0f;
constexpr float kPageEntryY = 558.0f;
// "選択：" in Shift-JIS: the backlog line of a choice made.
constexpr char kChoicePrefix[] = "\x91\x49\x91\xF0\x81\x46";

// Virtual keys the play screen reads.
enum : int32_t {
    KEY_ENTER = 13,
    KEY_ESC = 27,
    KEY_SPACE = 32,
    KEY_LEFT = 37,
    KEY_UP = 38,
    KEY_RIGHT = 39,
    KEY_DOWN = 40,
    // Letters have their upper-case ASCII codes, as Windows virtual keys do: S is 83.
    KEY_A = 65,
    KEY_C = 67,
    KEY_F = 70,
    KEY_L = 76,
    KEY_O = 79,
    KEY_P = 80,
    KEY_Q = 81,
    KEY_R = 82,
    KEY_S = 83,
    KEY_V = 86,
    KEY_W = 87,
    KEY_Y = 89,
};

// The bar action each letter key shares with its button; -1 for none.
int32_t BarIdOfKey(int32_t key) {
    // Wheel, click and Ctrl codes end in the default as well, so TextWaitKeys can ask here first
    // and go on to its own switch when it gets -1.
    switch (key) {
        case KEY_S:
            return BAR_SAVE;
        case KEY_L:
            return BAR_LOAD;
        case KEY_C:
            return BAR_CONFIG;
        case KEY_V:
            return BAR_SOUND;
        case KEY_P:
            return BAR_SKIP;
        case KEY_A:
            return BAR_AUTO;
        case KEY_R:
            return BAR_VOICE;
        case KEY_Y:
            return BAR_FLOW;
        case KEY_O:
            return BAR_DICWORD;
        case KEY_Q:
            return BAR_TITLE;
        case KEY_ESC:
            return BAR_QUIT;
        default:
            return -1;
    }
}

// What stays usable while a choice is up: the screens, the questions; not skip, auto, the voice,
// the backlog button or hiding the window.
bool ActsDuringChoice(int32_t id) {
    // The range takes in each id from BAR_SAVE to BAR_SOUND, so a new bar id placed between them
    // would also work during a choice. The -1 of BarIdOfKey has to stay outside it.
    return (id >= BAR_SAVE && id <= BAR_SOUND) || id == BAR_FLOW || id == BAR_DICWORD ||
           id == BAR_TITLE || id == BAR_QUIT;
}

bool InReplay() {
    return g_SysSave.GetCurrentRecord()->replayScene > 0;
}

bool InListState(int32_t state) {
    return state == PLAYSTATE_LOG_OPEN || state == PLAYSTATE_LOG_LIST;
}

void StartIndicator(const char* name) {
    g_SysAnime.StartAnime(name, 105, 654, 126, 36, kIndicatorSlot, false, 1.0);
}

}  // namespace

// Sends the input on by state first and, on the plain play screen, by play mode. Once the screen
// is leaving, another stage has been requested, and input is dropped so that it cannot request a
// second one or move the story.
void RQStagePlay::OnInputPressed(int32_t code) {
    if (state_ == PLAYSTATE_LEAVING) {
        return;
    }
    const int32_t gated = GateInput(code);
    // Tested on the raw code and before the INPUT_NONE return, because Drag has to clear its flag
    // even when the gate refuses the input.
    if (code == INPUT_DRAG) {
        Drag(gated);
        return;
    }
    if (gated == INPUT_NONE) {
        return;
    }
    switch (state_) {
        case PLAYSTATE_LOG_OPEN:  // its messages come before the frame that moves it to 14
        case PLAYSTATE_LOG_LIST:
            ListKeys(gated);
            return;
        case PLAYSTATE_LOG_PAGE:
            PageKeys(gated);
            return;
        case PLAYSTATE_CONFIRM_QUIT:
        case PLAYSTATE_CONFIRM_TITLE:
            QuestionKeys(gated);
            return;
        default:
            PressedInMode(gated);
            return;
    }
}

// Only the list follows the scrollbar: anywhere else a flag left from a drag cut short by
// closing the list would draw backlog rows over the play screen and take its bar away.
void RQStagePlay::Drag(int32_t gated) {
    // Cleared first, so that a drag which fails the test below also gives up its hold on the hover
    // in OnMouseMove.
    dragging_ = 0;
    if (gated == INPUT_DRAG && hoveredId_ == LIST_SCROLL && InListState(state_)) {
        g_SysMessage.DrawBacklogPage();
        dragging_ = 1;
    }
}

void RQStagePlay::PressedInMode(int32_t gated) {
    switch (playMode_) {
        case PLAYMODE_TEXT_WAIT:
            TextWaitKeys(gated);
            break;
        case PLAYMODE_KEY_WAIT:
            // Any input the gate lets through ends the key wait; the interpreter runs in the next
            // Step.
            SetMode(PLAYMODE_RUN);
            break;
        case PLAYMODE_SELECT:
        case PLAYMODE_SELECT_SKIP:
            ChoiceKeys(gated);
            break;
        case PLAYMODE_MOVIE_WAIT:
            // A movie still running goes with the wait, or it would play on under a record
            // that has forgotten it.
            if (g_DShow.Poll() != 0) {
                g_SysMain.StopMovieNow();
            }
            // The mode leaves the movie wait here, so the frame step does not go through
            // EndMovieWait for this movie.
            playMode_ = PLAYMODE_RUN;
            g_SysSave.GetCurrentRecord()->movieName[0] = '\0';
            g_InputControl.ReleaseCode();
            break;
        case PLAYMODE_EFFECT_WAIT_SKIP:
        case PLAYMODE_SKIP:
            // The press takes the story one run further before the skip ends, so that a new line
            // stands on the screen. A text wait asked for in Run leaves the mode at skip, and the
            // stop request makes it PLAYMODE_TEXT_WAIT. A menu has by then changed it to
            // PLAYMODE_SELECT_SKIP, where the stop request does nothing.
            g_SysMain.StopVoice();
            ClearText();
            Run();
            if (playMode_ == PLAYMODE_EFFECT_WAIT_SKIP) {
                playMode_ = PLAYMODE_EFFECT_WAIT_SKIP_STOP;  // the skip ends after the effect
            } else if (playMode_ != PLAYMODE_SLEEP) {
                SetMode(PLAYMODE_STOP_SKIP);
            }
            g_InputControl.ReleaseCode();
            break;
        case PLAYMODE_AUTO:
            // Only auto mode ends: the line stays up and needs another press to go on.
            SetMode(PLAYMODE_STOP_AUTO);
            g_InputControl.ReleaseCode();
            break;
        default:
            break;  // the interpreter is running or waiting on its own
    }
}

bool RQStagePlay::DisplayKey(int32_t gated) {
    if (gated == KEY_F) {
        g_SysMain.SetFullScreen(false);
        return true;
    }
    if (gated == KEY_W) {
        g_SysMain.SetWindowed(false);
        return true;
    }
    return false;
}

// Display keys come first, then the letters that stand for bar buttons, then the reading keys. S,
// for one, becomes BAR_SAVE and opens the save screen through BarAction without reaching the
// switch.
void RQStagePlay::TextWaitKeys(int32_t gated) {
    if (DisplayKey(gated)) {
        return;
    }
    const int32_t bar = BarIdOfKey(gated);
    if (bar >= 0) {
        BarAction(bar);
        return;
    }
    switch (gated) {
        case INPUT_LEFT_CLICK:
        case KEY_ENTER:
            Activate();
            break;
        // These advance whatever is under the pointer, while a left click or Enter first asks the
        // widgets in Activate.
        case INPUT_CTRL:
        case KEY_DOWN:
        case INPUT_WHEEL_DOWN:
            Advance();
            break;
        case KEY_UP:
        case INPUT_WHEEL_UP:
            OpenBacklogByStyle();
            break;
        case INPUT_RIGHT_CLICK:
        case KEY_SPACE:
            HideOrShowWindow();
            break;
        default:
            HoverFromPointer();
            break;
    }
}

// A click taken by a widget does not advance the story, even when the widget is no bar button.
// Only a click that no widget took is passed to Advance.
void RQStagePlay::Activate() {
    if (g_UserInterface.Click(hoveredId_)) {
        if (hoveredId_ >= BAR_SAVE && hoveredId_ <= BAR_HIDE) {
            BarAction(hoveredId_);
        }
        return;
    }
    Advance();
}

void RQStagePlay::BarAction(int32_t id) {
    switch (id) {
        case BAR_SAVE:
            OpenScreen(STAGE_SAVE);
            break;
        case BAR_LOAD:
            OpenScreen(STAGE_LOAD);
            break;
        case BAR_CONFIG:
            OpenScreen(STAGE_CONFIG);
            break;
        case BAR_SOUND:
            OpenScreen(STAGE_SOUND);
            break;
        case BAR_SKIP:
            SkipOn();
            break;
        case BAR_AUTO:
            AutoOn();
            break;
        case BAR_VOICE:
            g_SysMessage.ReplayBacklogVoice(0);
            break;
        case BAR_LOG:
            OpenBacklogByStyle();
            break;
        case BAR_FLOW:
            OpenScreen(STAGE_FLOW);
            break;
        case BAR_DICWORD:
            OpenScreen(STAGE_DICWORD);
            break;
        case BAR_TITLE:
            AskTitle();
            break;
        case BAR_HIDE:
            HideOrShowWindow();
            break;
        case BAR_QUIT:
            AskQuit();
            break;
        default:
            break;
    }
}

// One click completes both the typing and the transition if both are under way, and leaves the
// mode at PLAYMODE_TEXT_WAIT. The next click sets PLAYMODE_RUN and clears the line; the
// interpreter itself does not run here but in the following Step.
void RQStagePlay::Advance() {
    if (!g_SysMessage.IsWindowVisible()) {
        return;  // the code is kept until its release
    }
    bool completed = false;
    if (g_2DLayerControl.IsGroupBusy(GROUP_MESSAGE_TEXT)) {
        g_2DLayerControl.SetGroupAlpha(GROUP_MESSAGE_TEXT, 1.0f);
        g_2DLayerControl.SetGroupAlpha(kRubySlot, 1.0f);
        completed = true;
    }
    if (g_2DLayerControl.IsGroupBusy(GROUP_MASK)) {
        g_2DLayerControl.SetGroupAlpha(GROUP_MASK, 1.0f);
        completed = true;
    }
    // The first click only completes the typing or the transition.
    if (!completed) {
        g_SysAnime.StopAnime(kClickCursorSlot);
        // An animation whose start is still pending could otherwise appear after the line has
        // gone.
        g_SysAnime.CancelDeferredStart();
        playMode_ = PLAYMODE_RUN;
        ClearText();
        // Any value but 0 lets the voice run on into the next line.
        if (g_SysConfig.GetData().keepVoice == 0) {
            g_SysMain.StopVoice();
        }
    }
    g_InputControl.ReleaseCode();
}

// Changes the mode without running the story: the next Step clears the line and calls the
// interpreter. A hidden window refuses it, as it does auto mode.
void RQStagePlay::SkipOn() {
    if (!g_SysMessage.IsWindowVisible()) {
        return;
    }
    playMode_ = PLAYMODE_SKIP;
    g_InputControl.ReleaseCode();
    g_SysAnime.StopAnime(kClickCursorSlot);
    g_SysMain.StopVoice();
    g_SysMain.StopSystemSe();
    g_SysAnime.CancelDeferredStart();
    StartIndicator("SkipAnime");
}

void RQStagePlay::AutoOn() {
    if (!g_SysMessage.IsWindowVisible()) {
        return;
    }
    playMode_ = PLAYMODE_AUTO;
    // The delay counts from the press, so a line that has been up for a while still gets its full
    // wait.
    StartAutoWait();
    g_InputControl.ReleaseCode();
    g_SysAnime.StopAnime(kClickCursorSlot);
    g_SysAnime.CancelDeferredStart();
    StartIndicator("AutoAnime");
}

void RQStagePlay::HideOrShowWindow() {
    if (!g_SysMessage.IsWindowVisible()) {
        // The backlog list hides the window itself, so a hidden window there is not one to bring
        // back.
        if (!InListState(state_)) {
            ShowWindowAgain();
        }
        return;
    }
    g_SysMessage.ShowWindow(0);
    g_2DLayerControl.SetGroupVisible(GROUP_MESSAGE_TEXT, false);
    g_2DLayerControl.SetGroupVisible(GROUP_CHOICE_TEXT, false);
    // Because the text is erased here, showing the window again is not enough; ShowWindowAgain has
    // to draw the message anew.
    for (int32_t slot = 0; slot <= kLastTextSlot; ++slot) {
        g_FontControl.ClearText(slot);
    }
    // With the hot spots and widgets gone, a click on the bare picture cannot hit a button that is
    // not seen.
    g_InputControl.ClearHotSpots();
    g_UserInterface.RemoveAll();
    g_SysAnime.CancelDeferredStart();
    g_SysAnime.StopAnime(kClickCursorSlot);
}

void RQStagePlay::ShowWindowAgain() {
    g_SysMessage.RedrawMessage();
    g_SysMessage.ShowWindow(1);
    g_2DLayerControl.SetGroupVisible(GROUP_MESSAGE_TEXT, true);
    g_2DLayerControl.SetGroupVisible(GROUP_CHOICE_TEXT, true);
}

void RQStagePlay::OpenScreen(int32_t target) {
    // In a replay these four are refused, which leaves the configuration, the sound screen and the
    // title.
    const bool refusedInReplay = target == STAGE_SAVE || target == STAGE_LOAD ||
                                 target == STAGE_FLOW || target == STAGE_DICWORD;
    if (refusedInReplay && InReplay()) {
        return;
    }
    g_SysMain.RequestStage(target, STAGE_PLAY, false);
    // From here on OnInputPressed drops input and Step no longer runs the story. The play mode is
    // kept, except on the way to the title.
    state_ = PLAYSTATE_LEAVING;
    ResetIds();
    g_SysAnime.StopAnime(kClickCursorSlot);
    g_SysAnime.CancelDeferredStart();
    g_UserInterface.LockAll();
    if (target == STAGE_SAVE || target == STAGE_LOAD) {
        g_InputControl.ReleaseCode();
        g_InputControl.ResetCursor();
    } else if (target == STAGE_TITLE) {
        playMode_ = PLAYMODE_RUN;
    }
}

void RQStagePlay::AskTitle() {
    if (!g_SysMessage.IsWindowVisible()) {
        ShowWindowAgain();
        return;
    }
    const int32_t type = InReplay() ? CONFIRM_END_REPLAY : CONFIRM_TO_TITLE;
    // False means that no question was put up, and the answer then counts as yes.
    if (!AskConfirm(type, PLAYSTATE_CONFIRM_TITLE)) {
        AnswerYes();
    }
}

void RQStagePlay::AskQuit() {
    // With the window hidden, Escape only brings it back and asks nothing.
    if (!g_SysMessage.IsWindowVisible()) {
        ShowWindowAgain();
    } else if (!AskConfirm(CONFIRM_QUIT, PLAYSTATE_CONFIRM_QUIT)) {
        AnswerYes();
    }
    g_InputControl.ReleaseCode();
}

void RQStagePlay::AnswerYes() {
    g_SystemMessageBox.Close();
    // The state still names the question that was asked, so it is read before anything changes it.
    if (state_ == PLAYSTATE_CONFIRM_QUIT) {
        state_ = PLAYSTATE_LEAVING;
        RebuildUi();
        g_SysMain.RequestStage(STAGE_QUIT, STAGE_PLAY, true);
    } else if (InReplay()) {
        // The replay ends where it was started from.
        g_SysMain.RequestStage(STAGE_MEMORY, STAGE_PLAY, false);
        state_ = PLAYSTATE_LEAVING;
        playMode_ = PLAYMODE_RUN;
        g_UserInterface.LockAll();
        ResetIds();
    } else {
        OpenScreen(STAGE_TITLE);
    }
}

void RQStagePlay::AnswerNo() {
    g_SystemMessageBox.Close();
    // The next Step rebuilds the screen from this state and leaves the play mode alone, so the
    // text wait or menu that was under the question goes on.
    state_ = PLAYSTATE_BUILD;
    g_SysMessage.CreateButtons(0);
    RebuildUi();
}

void RQStagePlay::QuestionKeys(int32_t gated) {
    switch (DialogKey(gated, false)) {
        case BoxKey::Activate:
            // The box locked every other widget: only Yes and No take the click.
            if (g_UserInterface.Click(hoveredId_)) {
                if (hoveredId_ == DIALOG_YES) {
                    AnswerYes();
                } else if (hoveredId_ == DIALOG_NO) {
                    AnswerNo();
                }
            }
            break;
        case BoxKey::AnswerNo:
            AnswerNo();
            break;
        case BoxKey::Other:
            break;
    }
}

void RQStagePlay::ChoiceKeys(int32_t gated) {
    if (DisplayKey(gated)) {
        return;
    }
    const int32_t bar = BarIdOfKey(gated);
    // A letter whose action is barred here goes on to the switch: P gives BAR_SKIP, matches no
    // case there and only refreshes the hover.
    if (ActsDuringChoice(bar)) {
        BarAction(bar);
        return;
    }
    switch (gated) {
        case INPUT_LEFT_CLICK:  // the gate took the ids from the pointer
        case KEY_ENTER:
            Choose();
            break;
        case KEY_UP:
            MoveChoiceCursor(true);
            break;
        case KEY_DOWN:
            MoveChoiceCursor(false);
            break;
        case INPUT_WHEEL_UP:
            // The wheel opens the list whichever view the configuration names; the Up key is taken
            // by the menu's cursor.
            OpenBacklogList();
            g_InputControl.ReleaseCode();
            break;
        case INPUT_WHEEL_DOWN:
            g_InputControl.ReleaseCode();
            break;
        default:
            HoverFromPointer();
            break;
    }
}

// The cursor wraps over the buttons on screen only; with no menu up there is nothing to move to.
void RQStagePlay::MoveChoiceCursor(bool up) {
    const int32_t shown = g_SysSelect.GetShownCount();
    if (shown < 1) {
        return;
    }
    const int32_t first = CHOICE_BUTTON_FIRST;
    const int32_t last = CHOICE_BUTTON_FIRST - 1 + shown;
    previousCursorId_ = cursorId_;
    // With three buttons the ids run from first to first + 2. Up from first and Down from first +
    // 2 wrap round, and from -1 Up starts at the last button and Down at the first. A cursor of 0
    // or more but below first stays where it is.
    if (up) {
        if (cursorId_ == first || cursorId_ < 0) {
            cursorId_ = last;
        } else if (cursorId_ > first && cursorId_ <= last) {
            --cursorId_;
        }
    } else {
        if (cursorId_ >= last || cursorId_ < 0) {
            cursorId_ = first;
        } else if (cursorId_ >= first) {
            ++cursorId_;
        }
    }
    hoveredId_ = cursorId_;
    g_UserInterface.Update(hoveredId_);
}

void RQStagePlay::Choose() {
    if (!g_UserInterface.Click(hoveredId_)) {
        return;
    }
    // A button's place in the menu, counted from 0, is not yet the option's number; ChooseShown
    // maps one to the other.
    if (hoveredId_ >= CHOICE_BUTTON_FIRST &&
        hoveredId_ < CHOICE_BUTTON_FIRST + kChoiceRecordCount) {
        ChooseShown(hoveredId_ - CHOICE_BUTTON_FIRST);
    } else if (ActsDuringChoice(hoveredId_)) {
        BarAction(hoveredId_);
    }
}

// The option is worked out before anything changes: a button that maps to no enabled option
// (a record damaged or changed under the menu) is ignored rather than sent down a branch.
void RQStagePlay::ChooseShown(int32_t k) {
    const ChoiceMap map =
        RQSysSelect::MapChoices(*g_SysSave.GetCurrentRecord(), g_SysSelect.GetOptionCount());
    // The menu on screen and the record may differ in their counts. The smaller one bounds k, and
    // that test comes before k is used as an index.
    const int32_t shown = std::min(g_SysSelect.GetShownCount(), map.shown);
    if (k < 0 || k >= shown || map.option[static_cast<size_t>(k)] < 0) {
        const std::string line =
            "play: choice button " + std::to_string(k) + " has no enabled option; click ignored\n";
        plat::OutputDebugStringA(line.c_str());
        g_InputControl.ReleaseCode();
        return;
    }
    const int32_t option = map.option[static_cast<size_t>(k)];
    // Skip comes back only if it was on when the menu opened, which PLAYMODE_SELECT_SKIP records.
    // SetMode took the mark off at that time, so it is started again here.
    if (g_SysConfig.GetData().skipAfterChoice == 1 && playMode_ == PLAYMODE_SELECT_SKIP) {
        SetMode(PLAYMODE_SKIP);
        StartIndicator("SkipAnime");
    } else {
        playMode_ = PLAYMODE_RUN;
    }
    // The text is copied into the line while the menu still has its counts, which are dropped
    // further down.
    const std::string line = kChoicePrefix + std::string(g_SysSelect.GetChoiceText(k));
    g_SysSelect.MarkChosen(k);
    g_SysMessage.AddBacklogEntry(nullptr, nullptr, line.c_str());
    // Options count from 0 in the map and from 1 here. If the middle one of three had no button,
    // button 1 would map to option 2 and this call would get 3.
    g_SceMain.JumpToChoice(option + 1);
    // Step takes a shown count above 0 for an open menu, so a count left over would bring
    // PLAYMODE_SELECT back after a load.
    g_SysSelect.SetCounts(-1, -1);
    g_SysMessage.CreateButtons(0);
    g_FontControl.ClearText(kChoiceTextSlot);
    Rehover();
    g_InputControl.ReleaseCode();
}

void RQStagePlay::OpenBacklogByStyle() {
    if (g_SysConfig.GetData().backlogView == 0) {
        OpenBacklogList();
    } else {
        OpenBacklogPage();
    }
}

void RQStagePlay::LeaveTextForView() {
    g_SysAnime.StopAnime(kClickCursorSlot);
    g_SysAnime.CancelDeferredStart();
}

void RQStagePlay::OpenBacklogList() {
    // Besides a hidden window, an empty backlog keeps the list closed, unlike the one-entry view.
    if (InListState(state_) || !g_SysMessage.IsWindowVisible() || !g_SysMessage.HasBacklog()) {
        return;
    }
    LeaveTextForView();
    g_SysMessage.ShowWindow(0);
    for (int32_t group = 0; group <= kLastTextSlot; ++group) {
        g_2DLayerControl.RemoveGroup(group);
    }
    g_2DLayerControl.RemoveGroup(kSlotGroupExtra);
    // The old widgets go before OpenBacklog sets up the list; cleared afterwards, the list's own
    // would go with them.
    g_InputControl.ClearHotSpots();
    g_UserInterface.RemoveAll();
    g_SysMessage.CreateBacklogBackground();
    g_SysMessage.OpenBacklog();
    g_SysMessage.DrawBacklogPage();
    Rehover();
    // Input goes to ListKeys from now on. The play mode is not touched, so the text or choice wait
    // is found again when the view closes.
    state_ = PLAYSTATE_LOG_OPEN;
    g_InputControl.ReleaseCode();
    g_2DLayerControl.RemoveGroup(GROUP_CHOICE_TEXT);
}

// An empty backlog still opens the view, to an index of 0 with nothing drawn.
void RQStagePlay::OpenBacklogPage() {
    if (!g_SysMessage.IsWindowVisible()) {
        return;
    }
    LeaveTextForView();
    for (int32_t group = 0; group <= kLastTextSlot; ++group) {
        g_2DLayerControl.RemoveGroup(group);
    }
    g_2DLayerControl.RemoveGroup(kSlotGroupExtra);
    g_InputControl.ClearHotSpots();
    g_UserInterface.RemoveAll();
    Rehover();
    backlogPageIndex_ = 0;
    // Counted once: StepBacklogPage keeps the index within this number for as long as the view is
    // open.
    backlogEntryCount_ = g_SysMessage.CountBacklogEntries();
    if (backlogEntryCount_ > 0) {
        g_SysMessage.DrawBacklogEntry(0, kPageEntryX, kPageEntryY);
    }
    state_ = PLAYSTATE_LOG_PAGE;
}

void RQStagePlay::StepBacklogPage(int32_t delta) {
    // Five entries allow indexes 0 to 4, so a step of 1 from 4 stays at 4. With no entries the
    // bound is 0, the test below fails and nothing is drawn.
    const int32_t newest = std::max(backlogEntryCount_ - 1, 0);
    backlogPageIndex_ = std::clamp(backlogPageIndex_ + delta, 0, newest);
    if (backlogPageIndex_ < backlogEntryCount_) {
        g_SysMessage.DrawBacklogEntry(backlogPageIndex_, kPageEntryX, kPageEntryY);
    }
    g_InputControl.ReleaseCode();
}

// The state goes first: the bar's rebuild in ShowWindow leaves the one-entry view's state alone.
void RQStagePlay::CloseBacklogView() {
    state_ = PLAYSTATE_RESUME;
    g_SysMessage.CloseBacklog();
    g_SysMessage.ShowWindow(1);
    g_SysMessage.RedrawMessage();
    Rehover();
    g_InputControl.ReleaseCode();
}

void RQStagePlay::ListKeys(int32_t gated) {
    if (DisplayKey(gated)) {
        return;
    }
    switch (gated) {
        case INPUT_LEFT_CLICK:
        case KEY_ENTER:
            if (g_UserInterface.Click(hoveredId_)) {
                // Ids 0 to 99 are the voice buttons, and the id itself tells ReplayBacklogVoice
                // which entry is meant.
                if (hoveredId_ >= 0 && hoveredId_ <= kVoiceButtonLast) {
                    g_SysMessage.ReplayBacklogVoice(hoveredId_);
                } else if (hoveredId_ == LIST_PAGE_UP) {
                    g_UserInterface.ScrollUp(LIST_SCROLL);
                } else if (hoveredId_ == LIST_PAGE_DOWN) {
                    g_UserInterface.ScrollDown(LIST_SCROLL);
                } else if (hoveredId_ == LIST_BACK) {
                    CloseBacklogView();
                    // Returns at once, because the redraw below would put backlog rows over the
                    // play screen.
                    return;
                }
                g_SysMessage.DrawBacklogPage();
                g_InputControl.ReleaseCode();
            }
            break;
        case KEY_UP:
        case INPUT_WHEEL_UP:
            g_UserInterface.ScrollUp(LIST_SCROLL);
            g_SysMessage.DrawBacklogPage();
            break;
        case KEY_DOWN:
        case INPUT_WHEEL_DOWN:
            g_UserInterface.ScrollDown(LIST_SCROLL);
            g_SysMessage.DrawBacklogPage();
            break;
        case INPUT_RIGHT_CLICK:
        case KEY_ESC:
        case KEY_RIGHT:
            CloseBacklogView();
            break;
        default:
            HoverFromPointer();
            break;
    }
}

void RQStagePlay::PageKeys(int32_t gated) {
    if (DisplayKey(gated)) {
        return;
    }
    switch (gated) {
        case KEY_UP:
        case INPUT_WHEEL_UP:
            // Up goes to higher indexes, away from the entry 0 the view opens on, and Down comes
            // back towards it.
            StepBacklogPage(1);
            break;
        case KEY_DOWN:
        case INPUT_WHEEL_DOWN:
            StepBacklogPage(-1);
            break;
        case INPUT_RIGHT_CLICK:
        case KEY_ESC:
        case KEY_RIGHT:
            CloseBacklogView();
            break;
        case INPUT_LEFT_CLICK:
        case KEY_ENTER:
            break;
        default:
            HoverFromPointer();
            break;
    }
}

// While the scrollbar is dragged it keeps the hover, wherever the pointer goes.
void RQStagePlay::OnMouseMove() {
    PointerMove(PLAYSTATE_LEAVING, dragging_ == 1);
}

void RQStagePlay::OnInputReleased() {
    // EndDrag tells whether a drag was under way; any other release leaves the code alone. Init
    // and several states of Step call this as well, so that a drag cut short by a change of screen
    // does not last.
    if (EndDrag(dragging_)) {
        g_InputControl.ReleaseCode();
    }
}

void RQStagePlay::OnScreenModeChanged() {
    // The list is set up again from nothing, and the early return keeps the bar from being created
    // on top of it.
    if (InListState(state_)) {
        g_InputControl.ClearHotSpots();
        g_UserInterface.RemoveAll();
        g_SysMessage.OpenBacklog();
        g_SysMessage.DrawBacklogPage();
        return;
    }
    if (g_SysMessage.IsWindowVisible()) {
        g_SysMessage.CreateButtons(0);
    }
    if (state_ == PLAYSTATE_CONFIRM_QUIT || state_ == PLAYSTATE_CONFIRM_TITLE) {
        // The bar may just have been built anew and would take clicks under the question unless it
        // is locked again.
        g_UserInterface.LockAll();
    }
}
