/*
 * Runs the program from the first call by Windows to its exit code. StartProgram carries out the
 * start-up steps, RunMainLoopPass repeats until the stage index is STAGE_QUIT, and EndProgram
 * writes what must last; a start-up that ends with an exit code skips the last two. The steps
 * depend on one another: the window is made before the device, and the data is loaded before the
 * message, effect and interface parts are set up. The launch mode read on the way is shared by the
 * loaders, the choice of debug dialogs and the exit code.
 */
#include "system/entry/win_main.h"

#include <string>

#include "graphics/anime/rq_sys_anime.h"
#include "graphics/device/rq_gra_system.h"
#include "graphics/effect/rq_other_effect.h"
#include "graphics/effect/rq_sys_draw_effect.h"
#include "graphics/layer/rq_2d_layer_control.h"
#include "graphics/message/rq_sys_message.h"
#include "graphics/movie/gd_show.h"
#include "graphics/texture/rq_texture_control.h"
#include "platform/core/clock.h"
#include "platform/core/crt_rand.h"
#include "platform/core/program.h"
#include "platform/fs/file_api.h"
#include "scenario/define/rq_sce_system.h"
#include "scenario/rq_sce_main.h"
#include "system/data/data_file.h"
#include "system/data/rq_sys_config.h"
#include "system/data/rq_sys_save.h"
#include "system/debug/debug_dialog_procs.h"
#include "system/debug/debug_dialog_templates.h"
#include "system/debug/rq_sys_flag_window.h"
#include "system/display/display_mode.h"
#include "system/entry/debug_window_settings.h"
#include "system/entry/services.h"
#include "system/input/rq_input_control.h"
#include "system/main/launch_mode.h"
#include "system/main/rq_sys_main.h"
#include "system/ui/rq_user_interface.h"

