// RQStageMusic, the music room opened from the title: twelve track buttons in two columns, a
// stop button, a repeat toggle and back. A track plays through the music player without being
// remembered in the save record; the track playing shows selected.
#pragma once

#include <cstdint>

#include "system/main/stage.h"

class RQStageMusic : public RQStage {
public:
    enum State : int32_t { STATE_START = 0, STATE_BUILD = 1, STATE_LEAVING = 3, STATE_IDLE = 4 };
    enum WidgetId : int32_t { ID_BACK = 19, ID_STOP = 20, ID_REPEAT = 21 };
    static constexpr int32_t kTrackCount = 12;
    static constexpr const char* kSheet = "pMusicButton";

    void Init() override { state_ = STATE_START; }
    bool Step() override;
    void SetMode(int32_t mode) override { state_ = mode; }
    void BuildButtons() override;
    void OnMouseMove() override { StandardPointerMove(STATE_LEAVING); }
    void OnInputPressed(int32_t code) override;

    // Views for tests.
    int32_t GetPlayingTrack() const { return playingTrack_; }
    int32_t GetRepeat() const { return repeat_; }
    // The keyboard's next cursor from id for an arrow key (37-40).
    static int32_t NextCursor(int32_t id, int32_t key);

private:
    void Activate();
    void GoBack();

    int32_t playingTrack_ = -1;
    int32_t repeat_ = 0;
};
