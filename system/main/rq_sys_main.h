// g_SysMain, the system main: the start-up set-up, the table of screens indexed by StageId, the
// frame the main loop runs and the switching of screens behind the black cover, with the
// clean-up every leave code and target need. Also the program folder every data path starts
// from, the window handle and title, and the animated-character archive.
//
// Split by concern: rq_sys_main.cpp (table, folder, queries), rq_sys_main_init.cpp (Init),
// rq_sys_main_frame.cpp (RunFrame), rq_sys_main_switch.cpp (requests and switches),
// rq_sys_main_archive.cpp, rq_sys_main_sound.cpp (sound and voice), rq_sys_main_lipsync.cpp,
// rq_sys_main_disc.cpp (disc, waits, formatting), rq_sys_main_movie.cpp,
// rq_sys_main_thumbnail.cpp and rq_sys_main_display.cpp.
// The first, the archive, disc, movie and thumbnail files form `system_main`, which the lower
// services link; the sound and lip-sync files form `system_sound`; the rest is `system_frame`,
// which needs the screens and the widgets.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "base/file/g_file_mem.h"
#include "base/file/g_file_pack.h"
#include "base/sound/g_sound_base.h"
#include "platform/d3d/d3d9.h"
#include "platform/win/win_user.h"
#include "system/main/stage.h"

class GDSound;