namespace {

int32_t g_launchMode = LAUNCH_NORMAL;

bool IsSpace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

bool CompileOnly(int32_t mode) {
    return mode == LAUNCH_COMPILE_AND_QUIT || mode == LAUNCH_COMPILE_DEFINE;
}

void CommitBlackBase() {
    LayerRecord r{};
    r.layer = LAYER_BLACK_BASE;
    r.group = GROUP_BLACK_BASE;
    r.width = 1280;
    r.height = 720;
    r.alpha = 1.0f;
    r.color = {0.0f, 0.0f, 0.0f, 255.0f};
    r.visible = 1;
    g_2DLayerControl.SetLayer(r);
}

// Moves the window without resizing it: the size passed on is worked out from its present
// rectangle, as 1386 - 100 = 1286. Both coordinates start at 0 because the reader can succeed and
// still leave one of them as it was.
void PlaceWindowFromSettings(plat::HWND window) {
    int32_t x = 0;
    int32_t y = 0;
    if (!ReadDebugWindowPosition(kMainWindowTag, &x, &y)) {
        return;
    }
    plat::RECT rect;
    plat::GetWindowRect(window, &rect);
    plat::SetWindowPos(window, nullptr, x, y, rect.right - rect.left, rect.bottom - rect.top,
                       plat::SWP_NOZORDER | plat::SWP_SHOWWINDOW);
}

// A loader said the program must end: nothing is saved.
int EndAfterLoader(bool compileFailed) {
    // A loader also stops the start-up after a compile-only run that went well, so stopping alone
    // does not mean failure. Exit code 0 needs both a compile-only mode and no compile error; a
    // normal run that stops here gives 1.
    return (CompileOnly(g_launchMode) && !compileFailed) ? 0 : 1;
}

// "メモリ確保に失敗しました"
void ShowMemoryBox() {
    plat::MessageBoxA(nullptr,
                      "\x83\x81\x83\x82\x83\x8a\x8a\x6d\x95\xdb\x82\xc9\x8e\xb8\x94\x73\x82"
                      "\xb5\x82\xdc\x82\xb5\x82\xbd",
                      g_SysMain.GetTitle(), plat::MB_ICONWARNING | plat::MB_OK);
}

// "セーブデータを書き込めませんでした。最後に行ったセーブは保存されていません。
// プログラムのフォルダの空き容量と書き込み権限を確かめてください。"
void ShowSaveLostBox() {
    plat::MessageBoxA(nullptr,
                      "\x83\x5a\x81\x5b\x83\x75\x83\x66\x81\x5b\x83\x5e\x82\xf0\x8f\x91"
                      "\x82\xab\x8d\x9e\x82\xdf\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5"
                      "\x82\xbd\x81\x42\x8d\xc5\x8c\xe3\x82\xc9\x8d\x73\x82\xc1\x82\xbd"
                      "\x83\x5a\x81\x5b\x83\x75\x82\xcd\x95\xdb\x91\xb6\x82\xb3\x82\xea"
                      "\x82\xc4\x82\xa2\x82\xdc\x82\xb9\x82\xf1\x81\x42\x83\x76\x83\x8d"
                      "\x83\x4f\x83\x89\x83\x80\x82\xcc\x83\x74\x83\x48\x83\x8b\x83\x5f"
                      "\x82\xcc\x8b\xf3\x82\xab\x97\x65\x97\xca\x82\xc6\x8f\x91\x82\xab"
                      "\x8d\x9e\x82\xdd\x8c\xa0\x8c\xc0\x82\xf0\x8a\x6d\x82\xa9\x82\xdf"
                      "\x82\xc4\x82\xad\x82\xbe\x82\xb3\x82\xa2\x81\x42",
                      g_SysMain.GetTitle(), plat::MB_ICONWARNING | plat::MB_OK);
}

void RunOneFrame() {
    g_SysMain.RunFrame();
    g_TextureControl.RefreshDebugList();
}

// The backlog list and the ending answer every arrow and drag message with a frame of its own.
void PumpInputFirst() {
    // The first peek leaves the message in place, so that an empty queue still gets its one frame.
    // With messages waiting, frames come from the arrow and drag codes alone: two messages that
    // each leave VK_DOWN give two frames, and a queue without such codes is emptied with no frame.
    plat::MSG msg;
    if (!plat::PeekMessageA(&msg, nullptr, 0, 0, plat::PM_NOREMOVE)) {
        RunOneFrame();
        return;
    }
    while (plat::PeekMessageA(&msg, nullptr, 0, 0, plat::PM_REMOVE)) {
        plat::TranslateMessage(&msg);
        plat::DispatchMessageA(&msg);
        const int32_t code = g_InputControl.GetCode();
        if (code == plat::VK_UP || code == plat::VK_DOWN) {
            // Released before the frame, or the next message dispatched could still find the arrow
            // and run a second frame for the same press.
            g_InputControl.ReleaseCode();
            RunOneFrame();
        } else if (code == INPUT_DRAG) {
            RunOneFrame();
        }
    }
}

}  // namespace

// Works digit by digit and gives up as soon as the value passes 8, so it never grows beyond 8 * 10
// + 9 = 89 and cannot overflow. For "  +5x" it skips two blanks and the sign, takes 5 and stops at
// x; with no digit the value stays 0.
int32_t ParseLaunchMode(const char* commandLine) {
    if (commandLine == nullptr) {
        return LAUNCH_NORMAL;
    }
    const char* p = commandLine;
    while (IsSpace(*p)) {
        ++p;
    }
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    int64_t value = 0;
    while (*p >= '0' && *p <= '9') {
        value = value * 10 + (*p - '0');
        if (value > 8) {
            return LAUNCH_NORMAL;  // outside 0-8 however long the number goes on
        }
        ++p;
    }
    if (negative && value != 0) {
        return LAUNCH_NORMAL;
    }
    return static_cast<int32_t>(value);
}

int32_t GetLaunchMode() {
    return g_launchMode;
}

