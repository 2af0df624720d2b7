/*
 * Moves the play screen on by one frame. Step works through the screen's states, falling from
 * start through build into running within one call, and in the running state StepMode acts on the
 * play mode. Run hands control to the interpreter, whose requests come back through SetMode before
 * Run returns, so playMode_ has to be read afresh afterwards. Effect, movie and sleep waits end
 * here by themselves, while text, key and choice waits are left to input. The ambient volume
 * follows the voice at the end of each Step that does not return early.
 */
#include "screens/rq_stage_play.h"

#include "graphics/anime/rq_sys_anime.h"
#include "graphics/effect/rq_sys_draw_effect.h"
#include "graphics/font/rq_font_control.h"
#include "graphics/layer/rq_2d_layer_control.h"
#include "graphics/message/rq_sys_message.h"
#include "graphics/message/rq_sys_select.h"
#include "graphics/movie/gd_show.h"
#include "platform/core/clock.h"
#include "platform/win/win_user.h"
#include "scenario/rq_sce_main.h"
#include "system/data/rq_sys_config.h"
#include "system/data/rq_sys_save.h"
#include "system/input/rq_input_control.h"
#include "system/main/rq_sys_main.h"

namespace {

constexpr int32_t kIndicatorSlot = 90;    // the skip or auto mark
constexpr int32_t kIndicatorGroup = 117;  // its layers
constexpr int32_t kClickCursorSlot = 91;  // the click-wait cursor
constexpr uint32_t kAutoStepMs = 40;      // per point of the auto speed
constexpr int kAmbientGroupsFollowed = 4;

bool VoicePlaying() {
    return g_SysMain.IsChannelPlaying(CHANNEL_VOICE) == 1;
}

// The voice mute and the master mute let auto mode go on without waiting for the voice.
bool VoiceHeard() {
    const VolumeBlock& v = g_SysConfig.GetData().volumes;
    return VoicePlaying() && v.mutes[VOLUME_VOICE] != 1 && v.mutes[VOLUME_MASTER] != 1;
}

}  // namespace

void RQStagePlay::Init() {
    state_ = PLAYSTATE_START;
    playMode_ = PLAYMODE_RUN;
    OnInputReleased();
}

// Skip and auto share one slot and one layer group, so this takes off whichever mark is shown.
void RQStagePlay::IndicatorOff() {
    g_SysAnime.StopAnime(kIndicatorSlot);
    g_2DLayerControl.RemoveGroup(kIndicatorGroup);
}

// Stores the request as the mode, except where skip, auto or an animation stage has its own rule.
// A text wait asked for during skip leaves the mode at skip, so the next frame clears the line and
// runs on. An effect wait asked for during skip becomes PLAYMODE_EFFECT_WAIT_SKIP, which StepMode
// turns back into skip once the effects are idle.
void RQStagePlay::SetMode(int32_t request) {
    const int32_t m = playMode_;
    const bool stopRequest = request == PLAYMODE_STOP_SKIP || request == PLAYMODE_STOP_AUTO;
    if (m == PLAYMODE_SKIP || m == PLAYMODE_EFFECT_WAIT_SKIP) {
        switch (request) {
            case PLAYMODE_STOP_SKIP:
                IndicatorOff();
                playMode_ = PLAYMODE_TEXT_WAIT;
                break;
            case PLAYMODE_SELECT:
                IndicatorOff();
                // The mark goes but the skip is remembered, so ChooseShown can take it up again
                // after the choice.
                playMode_ = PLAYMODE_SELECT_SKIP;
                break;
            case PLAYMODE_MOVIE_WAIT:
                IndicatorOff();
                playMode_ = PLAYMODE_MOVIE_WAIT;
                break;
            case PLAYMODE_EFFECT_WAIT:
                playMode_ = PLAYMODE_EFFECT_WAIT_SKIP;
                break;
            case PLAYMODE_ANIME_STAGE:
                playMode_ = PLAYMODE_ANIME_STAGE_SKIP;
                break;
            default:
                break;  // text and key waits, sleeps and runs do not stop skipping
        }
        return;
    }
    if (m == PLAYMODE_AUTO || m == PLAYMODE_EFFECT_WAIT_AUTO) {
        switch (request) {
            case PLAYMODE_STOP_AUTO:
                IndicatorOff();
                playMode_ = PLAYMODE_TEXT_WAIT;
                break;
            case PLAYMODE_SELECT:
            case PLAYMODE_MOVIE_WAIT:
                IndicatorOff();
                playMode_ = request;
                break;
            case PLAYMODE_EFFECT_WAIT:
                playMode_ = PLAYMODE_EFFECT_WAIT_AUTO;
                break;
            case PLAYMODE_ANIME_STAGE:
                playMode_ = PLAYMODE_ANIME_STAGE;
                break;
            default:
                break;
        }
        return;
    }
    if (stopRequest) {
        // With neither skip nor auto on there is nothing to stop. Without this return the stop
        // request itself would be stored as the mode, and StepMode has no case for it.
        return;
    }
    // A sleep inside an animation stage has its own modes, so that its end leads back to the stage
    // rather than to PLAYMODE_RUN.
    if (m == PLAYMODE_ANIME_STAGE && request == PLAYMODE_SLEEP) {
        playMode_ = PLAYMODE_ANIME_STAGE_SLEEP;
    } else if (m == PLAYMODE_ANIME_STAGE_SKIP && request == PLAYMODE_SLEEP) {
        playMode_ = PLAYMODE_ANIME_STAGE_SLEEP_SKIP;
    } else {
        playMode_ = request;
    }
}