// The fixed sound channels (handle = channel << 16, copy 0). The voice channel is also watched
// at every frame end for the lip-sync layers. Ambient type t (1-21) and effect type t (1-5) sit
// on FIRST + (t - 1) x 0x10000; the music takes the device's first free channel.
inline constexpr uint32_t CHANNEL_VOICE = 0x10000;
inline constexpr uint32_t CHANNEL_SYSTEM_SE = 0x30000;
inline constexpr uint32_t CHANNEL_AMBIENT_FIRST = 0x50000;
inline constexpr uint32_t CHANNEL_SE_FIRST = 0x200000;
// GetSeChannel and GetAmbientChannel for a type outside their range.
inline constexpr uint32_t CHANNEL_NONE = 0xFFFFFFFFu;
inline constexpr int kLipSyncPositions = 10;
// The longest voice a sound can hold: the sound layer's largest PCM (0x0FFFFFFF bytes) at 8 kHz,
// 8-bit mono, the sparsest format a voice is recorded in, about nine hours; one row per 1/60 s
// of it. A row is a mouth value of a digit or two and its separator; eight bytes a row leave
// room for decimals. A larger table is refused unread.
inline constexpr uint32_t kLipSyncMaxRows = 0x0FFFFFFF / 8000 * 60;
inline constexpr uint32_t kLipSyncMaxBytes = kLipSyncMaxRows * 8;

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
    // The switch last asked for (read-only views for tests).
    int GetRequestedTarget() const { return requestedTarget_; }
    int GetRequestedCode() const { return requestedCode_; }

    // The program folder as a Windows path ending with a backslash; "" when it cannot be named.
    const char* GetExeDir();
    const char* GetTitle() const { return title_.empty() ? "Velmora Ver 1.00.00" : title_.c_str(); }
    const char* GetDiscLabel() const { return discLabel_.c_str(); }
    // The root of the mounted volume labelled GetDiscLabel(), in GetExeDir's form (a Windows
    // path ending with a backslash); "" when none is mounted.
    std::string FindDataDisc();
    const char* GetVoiceArchiveName() const { return voiceArchive_.c_str(); }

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

    // ---- Sound and voice (rq_sys_main_sound.cpp) ----
    // Creates the device on the window with the voice pack of the program folder, else of the
    // data disc; a device that fails only makes the game silent.
    void InitSound();
    // The device goes before the window system does (never in static destruction).
    void ReleaseSound();
    void ServiceBgmStream();
    SoundHandle GetBgmHandle() const { return bgmHandle_; }
    GDSound* GetSoundDevice() const { return soundDevice_; }
    // Game percentages to attenuation: the handle's mute (or muteValue when overrideMute is
    // set), the master level and mute, the voice level for the voice channel.
    void SetChannelVolume(SoundHandle handle, int percent, int overrideMute, int muteValue);
    // The same with the volume screen's mute table.
    void SetSliderVolume(SoundHandle handle, int percent);
    void ApplyAmbientVolume(int type, SoundHandle handle);
    int GetSpeakerIndex(const char* voiceName);
    int GetVoiceVolume(const char* voiceName);
    // Whether the voice may play; wantLipSync (when given) says whether it is also heard, so
    // that its mouth should move.
    bool MayPlayVoice(const char* voiceName, bool* wantLipSync = nullptr);
    // The voice once (loop 0) or looping; nothing when the player's settings refuse it.
    void PlayVoice(const char* voiceName, int loop);
    void StopVoice();
    // 1 with the path of the music file in the program folder, else on the data disc; 0.
    int LocateBgmFile(std::string& path, const char* fileName);
    void PlayBgm(int number, int loop, int remember);
    // Starts the queued music once the old one is silent (or at once with force).
    void UpdateBgm(int force);
    void PlayBgmByName(const char* name, int forget);
    void FadeOutBgm(int seconds, int forget);
    void StopBgm(int forget);
    void ClearQueuedBgm();
    int GetQueuedBgm() const { return queuedBgm_; }
    // CHANNEL_NONE, after a message box, for a type outside 1-5 (1-21).
    SoundHandle GetSeChannel(int type);
    SoundHandle GetAmbientChannel(int type);
    void PlaySe(int type, const char* name);
    void StopSe(int type);
    void PlaySystemSe(const char* name);
    void StopSystemSe();
    void PlayAmbient(const char* name, int type);
    void StopAmbient(int type);
    void LoopSample(const char* name, SoundHandle handle, int percent);
    void LoopSeSample(const char* name);
    void StopChannel(SoundHandle handle);
    void StopBgmAndAmbient();
    void RestoreSound();
    bool IsVoicePackPresent() const { return packPresent_ != 0; }

    // ---- Voice lip sync (rq_sys_main_lipsync.cpp) ----
    int VoiceBelongsTo(char speakerLetter, const char* characterFile);
    void LoadLipSync(const char* voiceName);
    void UpdateLipSync();
    void StopLipSync(int position);
    void CloseLipSyncLayers();
    // The layer a position drives, -1 when idle.
    int GetLipSyncLayer(int position) const;

    // ---- Waits and formatting (rq_sys_main_disc.cpp) ----
    // The deadline is now + ms; waiting lasts up to and including the deadline's millisecond,
    // across the clock's wrap too.
    void StartWait(uint32_t ms);
    bool IsWaiting() const;

    // ---- Movies (rq_sys_main_movie.cpp) ----
    // The folder holding "op.mpg": the program's movie folder, else the disc's, else the current
    // folder (""); the program's when none holds it. Callers append the file name.
    void LocateOpeningMovie();
    const char* GetOpeningMoviePath();
    // Deferred to the end of the frame, after the present: the stop first, then the play.
    // A name of 260 bytes or more is refused.
    void RequestMoviePlay(const char* name, int loop, int layerMode);
    void RequestMovieStop();
    // A negative layerMode keeps the current one; mode 1 draws the movie above the message
    // window (layer 5298 in place of 502).
    void PlayMovie(const char* name, int loop, int layerMode);
    void StopMovieNow();
    // Percent of the BGM level, with the master level and both mutes.
    void SetMovieVolume(int volume);
    // The movie around a device reset.
    void SuspendMovie();
    void ResumeMovie();
    // 5298 in layer mode 1, else 502.
    int GetMovieLayer();

    // ---- Display mode (rq_sys_main_display.cpp) ----
    void ApplyDisplayMode(bool keepMovie);
    void SetFullScreen(bool keepMovie);
    void SetWindowed(bool keepMovie);

    // ---- Save thumbnails (rq_sys_main_thumbnail.cpp) ----
    // The 1280x720 picture on screen, into the 2048x2048 capture texture, alpha 255.
    void CaptureBackBuffer();
    // Keeps a capture across a display switch in "cg\pSaveThumbChange.png".
    void StoreCapture();
    void ReleaseCapture();
    plat::IDirect3DTexture9* GetCapture() const { return capture_; }
    // Program folder + "cg\pSaveThumb%03d.png", from the change file, the capture or the back
    // buffer, the first that exists. Nothing for a slot outside 0-499.
    void SaveSlotThumbnail(int slot);
    void RequestAutoSaveThumbnail() { deferredThumbnail_ = 1; }
    void SaveDeferredThumbnail();

    // ---- The animated-character archive: program folder + "cg\psbpack.dat"
    // (rq_sys_main_archive.cpp). A missing archive is an empty one. ----
    void OpenArchive();
    // The entry exists with a size above 0.
    bool HasArchiveEntry(const char* name) const;
    // The size the archive's index gives the entry; 0 for an absent one.
    uint32_t GetArchiveEntrySize(const char* name) const;
    std::span<const char* const> GetArchiveEntryNames() const;
    // The entry's bytes, read anew from the archive file; false (out freed) for an absent or
    // empty entry, a missing archive or a short read.
    bool ReadArchiveEntry(const char* name, GFileMem& out);

