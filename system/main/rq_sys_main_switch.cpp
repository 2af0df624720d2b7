// Screen switching: requests, the black cover, and the clean-up every leave code and every
// target need.
#include <string>

#include "graphics/anime/rq_sys_anime.h"
#include "graphics/font/rq_font_control.h"
#include "graphics/layer/rq_2d_layer_control.h"
#include "graphics/message/rq_sys_message.h"
#include "platform/core/debug_out.h"
#include "platform/core/program.h"
#include "platform/fs/file_api.h"
#include "system/data/rq_sys_config.h"
#include "system/data/rq_sys_save.h"
#include "system/input/rq_input_control.h"
#include "system/main/rq_sys_main.h"
#include "system/ui/rq_user_interface.h"

namespace {

void RemoveGroups(std::initializer_list<int> groups) {
    for (int g : groups) {
        g_2DLayerControl.RemoveGroup(g);
    }
}

// Both ends are included: ClearTexts(70, 94) clears 25 texts.
void ClearTexts(int first, int last) {
    for (int s = first; s <= last; ++s) {
        g_FontControl.ClearText(s);
    }
}

// Does nothing for an index without a screen object, so clean-up code can name any screen without
// checking it first.
void SetModeOn(int index, int mode) {
    if (RQStage* s = g_SysMain.GetStage(index)) {
        s->SetMode(mode);
    }
}

// The result can be null, and each caller tests it before use.
RQStage* Play() {
    return g_SysMain.GetStage(STAGE_PLAY);
}

}  // namespace

// The path is built on GetExeDir, which already ends with a separator. The result of the delete is
// ignored, so a file that doesn't exist is fine.
void RQSysMain::DeleteChangeFile() {
    const std::string path = std::string(GetExeDir()) + "cg\\pSaveThumbChange.png";
    plat::DeleteFileA(path.c_str());
}

// The cover starts fully transparent and is faded in, so SetLayer must come before FadeInLayer. It
// belongs to GROUP_SCREEN, and the branches of LeaveSide that remove this group take the cover
// away together with the old screen.
void RQSysMain::CommitCover() {
    LayerRecord r{};
    r.layer = LAYER_STAGE_COVER;
    r.group = GROUP_SCREEN;
    r.width = 1280;
    r.height = 720;
    r.alpha = 0.0f;
    r.color = {0.0f, 0.0f, 0.0f, 0.0f};
    r.srcWidth = 1280;
    r.srcHeight = 720;
    r.visible = 1;
    g_2DLayerControl.SetLayer(r);
    g_2DLayerControl.FadeInLayer(LAYER_STAGE_COVER, 200);
}

// Records where to go and which code the old screen leaves with, then either switches at once or
// raises changePending_ and lets the cover come in first. Only one request is kept: a second one
// made before the switch overwrites the first.
void RQSysMain::RequestStage(int target, int code, bool immediate) {
    // Every requester already sits in its leaving state, so refusing would strand the player on
    // a dead screen: a target without a screen object is served by the title instead.
    if (target != STAGE_QUIT && GetStage(target) == nullptr) {
        const std::string line = "RequestStage: no screen for target " + std::to_string(target) +
                                 ", the title is shown instead\n";
        plat::OutputDebugStringA(line.c_str());
        target = STAGE_TITLE;
    }
    // Stored after the fallback above, so PerformStageChange starts from a target that has a
    // screen object or is STAGE_QUIT.
    requestedTarget_ = target;
    requestedCode_ = code;

    if (target == STAGE_SAVE || target == STAGE_LOAD) {
        // The picture has to be taken now, before the cover is laid over it and the old screen is
        // torn down. For code 1 and codes 7 to 14 nothing is captured or released, so a capture
        // taken earlier stays in place.
        if (!(code == 1 || (code >= 7 && code <= 14))) {
            CaptureBackBuffer();
        }
    } else {
        // Any target other than save and load has no use for the capture, so it and its file go.
        ReleaseCapture();
        DeleteChangeFile();
    }

    if (immediate) {
        // Runs the whole switch inside this call, without a cover. The caller gets control back
        // when the new screen has already been entered.
        PerformStageChange();
        return;
    }
    changePending_ = true;
    CommitCover();
}