void RQStagePlay::StartAutoWait() {
    const SystemData& data = g_SysConfig.GetData();
    // A speed of 50 gives 50 * 40 = 2000 ms. The sum may wrap past the top of the 32-bit clock,
    // which IsAutoDue allows for.
    autoDueTime_ = plat::timeGetTime() + static_cast<uint32_t>(data.autoSpeed) * kAutoStepMs;
    autoWaitArmed_ = 1;
}

// With the due time at 0x00000010, just after a wrap, and the clock at 0xFFFFFFF0, the difference
// is -32, so the wait goes on although the clock is the larger number. A true result is given once
// per wait: asking again needs a new StartAutoWait first.
bool RQStagePlay::IsAutoDue() {
    // A signed difference: the clock wraps, and a damaged speed must give a wait, not a hang.
    if (static_cast<int32_t>(plat::timeGetTime() - autoDueTime_) < 0) {
        return false;
    }
    autoWaitArmed_ = 0;
    return true;
}

void RQStagePlay::ClearText() {
    g_FontControl.ClearText(GROUP_MESSAGE_TEXT);
    g_FontControl.ClearText(kRubySlot);
}

void RQStagePlay::Run() {
    g_SceMain.RunUntilYield(RQSceMain::EXEC_RUN, 0);
}

bool RQStagePlay::Step() {
    switch (state_) {
        case PLAYSTATE_START:
            state_ = PLAYSTATE_BUILD;
            playMode_ = PLAYMODE_RUN;
            OnInputReleased();
            [[fallthrough]];
        case PLAYSTATE_BUILD:
            state_ = PLAYSTATE_RUNNING;
            BuildButtons();
            g_SysMessage.CreateWindowSprites();
            g_SysMessage.ShowWindow(1);
            [[fallthrough]];
        case PLAYSTATE_RUNNING:
            StepMode();
            break;
        case PLAYSTATE_RESUME:
            // Closing a backlog view costs one frame in which only the hover is worked out; the
            // story goes on in the next.
            state_ = PLAYSTATE_RUNNING;
            Rehover();
            break;
        case PLAYSTATE_AFTER_LOAD:
            OnInputReleased();
            state_ = PLAYSTATE_RUNNING;
            BuildButtons();
            // Only a menu with choices on it counts: 0 is also what a menu never opened holds.
            if (g_SysSelect.GetShownCount() > 0) {
                playMode_ = PLAYMODE_SELECT;
            }
            return true;
        case PLAYSTATE_FROM_MAP:
            OnInputReleased();
            state_ = PLAYSTATE_RUNNING;
            BuildButtons();
            g_SysMessage.CreateWindowSprites();
            playMode_ = g_SysSelect.GetShownCount() > 0 ? PLAYMODE_SELECT : PLAYMODE_RUN;
            return true;
        case PLAYSTATE_LOG_OPEN:
            state_ = PLAYSTATE_LOG_LIST;
            break;
        default:
            // The backlog views, the questions and leaving end up here without StepMode, so the
            // story and auto mode stand still under them.
            break;
    }
    StepAmbient();
    return false;
}

void RQStagePlay::EndMovieWait() {
    // Input that ends the wait also ends a movie still running, which would otherwise play on
    // under a record that has forgotten it.
    if (g_InputControl.HasCode() && g_DShow.Poll() != 0) {
        g_SysMain.StopMovieNow();
    }
    playMode_ = PLAYMODE_RUN;
    g_SysSave.GetCurrentRecord()->movieName[0] = '\0';
    g_InputControl.ReleaseCode();
    // Only waiting input goes: posted messages and the music stream's ticks must survive.
    plat::MSG msg;
    while (
        plat::PeekMessageA(&msg, nullptr, plat::WM_KEYFIRST, plat::WM_KEYLAST, plat::PM_REMOVE)) {
    }
    while (plat::PeekMessageA(&msg, nullptr, plat::WM_MOUSEFIRST, plat::WM_MOUSELAST,
                              plat::PM_REMOVE)) {
    }
    // The button release that would have ended a capture may be among the messages just removed.
    plat::ReleaseCapture();
}