namespace {

int StartSteps(plat::HINSTANCE instance, plat::HINSTANCE prevInstance, char* commandLine,
               int showCommand) {
    AllowWindowSettingsWrite(false);
    plat::srand(plat::timeGetTime());
    if (!g_SysMain.Init(instance, prevInstance, commandLine, showCommand)) {
        return 1;
    }
    // The large tables are taken before main, without throwing; here their lack can be said.
    if (!g_SceSystem.HasTables() || !g_SysAnime.HasTables()) {
        ShowMemoryBox();
        return 1;
    }
    const char* title = g_SysMain.GetTitle();
    // The title serves as both window class and caption, so a running copy is found by both. The
    // search must come before CreateWindowExA below, or the program would find its own window and
    // leave with 0.
    if (plat::FindWindowA(title, title) != nullptr) {
        return 0;
    }
    if (!ProbeDisplayModes()) {
        return 1;
    }
    g_launchMode = ParseLaunchMode(commandLine);
    ResetDebugWindowSettings();
    g_SceMain.Reset();

    if (prevInstance == nullptr) {
        plat::WNDCLASSA wc;
        wc.style = plat::CS_OWNDC | plat::CS_BYTEALIGNCLIENT;
        wc.lpfnWndProc = MainWindowProc;
        wc.hInstance = instance;
        wc.hIcon = plat::LoadIconA(instance, plat::MAKEINTRESOURCEA(104));
        wc.hCursor = plat::LoadCursorA(nullptr, plat::IDC_ARROW);
        wc.hbrBackground = plat::GetStockObject(plat::NULL_BRUSH);
        wc.lpszClassName = title;
        if (plat::RegisterClassA(&wc) == 0) {
            return 1;
        }
    }
    plat::HWND window = plat::CreateWindowExA(
        0, title, title,
        plat::WS_POPUPWINDOW | plat::WS_CAPTION | plat::WS_MINIMIZEBOX | plat::WS_CLIPCHILDREN,
        plat::CW_USEDEFAULT, plat::CW_USEDEFAULT, plat::CW_USEDEFAULT, plat::CW_USEDEFAULT, nullptr,
        nullptr, instance, nullptr);
    if (window == nullptr) {
        return 1;
    }
    // Without an input context the IME does not take key presses for composing text, and they
    // reach the window procedure as their own key codes.
    plat::ImmAssociateContext(window, nullptr);
    plat::ShowWindow(window, showCommand);
    plat::UpdateWindow(window);
    plat::SetFocus(window);
    // GetCode compares the active window with this handle and gives INPUT_NONE until it is set.
    g_SysMain.SetWindowHandle(window);

    g_SysMain.InitSound();
    g_SysMain.LocateOpeningMovie();
    g_GraSystem.CreateDevice(window, g_SysMain.GetScreenWidth(), g_SysMain.GetScreenHeight());
    g_SysMain.ApplyDisplayMode(false);
    RemoveLeftoverSaveFiles();
    g_SysSave.ReadFile();
    // Defaults first: the other way round they would overwrite what the file gave.
    g_SysConfig.SetDefaults();
    g_SysConfig.ReadFile();
    // No game rests on the map at start-up; a flag kept from an earlier run would send a load
    // from the title to the wrong screen.
    SystemData& data = g_SysConfig.GetData();
    data.mapFlag = 0;
    const uint8_t screenMode = data.screenMode;
    data.screenMode = 0;
    if (screenMode == 1) {
        g_SysMain.SetFullScreen(false);
    }

    if (g_SceSystem.LoadOrCompile("mira_define", g_launchMode) != 1) {
        return EndAfterLoader(g_SceSystem.CompileFailed());
    }
    if (g_SceMain.LoadOrCompile("mira_sce", g_launchMode) != 1) {
        return EndAfterLoader(g_SceMain.CompileFailed());
    }
    // Has to precede the CreateDialogParamA calls below, which name their templates by number
    // alone.
    plat::RegisterDialogTemplates(DebugDialogTemplates());
    if (g_launchMode == LAUNCH_FLAG_WINDOW || g_launchMode == LAUNCH_FLAG_AND_SCENARIO_WINDOWS ||
        g_launchMode == LAUNCH_ALL_WINDOWS) {
        plat::HWND dialog = plat::CreateDialogParamA(instance, plat::MAKEINTRESOURCEA(101), window,
                                                     FlagWindowProc, 0);
        g_SysFlagWindow.Attach(dialog);
        g_SysFlagWindow.Refresh();
    }
    if (g_launchMode == LAUNCH_SCENARIO_WINDOW ||
        g_launchMode == LAUNCH_FLAG_AND_SCENARIO_WINDOWS || g_launchMode == LAUNCH_ALL_WINDOWS) {
        g_SceMain.SetDebugWindow(plat::CreateDialogParamA(instance, plat::MAKEINTRESOURCEA(106),
                                                          window, ScenarioWindowProc, 0));
    }
    g_SysMessage.Init();
    g_OtherEffect.Init();
    g_UserInterface.Init();
    g_SysConfig.CheckFontName();
    if (g_launchMode == LAUNCH_TEXTURE_WINDOW || g_launchMode == LAUNCH_ALL_WINDOWS) {
        g_TextureControl.SetDebugDialog(plat::CreateDialogParamA(
            instance, plat::MAKEINTRESOURCEA(108), window, TextureListWindowProc, 0));
    }
    g_SysDrawEffect.CreateRenderTargets();
    if (g_SceMain.IsDebugMode()) {
        PlaceWindowFromSettings(window);
    }
    CommitBlackBase();
    AllowWindowSettingsWrite(true);
    // Comes last because EndProgram, which takes the setting back, runs only after a start-up that
    // got this far. A failure return placed after this call would leave it without its
    // timeEndPeriod.
    plat::timeBeginPeriod(1);
    return kProgramContinues;
}

}  // namespace