// Finishes the load screen. Both parameters are in and out: a chosen slot redirects target to the
// map or to play, and the leave code is turned into the number of the screen that load was opened
// from. With slotToLoad_ at -1 nothing was chosen and target stays as requested.
void RQSysMain::LoadSteps(int& target, int& code) {
    bool redraw = true;
    if (slotToLoad_ != -1) {
        const int slot = slotToLoad_;
        // Cleared before the restore, because restoring can re-run the scenario and request a
        // switch of its own; a slot still set would then be loaded a second time.
        slotToLoad_ = -1;
        g_SysSave.RestoreSlot(slot);
        SystemData& data = g_SysConfig.GetData();
        // Read after RestoreSlot, since the flag belongs to the game just loaded. It is cleared
        // once used, so it redirects a single load.
        if (data.mapFlag == 1) {
            // The restored game rests on the map; only a pick there leads back to play.
            SetModeOn(STAGE_MAP, 1);
            data.mapFlag = 0;
            if (RQStage* play = Play()) {
                play->SetMode(PLAYMODE_STOP_SKIP);
                play->SetMode(PLAYMODE_STOP_AUTO);
            }
            target = STAGE_MAP;
        } else {
            target = STAGE_PLAY;
            if (RQStage* play = Play()) {
                play->SetPlayState(PLAYSTATE_AFTER_LOAD);
            }
        }
    } else if (target == STAGE_TITLE) {
        // Going to the title without a loaded game leaves no message to draw.
        redraw = false;
    }
    SetModeOn(STAGE_LOAD, 0);
    RemoveGroups({GROUP_SCREEN, GROUP_SCREEN_PREVIEW, GROUP_SCREEN_DIGITS});
    // Of the four load codes only LEAVE_LOAD gets past this test, so the message is redrawn for it
    // alone. The test must come before the code is rewritten below, when the difference would be
    // lost.
    if (redraw && code != LEAVE_LOAD_FROM_PLAY && code != LEAVE_LOAD_FROM_CARD_SELECT &&
        code != LEAVE_LOAD_FROM_MAP) {
        g_SysMessage.RedrawMessage();
    }
    if (code == LEAVE_LOAD_FROM_PLAY) {
        code = STAGE_PLAY;
    } else if (code == LEAVE_LOAD_FROM_CARD_SELECT) {
        code = STAGE_CARD_SELECT;
    } else if (code == LEAVE_LOAD_FROM_MAP) {
        code = STAGE_MAP;
    }
}

