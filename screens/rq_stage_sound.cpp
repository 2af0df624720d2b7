/*
 * Runs the volume screen by keeping three things in step: the level and mute bytes in g_SysConfig,
 * the widgets showing them, and the looping samples that let them be heard. Step builds the screen
 * once and then redraws icons, knobs and help strip on idle frames, reading the knobs from the
 * stored levels. Input enters at OnInputPressed and goes by code and state to DragSlider,
 * HandleDialogKey or HandleKey; clicks and Enter end in Activate, which works on hoveredId_. Ids
 * are tied by arithmetic: slider k has its sample toggle at k + 17, its sound-on toggle at k + 34
 * and its label at k + 62.
 */
#include "screens/rq_stage_sound.h"

#include <algorithm>
#include <cstring>

#include "graphics/device/rq_gra_system.h"
#include "graphics/layer/rq_2d_layer_control.h"
#include "graphics/texture/rq_texture_control.h"
#include "screens/rq_system_message_box.h"
#include "screens/stage_layers.h"
#include "system/data/rq_sys_config.h"
#include "system/input/rq_input_control.h"
#include "system/main/rq_sys_main.h"
#include "system/ui/rq_user_interface.h"

namespace {

constexpr const char* kButtonSheet = "spVolumeButton";
constexpr const char* kHelpSheet = "spconfigMessage";
constexpr const char* kBackground = "spVolume";

// The x positions of one column's widgets; the y positions come from RowOf, 85 pixels a row.
struct Column {
    int sliderX, sampleX, soundOnX, labelX;
};
constexpr std::array<Column, 3> kColumns{{
    {80, 222, 317, 62},
    {490, 632, 727, 438},
    {900, 1042, 1137, 848},
}};

// Indexed by slider, so the order must follow the slider ids; BuildButtons uses each width for the
// hot spot over that slider's label.
constexpr std::array<int, kSoundSliderCount> kLabelWidths{78,  44, 66,  36,  142, 62, 147, 94, 112,
                                                          112, 78, 112, 146, 96,  77, 130, 114};

// Samples of toggles 20-33 (18 is the music, 19 the sound effect).
constexpr std::array<const char*, kSoundSampleCount> kSampleNames{
    "01",       "wse00034", "bap20",    "bap20",    "wlp00009", "wlp00002", "w000012a", "w000019b",
    "w000022c", "w000006d", "w000073e", "w000134f", "w000026g", "w000100h", "w000003i", "w000005j"};

// Sliders 0-6 fill the first column, 7-13 the second and 14-16 the third; slider 9 is in column 1,
// row 2.
const Column& ColumnOf(int slider) {
    return kColumns[static_cast<size_t>(slider < 7 ? 0 : slider < 14 ? 1 : 2)];
}
int RowOf(int slider) {
    return slider < 7 ? slider : slider < 14 ? slider - 7 : slider - 14;
}

bool IsSlider(int32_t id) {
    return id >= 0 && id <= SND_SLIDER_LAST;
}
// Id 17 is left out: by the + 17 rule it would be the master's sample, and the master has none.
bool IsSample(int32_t id) {
    return id >= SND_SAMPLE_FIRST && id <= SND_SAMPLE_LAST;
}
bool IsSoundOn(int32_t id) {
    return id >= SND_SOUND_ON_FIRST && id <= SND_SOUND_ON_LAST;
}

}  // namespace

// Truncates, so level 50 gives 150.5 and knob 150. The clamp matters for bytes above 100 in the
// system data: 255 gives 301, the end of the track.
int VolumeToKnob(int level) {
    return static_cast<int>(std::clamp(level, 0, 100) / 100.0 * kSoundSliderSteps);
}
// Not an exact inverse of VolumeToKnob: level 50 sets knob 150, which reads back as 49.8 and
// becomes 49. Reading a knob the player has not moved can therefore lower the level.
int KnobToVolume(int knob) {
    return static_cast<int>(knob / static_cast<double>(kSoundSliderSteps) * 100.0);
}

