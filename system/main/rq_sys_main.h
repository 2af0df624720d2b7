// g_SysMain, the system main: the start-up set-up, the table of screens indexed by StageId, the
// frame the main loop runs and the switching of screens behind the black cover, with the
// clean-up every leave code and target need. Also the program folder every data path starts
// from, the window handle and title, and the animated-character archive.
//
// Split by concern: rq_sys_main.cpp (table, folder, queries), rq_sys_main_init.cpp (Init),
// rq_sys_main_frame.cpp (RunFrame), rq_sys_main_switch.cpp (requests and switches),
// rq_sys_main_archive.cpp, and rq_sys_main_services.cpp for the services still to come.
// The first, the archive and the services file form `system_main`, which the lower services
// link; the rest is `system_frame`, which needs the screens and the widgets.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "base/file/g_file_pack.h"
#include "platform/win/win_user.h"
#include "screens/rq_stage.h"

class GDSound;

// The handle of the voice channel (channel 1, copy 0), watched at every frame end for the
// lip-sync layers.
inline constexpr uint32_t CHANNEL_VOICE = 0x10000;

class RQSysMain {
public:
    RQSysMain() = default;
    virtual ~RQSysMain();
    RQSysMain(const RQSysMain&) = delete;
    RQSysMain& operator=(const RQSysMain&) = delete;

    // Title, program folder, the 14 screens (each Init'ed in index order), index 0, the archive.
    // False only when the command line cannot be copied (the program then ends).
    bool Init(plat::HINSTANCE instance, plat::HINSTANCE prevInstance, const char* commandLine,
              int showCommand);

    // One frame: false when the current index has no screen (after a quit).
    bool RunFrame();
    // A target without a screen object becomes the title (one diagnostic line), so the current
    // index never names a missing screen. Immediate requests switch at once, inside the call;
    // the others fade the cover in and switch in the first frame after the fade.
    void RequestStage(int target, int code, bool immediate);
    void PerformStageChange();
    void SetSlotToLoad(int slot) { slotToLoad_ = slot; }
    int GetSlotToLoad() const { return slotToLoad_; }
    bool IsStageChangePending() const { return changePending_; }

    // The program folder as a Windows path ending with a backslash; "" when it cannot be named.
    const char* GetExeDir();
    const char* GetTitle() const { return title_.empty() ? "Velmora Ver 1.00.00" : title_.c_str(); }
    const char* GetDiscLabel() const { return discLabel_.c_str(); }
    const char* GetVoiceArchiveName() const { return voiceArchive_.c_str(); }
    const char* GetCommandLine() const { return commandLine_ ? commandLine_.get() : ""; }

    // The screen of that index, null where there is none or outside 0-35.
    RQStage* GetStage(int index);
    // Puts a screen into the table without owning it: tests install their probe screens after
    // Init this way; the object built by Init stays alive until DeleteStages.
    void SetStage(int index, RQStage* stage);
    // Deletes every screen object and the command-line copy.
    void DeleteStages();

    plat::HWND GetWindowHandle() const { return windowHandle_; }
    void SetWindowHandle(plat::HWND hwnd) { windowHandle_ = hwnd; }
    int GetScreenWidth() const { return screenWidth_; }
    int GetScreenHeight() const { return screenHeight_; }

    // The current screen index (StageId); 35 while the program is closing.
    int GetStageIndex() const { return stageIndex_; }
    void SetStageIndex(int index) { stageIndex_ = index; }

    // The sound device's answer for the handle; "not playing" while there is no device
    // (rq_sys_main_frame.cpp).
    int IsChannelPlaying(uint32_t handle);

    // ---- Services whose issues are still to come (rq_sys_main_services.cpp) ----
    void InitSound();
    void LocateOpeningMovie();
    void ApplyDisplayMode(bool keepMovie);
    void SetFullScreen(bool keepMovie);
    void SaveDeferredThumbnail();
    void CaptureBackBuffer();
    void ReleaseCapture();
    void ServiceBgmStream();
    void UpdateBgm(int mode);
    void StopBgmAndAmbient();
    // The voice once (loop 0) or looping; nothing when the player's settings refuse it.
    void PlayVoice(const char* voiceName, int loop);
    void StopVoice();
    void RestoreSound();
    void StopMovieNow();
    // Kept and carried out after the next present, so no movie starts or stops in a draw pass.
    void RequestMoviePlay(const char* name, int loop, int layerMode);
    void RequestMovieStop();
    // The folder that holds "op.mpg", ending with a backslash; "" while none was found.
    std::string GetOpeningMoviePath();
    void SetWindowed(bool keepMovie);
    void PlayMovie(const char* name, int loop, int layerMode);
    void SetMovieVolume(int volume);
    void UpdateLipSync();
    void CloseLipSyncLayers();
    // The movie around a device reset, and the layer the movie is drawn on (-1: no movie).
    void SuspendMovie();
    void ResumeMovie();
    int GetMovieLayer();

    // The animated-character archive: program folder + "cg\psbpack.dat" (rq_sys_main_archive.cpp).
    // A missing archive is an empty one.
    void OpenArchive();
    // The entry exists with a size above 0.
    bool HasArchiveEntry(const char* name) const;
    std::span<const char* const> GetArchiveEntryNames() const;
    int GetArchiveEntryCount() const;

private:
    void LeaveSide(int& target, int& code);
    void EnterSide(int target, int code);
    void LoadSteps(int& target, int& code);
    void CommitCover();
    void DeleteChangeFile();

    plat::HINSTANCE instance_ = nullptr;
    plat::HINSTANCE prevInstance_ = nullptr;
    plat::HWND windowHandle_ = nullptr;
    std::unique_ptr<char[]> commandLine_;
    int showCommand_ = 0;
    std::string exeDir_;
    std::string title_;
    std::string discLabel_;
    std::string voiceArchive_;
    int stageIndex_ = 0;
    int screenWidth_ = 1280;
    int screenHeight_ = 720;
    int slotToLoad_ = -1;
    int movieStopRequest_ = -1;
    int moviePlayRequest_ = -1;
    std::array<RQStage*, STAGE_COUNT> stages_{};
    std::array<std::unique_ptr<RQStage>, STAGE_COUNT> ownedStages_;
    int requestedTarget_ = 0;
    int requestedCode_ = 0;
    bool changePending_ = false;
    GFilePack archive_;
    std::string archivePath_;
    GDSound* soundDevice_ = nullptr;  // the sound front-end's device, once it exists
};

extern RQSysMain g_SysMain;
