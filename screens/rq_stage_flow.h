// RQStageFlow, the flowchart: the story's chart, zoomed and dragged like a map, with a button
// for every node the player has passed. A passed node with a snapshot jumps back into the game
// there; the progress can be erased. Opened from play, the title and the destination map.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "graphics/font/rq_font_control.h"
#include "graphics/layer/layer_record.h"
#include "graphics/texture/rq_texture_control.h"
#include "scenario/define/rq_sce_system.h"
#include "system/main/stage.h"

class RQStageFlow : public RQStage {
public:
    static constexpr double kMinZoom = 0.625;
    static constexpr double kMaxZoom = 1.0;

    RQStageFlow() { nodes_.reserve(kFlowNodeCapacity); }

    // 0 goes on with 1 in the same frame; 3 and 4: a question is pending.
    enum State : int32_t {
        STATE_START = 0,
        STATE_BUILD = 1,
        STATE_LEAVING = 2,
        STATE_ASK_JUMP = 3,
        STATE_ASK_ERASE = 4,
        STATE_IDLE = 5,
    };

    void Init() override { state_ = STATE_START; }
    bool Step() override;
    void SetMode(int32_t mode) override { state_ = mode; }
    void BuildButtons() override;
    void OnMouseMove() override;
    void OnInputPressed(int32_t code) override;

    void CopyNodes();
    void AddNodeButton(const FlowNode& entry, int32_t nodeId, int32_t chartX, int32_t chartY);
    void ShowHoveredTitle();
    void DrawNodeTitle(int32_t nodeId);
    void ZoomIn(double step, bool aroundCentre);
    void ZoomOut(double step, bool aroundCentre);
    void ApplyZoom(bool aroundCentre);
    void ZoomAround(LayerRecord& record, bool aroundCentre);
    void ClampChart(LayerRecord& record);
    void DragChart();
    void Activate();
    void GoBack();
    void EraseProgress();
    // Unlike the base one, the state is left alone when no box opens.
    bool AskConfirmWhenOn(int32_t type, int32_t pendingState);

    // A node can be jumped to only when its own save slot holds a snapshot.
    static bool HasSnapshot(int32_t nodeId);

    // Views for tests.
    double GetZoom() const { return zoom_; }

private:
    void Jump();
    plat::POINT PointerPosition() const;
    const int32_t* SeenFlags() const;

    int32_t dragging_ = 0;
    double zoom_ = kMinZoom;
    double prevZoom_ = kMinZoom;
    std::vector<FlowNode> nodes_;
    int32_t pointerX_ = 0;
    int32_t pointerY_ = 0;
    int32_t pendingNode_ = 0;
    float currentNodeX_ = 0.0f;
    float currentNodeY_ = 0.0f;
    // The title on screen: drawn again only when the hovered node changes.
    int32_t titleShown_ = kNoTitleYet;
    static constexpr int32_t kNoTitleYet = -2;
    std::array<uint16_t, kTextLimit> codes_{};
    std::array<char, kTextLimit> plain_{};
    std::array<GlyphPlacement, kTextLimit> glyphs_{};
};