// A slider and its label share a row. Ids 0-6 use rows 0-6 and ids 7-16 use rows 12-21, because
// rows 7-11 hold the sample toggles, the sound-on toggles and the three buttons; label 69 gives 0
// + 12 = 12.
int SoundHelpRow(int32_t id) {
    if ((id >= 0 && id <= 6) || (id >= 62 && id <= 68)) {
        return id >= 62 ? id - 62 : id;
    }
    if ((id >= 7 && id <= 16) || (id >= 69 && id <= 78)) {
        return (id >= 69 ? id - 69 : id - 7) + 12;
    }
    if (id >= 17 && id <= SND_SAMPLE_LAST) {
        return 7;
    }
    if (IsSoundOn(id)) {
        return 8;
    }
    if (id >= SND_RESET && id <= SND_SETTINGS) {
        return id - SND_RESET + 9;
    }
    return -1;
}

const char* SoundSampleName(int32_t sampleId) {
    return IsSample(sampleId) ? kSampleNames[static_cast<size_t>(sampleId - SND_SAMPLE_FIRST)] : "";
}

// The channel number sits in the upper 16 bits: toggle 20 gives 5 << 16 = 0x50000. The music
// toggle gets 0, so its handle must come from GetBgmHandle instead.
SoundHandle SoundSampleChannel(int32_t sampleId) {
    if (sampleId == SND_SAMPLE_EFFECTS) {
        return CHANNEL_SYSTEM_SE;
    }
    if (sampleId > SND_SAMPLE_EFFECTS && sampleId <= SND_SAMPLE_LAST) {
        return static_cast<SoundHandle>(sampleId - 15) << 16;  // channels 5-18
    }
    return 0;
}

RQStageSound::RQStageSound() {
    std::strncpy(backgroundName_.data(), kBackground, backgroundName_.size() - 1);
}

// Returns a reference into the live system data, so a write changes the setting at once. The
// slider must be 0-16, as nothing checks it here; the offset table skips 2 and 8, so slider 3 is
// byte 4.
uint8_t& RQStageSound::Level(int slider) {
    return g_SysConfig.GetData().volumes.levels[static_cast<size_t>(kSoundSliderOffsets[slider])];
}
// Nonzero means muted, the reverse of the sound-on toggle's visual state.
uint8_t& RQStageSound::Mute(int slider) {
    return g_SysConfig.GetData().volumes.mutes[static_cast<size_t>(kSoundSliderOffsets[slider])];
}

int32_t RQStageSound::GetSampleFlag(int32_t id) const {
    return IsSample(id) ? sampleFlags_[static_cast<size_t>(id - SND_SAMPLE_FIRST)] : 0;
}

bool RQStageSound::Step() {
    switch (state_) {
        case SOUND_FIRST:
            state_ = SOUND_BUILD;
            [[fallthrough]];
        case SOUND_BUILD:
            std::strncpy(backgroundName_.data(), kBackground, backgroundName_.size() - 1);
            // Cleared before BuildButtons, which draws each sample toggle from its flag.
            sampleFlags_.fill(0);
            BuildButtons();
            // Gives back a sheet still held from an earlier build before helpSheet_ is
            // overwritten, so that reference is not lost.
            ReleaseHelpSheet();
            helpSheet_ =
                g_TextureControl.LoadTexture(g_GraSystem.GetDevice(), kHelpSheet, true, nullptr);
            StandardOpening(backgroundName_.data());
            hoveredId_ = -1;
            g_InputControl.ResetCursor();
            OnMouseMove();
            state_ = SOUND_IDLE;
            break;
        case SOUND_IDLE:
            RefreshFrame();
            break;
        // Under the reset question and while leaving no refresh runs, so the icons, knobs and help
        // strip stay as last drawn.
        default:
            break;
    }
    return false;
}