void RQStagePlay::StepMode() {
    const bool idle = !g_SysDrawEffect.IsSceneBusy();
    switch (playMode_) {
        case PLAYMODE_RUN:
            Run();
            break;
        case PLAYMODE_MOVIE_WAIT:
            if (g_DShow.Poll() == 0 || g_InputControl.HasCode()) {
                EndMovieWait();
            }
            break;
        case PLAYMODE_EFFECT_WAIT:
            if (idle) {
                playMode_ = PLAYMODE_RUN;
            }
            break;
        case PLAYMODE_EFFECT_WAIT_SKIP:
            if (idle) {
                playMode_ = PLAYMODE_SKIP;
            }
            break;
        case PLAYMODE_EFFECT_WAIT_SKIP_STOP:
            if (idle) {
                // Skip is set before Run so that SetMode's skip rules apply to what the
                // interpreter asks for. Another effect gives PLAYMODE_EFFECT_WAIT_SKIP, and the
                // stop waits for that one too. A text wait leaves skip, which the stop request
                // turns into PLAYMODE_TEXT_WAIT. A menu gives PLAYMODE_SELECT_SKIP, on which the
                // stop request has no effect.
                playMode_ = PLAYMODE_SKIP;
                g_SysMain.StopVoice();
                ClearText();
                Run();
                if (playMode_ == PLAYMODE_EFFECT_WAIT_SKIP) {
                    playMode_ = PLAYMODE_EFFECT_WAIT_SKIP_STOP;
                } else if (playMode_ != PLAYMODE_SLEEP) {
                    SetMode(PLAYMODE_STOP_SKIP);
                }
            }
            break;
        case PLAYMODE_EFFECT_WAIT_AUTO:
            if (idle) {
                playMode_ = PLAYMODE_AUTO;
                g_SysAnime.StopAnime(kClickCursorSlot);
                ClearText();
                Run();
            }
            break;
        case PLAYMODE_SLEEP:
            if (!g_SysMain.IsWaiting()) {
                playMode_ = PLAYMODE_RUN;
            }
            break;
        case PLAYMODE_SKIP:
            g_SysAnime.StopAnime(kClickCursorSlot);
            g_InputControl.UpdateRepeat();
            g_SysMain.StopVoice();
            ClearText();
            Run();
            break;
        case PLAYMODE_AUTO:
            StepAuto();
            break;
        case PLAYMODE_ANIME_STAGE:
        case PLAYMODE_ANIME_STAGE_SKIP:
            if (idle) {
                Run();
            }
            break;
        case PLAYMODE_ANIME_STAGE_SLEEP:
            if (!g_SysMain.IsWaiting()) {
                playMode_ = PLAYMODE_ANIME_STAGE;
            }
            break;
        case PLAYMODE_ANIME_STAGE_SLEEP_SKIP:
            if (!g_SysMain.IsWaiting()) {
                playMode_ = PLAYMODE_ANIME_STAGE_SKIP;
            }
            break;
        default:
            break;  // text, key and choice waits: input moves them on
    }
}

void RQStagePlay::StepAuto() {
    g_InputControl.UpdateRepeat();
    if (g_InputControl.HasCode()) {
        SetMode(PLAYMODE_STOP_AUTO);
        g_InputControl.ReleaseCode();
        return;
    }
    if (g_2DLayerControl.IsGroupAnimating(GROUP_MESSAGE_TEXT)) {
        return;  // still typing: the delay counts from the end of the typing
    }
    // Setting the due time anew in each frame would keep it ahead of the clock for good. With a
    // speed of 50 and the typing over at 10000, the line is due at 12000; a voice ending at 11000
    // changes nothing, one ending at 15000 holds the line until then.
    if (autoWaitArmed_ == 0) {
        StartAutoWait();
    }
    // The voice first: the due test disarms the wait, so asking it while the voice plays would
    // start the whole delay again after the voice.
    if (!VoiceHeard() && IsAutoDue()) {
        g_SysAnime.StopAnime(kClickCursorSlot);
        ClearText();
        Run();
    }
}

void RQStagePlay::StepAmbient() {
    const VolumeBlock& v = g_SysConfig.GetData().volumes;
    const bool voice = VoicePlaying() && v.mutes[VOLUME_VOICE] == 0;
    const int second = VOLUME_AMBIENT_FIRST + 1;
    // While an unmuted voice plays, the second ambient setting replaces the first. With levels of
    // 80 and 40 the ambient channels go to 40 for the length of the voice, or to 0 if the second
    // is muted, and return to 80 afterwards.
    const int percent =
        voice ? (v.mutes[second] != 0 ? 0 : v.levels[second]) : v.levels[VOLUME_AMBIENT_FIRST];
    for (int i = 0; i < kAmbientGroupsFollowed; ++i) {
        const uint32_t handle = CHANNEL_AMBIENT_FIRST + static_cast<uint32_t>(i) * 0x10000u;
        if (g_SysMain.IsChannelPlaying(handle) == 1) {
            g_SysMain.SetChannelVolume(handle, percent, 0, 0);
        }
    }
}
