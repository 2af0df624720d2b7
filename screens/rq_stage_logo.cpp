/*
 * Plays the start-up pages with their sounds and then asks for the title stage. Init must run
 * first, as it draws the character and fills the names the steps use. Step then moves through the
 * phases: set up, run the sequence, request the title, idle. While the sequence runs, RunSequence
 * decides whether the next step is due and PerformStep carries it out and sets the next due time;
 * input reaches it as a code left in the input control.
 */
#include "screens/rq_stage_logo.h"

#include <cstring>

#include "platform/core/clock.h"
#include "platform/core/crt_rand.h"
#include "screens/stage_layers.h"
#include "system/data/rq_sys_config.h"
#include "system/input/rq_input_control.h"
#include "system/main/rq_sys_main.h"

namespace {

struct CharacterNames {
    const char* firstVoice;
    const char* secondVoice;
    const char* warningPage;
};

// A row left out would hold null pointers, which CopyName cannot measure.
constexpr CharacterNames kCharacters[RQStageLogo::kCharacterCount] = {
    {"w100082a", "w100083a", "pWarnA"}, {"w100058b", "w100073b", "pWarnB"},
    {"w100048c", "w100049c", "pWarnC"}, {"w100003d", "w100004d", "pWarnD"},
    {"w100038e", "w100039e", "pWarnE"}, {"w100048f", "w100049f", "pWarnF"},
    {"w100043g", "w100044g", "pWarnG"}, {"w100006h", "w100007h", "pWarnH"},
    {"w100082k", "w100083k", "pWarnI"},
};

// Minimum time of each step's page before the next step may run.
constexpr uint32_t kStepMs[9] = {3000, 250, 6000, 250, 12500, 250, 4500, 50, 0};

constexpr uint32_t kFullScreenHoldMs = 4000;

// Names must stay under 260 characters, so that a closing zero remains.
void CopyName(std::array<char, 260>& to, const char* from) {
    to.fill('\0');
    std::memcpy(to.data(), from, std::strlen(from));
}

// The clock wraps every 49.7 days: comparing through the signed difference keeps "not yet"
// right across the wrap.
bool Before(uint32_t now, uint32_t due) {
    // With now 16 ms short of the wrap and due 100 ms past it, the difference is -116: not yet.
    // This holds while the two are less than about 24.8 days apart.
    return static_cast<int32_t>(now - due) < 0;
}

}  // namespace

void RQStageLogo::Init() {
    phase_ = 0;
    step_ = 0;
    for (int i = 0; i < kCharacterCount; ++i) {
        CopyName(firstVoices_[i], kCharacters[i].firstVoice);
        CopyName(secondVoices_[i], kCharacters[i].secondVoice);
        CopyName(warningPages_[i], kCharacters[i].warningPage);
        CopyName(attentionPages_[i], "pAttention");
    }
    character_ = plat::rand() % kCharacterCount;
}

bool RQStageLogo::Step() {
    switch (phase_) {
        case 0: {
            step_ = 0;
            dueTime_ = 0;
            phase_ = 1;
            StandardOpening("spLogo");
            // The switch to full screen takes the display a moment: the sequence starts only
            // after it, while frames go on being presented and the window keeps answering.
            holding_ = g_SysConfig.GetData().screenMode == 1;
            holdUntil_ = plat::timeGetTime() + kFullScreenHoldMs;
            break;
        }
        case 1:
            if (holding_) {
                // Input during the hold does not shorten it; the code waits until RunSequence
                // first runs.
                if (Before(plat::timeGetTime(), holdUntil_)) {
                    break;
                }
                holding_ = false;
            }
            RunSequence();
            break;
        case 2:
            g_SysMain.RequestStage(STAGE_TITLE, STAGE_LOGO, false);
            // Moving on at once keeps the request from being repeated on the next frame.
            phase_ = 3;
            break;
        default:
            break;
    }
    return false;
}

// A due time of 0 skips both the clock and the voice check, which is how input cuts a wait.
// Releasing the code makes one press cut one wait.
void RQStageLogo::RunSequence() {
    if (g_InputControl.HasCode()) {
        dueTime_ = 0;
        g_InputControl.ReleaseCode();
    }
    const uint32_t now = plat::timeGetTime();
    if (dueTime_ != 0 && Before(now, dueTime_)) {
        return;
    }
    // step_ is the step about to run: 1, 3 and 7 fade out the pages that came with sound.
    if (dueTime_ != 0 && (step_ == 1 || step_ == 3 || step_ == 7) &&
        g_SysMain.IsChannelPlaying(CHANNEL_SYSTEM_SE) == 1) {
        return;
    }
    PerformStep(now);
}

// Even steps bring up a page or sound, odd ones fade a page out. Step 8 returns before the due
// time is set, so the last entry of kStepMs is not read.
void RQStageLogo::PerformStep(uint32_t now) {
    switch (step_) {
        case 0:
            g_SysMain.PlaySystemSe(firstVoices_[character_].data());
            break;
        case 1:
            g_2DLayerControl.FadeOutLayer(2301, 200, true);
            break;
        case 2:
            g_SysMain.PlaySystemSe(secondVoices_[character_].data());
            CommitFullScreenPicture(2302, warningPages_[character_].data());
            CommitFadingCover(300, true);
            break;
        case 3:
            g_2DLayerControl.FadeOutLayer(2302, 200, true);
            break;
        case 4:
            // If input cut the wait, the second voice may still be speaking here.
            g_SysMain.StopSystemSe();
            CommitFullScreenPicture(2303, attentionPages_[character_].data());
            CommitFadingCover(300, true);
            break;
        case 5:
            g_2DLayerControl.FadeOutLayer(2303, 200, true);
            break;
        case 6: {
            g_SysMain.StopSystemSe();
            g_SysMain.PlaySystemSe("emote_logo_16b44k");
            LayerRecord r = ScreenLayer(2304, GROUP_SCREEN, 0, 0, 1280, 720, 0, 0, 1280, 720);
            g_GraSystem.LoadEmotePlayer("emote_lite_logo_d5.psb", r, 0.4f, nullptr);
            // Without its player the layer would be a bare white quad over the whole screen.
            r.visible = r.emotePlayer != nullptr ? 1 : 0;
            g_2DLayerControl.SetLayer(r);
            CommitFadingCover(300, true);
            break;
        }
        case 7:
            g_2DLayerControl.FadeOutLayer(2304, 200, true);
            break;
        default:
            g_SysMain.StopSystemSe();
            phase_ = 2;
            return;
    }
    dueTime_ = now + kStepMs[step_];
    if (dueTime_ == 0) {
        dueTime_ = 1;  // 0 would mean "at once"
    }
    ++step_;
}

// Once the title is requested, nothing here would release a stored code.
void RQStageLogo::OnInputPressed(int32_t code) {
    if (phase_ != 3) {
        g_InputControl.SetCode(code);
    }
}