// Rebuilds every widget from sampleFlags_, the mutes and the levels, so a rebuild in the middle of
// a visit, as after a display switch, shows the same settings.
void RQStageSound::BuildButtons() {
    g_InputControl.ClearHotSpots();
    g_UserInterface.RemoveAll();
    for (int32_t id = SND_SAMPLE_FIRST; id <= SND_SAMPLE_LAST; ++id) {
        // The slider this toggle belongs to. Id 24 gives k = 7, the top of the second column, at x
        // 632 and y 59.
        const int k = id - 17;
        g_UserInterface.AddButton(id, float(ColumnOf(k).sampleX), float(59 + 85 * RowOf(k)), 86, 32,
                                  2, 2, kButtonSheet, GetSampleFlag(id) == 1 ? 1 : 0, -1, 0,
                                  nullptr, false, 1.0, 0);
    }
    for (int32_t id = SND_SOUND_ON_FIRST; id <= SND_SOUND_ON_LAST; ++id) {
        const int k = id - SND_SOUND_ON_FIRST;
        g_UserInterface.AddButton(id, float(ColumnOf(k).soundOnX), float(59 + 85 * RowOf(k)), 86,
                                  32, 90, 2, kButtonSheet, Mute(k) == 0 ? 1 : 0, -1, 0, nullptr,
                                  false, 1.0, 0);
    }
    for (int k = 0; k < kSoundSliderCount; ++k) {
        // The track is 301 wide with 301 steps, one step a pixel: a click at x 231 on a slider
        // starting at 80 gives knob 151, which is level 50.
        g_UserInterface.AddSlider(k, ColumnOf(k).sliderX, 95 + 85 * RowOf(k), 301, 32, 455, 852,
                                  kSoundSliderSteps, kButtonSheet, 19, 32, 950, 446);
    }
    SetKnobsFromData();
    g_UserInterface.AddButton(SND_RESET, 939, 5, 280, 40, 2, 446, kButtonSheet, -1, -1, 0, nullptr,
                              false, 1.0, 0);
    g_UserInterface.AddButton(SND_BACK, 61, 670, 280, 40, 566, 446, kButtonSheet, -1, -1, 0,
                              nullptr, false, 1.0, 0);
    g_UserInterface.AddButton(SND_SETTINGS, 939, 670, 280, 40, 284, 446, kButtonSheet, -1, -1, 0,
                              nullptr, false, 1.0, 0);
    for (int k = 0; k < kSoundSliderCount; ++k) {
        g_UserInterface.AddButton(SND_LABEL_FIRST + k, float(ColumnOf(k).labelX),
                                  float(64 + 85 * RowOf(k)), kLabelWidths[static_cast<size_t>(k)],
                                  24, 455, 852, kButtonSheet, -1, -1, 0, nullptr, false, 1.0, 0);
    }
    g_UserInterface.Update(-1);
    // A rebuild under the open question makes fresh, unlocked widgets, so they have to be locked
    // again.
    if (state_ == SOUND_RESET_ASKED) {
        g_UserInterface.LockAll();
    }
}

void RQStageSound::SetKnobsFromData() {
    for (int k = 0; k < kSoundSliderCount; ++k) {
        g_UserInterface.SetValue(k, VolumeToKnob(Level(k)));
    }
}

// Speaker i, 0-9, is slider 7 + i. Icon 8 lands at 438 + 410 = 848 and 59 + 85 = 144, in the third
// column's second row; the mute picks one of two source rows in the button sheet.
void RQStageSound::DrawSpeakerIcon(int i) {
    const uint8_t muted = Mute(7 + i);
    CommitSheetLayer(kSoundIconLayer + i, kSoundIconGroup, static_cast<float>(438 + 410 * (i / 7)),
                     static_cast<float>(59 + 85 * (i % 7)), 32, 32,
                     static_cast<uint32_t>(2 + 34 * i), muted != 0 ? 530u : 564u, kButtonSheet);
}

// Both groups are removed before drawing, so the help strip disappears when nothing with a help
// row is hovered. Row 12 is cut from the sheet at y 12 * 26 + 2 = 314.
void RQStageSound::RefreshFrame() {
    g_2DLayerControl.RemoveGroup(kSoundIconGroup);
    g_2DLayerControl.RemoveGroup(kSoundHelpGroup);
    for (int i = 0; i < 10; ++i) {
        DrawSpeakerIcon(i);
    }
    SetKnobsFromData();
    const int row = SoundHelpRow(hoveredId_);
    if (row < 0) {
        return;
    }
    CommitSheetLayer(kSoundHelpLayer, kSoundHelpGroup, 260, 15, 500, 24, 502,
                     static_cast<uint32_t>(row * 26 + 2), kHelpSheet);
}

// Takes the level from the knob, so it belongs only after the player has moved that knob; the
// conversion truncates and could otherwise shift the level.
void RQStageSound::StoreSlider(int slider) {
    const int level = std::clamp(KnobToVolume(g_UserInterface.GetValue(slider)), 0, 100);
    Level(slider) = static_cast<uint8_t>(level);
    // The master affects how loud each sample is, so a change to it is applied to all sixteen;
    // another slider touches just its own sample, 17 + slider.
    if (slider == 0) {
        for (int32_t id = SND_SAMPLE_FIRST; id <= SND_SAMPLE_LAST; ++id) {
            ApplySampleVolume(id);
        }
    } else {
        ApplySampleVolume(17 + slider);
    }
}

