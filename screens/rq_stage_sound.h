// RQStageSound, the volume screen: seventeen sliders (master, music, sound effects, four ambient
// groups, ten speakers), a sound-on toggle for each, and for every slider but the master a toggle
// that loops a sample of that kind of sound, so the player hears the level being set. Levels and
// mutes go into SystemData at once; the back button writes the system file.
#pragma once

#include <array>
#include <cstdint>

#include "base/sound/g_sound_base.h"
#include "platform/d3d/d3d9.h"
#include "system/main/stage.h"

enum SoundState : int32_t {
    SOUND_FIRST = 0,
    SOUND_BUILD = 1,
    SOUND_IDLE = 3,
    SOUND_LEAVING = 4,
    SOUND_RESET_ASKED = 5,
};

// Widget ids of the volume screen. Sliders are 0-16 by their own index.
enum SoundWidget : int32_t {
    SND_SLIDER_LAST = 16,
    SND_SAMPLE_FIRST = 18,  // 18-33: the sample toggle of slider id - 17
    SND_SAMPLE_MUSIC = 18,
    SND_SAMPLE_EFFECTS = 19,
    SND_SAMPLE_LAST = 33,
    SND_SOUND_ON_FIRST = 34,  // 34-50: the sound-on toggle of slider id - 34
    SND_SOUND_ON_LAST = 50,
    SND_RESET = 59,
    SND_BACK = 60,
    SND_SETTINGS = 61,
    SND_LABEL_FIRST = 62,  // 62-78: help hot spots over the labels, slider id - 62
    SND_LABEL_LAST = 78,
};

inline constexpr int kSoundSliderCount = 17;
inline constexpr int kSoundSampleCount = 16;
inline constexpr int kSoundSliderSteps = 301;
inline constexpr int kSoundIconGroup = 120;
inline constexpr int kSoundIconLayer = 2620;  // 2620-2629, one per speaker
inline constexpr int kSoundHelpGroup = 121;
inline constexpr int kSoundHelpLayer = 2302;

// Offset of slider k's level inside VolumeBlock::levels and of its mute inside ::mutes.
inline constexpr std::array<int, kSoundSliderCount> kSoundSliderOffsets{
    0, 1, 3, 4, 5, 6, 7, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};

// A level as a knob position, the level clamped to 0-100 first; and back, truncated.
int VolumeToKnob(int level);
int KnobToVolume(int knob);
// The help-strip row of a hovered id, -1 for none.
int SoundHelpRow(int32_t id);
// The sample a toggle plays and the channel handle it plays on (0 for the music stream).
const char* SoundSampleName(int32_t sampleId);
SoundHandle SoundSampleChannel(int32_t sampleId);

class RQStageSound : public RQStage {
public:
    RQStageSound();

    void Init() override { state_ = SOUND_FIRST; }
    // Frames are not counted in ticks here: a step is the state's work, once.
    bool Step() override;
    void SetMode(int32_t mode) override { state_ = mode; }
    void BuildButtons() override;
    void OnMouseMove() override;
    void OnInputPressed(int32_t code) override;
    void OnInputReleased() override;

    void RefreshFrame();
    void DrawSpeakerIcon(int i);
    void SetKnobsFromData();
    void Activate();
    void UpdateSample(int32_t id);
    void PlaySample(int32_t id);
    void StopSample(int32_t id);
    void ApplySampleVolume(int32_t id);
    void StopAllSamples();
    void DragSlider();
    void ResetVolumes();
    void GoBack();
    void OpenSettings();
    void HandleKey();
    void HandleDialogKey();

    // 1 while the sample of that toggle plays; 0 for ids outside 18-33.
    int32_t GetSampleFlag(int32_t id) const;
    bool HoldsHelpSheet() const { return helpSheet_ != nullptr; }

private:
    uint8_t& Level(int slider);
    uint8_t& Mute(int slider);
    void StoreSlider(int slider);
    void MoveLeftRight(bool right);
    void MoveUpDown(bool down);
    void ReleaseHelpSheet();
    void Leave(int target, int code);

    std::array<char, 16> backgroundName_{};
    int32_t dragging_ = 0;
    // One flag per sample toggle, indexed by id - 18; no file holds them.
    std::array<int32_t, kSoundSampleCount> sampleFlags_{};
    plat::IDirect3DTexture9* helpSheet_ = nullptr;  // a reference of the texture table
};