// Tears down the screen that code stands for; the choice depends on the code passed with the
// request and not on stageIndex_. Where a screen was opened from another one, code is rewritten to
// that screen's number, because EnterSide and Enter expect it. For example, LEAVE_SAVE_FROM_MAP
// removes the save groups and becomes STAGE_MAP.
void RQSysMain::LeaveSide(int& target, int& code) {
    switch (code) {
        case STAGE_LOGO:
        case STAGE_TITLE:
            // In these two cases the code is itself the screen's index, so it can be passed on
            // directly.
            SetModeOn(code, 0);
            RemoveGroups({GROUP_SCREEN});
            break;
        case STAGE_ART:
            SetModeOn(STAGE_ART, 1);
            RemoveGroups({GROUP_SCREEN, GROUP_SCREEN_HIGHLIGHT, GROUP_SCREEN_PAGE,
                          GROUP_SCREEN_VIEWER, GROUP_SCREEN_FRAMES});
            break;
        case STAGE_MEMORY:
            SetModeOn(STAGE_MEMORY, 1);
            g_FontControl.ClearText(10);
            RemoveGroups({GROUP_SCREEN_HIGHLIGHT, 70, GROUP_SCREEN, GROUP_SCREEN_FRAMES});
            break;
        case STAGE_MUSIC:
            SetModeOn(STAGE_MUSIC, 1);
            RemoveGroups({GROUP_SCREEN, GROUP_SCREEN_VIEWER});
            g_SysAnime.StopAnime(95);
            break;
        case STAGE_PLAY:
            if (RQStage* play = Play()) {
                // Play is put into state 0 when the game is given up for the title and into state
                // 3 for any other target.
                play->SetPlayState(target == STAGE_TITLE ? 0 : 3);
            }
            break;
        case LEAVE_SAVE:
        case LEAVE_SAVE_FROM_PLAY:
        case LEAVE_SAVE_FROM_CARD_SELECT:
        case LEAVE_SAVE_FROM_MAP:
            SetModeOn(STAGE_SAVE, 0);
            RemoveGroups({GROUP_SCREEN, GROUP_SCREEN_PREVIEW, GROUP_SCREEN_DIGITS});
            if (code == LEAVE_SAVE) {
                g_SysMessage.RedrawMessage();
            }
            code = code == LEAVE_SAVE_FROM_PLAY          ? STAGE_PLAY
                   : code == LEAVE_SAVE_FROM_CARD_SELECT ? STAGE_CARD_SELECT
                   : code == LEAVE_SAVE_FROM_MAP         ? STAGE_MAP
                                                         : code;
            break;
        case LEAVE_LOAD:
        case LEAVE_LOAD_FROM_PLAY:
        case LEAVE_LOAD_FROM_CARD_SELECT:
        case LEAVE_LOAD_FROM_MAP:
            LoadSteps(target, code);
            break;
        case LEAVE_CONFIG:
        case LEAVE_CONFIG_FROM_PLAY:
        case LEAVE_CONFIG_FROM_TITLE:
        case LEAVE_CONFIG_FROM_MAP:
            SetModeOn(STAGE_CONFIG, 0);
            RemoveGroups({GROUP_SCREEN, GROUP_SCREEN_HELP});
            ClearTexts(10, 18);
            for (int g = 70; g <= 78; ++g) {
                g_2DLayerControl.RemoveGroup(g);
            }
            // Has to run before code is rewritten: LEAVE_CONFIG and LEAVE_CONFIG_FROM_PLAY both
            // end up as STAGE_PLAY, and only the first redraws the message.
            if (target != STAGE_TITLE && code == LEAVE_CONFIG) {
                g_SysMessage.RedrawMessage();
            }
            code = code == LEAVE_CONFIG_FROM_TITLE ? STAGE_TITLE
                   : code == LEAVE_CONFIG_FROM_MAP ? STAGE_MAP
                                                   : STAGE_PLAY;
            break;
        case LEAVE_SOUND:
        case LEAVE_SOUND_FROM_PLAY:
        case LEAVE_SOUND_FROM_TITLE:
        case LEAVE_SOUND_FROM_MAP:
            SetModeOn(STAGE_SOUND, 1);
            RemoveGroups({GROUP_SCREEN, GROUP_SCREEN_ICONS, GROUP_SCREEN_HELP});
            ClearTexts(10, 15);
            for (int g = 70; g <= 75; ++g) {
                g_2DLayerControl.RemoveGroup(g);
            }
            if (target != STAGE_TITLE) {
                if (code == LEAVE_SOUND) {
                    g_SysMessage.RedrawMessage();
                }
                // EnterSide stopped music and ambience when the sound screen opened, so they are
                // started again from the save record here. For the title this is left out, as
                // EnterSide would stop them again right away.
                RestoreSound();
            }
            code = code == LEAVE_SOUND_FROM_TITLE ? STAGE_TITLE
                   : code == LEAVE_SOUND_FROM_MAP ? STAGE_MAP
                                                  : STAGE_PLAY;
            break;
        case LEAVE_FLOW_FROM_PLAY:
        case LEAVE_FLOW_FROM_TITLE:
        case LEAVE_FLOW_FROM_MAP:
            SetModeOn(STAGE_FLOW, 1);
            RemoveGroups({GROUP_SCREEN, GROUP_SCREEN_MARKS});
            g_FontControl.ClearText(10);
            g_FontControl.ClearText(70);
            g_FontControl.ClearText(1);
            g_SysAnime.StopAnime(95);
            // A slot can also be chosen on the flow screen. Unlike LoadSteps, this path goes to
            // play without looking at mapFlag, and it rebuilds the play interface itself. The slot
            // is again cleared before the restore.
            if (slotToLoad_ != -1) {
                const int slot = slotToLoad_;
                slotToLoad_ = -1;
                g_SysSave.RestoreSlot(slot);
                target = STAGE_PLAY;
                if (RQStage* play = Play()) {
                    play->SetPlayState(PLAYSTATE_AFTER_LOAD);
                    play->RebuildUi();
                }
                g_SysMessage.RedrawMessage();
            }
            // The flow codes are passed on unchanged, so the new screen's Enter receives the leave
            // code itself.
            if (code == LEAVE_FLOW_FROM_PLAY) {
                g_SysMessage.RedrawMessage();
            }
            break;
        case STAGE_ENDING:
            SetModeOn(STAGE_ENDING, 0);
            RemoveGroups({GROUP_SCREEN, GROUP_SCREEN_HELP});
            break;
        case LEAVE_DICWORD_FROM_PLAY:
        case LEAVE_DICWORD_FROM_TITLE:
            SetModeOn(STAGE_DICWORD, 0);
            RemoveGroups({GROUP_SCREEN, GROUP_SCREEN_FRAMES, GROUP_SCREEN_MARKS,
                          GROUP_SCREEN_DIGITS, GROUP_SCREEN_HELP, GROUP_SCREEN_ICONS});
            g_SysAnime.StopAnime(95);
            g_FontControl.ClearText(1);
            g_FontControl.ClearText(96);
            ClearTexts(70, 94);
            if (code == LEAVE_DICWORD_FROM_PLAY) {
                g_SysMessage.RedrawMessage();
            }
            break;
        case STAGE_MAP:
            SetModeOn(STAGE_MAP, 0);
            RemoveGroups({GROUP_SCREEN, GROUP_SCREEN_MARKS});
            if (target == STAGE_PLAY) {
                if (RQStage* play = Play()) {
                    // The mode is set to 0 first, and GetPlayMode is asked afterwards. Only if
                    // auto or skip is still on does its indicator start again; any other mode
                    // starts none.
                    play->SetMode(0);
                    const int mode = play->GetPlayMode();
                    const char* anime = mode == PLAYMODE_AUTO   ? "AutoAnime"
                                        : mode == PLAYMODE_SKIP ? "SkipAnime"
                                                                : nullptr;
                    if (anime != nullptr) {
                        g_SysAnime.StartAnime(anime, 105, 654, 126, 36, 90, false, 1.0);
                    }
                }
            }
            break;
        default:
            break;
    }
}