void RQStageSound::Activate() {
    const int32_t id = hoveredId_;
    // Enter on a slider picked with the arrows keeps the level the arrows set; only a click on
    // the slider itself moves its knob to the pointer.
    if (IsSlider(id) && !ClickedInsideHotSpot(id)) {
        return;
    }
    // Click changes the toggle's visual state, so the branches below read the new state and not
    // the one before the click.
    if (!g_UserInterface.Click(id)) {
        return;
    }
    g_UserInterface.Update(-1);
    if (IsSlider(id)) {
        StoreSlider(id);
        return;
    }
    if (IsSample(id)) {
        UpdateSample(id);
        return;
    }
    if (IsSoundOn(id)) {
        const int k = id - SND_SOUND_ON_FIRST;
        const bool on = g_UserInterface.GetVisualState(id) != 0;
        Mute(k) = on ? 0 : 1;
        for (int32_t s = SND_SAMPLE_FIRST; s <= SND_SAMPLE_LAST; ++s) {
            // The master, k = 0, matches every sample; any other toggle matches its own, so id 37
            // reaches sample 20. StopSample leaves the sample toggles as they are, which is how a
            // later unmute knows what to start again.
            if (k == 0 || s == id - 17) {
                if (on) {
                    UpdateSample(s);
                } else {
                    StopSample(s);
                }
            }
        }
        return;
    }
    switch (id) {
        case SND_RESET:
            // When AskConfirm returns false no answer will follow, so the reset happens right
            // away.
            if (!AskConfirm(CONFIRM_RESET_VOLUME, SOUND_RESET_ASKED)) {
                ResetVolumes();
            }
            break;
        case SND_BACK:
            GoBack();
            break;
        case SND_SETTINGS:
            OpenSettings();
            break;
        case DIALOG_YES:
            g_SystemMessageBox.Close();
            ResetVolumes();
            ResetIds();
            break;
        case DIALOG_NO:
            AnswerBoxNo(SOUND_IDLE);
            break;
        default:
            break;
    }
}

// Brings one sample in line with its toggle: off stops it and clears the flag, on plays it
// provided the sound-on toggle at id + 17 is on too. Call it after the visual state has changed.
void RQStageSound::UpdateSample(int32_t id) {
    if (!IsSample(id)) {
        return;
    }
    int32_t& flag = sampleFlags_[static_cast<size_t>(id - SND_SAMPLE_FIRST)];
    if (g_UserInterface.GetVisualState(id) == 0) {
        StopSample(id);
        flag = 0;
        return;
    }
    // A sample switched on under a muted channel stays shown on and waits for the unmute.
    if (g_UserInterface.GetVisualState(id + 17) == 0) {
        return;
    }
    PlaySample(id);
    flag = 1;
}

void RQStageSound::PlaySample(int32_t id) {
    if (id == SND_SAMPLE_MUSIC) {
        g_SysMain.PlayBgmByName(SoundSampleName(id), 0);
    } else if (id == SND_SAMPLE_EFFECTS) {
        g_SysMain.LoopSeSample(SoundSampleName(id));
    } else if (IsSample(id)) {
        // Each of these toggles has a channel of its own, so 20 and 21 can loop the same "bap20"
        // side by side at different levels.
        g_SysMain.LoopSample(SoundSampleName(id), SoundSampleChannel(id), Level(id - 17));
    }
}

// Stops the sound alone. The flag and the toggle stay, so a caller that means the sample to be off
// must clear the flag itself, as UpdateSample and ResetVolumes do.
void RQStageSound::StopSample(int32_t id) {
    if (id == SND_SAMPLE_MUSIC) {
        // A track the sample queued on a fading stream would start when the stream stops.
        g_SysMain.ClearQueuedBgm();
        g_SysMain.StopBgm(0);
    } else if (id == SND_SAMPLE_EFFECTS) {
        g_SysMain.StopSystemSe();
    } else if (IsSample(id)) {
        g_SysMain.StopChannel(SoundSampleChannel(id));
    }
}

void RQStageSound::ApplySampleVolume(int32_t id) {
    if (id == SND_SAMPLE_MUSIC) {
        // The music handle is asked for at each call, since SoundSampleChannel has none for it;
        // Level(1) is the same 18 - 17 as in the branch below.
        g_SysMain.SetSliderVolume(g_SysMain.GetBgmHandle(), Level(1));
    } else if (IsSample(id)) {
        g_SysMain.SetSliderVolume(SoundSampleChannel(id), Level(id - 17));
    }
}

