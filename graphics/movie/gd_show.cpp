/*
 * Plays one movie at a time through a DirectShow graph whose renderer hands its frames to a
 * CAllocator. Init builds the graph, Open renders and runs a file in it, Poll drains its events,
 * and Stop tears everything down. Because Stop also ends the initialised state, Init has to be
 * called again before the next Open; Open does this itself only when a movie is already rendered.
 * Stop(1) keeps the position and the file name, so that after a new Init an Open of the same name
 * resumes there.
 */
#include "graphics/movie/gd_show.h"

#include <cstring>
#include <string>

#include "graphics/device/rq_gra_system.h"
#include "graphics/movie/c_allocator.h"
#include "platform/core/clock.h"
#include "platform/fs/path.h"
#include "platform/text/cp932.h"
#include "system/main/rq_sys_main.h"

using namespace plat;

GDShow g_DShow;

namespace {

// The renderer's id for the presenter; any fixed value.
constexpr DWORD_PTR kUserId = 0xACDCACDC;
// Stop's state loop: the graph stops synchronously, so this bound is never reached.
constexpr int kStopTries = 100;

template <typename T>
void ReleaseInterface(T*& p) {
    if (p != nullptr) {
        p->Release();
        p = nullptr;
    }
}

bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

}  // namespace

GDShow::~GDShow() {
    Stop(0);
}

HRESULT GDShow::Init(HWND window) {
    if (initialised_ != 0) {
        return S_OK;
    }
    window_ = window;
    HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (FAILED(hr)) {
        return hr;
    }
    hr = BuildGraph();
    if (FAILED(hr)) {
        // Stop returns early while initialised_ is 0, so a failed build has to be undone here. The
        // COM objects go before CoUninitialize.
        ReleaseGraph();
        CoUninitialize();
        return hr;
    }
    initialised_ = 1;
    return S_OK;
}

// On failure the members built so far stay set for Init to release through ReleaseGraph; only the
// local config and notify are released here.
HRESULT GDShow::BuildGraph() {
    HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_IGraphBuilder, reinterpret_cast<void**>(&graph_));
    if (FAILED(hr)) {
        return hr;
    }
    hr = CoCreateInstance(CLSID_VideoMixingRenderer9, nullptr, CLSCTX_INPROC_SERVER,
                          IID_IBaseFilter, reinterpret_cast<void**>(&renderer_));
    if (FAILED(hr)) {
        return hr;
    }
    IVMRFilterConfig9* config = nullptr;
    hr = renderer_->QueryInterface(IID_IVMRFilterConfig9, reinterpret_cast<void**>(&config));
    if (FAILED(hr)) {
        return hr;
    }
    // Renderless mode makes the renderer hand frames to a presenter instead of drawing into a
    // window of its own, and it has to be chosen before the renderer is connected.
    hr = config->SetRenderingMode(VMR9Mode_Renderless);
    if (FAILED(hr)) {
        config->Release();
        return hr;
    }
    IVMRSurfaceAllocatorNotify9* notify = nullptr;
    hr = renderer_->QueryInterface(IID_IVMRSurfaceAllocatorNotify9,
                                   reinterpret_cast<void**>(&notify));
    if (FAILED(hr)) {
        config->Release();
        return hr;
    }
    HRESULT created = S_OK;
    presenter_ =
        new CAllocator(created, window_, g_GraSystem.GetDirect3D(), g_GraSystem.GetDevice());
    if (FAILED(created)) {
        notify->Release();
        config->Release();
        return created;
    }
    // Each side has to know the other: the renderer asks the presenter for surfaces, and the
    // presenter allocates through notify, giving it the Direct3D device in AdviseNotify.
    hr = notify->AdviseSurfaceAllocator(kUserId, presenter_);
    if (SUCCEEDED(hr)) {
        hr = presenter_->AdviseNotify(notify);
    }
    notify->Release();
    if (FAILED(hr)) {
        config->Release();
        return hr;
    }
    static const WCHAR kName[] = u"Video Mixing Renderer 9";
    // Added before a file is rendered, so that RenderFile connects the video to this renderer
    // rather than picking one itself.
    hr = graph_->AddFilter(renderer_, kName);
    if (FAILED(hr)) {
        config->Release();
        return hr;
    }
    hr = graph_->QueryInterface(IID_IMediaEventEx, reinterpret_cast<void**>(&events_));
    if (SUCCEEDED(hr)) {
        hr = graph_->QueryInterface(IID_IBasicAudio, reinterpret_cast<void**>(&audio_));
    }
    if (SUCCEEDED(hr)) {
        hr = graph_->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&seeking_));
    }
    if (SUCCEEDED(hr)) {
        hr = graph_->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control_));
    }
    config->Release();
    return hr;
}

// The graph's interfaces first and the presenter last: the graph's release stops its threads
// and terminates the presenter's device on this thread.
void GDShow::ReleaseGraph() {
    ReleaseInterface(events_);
    ReleaseInterface(audio_);
    ReleaseInterface(seeking_);
    ReleaseInterface(control_);
    ReleaseInterface(graph_);
    ReleaseInterface(renderer_);
    ReleaseInterface(presenter_);
    rendered_ = false;
}

