// A scriptable screen for the end-to-end tests: a flat background colour, the play state and
// mode it reports, actions per key, and a record of every call with its arguments.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "graphics/layer/rq_2d_layer_control.h"
#include "system/input/rq_input_control.h"
#include "system/main/stage.h"

// Stands in for a real screen: the overrides, apart from GetPlayState, add a line to the caller's
// log, and several then run a test-supplied function. The log is borrowed and written without a
// null check, so it must outlive the probe. Tests steer the probe through its public fields, which
// are read afresh at each call, so a change takes effect at the next one.
class ProbeStage : public RQStage {
public:
    ProbeStage(std::string name, std::vector<std::string>* log)
        : name_(std::move(name)), log_(log) {}

    void Init() override { Note("Init"); }
    bool Step() override {
        Note("Step");
        // With onStep set, neither cover nor background is drawn, and a cover still due stays due.
        if (onStep) {
            return onStep();
        }
        if (coverDue_) {
            // The screens' standard opening: an opaque cover faded out over 300 ms.
            coverDue_ = false;
            LayerRecord c{};
            c.layer = LAYER_STAGE_COVER;
            c.group = 109;
            c.width = 1280;
            c.height = 720;
            c.alpha = 1.0f;
            c.color = {0.0f, 0.0f, 0.0f, 255.0f};
            c.visible = 1;
            g_2DLayerControl.SetLayer(c);
            g_2DLayerControl.FadeOutLayer(LAYER_STAGE_COVER, 300, false);
        }
        // 0 means no background, so black has to be given as 0xFF000000. The top byte is otherwise
        // ignored: 0xFF204060 becomes 32, 64, 96 at full opacity.
        if (colour != 0) {
            LayerRecord r{};
            r.layer = 2301;
            r.group = 109;
            r.width = 1280;
            r.height = 720;
            r.alpha = 1.0f;
            r.color = {float((colour >> 16) & 0xFF), float((colour >> 8) & 0xFF),
                       float(colour & 0xFF), 255.0f};
            r.visible = 1;
            g_2DLayerControl.SetLayer(r);
        }
        return false;
    }
    int32_t GetPlayMode() override {
        Note("GetPlayMode");
        return playMode;
    }
    int32_t GetPlayState() override { return playState; }
    // Only logged; playState keeps the value the test gave it.
    void SetPlayState(int32_t s) override { Note("SetPlayState", s); }
    void SetMode(int32_t m) override {
        Note("SetMode", m);
        if (onSetMode) {
            onSetMode(m);
        }
    }
    // Assigning the flag, not just raising it, also drops a cover left over from an earlier entry.
    void Enter(int32_t code) override {
        Note("Enter", code);
        RQStage::Enter(code);
        coverDue_ = opensWithCover;
    }
    void BuildButtons() override {
        Note("BuildButtons");
        if (onBuildButtons) {
            onBuildButtons();
        }
    }
    void OnMouseMove() override {
        Note("OnMouseMove");
        if (onMouseMove) {
            onMouseMove();
        }
    }
    // The raw code is logged first, so presses the input control then turns into 0 still show. The
    // count test keeps onKey[] from inserting an empty function, whose call would throw.
    void OnInputPressed(int32_t code) override {
        Note("OnInputPressed", code);
        g_InputControl.SetCode(code);
        g_InputControl.UpdateRepeat();
        const int32_t gated = g_InputControl.GetCode();
        if (gated != 0 && onKey.count(gated) != 0) {
            onKey[gated]();
        }
    }
    void OnInputReleased() override { Note("OnInputReleased"); }

    uint32_t colour = 0;
    int32_t playState = -1;
    int32_t playMode = -1;
    bool opensWithCover = false;
    std::map<int32_t, std::function<void()>> onKey;
    std::function<bool()> onStep;
    std::function<void(int32_t)> onSetMode;
    std::function<void()> onBuildButtons;
    std::function<void()> onMouseMove;

private:
    void Note(const char* op) { log_->push_back(name_ + "." + op); }
    // Gives lines such as "title.SetMode(3)" for a probe named title.
    void Note(const char* op, int32_t arg) {
        log_->push_back(name_ + "." + op + "(" + std::to_string(arg) + ")");
    }
    std::string name_;
    std::vector<std::string>* log_;
    bool coverDue_ = false;
};