void RQStageSound::StopAllSamples() {
    for (int32_t id = SND_SAMPLE_FIRST; id <= SND_SAMPLE_LAST; ++id) {
        StopSample(id);
    }
}

void RQStageSound::ResetVolumes() {
    SystemData& d = g_SysConfig.GetData();
    g_SysConfig.ApplyVolumePreset(0);
    // The mutes are cleared in two ranges, 0-7 and from VOLUME_CHARACTER_FIRST to the end; an
    // entry between them keeps its value.
    for (size_t m = 0; m <= 7; ++m) {
        d.volumes.mutes[m] = 0;
    }
    for (size_t m = VOLUME_CHARACTER_FIRST; m < d.volumes.mutes.size(); ++m) {
        d.volumes.mutes[m] = 0;
    }
    // Copied after the preset and both loops, so the saved volumes hold the new levels and the
    // cleared mutes.
    d.savedVolumes = d.volumes;
    // The state must be idle before the rebuild, because BuildButtons locks all widgets while it
    // is SOUND_RESET_ASKED. The flags are cleared before it too, so the toggles come back off.
    state_ = SOUND_IDLE;
    StopAllSamples();
    sampleFlags_.fill(0);
    RebuildUi();
}

// The null check and the reset to null let the build and Leave both call this without releasing
// one reference twice.
void RQStageSound::ReleaseHelpSheet() {
    if (helpSheet_ != nullptr) {
        g_TextureControl.ReleaseTexture(helpSheet_);
        helpSheet_ = nullptr;
    }
}

void RQStageSound::Leave(int target, int code) {
    ReleaseHelpSheet();
    LeaveFor(target, code, SOUND_LEAVING);
}

// The one place in this class that writes the system file. Levels changed during the visit are in
// memory until then.
void RQStageSound::GoBack() {
    StopAllSamples();
    g_SysConfig.WriteFile();
    Leave(returnCode_, LEAVE_SOUND);
}

// Goes to the settings screen without writing the file. The leave code carries the opener along;
// an opener that is neither the title nor the map counts as play.
void RQStageSound::OpenSettings() {
    StopAllSamples();
    const int code = returnCode_ == STAGE_TITLE ? LEAVE_SOUND_FROM_TITLE
                     : returnCode_ == STAGE_MAP ? LEAVE_SOUND_FROM_MAP
                                                : LEAVE_SOUND_FROM_PLAY;
    Leave(STAGE_CONFIG, code);
}

void RQStageSound::DragSlider() {
    // Under the question the knobs are locked; re-reading them would shift the level.
    if (state_ == SOUND_RESET_ASKED) {
        return;
    }
    // Cleared first and set again only when the input lands on a slider, so a drag across empty
    // space does not count as dragging.
    dragging_ = 0;
    const int32_t code = g_InputControl.GetCode();
    if ((code == INPUT_LEFT_CLICK || code == INPUT_DRAG) && IsSlider(hoveredId_)) {
        StoreSlider(hoveredId_);
        dragging_ = 1;
    }
}

void RQStageSound::OnMouseMove() {
    PointerMove(SOUND_LEAVING, dragging_ == 1);
}

void RQStageSound::OnInputPressed(int32_t code) {
    if (state_ == SOUND_LEAVING) {
        return;
    }
    const int32_t gated = GateInput(code);
    if (gated == INPUT_NONE) {
        return;
    }
    // Drags are sorted out before the state is looked at, and DragSlider itself refuses them under
    // the question. Other input acts only in the idle and question states, so nothing is handled
    // before the build is done.
    if (gated == INPUT_DRAG) {
        DragSlider();
    } else if (state_ == SOUND_RESET_ASKED) {
        HandleDialogKey();
    } else if (state_ == SOUND_IDLE) {
        HandleKey();
    }
}

void RQStageSound::OnInputReleased() {
    EndDrag(dragging_);
}

void RQStageSound::HandleKey() {
    const int32_t code = g_InputControl.GetCode();
    switch (code) {
        case INPUT_LEFT_CLICK:
        case plat::VK_RETURN:
            Activate();
            break;
        case INPUT_RIGHT_CLICK:
        case plat::VK_ESCAPE:
            GoBack();
            break;
        case 'C':
            OpenSettings();
            break;
        case 'F':
        case 'W':
            SwitchDisplayForKey(code, false);
            break;
        case plat::VK_LEFT:
        case plat::VK_RIGHT:
            MoveLeftRight(code == plat::VK_RIGHT);
            break;
        case plat::VK_UP:
        case plat::VK_DOWN:
            MoveUpDown(code == plat::VK_DOWN);
            break;
        default:
            HoverFromPointer();
            break;
    }
}

