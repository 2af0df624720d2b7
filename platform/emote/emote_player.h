// The library's player: one character file's parts and pictures as textures, its timeline, and
// the drawing of its parts as quads through the Direct3D layer. Private to the library (and its
// test inspection header).
#pragma once

#include <vector>

#include "platform/emote/emote.h"
#include "platform/emote/emote_timeline.h"
#include "platform/emote/psb_format.h"

namespace plat::emote {

class PlayerImpl final : public EmotePlayer {
public:
    // A checked document and the file's bytes it was parsed from; the pictures become MANAGED
    // textures and the bytes are not kept. E_OUTOFMEMORY when a texture cannot be made.
    static HRESULT Create(IDirect3DDevice9* device, psb::Document doc,
                          std::span<const uint8_t> bytes, EmotePlayer** out);

    void Destroy() override;
    void EndSetup() override {}
    void SetStackMode(bool stack) override { stack_ = stack; }
    void MoveTo(float x, float y, float frames, float easing) override;
    void ScaleTo(float scale, float frames, float easing) override;
    void SetVariableTo(const char* name, float value, float frames, float easing) override;
    void FinishMotions() override;
    void Advance(float frames) override;
    void Draw() override;

    // For the inspection header. Variable index -1 is "layer_alpha"; -2 the position, -3 the
    // scale.
    static constexpr int kLayerAlpha = -1;
    static constexpr int kPosition = -2;
    static constexpr int kScale = -3;
    int FindVariable(const char* name) const;
    const Channel& ChannelOf(int index) const;
    // The value a binding sees: the channel plus the variable's tracks, clamped to its range.
    float EffectiveValue(int variable) const;
    double TrackTime(size_t track) const { return trackTime_[track]; }

private:
    PlayerImpl() = default;
    ~PlayerImpl();

    IDirect3DDevice9* device_ = nullptr;  // one reference, released by Destroy
    psb::Document doc_;
    std::vector<IDirect3DTexture9*> textures_;  // one reference each
    std::vector<Channel> variables_;
    std::vector<double> trackTime_;
    Channel position_;
    Channel scale_{1.0f};
    Channel layerAlpha_{1.0f};
    bool stack_ = false;
};

}  // namespace plat::emote