// Prepares the shared parts, such as sound, message window and texts, for the target before its
// Enter runs. The first six targets also stop the music and then fall through, so they get the
// same clean-up as the others.
void RQSysMain::EnterSide(int target, int code) {
    switch (target) {
        case STAGE_TITLE:
        case STAGE_ART:
        case STAGE_MEMORY:
        case STAGE_MUSIC:
        case STAGE_SOUND:
        case STAGE_ENDING:
            // The music number stays in the save record, which lets RestoreSound bring the music
            // back when the sound screen is left.
            StopBgmAndAmbient();
            [[fallthrough]];
        case STAGE_SAVE:
        case STAGE_LOAD:
        case STAGE_CONFIG:
        case STAGE_FLOW:
        case STAGE_DICWORD:
        case STAGE_MAP:
            // A voice never carries over into another screen, music-stopping ones included.
            StopVoice();
            g_SysAnime.StopAnime(90);
            g_SysAnime.StopAnime(91);
            g_SysAnime.CancelDeferredStart();
            g_SysMessage.ShowWindow(0);
            g_2DLayerControl.SetGroupVisible(GROUP_MESSAGE_TEXT, false);
            g_2DLayerControl.SetGroupVisible(GROUP_CHOICE_TEXT, false);
            ClearTexts(0, 4);
            // Relies on LeaveSide having rewritten the code: returning from a save screen opened
            // on the map arrives here as STAGE_MAP and not as LEAVE_SAVE_FROM_MAP.
            if (code == STAGE_PLAY || code == STAGE_MAP) {
                if (RQStage* play = Play()) {
                    play->RebuildUi();
                }
            }
            break;
        case STAGE_PLAY:
            g_SysMessage.ShowWindow(1);
            break;
        case STAGE_QUIT:
            // Quitting has no screen to enter, so the interface is simply removed;
            // PerformStageChange skips Enter for this target.
            g_UserInterface.RemoveAll();
            break;
        default:
            break;
    }
}

// Carries out the recorded request in a fixed order: tear down the old screen, prepare for the new
// one, then enter it. LeaveSide must come first, because it can change both target and code, and
// all later steps have to work with the changed values.
void RQSysMain::PerformStageChange() {
    // A request made from inside (a screen's SetMode, the restore's scenario re-run) is a switch
    // of its own; this one keeps its own target and code.
    changePending_ = false;
    int target = requestedTarget_;
    int code = requestedCode_;
    LeaveSide(target, code);
    EnterSide(target, code);
    // A rewrite can name a target without a screen (28); it is served by the title as well.
    if (target != STAGE_QUIT && GetStage(target) == nullptr) {
        const std::string line = "PerformStageChange: no screen for target " +
                                 std::to_string(target) + ", the title is shown instead\n";
        plat::OutputDebugStringA(line.c_str());
        target = STAGE_TITLE;
    }
    // Set before Enter, so stageIndex_ already names the new screen while that screen sets itself
    // up.
    stageIndex_ = target;
    if (target != STAGE_QUIT) {
        if (RQStage* s = GetStage(target)) {
            s->Enter(code);
        }
    }
    g_InputControl.ReleaseCode();
    g_InputControl.ResetCursor();
    // What the screen left behind goes back now, before the new one's frames start.
    plat::ReturnFreeHeapPages();
}