void RQStageSound::HandleDialogKey() {
    switch (DialogKey(g_InputControl.GetCode(), false)) {
        case BoxKey::Activate:
            Activate();
            break;
        case BoxKey::AnswerNo:
            AnswerBoxNo(SOUND_IDLE);
            break;
        case BoxKey::Other:
            break;
    }
}

void RQStageSound::MoveLeftRight(bool right) {
    const int32_t old = cursorId_;
    if (IsSlider(old)) {
        // Steps the stored byte and not the knob: a level is about three knob steps, and reading
        // the knob back truncates. At 0 and 100 the level stays put.
        uint8_t& level = Level(old);
        if (right && level < 100) {
            ++level;
        } else if (!right && level > 0) {
            --level;
        }
        SetKnobsFromData();
        hoveredId_ = cursorId_;
        // A playing sample follows the arrows as it follows a click.
        if (old == 0) {
            for (int32_t id = SND_SAMPLE_FIRST; id <= SND_SAMPLE_LAST; ++id) {
                ApplySampleVolume(id);
            }
        } else {
            ApplySampleVolume(17 + old);
        }
        return;
    }
    // Where the cursor goes from nowhere. The master's sound-on toggle also ends here, having no
    // sample beside it, while other pairs swap by 17, such as 20 and 37.
    int32_t next = SND_SOUND_ON_FIRST;
    if (IsSample(old)) {
        next = old + 17;
    } else if (old >= SND_SOUND_ON_FIRST + 1 && old <= SND_SOUND_ON_LAST) {
        next = old - 17;
    } else if (old == SND_BACK || old == SND_SETTINGS) {
        next = old == SND_BACK ? SND_SETTINGS : SND_BACK;
    } else if (old == SND_RESET) {
        next = SND_RESET;
    }
    cursorId_ = next;
    previousCursorId_ = old;
    // Activate works on hoveredId_, so it has to follow the cursor for Enter to act on the widget
    // the arrows picked.
    hoveredId_ = cursorId_;
    g_UserInterface.Update(cursorId_);
}

// Down runs one closed loop: first column, back, second column, reset, third column, settings, and
// the first column again. Inside a column it alternates toggle and slider: slider 3, toggle 38,
// slider 4. A new widget has to be linked in both directions to keep the loop whole.
void RQStageSound::MoveUpDown(bool down) {
    const int32_t old = cursorId_;
    int32_t next = down ? SND_SOUND_ON_FIRST : SND_SETTINGS;
    if (IsSlider(old)) {
        next = !down       ? SND_SOUND_ON_FIRST + old
               : old == 6  ? SND_BACK
               : old == 13 ? SND_RESET
               : old == 16 ? SND_SETTINGS
                           : SND_SOUND_ON_FIRST + old + 1;
    } else if (old >= 17 && old <= SND_SOUND_ON_LAST) {
        // A row's sample toggle (17 + k) and sound-on toggle (34 + k) sit above its slider.
        const int k = old >= SND_SOUND_ON_FIRST ? old - SND_SOUND_ON_FIRST : old - 17;
        // Sliders 0, 7 and 14 head their columns, so up from their toggles leaves the column for
        // the button that precedes it in the loop.
        if (k == 0) {
            next = down ? 0 : SND_SETTINGS;
        } else if (k == 7) {
            next = down ? 7 : SND_BACK;
        } else if (k == 14) {
            next = down ? 14 : SND_RESET;
        } else {
            // Down goes to the toggle's own slider, up to the slider of the row above: from 37 (k
            // = 3) to 3 or 2.
            next = down ? k : k - 1;
        }
    } else if (old == SND_RESET) {
        // 48, 41 and 34 are the sound-on toggles of sliders 14, 7 and 0, the column tops; 13, 6
        // and 16 are the last sliders of the columns.
        next = down ? 48 : 13;
    } else if (old == SND_BACK) {
        next = down ? 41 : 6;
    } else if (old == SND_SETTINGS) {
        next = down ? 34 : 16;
    }
    cursorId_ = next;
    previousCursorId_ = old;
    hoveredId_ = cursorId_;
    g_UserInterface.Update(cursorId_);
}
