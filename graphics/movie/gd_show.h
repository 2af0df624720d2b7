// g_DShow: movie playback. It builds a filter graph whose renderless video mixer hands every
// frame to the presenter (CAllocator), which shows it on layer 502; it runs the graph, loops or
// ends the movie at its completion, stops it keeping its position (device resets, display
// changes) and sets its volume. Callers, all on the main thread: the system main (start, stop,
// every frame's Poll, restarts), the play screen's movie wait, the state restore and the title.
//
// Only local files play: Open refuses names with a colon, names that leave the program folder
// (or the opening-movie folder) and names that are not valid CP932. Every failed Open leaves no
// graph, so the next Poll answers 0 and no wait stalls on a movie that cannot play.
#pragma once

#include <array>
#include <cstdint>

#include "platform/dshow/dshow.h"
#include "platform/win/win_user.h"

class CAllocator;

class GDShow {
public:
    GDShow() = default;
    virtual ~GDShow();
    GDShow(const GDShow&) = delete;
    GDShow& operator=(const GDShow&) = delete;

    // Builds the graph once; 0 when ready (also when already built), else the failing result.
    plat::HRESULT Init(plat::HWND window);
    // Renders and runs the file; loop 1 restarts it at its end. 0 on success; on any failure
    // (a refused name, no graph, a file that cannot be rendered or run) the graph is released
    // and the result returned.
    plat::HRESULT Open(const char* name, int loop);
    // 0 no graph, 1 running, 2 freeing an event's parameters failed.
    int Poll();
    // Stops and releases the graph; keepPosition 1 keeps the position and the name for the next
    // Open of the same file. Without a graph nothing changes.
    void Stop(int keepPosition);
    // Drops the position a Stop (1) kept when no opening is to continue from it: a later,
    // unrelated opening of the same file must start at the beginning.
    void ForgetKeptPosition() { keptPosition_ = 0; }
    // Hundredths of a decibel, -10000 to 0.
    bool SetVolume(int volume);
    bool IsLooping() const { return looping_ != 0; }
    // A graph is built.
    bool IsInitialised() const { return initialised_ != 0; }

    // For tests: the presenter while a graph exists, the kept position and name.
    CAllocator* GetPresenter() const { return presenter_; }
    int64_t GetKeptPosition() const { return keptPosition_; }
    const char* GetFileName() const { return fileName_.data(); }

private:
    plat::HRESULT BuildGraph();
    void ReleaseGraph();
    bool IsAcceptedName(const char* name);

    plat::HWND window_ = nullptr;
    plat::IGraphBuilder* graph_ = nullptr;
    plat::IMediaControl* control_ = nullptr;
    plat::IBaseFilter* renderer_ = nullptr;
    plat::IMediaEventEx* events_ = nullptr;
    plat::IMediaSeeking* seeking_ = nullptr;
    plat::IBasicAudio* audio_ = nullptr;
    CAllocator* presenter_ = nullptr;
    uint8_t initialised_ = 0;
    uint8_t looping_ = 0;
    bool rendered_ = false;  // the graph holds a file
    std::array<char, 260> fileName_{};
    std::array<plat::WCHAR, 260> wideFileName_{};
    int64_t keptPosition_ = 0;
};

extern GDShow g_DShow;
