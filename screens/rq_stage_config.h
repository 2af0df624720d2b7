// RQStageConfig, the settings screen: eight on/off pairs, three sliders, the installed font faces
// with a sample, a help strip naming the control under the pointer, the shortcut sheet and a reset.
// Every change goes into SystemData at once; the back button writes the system file.
//
// The stored settings come from a file the player can edit, so every value read here is kept
// inside the range it is used in: knobs, list positions and face-name copies.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "platform/d3d/d3d9.h"
#include "system/data/system_data.h"
#include "system/main/stage.h"

enum ConfigState : int32_t {
    CONFIG_LOOKUP = 0,  // first frame of an entry: find the font, then build
    CONFIG_BUILD = 1,
    CONFIG_IDLE = 2,
    CONFIG_SHEET = 3,  // the shortcut sheet is up
    CONFIG_LEAVING = 4,
    CONFIG_RESET_ASKED = 6,
};

// Widget ids of the settings screen.
enum ConfigWidget : int32_t {
    CFG_WINDOW = 0,
    CFG_FULL_SCREEN = 1,
    CFG_EFFECTS_ON = 3,
    CFG_EFFECTS_INSTANT = 4,
    CFG_SKIP_ALL = 5,
    CFG_SKIP_READ = 6,
    CFG_AFTER_CHOICE_GO = 7,
    CFG_AFTER_CHOICE_STOP = 8,
    CFG_VOICE_STOPS = 9,
    CFG_VOICE_PLAYS_ON = 10,
    CFG_MOVIES_ON = 11,
    CFG_MOVIES_OFF = 12,
    CFG_BACKLOG_LIST = 16,
    CFG_BACKLOG_PAGES = 17,
    CFG_CONFIRM_ON = 18,
    CFG_CONFIRM_OFF = 19,
    CFG_TEXT_SPEED = 20,
    CFG_AUTO_WAIT = 25,
    CFG_OPACITY = 35,
    CFG_RESET = 45,
    CFG_BACK = 47,
    CFG_SHORTCUTS = 48,
    CFG_VOLUME = 49,
    CFG_SAMPLE_BOX = 52,
    CFG_FONT_ROW_FIRST = 53,  // four rows, 53-56
    CFG_FONT_ROW_LAST = 56,
    CFG_LIST_UP = 61,
    CFG_LIST_DOWN = 62,
    CFG_LABEL_FIRST = 67,  // help hot spots over the labels, 67-79
    CFG_LABEL_LAST = 79,
};

inline constexpr int kConfigFontRows = 4;
inline constexpr int kConfigFontRowSlot = 70;  // text slots 70-73
inline constexpr int kConfigFontSampleSlot = 77;
inline constexpr int kConfigHelpGroup = 121;
inline constexpr int kConfigHelpLayer = 2302;
inline constexpr int kConfigSheetLayer = 5205;
inline constexpr int kConfigSliderSteps = 514;

// Slider knob positions (pixels along the track) and back, in double precision, truncated. The
// knob takes the value clamped to the slider's range, so an edited file cannot push it off.
int TextSpeedToKnob(int32_t value);
int32_t KnobToTextSpeed(int knob);
int AutoWaitToKnob(int32_t value);
int32_t KnobToAutoWait(int knob);
int OpacityToKnob(int32_t value);
int32_t KnobToOpacity(int knob);
// The help-strip row of a hovered id, -1 for none.
int ConfigHelpRow(int32_t id);
// Copies a face name into dest, NUL-terminated, cut at a character boundary when too long.
void CopyFaceName(std::span<char> dest, const char* name);

class RQStageConfig : public RQStage {
public:
    RQStageConfig();

    void Init() override { state_ = CONFIG_LOOKUP; }
    // Frames are not counted in ticks here: a step is the state's work, once.
    bool Step() override;
    void SetMode(int32_t mode) override { state_ = mode; }
    void BuildButtons() override;
    void OnMouseMove() override;
    void OnInputPressed(int32_t code) override;
    void OnInputReleased() override;

    void FindFontIndex();
    void DrawFontList();
    void DrawFontSample(int index);
    void ShowHelp();
    void Activate();
    void DragSlider();
    void HandleKey();
    void HandleDialogKey();
    void ShowShortcutSheet();
    void PerformReset();
    void GoBack();
    void OpenVolume();

    int32_t GetListTop() const { return listTop_; }
    const char* GetChosenFace() const { return chosenFace_.data(); }
    bool HoldsHelpSheet() const { return helpSheet_ != nullptr; }
    // The index into the face list of font row k (0-3), -1 when the list is empty.
    int FontRowIndex(int row) const;

private:
    void MoveLeftRight(bool right);
    void MoveUpDown(bool down);
    void StepList(int delta);
    void ReleaseHelpSheet();
    void Leave(int target, int code);
    void PlaceKnobs();

    std::array<char, 16> backgroundName_{};
    int32_t listTop_ = 0;
    std::array<char, kFontNameBytes> chosenFace_{};
    int32_t dragging_ = 0;
    plat::IDirect3DTexture9* helpSheet_ = nullptr;  // a reference of the texture table
};
