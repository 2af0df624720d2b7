#include "screens/rq_stage_ending.h"

#include <cstdio>

#include "graphics/device/rq_gra_system.h"
#include "graphics/layer/rq_2d_layer_control.h"
#include "graphics/texture/rq_texture_control.h"
#include "screens/stage_layers.h"
#include "system/data/rq_sys_save.h"
#include "system/input/rq_input_control.h"
#include "system/main/rq_sys_main.h"
#include "system/ui/rq_user_interface.h"

namespace {

// An untextured black full-screen quad.
void CommitPlain(int32_t layer, float colorAlpha, float alpha) {
    LayerRecord r = ScreenLayer(layer, GROUP_SCREEN, 0, 0, 1280, 720, 0, 0, 1280, 720);
    r.color = {0.0f, 0.0f, 0.0f, colorAlpha};
    r.alpha = alpha;
    g_2DLayerControl.SetLayer(r);
}

// Signed, so that a due time past the clock's wrap still lies ahead.
bool Reached(uint32_t due) {
    return static_cast<int32_t>(plat::timeGetTime() - due) >= 0;
}

}  // namespace

RQStageEnding::RQStageEnding() {
    for (int32_t k = 0; k < kSlideCount; ++k) {
        char name[32];
        std::snprintf(name, sizeof name, "p_endrollA_t%02d", k + 1);
        names_[static_cast<size_t>(k)] = name;
    }
    names_[kFinalName] = "p_endA01";
}

bool RQStageEnding::Step() {
    switch (phase_) {
        case PHASE_START:
            Start();
            break;
        case PHASE_SHOW:
            RunSlides();
            break;
        case PHASE_LEAVE:
            g_SysMain.RequestStage(STAGE_TITLE, STAGE_ENDING, false);
            phase_ = PHASE_DONE;
            break;
        default:
            break;
    }
    return false;
}

void RQStageEnding::Start() {
    step_ = 0;
    dueTime_ = plat::timeGetTime();
    phase_ = PHASE_SHOW;
    g_InputControl.ClearHotSpots();
    g_UserInterface.RemoveAll();
    // The whole 1280x720 screen: the play scene left behind must not show beside the credits.
    CommitPlain(kBlackLayer, 255.0f, 1.0f);
    CommitPlain(kVeilLayer, 186.0f, 0.8f);
    CommitFadingCover(300, false);
    g_SysMain.PlayBgm(kEndingBgm, 0, 1);
    const int32_t flag = g_SysSave.GetCurrentRecord()->localFlags[kFinalPictureFlag];
    names_[kFinalName] = flag == 2 ? "p_endA02" : flag == 3 ? "p_endA03" : "p_endA01";
}

void RQStageEnding::ReleaseSlide() {
    const LayerRecord* r = g_2DLayerControl.GetLayer(kSlideLayer);
    if (r != nullptr && r->texture != nullptr) {
        g_TextureControl.ReleaseTexture(r->texture);
        g_2DLayerControl.ClearTexture(kSlideLayer);
    }
}

void RQStageEnding::CommitSlide(const std::string& picture, uint32_t fadeMs) {
    LayerRecord r = ScreenLayer(kSlideLayer, GROUP_SCREEN, 0, 0, 1280, 720, 0, 0, 1280, 720);
    r.color = {255.0f, 255.0f, 255.0f, 0.0f};
    r.alpha = 0.0f;
    r.texture =
        g_TextureControl.LoadTexture(g_GraSystem.GetDevice(), picture.c_str(), true, nullptr);
    g_2DLayerControl.SetLayer(r);
    g_2DLayerControl.FadeInLayer(kSlideLayer, fadeMs);
}

void RQStageEnding::RunSlides() {
    g_InputControl.UpdateRepeat();
    if (!Reached(dueTime_)) {
        return;
    }
    const uint32_t now = plat::timeGetTime();
    switch (step_) {
        case 0:
            slideIndex_ = 0;
            step_ = 1;
            dueTime_ = now + kFirstSlideMs;
            break;
        case 1:
            // After a long frame the last fade-out may not have freed its picture yet; the
            // commit below would overwrite the record's only reference to it.
            ReleaseSlide();
            CommitSlide(names_[static_cast<size_t>(slideIndex_)], kSlideFadeMs);
            step_ = 2;
            dueTime_ = now + kSlideShownMs;
            break;
        case 2:
            g_2DLayerControl.FadeOutLayer(kSlideLayer, kSlideFadeMs, true);
            if (slideIndex_ >= kSlideCount - 1) {
                step_ = 3;
                dueTime_ = now + kFinalDelayMs;
            } else {
                step_ = 1;
                dueTime_ = now + kSlideGapMs;
            }
            ++slideIndex_;
            break;
        case 3:
            ReleaseSlide();
            CommitSlide(names_[kFinalName], kFinalFadeMs);
            step_ = 4;
            break;
        default:
            break;
    }
}

void RQStageEnding::OnInputPressed(int32_t code) {
    if (phase_ == PHASE_DONE) {
        return;
    }
    g_InputControl.SetCode(code);
    g_InputControl.UpdateRepeat();
    if (!g_InputControl.HasCode()) {
        return;
    }
    if (step_ == 4) {
        // Only a fresh press leaves: a key held through the jump (its repeats, or Ctrl's, which
        // always pass the gate) or a drag after the jumping click would otherwise leave as the
        // final picture appears.
        const int32_t c = g_InputControl.GetCode();
        if (c != INPUT_DRAG && !g_InputControl.IsAutoRepeat()) {
            phase_ = PHASE_LEAVE;
        }
        return;
    }
    step_ = 3;
    slideIndex_ = kSlideCount;
    dueTime_ = plat::timeGetTime();
}
