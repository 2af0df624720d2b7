// g_2DLayerControl owns the table of 10,000 layers through which everything on screen is shown,
// the operations on single layers and on layer groups, the per-frame animation step and the
// draw pass with the stencil rules the screen transitions rely on.
// Callers: every drawing service and screen (commits and group operations), the frame driver
// (UpdateAndDraw), the movie presenter (PollMovieFrame, from its streaming thread).
//
// Every entry point takes any number: outside 0-9999 GetLayer gives null and the operations do
// nothing, since numbers also come from scripts and data.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <span>
#include <string_view>

#include "base/emote_value.h"
#include "graphics/layer/layer_record.h"

class RQ2DLayerControl {
public:
    RQ2DLayerControl();
    virtual ~RQ2DLayerControl();
    RQ2DLayerControl(const RQ2DLayerControl&) = delete;
    RQ2DLayerControl& operator=(const RQ2DLayerControl&) = delete;

    // The table's own record, changed in place by its callers; null outside 0-9999.
    LayerRecord* GetLayer(int32_t number);
    // Commits a caller's record: copied into the table, put in use, vertices and timing worked
    // out. With takeFreeAbove over a number in use, the record goes to a free number above it,
    // written back into the caller's record. False when nothing was written.
    bool SetLayer(LayerRecord& record);
    // A free number from max(start or the hint, 100) up to 5299, or -1.
    int32_t FindFreeLayer(int32_t start);
    void RemoveLayer(int32_t number);
    // The four texture coordinates from the source rectangle over the texture's level-0 size,
    // as the commit lays them; all 0 without a texture. Callers that step a record's source in
    // place (sprite sheets, frame strips) use it so every frame samples the same way.
    static void SetTextureCoordinates(LayerRecord& record);
    // Forgets the texture without releasing it (the movie presenter's own texture).
    void ClearTexture(int32_t number);
    void RemoveAllLayers();

    void FadeInLayer(int32_t number, uint32_t ms);
    void FadeOutLayer(int32_t number, uint32_t ms, bool freeWhenDone);

    void FadeInGroup(int32_t group, uint32_t ms);
    void FadeOutGroup(int32_t group, uint32_t ms, bool freeWhenDone);
    void FadeOutGroupDelayed(int32_t group, uint32_t delayMs, bool freeWhenDone);
    void MoveGroup(int32_t group, uint32_t ms, float dx, float dy);
    void RotateGroup(int32_t group, uint32_t ms, float degrees);
    // -1.0 only makes every record of the group visible.
    void SetGroupAlpha(int32_t group, float alpha);
    void SetGroupVisible(int32_t group, bool visible);
    void RemoveGroup(int32_t group);
    bool IsGroupAnimating(int32_t group) const;
    // Busy while a layer animates, except layers that only shake.
    bool IsGroupBusy(int32_t group) const;

    // Character variables on the layer's player, up to the first empty name or the span's end.
    void SetEmoteVariables(int32_t number, std::span<const EmoteValue> rows, uint32_t ms,
                           float easing);
    // One random idle variation of the layer's player from the define data's wait pose of that
    // name, moving there over ms; an unknown name does nothing.
    void ApplyRandomWaitPose(int32_t layer, std::string_view setName, int ms);
    // The layers whose player draws into a character render target.
    static bool IsCharacterLayer(int32_t number);

    // Movie streaming thread: a new frame is in the movie layer's texture.
    void PollMovieFrame() { movieFrameReady_.store(1, std::memory_order_release); }
    bool IsMovieFrameReady() const { return movieFrameReady_.load() != 0; }

    // The frame: update, character targets, device target back, draw.
    void UpdateAndDraw();
    // Allocates nothing.
    void UpdateLayers();
    void StepAnimation(int32_t number);
    void DrawLayers();
    // The draw pass's wait before the movie layer: until the presenter has raised the frame
    // flag, at most 100 ms; the flag is cleared afterwards. No wait while no movie graph exists.
    void WaitForMovieFrame();
    // This frame's draw list, without the end mark.
    std::span<const int32_t> GetDrawList() const;

private:
    static bool IsNumber(int32_t number) { return number >= 0 && number < LAYER_COUNT; }
    void StartTiming(LayerRecord& record);
    void BuildVertices(LayerRecord& record);
    // Commits a record of the table again where it stands on screen (the fades' commit);
    // `moving` tells whether it was moving before the caller changed its bits.
    void RecommitInPlace(LayerRecord& record, bool moving);
    void DrawQuad(plat::IDirect3DDevice9* device, const LayerRecord& record);
    void DestroyPlayer(LayerRecord& record);

    std::array<LayerRecord, LAYER_COUNT> layers_;
    std::array<int32_t, LAYER_COUNT> drawList_;
    uint32_t nextFreeHint_ = 0;
    std::atomic<int32_t> movieFrameReady_{0};
};

extern RQ2DLayerControl g_2DLayerControl;
