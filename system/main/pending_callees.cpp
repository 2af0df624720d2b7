#include "system/main/pending_callees.h"

#include "system/main/rq_sys_main.h"

std::array<GString, 1000> g_FontNames;
int g_FontNameCount = 0;

RQSysFlagWindow g_SysFlagWindow;
RQSysDrawEffect g_SysDrawEffect;

void RQSysFlagWindow::MarkChangedFlag(int /*kind*/, int /*number*/) {}  // PENDING
void RQSysDrawEffect::ResetPositions() {}                               // PENDING
void RQSysDrawEffect::CreateRenderTargets() {}                          // PENDING
void RQSysDrawEffect::ReleaseRenderTargets() {}                         // PENDING
void RQSysDrawEffect::RebindCharacterTarget(int /*position*/) {}        // PENDING
void RQSysDrawEffect::RenderCharacters() {}                             // PENDING
void RQSysMain::SuspendMovie() {}                                       // PENDING
void RQSysMain::ResumeMovie() {}                                        // PENDING
int RQSysMain::GetMovieLayer() {
    return -1;
}  // PENDING

RQOtherEffect g_OtherEffect;
GDShow g_DShow;

void RQOtherEffect::Init() {}    // PENDING
void RQOtherEffect::Update() {}  // PENDING
int GDShow::Poll() {
    return 0;
}  // PENDING
void SysAnimeStopAnime(int /*slot*/) {}  // PENDING
void SysAnimeStartAnime(const char* /*name*/, int /*x*/, int /*y*/, int /*a*/, int /*b*/,
                        int /*slot*/, bool /*behind*/, double /*scale*/) {}  // PENDING
void SysAnimeCancelDeferredStart() {}                                        // PENDING
void SysAnimeUpdate() {}                                                     // PENDING