private:
    void LeaveSide(int& target, int& code);
    void EnterSide(int target, int code);
    void LoadSteps(int& target, int& code);
    void CommitCover();
    void DeleteChangeFile();
    bool BgmPlaying();
    // Frees the old music channel whatever it held, then opens the file as the new stream at
    // the music level.
    void ReplaceBgmStream(const std::string& path);
    // The attenuation SetChannelVolume gives, from the chosen mute byte.
    int Attenuation(SoundHandle handle, int percent, int mute);
    // Loads a named sound (effect, system, ambient, sample) into its channel; false for none.
    bool LoadNamedSound(SoundHandle handle, const char* name);
    bool LoadLipSyncCurve(const char* voiceName);
    void SendFaceTalk(int layer, float value);

    plat::HINSTANCE instance_ = nullptr;
    plat::HINSTANCE prevInstance_ = nullptr;
    plat::HWND windowHandle_ = nullptr;
    std::unique_ptr<char[]> commandLine_;
    int showCommand_ = 0;
    std::string exeDir_;
    std::string title_;
    std::string discLabel_ = "QVRT";
    std::string voiceArchive_;
    int stageIndex_ = 0;
    int screenWidth_ = 1280;
    int screenHeight_ = 720;
    int slotToLoad_ = -1;
    uint32_t waitDeadline_ = 0;
    int movieLayerMode_ = 0;
    int movieStopRequest_ = -1;
    int moviePlayRequest_ = -1;
    std::array<char, 260> requestedMovie_{};
    int requestedMovieLoop_ = 0;
    int requestedMovieLayerMode_ = 0;
    plat::IDirect3DTexture9* capture_ = nullptr;
    std::string openingMoviePath_;
    int deferredThumbnail_ = 0;
    std::array<RQStage*, STAGE_COUNT> stages_{};
    std::array<std::unique_ptr<RQStage>, STAGE_COUNT> ownedStages_;
    int requestedTarget_ = 0;
    int requestedCode_ = 0;
    bool changePending_ = false;
    GFilePack archive_;
    std::unique_ptr<GDSound> sound_;
    GDSound* soundDevice_ = nullptr;  // the sound front-end's device, once it exists
    SoundHandle bgmHandle_ = 0;
    std::string voiceFolder_;
    int packPresent_ = 0;
    int queuedBgm_ = -1;
    int queuedBgmLoop_ = 0;
    std::array<int, kLipSyncPositions> lipLayers_{-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    std::unique_ptr<float[]> lipCurve_;
    int lipCount_ = 0;
    float lipTime_ = 0.0f;
};

extern RQSysMain g_SysMain;

// The movie level in hundredths of a decibel for a percentage of the BGM level: the master level
// and both mutes applied, -9999 for silence, never above 0.
int MovieVolumeLevel(int percent);

// The value as text in radix 2-36 (lower-case digits) into a 100-byte buffer; '-' only in radix
// 10, other radixes give the unsigned 32-bit value; an empty text for any other radix.
void FormatInt(int value, char* buffer, int radix);
// printf-style into a 260-byte buffer, cut on a CP932 character boundary when longer.
void FormatText(char* buffer, const char* format, ...);