// When the start-up stops early the services are released here, and WinMain's ShutdownServices
// releases them again, which ReleaseServices allows. A caller that uses this function without
// WinMain gets the release too.
int StartProgram(plat::HINSTANCE instance, plat::HINSTANCE prevInstance, char* commandLine,
                 int showCommand) {
    plat::ReturnLargeBlocksToSystem();
    plat::ReturnFreeHeapPages();
    const int started = StartSteps(instance, prevInstance, commandLine, showCommand);
    if (started != kProgramContinues) {
        // Whatever the start-up made before it stopped goes in order, not in static destruction.
        ReleaseServices();
    }
    return started;
}

// Looks at the stage index twice: at the start, so that a quit already set runs no frame, and at
// the end, so that a quit set during the pass stops the loop without another one.
bool RunMainLoopPass() {
    const int index = g_SysMain.GetStageIndex();
    if (index == STAGE_QUIT) {
        return false;
    }
    RQStage* stage = g_SysMain.GetStage(index);
    const int32_t playState = stage != nullptr ? stage->GetPlayState() : -1;
    if (playState == PLAYSTATE_LOG_LIST || index == STAGE_ENDING) {
        PumpInputFirst();
    } else {
        plat::MSG msg;
        // Empties the whole queue before the frame, so ten waiting messages cost one frame here.
        while (plat::PeekMessageA(&msg, nullptr, 0, 0, plat::PM_REMOVE)) {
            plat::TranslateMessage(&msg);
            plat::DispatchMessageA(&msg);
        }
        RunOneFrame();
    }
    return g_SysMain.GetStageIndex() != STAGE_QUIT;
}

// The save is finished and the settings written before ReleaseServices, which has to follow the
// last use of the services. The answer is 0 even when the save was lost.
int EndProgram() {
    plat::timeEndPeriod(1);
    // The player saw the last save confirmed; when even writing it again fails, say so before
    // the program goes and the save with it.
    if (!g_SysSave.FinishWrite()) {
        ShowSaveLostBox();
    }
    g_SysConfig.WriteFile();
    // GetExeDir is joined to the folder name as it is, so it has to end in a separator.
    const std::string changeFile = std::string(g_SysMain.GetExeDir()) + "cg\\pSaveThumbChange.png";
    plat::DeleteFileA(changeFile.c_str());
    ReleaseServices();
    return 0;
}

int WinMain(plat::HINSTANCE instance, plat::HINSTANCE prevInstance, char* commandLine,
            int showCommand) {
    // kProgramContinues is -1 while the start-up's exit codes are 0 and 1, so the two cannot be
    // confused.
    int exitCode = StartProgram(instance, prevInstance, commandLine, showCommand);
    if (exitCode == kProgramContinues) {
        while (RunMainLoopPass()) {
        }
        exitCode = EndProgram();
    }
    // Every end of program, early or normal, ends the services and then the platform here.
    ShutdownServices();
    return exitCode;
}
