// The frame the main loop runs: step the current screen, draw, switch behind the cover,
// present, then the music and movie requests, again for a new screen when the index changed.
#include "base/sound/g_d_sound.h"
#include "graphics/anime/rq_sys_anime.h"
#include "graphics/device/rq_gra_system.h"
#include "graphics/effect/rq_other_effect.h"
#include "graphics/layer/rq_2d_layer_control.h"
#include "graphics/movie/gd_show.h"
#include "system/data/rq_sys_config.h"
#include "system/main/rq_sys_main.h"

namespace {

// Steps the screen the index names while it returns true; the index is read anew before each
// call, and a missing screen ends the run.
void StepCurrent() {
    for (;;) {
        RQStage* stage = g_SysMain.GetStage(g_SysMain.GetStageIndex());
        if (stage == nullptr || !stage->Step()) {
            return;
        }
    }
}

// The cover has finished its fade and the frame after it has been drawn. A cover that some
// screen took away counts as finished, so a pending switch can never be stranded.
bool CoverDone() {
    const LayerRecord* cover = g_2DLayerControl.GetLayer(LAYER_STAGE_COVER);
    return cover == nullptr || cover->inUse == 0 || cover->animFlags == 0;
}

}  // namespace

int RQSysMain::IsChannelPlaying(uint32_t handle) {
    return soundDevice_ != nullptr ? soundDevice_->IsPlaying(handle) : 0;
}

bool RQSysMain::RunFrame() {
    for (;;) {
        const int start = stageIndex_;
        if (GetStage(start) == nullptr) {
            return false;
        }
        g_GraSystem.BeginFrame();
        if (!g_GraSystem.IsDeviceLost()) {
            SaveDeferredThumbnail();
            StepCurrent();
            if (stageIndex_ != start) {
                StepCurrent();
            }
            UpdateLipSync();
            g_DShow.Poll();
            g_OtherEffect.Update();
            g_SysAnime.Update();
            g_2DLayerControl.UpdateAndDraw();
            // Only a request that is still waiting switches: an unanimated cover put up by a
            // screen, or one left by an immediate switch, is no request.
            if (changePending_ && CoverDone()) {
                PerformStageChange();
                g_2DLayerControl.RemoveLayer(LAYER_STAGE_COVER);
            }
            g_GraSystem.EndFrame();
            if (IsChannelPlaying(CHANNEL_VOICE) != 1) {
                CloseLipSyncLayers();
            }
        }
        UpdateBgm(0);
        if (movieStopRequest_ != -1) {
            StopMovieNow();
            movieStopRequest_ = -1;
        }
        if (moviePlayRequest_ != -1) {
            PlayMovie(requestedMovie_.data(), requestedMovieLoop_, requestedMovieLayerMode_);
            SetMovieVolume(g_SysConfig.GetData().volumes.levels[VOLUME_BGM]);
            moviePlayRequest_ = -1;
        }
        if (stageIndex_ == start) {
            return true;
        }
    }
}