bool GDShow::IsAcceptedName(const char* name) {
    const size_t length = std::strlen(name);
    // The length check leaves room for the terminator that lstrcpyA writes in Open, and refusing a
    // colon rules out drive paths such as C:\a.avi.
    if (length == 0 || length >= fileName_.size() || std::strchr(name, ':') != nullptr) {
        return false;
    }
    std::string utf8;
    if (!Cp932ToUtf8(name, utf8)) {
        return false;
    }
    // A relative name is judged by IsSafeRelativeName alone; one that starts with a separator has
    // to lie inside the exe folder or the opening movie's folder.
    if (!IsSeparator(name[0])) {
        return IsSafeRelativeName(name);
    }
    if (IsPathInsideFolder(name, g_SysMain.GetExeDir())) {
        return true;
    }
    const char* openingFolder = g_SysMain.GetOpeningMoviePath();
    return openingFolder != nullptr && openingFolder[0] != '\0' &&
           IsPathInsideFolder(name, openingFolder);
}

HRESULT GDShow::Open(const char* name, int loop) {
    if (initialised_ == 0) {
        return VFW_E_WRONG_STATE;
    }
    if (rendered_) {
        // A second movie into a running graph: the first stops cleanly and a new graph is built.
        Stop(0);
        const HRESULT hr = Init(window_);
        if (FAILED(hr)) {
            return hr;
        }
    }
    if (name == nullptr || !IsAcceptedName(name)) {
        // A refused name also ends the session and drops the kept position, so another Open
        // without Init returns VFW_E_WRONG_STATE.
        Stop(0);
        return E_INVALIDARG;
    }
    // A kept position belongs to the movie it was kept for.
    if (keptPosition_ != 0 && lstrcmpiA(name, fileName_.data()) != 0) {
        keptPosition_ = 0;
    }
    lstrcpyA(fileName_.data(), name);
    if (MultiByteToWideChar(CP_ACP, 0, name, -1, wideFileName_.data(),
                            static_cast<int>(wideFileName_.size())) == 0) {
        Stop(0);
        return E_INVALIDARG;
    }
    HRESULT hr = graph_->RenderFile(wideFileName_.data(), nullptr);
    if (FAILED(hr)) {
        Stop(0);
        return hr;
    }
    rendered_ = true;
    looping_ = loop == 1 ? 1 : 0;
    if (keptPosition_ != 0) {
        // Before Run, so the movie does not flash its first frames.
        LONGLONG position = keptPosition_;
        seeking_->SetPositions(&position, AM_SEEKING_AbsolutePositioning, nullptr,
                               AM_SEEKING_NoPositioning);
        keptPosition_ = 0;
    }
    hr = control_->Run();
    if (FAILED(hr)) {
        Stop(0);
        return hr;
    }
    return S_OK;
}

// Returns 0 without a graph, 2 when an event's parameters could not be freed, and 1 otherwise. The
// call in which the movie ends still returns 1, and the next one returns 0.
int GDShow::Poll() {
    if (control_ == nullptr) {
        return 0;  // without a graph no sleep: it would move a manual clock every frame
    }
    plat::Sleep(1);
    LONG code = 0;
    LONG_PTR p1 = 0;
    LONG_PTR p2 = 0;
    while (events_ != nullptr && events_->GetEvent(&code, &p1, &p2, 0) == S_OK) {
        if (FAILED(events_->FreeEventParams(code, p1, p2))) {
            return 2;
        }
        if (code != EC_COMPLETE) {
            continue;
        }
        // The graph is still running after EC_COMPLETE, so seeking back to 0 is enough to play
        // again without another Run.
        if (looping_ != 0) {
            LONGLONG start = 0;
            seeking_->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr,
                                   AM_SEEKING_NoPositioning);
        } else {
            Stop(0);
            break;
        }
    }
    return 1;
}

void GDShow::Stop(int keepPosition) {
    if (initialised_ == 0) {
        return;
    }
    // The position has to be read before ReleaseGraph drops seeking_. A failed read keeps 0, which
    // Open takes as starting from the beginning.
    if (keepPosition == 1 && seeking_ != nullptr) {
        LONGLONG position = 0;
        keptPosition_ = SUCCEEDED(seeking_->GetCurrentPosition(&position)) ? position : 0;
    } else {
        keptPosition_ = 0;
    }
    if (control_ != nullptr) {
        for (int i = 0; i < kStopTries; ++i) {
            control_->Stop();
            OAFilterState state = State_Running;
            if (SUCCEEDED(control_->GetState(0, &state)) && state == State_Stopped) {
                break;
            }
        }
    }
    ReleaseGraph();
    CoUninitialize();
    initialised_ = 0;
    if (keepPosition != 1) {
        fileName_[0] = '\0';
        wideFileName_[0] = 0;
    }
}

// The range is that of IBasicAudio, in hundredths of a decibel: 0 is full volume and -10000 is
// silence. It is checked even without a graph, when a valid value returns true and nothing is
// stored.
bool GDShow::SetVolume(int volume) {
    if (volume > 0 || volume < -10000) {
        return false;
    }
    if (audio_ != nullptr && FAILED(audio_->put_Volume(volume))) {
        return false;
    }
    return true;
}

