// g_SysDrawEffect: scene composition, the character positions, the animated characters drawn
// into their own render targets, and the screen transitions. The scene lives in the layer table
// (group 100, the previous scene in 101, leaving characters in 102) and is mirrored in the
// current save record as it changes, so a save can rebuild it.
// Callers: the opcode actions, the play screen (IsSceneBusy), the state restore, the title,
// replay and music-room screens (ClearScene), the save data's reset, the layer pass, lip sync.
//
// Positions come from scripts and saves: 0-5 are valid (GetSlot), anything else is refused with
// one diagnostic line and changes nothing.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "graphics/effect/effect_params.h"
#include "graphics/layer/layer_record.h"
#include "platform/d3d/d3d9.h"

class RQSysDrawEffect {
public:
    RQSysDrawEffect();
    // Leaves the layer table alone: it may already be gone, and the shut-down removes every
    // layer before.
    virtual ~RQSysDrawEffect();

    // Writes the default character position tables, also into the current save record.
    void ResetPositions();
    void SetCharacterPosition(int position, float x, float y);
    void SetEmotePosition(int position, float x, float y);

    // The new background waits transparent on 501 for a transition; a shown one and its
    // characters move to the previous scene first.
    void SetBackground(std::string_view name, bool restoring);
    void MoveBackground(int layerOffset, float x, float y, bool immediate, int ms);
    void AxisMoveBackground(float targetX, float targetY, float accelX, float speedX, float limitX,
                            float accelY, float speedY, float limitY);

    // An empty name clears the position. ".psb" names are animated characters.
    void SetCharacter(std::string_view name, int position, bool restoring);
    void SetImageCharacter(std::string_view name, int position, bool restoring, bool appearAtOnce);
    // The character leaves: its picture fades out on 640 + 4 x slot, or, toOldScene, stays on
    // 1035 + slot in the previous scene. False when nobody stood there.
    bool RemoveCharacter(int position, bool toOldScene);
    void MoveCharacter(int position, float x, float y, bool immediate, int ms, bool finishNow,
                       float easing);
    void AxisMoveCharacter(int position, float targetX, float targetY, float accelX, float speedX,
                           float limitX, float accelY, float speedY, float limitY);

    // Cut-in number n (the record's layer) 0-46, on layer 2150 + n.
    void CutIn(const LayerRecord& record, std::string_view name);
    void CutOut(const LayerRecord& record);

    // The character slot of a position 0-5, else -1.
    int GetSlot(int position) const;
    // A copy about to be committed over the table's record takes over where that record's
    // running move or zoom is going.
    void SettleLayer(LayerRecord& copy);

    bool IsSceneBusy() const;
    void ClearScene();
    // Starts a transition or a shake and returns; the transition lives in the layers' bits.
    void RunEffect(const EffectParams& params);

    // Still-picture place of a slot (the picture's centre x and top y).
    float GetCharacterX(int slot) const { return characterX_[slot]; }
    float GetCharacterY(int slot) const { return characterY_[slot]; }
    // Animated-character place of a slot 0-4.
    float GetEmoteX(int slot) const { return emoteX_[slot]; }
    float GetEmoteY(int slot) const { return emoteY_[slot]; }

    // Animated characters.
    void SetAnimatedCharacter(std::string_view name, int position, bool restoring,
                              bool appearAtOnce);
    void CaptureCharacter(int position);
    void SetEmoteScale(int position, int size, int ms);
    void ApplyEmotePattern(int position, int pattern, float ms, float easing);
    void SetEmoteStack(int position, int on);
    // The still picture a leaving animated character of the slot was captured into.
    plat::IDirect3DTexture9* GetSnapshotTexture(int slot) const;
    void StopEmote(int position);
    void SetWaitPose(int position, std::string_view setName);
    void ResetWaitPoseTimer(int position);

    // The five character render targets, made at start-up and again after a device reset.
    void CreateRenderTargets();
    void ReleaseRenderTargets();
    // After a reset: gives the position's character layer the new render-target texture.
    void RebindCharacterTarget(int position);
    // Once per frame: each character renders its player into its own target.
    void RenderCharacters();
    // The device's own render target and depth-stencil surface, kept while the character
    // targets exist; null when none are kept.
    plat::IDirect3DSurface9* GetKeptRenderTarget() const { return keptTarget_; }
    plat::IDirect3DSurface9* GetKeptDepthSurface() const { return keptDepth_; }
    // The slot's render-target texture (what its character layer shows); null without one.
    plat::IDirect3DTexture9* GetRenderTargetTexture(int slot) const;
    // Millisecond clock of the slot's next random wait pose; 0: the next frame picks one.
    uint32_t GetNextWaitPoseTime(int slot) const;

private:
    // One character slot's targets. The snapshot is a managed texture that outlives resets.
    struct CharacterTarget {
        plat::IDirect3DTexture9* snapshot = nullptr;
        plat::IDirect3DTexture9* system = nullptr;
        plat::IDirect3DSurface9* systemSurface = nullptr;
        plat::IDirect3DTexture9* render = nullptr;
        plat::IDirect3DSurface9* renderSurface = nullptr;
        plat::IDirect3DSurface9* depth = nullptr;
        // The render target released by the last ReleaseRenderTargets, only ever compared.
        plat::IDirect3DTexture9* released = nullptr;
    };
    static constexpr int kTargetSlots = 5;

    // The slot of an animated character's position 0-4; -1 (with one line outside 0-5) else.
    int AnimatedSlot(int position) const;
    // Clears the slot's target and, with a player, draws it there; the wait pose only when
    // asked. False when the slot's layer shows nothing of the target.
    bool RenderSlot(int position, bool withWaitPose);
    void CopyToSnapshot(int slot);

    // RemoveCharacter; writeRecord false while the save loader rebuilds the scene.
    bool Leave(int position, bool toOldScene, bool writeRecord);

    std::array<float, 10> characterX_{};
    std::array<float, 10> characterY_{};
    std::array<int32_t, 6> slotMap_{0, 4, 2, 3, 1, 5};
    std::array<float, 5> emoteX_{};
    std::array<float, 5> emoteY_{};
    std::array<CharacterTarget, kTargetSlots> targets_{};
    plat::IDirect3DSurface9* keptTarget_ = nullptr;
    plat::IDirect3DSurface9* keptDepth_ = nullptr;
    std::array<uint32_t, kTargetSlots> nextWaitPose_{};
};

extern RQSysDrawEffect g_SysDrawEffect;
