// The class's tables, the position map and the whole-scene queries.
#include "graphics/effect/rq_sys_draw_effect.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "graphics/effect/scene_common.h"
#include "graphics/layer/rq_2d_layer_control.h"
#include "graphics/texture/rq_texture_control.h"
#include "platform/core/clock.h"
#include "platform/core/debug_out.h"
#include "system/data/rq_sys_save.h"
#include "system/main/rq_sys_main.h"
#include "system/main/stage.h"

RQSysDrawEffect g_SysDrawEffect;

namespace scene {
namespace {

// The default places of slots 0-5; slot 5, which no default covers, stands at the centre.
constexpr std::array<float, kPositionCount> kSlotDefaultX{160.0f, 1120.0f, 640.0f,
                                                          870.0f, 410.0f,  640.0f};

}  // namespace

// NaN and both infinities become 0 before the clamp, since std::clamp would hand a NaN straight
// back. A finite 900 with limit 500 becomes 500, but infinity becomes 0. The limit must not be
// negative, or the clamp's bounds would cross.
float Bounded(float v, float limit) {
    if (!std::isfinite(v)) {
        return 0.0f;
    }
    return std::clamp(v, -limit, limit);
}

// Bounding first matters because casting a NaN, or a float outside int32_t's range, is undefined
// behaviour. The fraction is cut toward zero, so -3.7 gives -3.
int32_t TruncToInt(float v) {
    return static_cast<int32_t>(Bounded(v, kCoordLimit));
}

bool IsSkipMode() {
    RQStage* play = g_SysMain.GetStage(STAGE_PLAY);
    return play != nullptr && play->GetPlayMode() == PLAYMODE_SKIP;
}

// Position 7, for example, gives "scene: character position 7 refused (0-5)". It only reports, so
// the caller must still return by itself.
void Refuse(std::string_view what, int64_t value, std::string_view accepted) {
    std::string line = "scene: ";
    line += what;
    line += ' ';
    line += std::to_string(value);
    line += " refused (";
    line += accepted;
    line += ")\n";
    plat::OutputDebugStringA(line.c_str());
}

void Recommit(LayerRecord& copy) {
    // The clock's reading comes off the delay before SetLayer: a delay held as clock time 5000
    // goes in as 800 when the clock reads 4200.
    if ((copy.animFlags & LANIM_DELAYED) != 0) {
        copy.delay -= plat::timeGetTime();
    }
    g_2DLayerControl.SetLayer(copy);
}

// Empties a layer before another picture goes onto it. Each pointer is cleared once its object is
// given back, so the record never keeps a dead player or texture. The record itself is not
// removed.
void GiveUp(int32_t number) {
    LayerRecord* r = g_2DLayerControl.GetLayer(number);
    if (r == nullptr) {
        return;
    }
    if (r->emotePlayer != nullptr) {
        r->emotePlayer->FinishMotions();
        r->emotePlayer->Destroy();
        r->emotePlayer = nullptr;
    }
    g_TextureControl.ReleaseTexture(r->texture);
    r->texture = nullptr;
    r->freeWhenDone = 0;
}

}  // namespace scene

// Fills only the members: g_SysDrawEffect is a global, so this runs before main, when g_SysSave
// may not be constructed yet. ResetPositions writes the save record as well.
RQSysDrawEffect::RQSysDrawEffect() {
    for (int slot = 0; slot < scene::kPositionCount; ++slot) {
        characterX_[slot] = scene::kSlotDefaultX[slot];
    }
    for (int slot = 0; slot < scene::kAnimatedSlotCount; ++slot) {
        emoteX_[slot] = scene::kSlotDefaultX[slot];
    }
}

RQSysDrawEffect::~RQSysDrawEffect() = default;

// Positions 1 and 4 trade places: position 1 is slot 4 (default x 410) and position 4 is slot 1
// (default x 1120). The others map to themselves.
int RQSysDrawEffect::GetSlot(int position) const {
    if (position < 0 || position >= scene::kPositionCount) {
        return -1;
    }
    return slotMap_[position];
}

void RQSysDrawEffect::ResetPositions() {
    characterX_.fill(0.0f);
    characterY_.fill(0.0f);
    emoteY_.fill(0.0f);
    for (int slot = 0; slot < scene::kPositionCount; ++slot) {
        characterX_[slot] = scene::kSlotDefaultX[slot];
    }
    for (int slot = 0; slot < scene::kAnimatedSlotCount; ++slot) {
        emoteX_[slot] = scene::kSlotDefaultX[slot];
    }
    SaveRecord& rec = *g_SysSave.GetCurrentRecord();
    for (int position = 0; position < scene::kPositionCount; ++position) {
        // The member tables are indexed by slot and the record by position, so record position 1
        // gets slot 4's 410. Positions 0-4 stay within slots 0-4, which keeps the emoteX_ read in
        // range.
        const int slot = GetSlot(position);
        rec.positionX[position] = characterX_[slot];
        rec.positionY[position] = 0.0;
        if (position < scene::kAnimatedSlotCount) {
            rec.emotePositionX[position] = emoteX_[slot];
            rec.emotePositionY[position] = 0.0;
        }
    }
}

void RQSysDrawEffect::SetCharacterPosition(int position, float x, float y) {
    const int slot = GetSlot(position);
    if (slot < 0) {
        scene::Refuse("character position", position, "0-5");
        return;
    }
    // No layer is touched here; SetImageCharacter reads the new place when it next builds a
    // picture for this slot.
    characterX_[slot] = scene::Coord(x);
    characterY_[slot] = scene::Coord(y);
    SaveRecord& rec = *g_SysSave.GetCurrentRecord();
    rec.positionX[position] = characterX_[slot];
    rec.positionY[position] = characterY_[slot];
}

void RQSysDrawEffect::SetEmotePosition(int position, float x, float y) {
    const int slot = GetSlot(position);
    if (slot < 0) {
        scene::Refuse("animated-character position", position, "0-5");
        return;
    }
    if (slot >= scene::kAnimatedSlotCount) {
        return;  // no animated character stands at position 5
    }
    emoteX_[slot] = scene::Coord(x);
    emoteY_[slot] = scene::Coord(y);
    SaveRecord& rec = *g_SysSave.GetCurrentRecord();
    rec.emotePositionX[position] = emoteX_[slot];
    rec.emotePositionY[position] = emoteY_[slot];
}

bool RQSysDrawEffect::IsSceneBusy() const {
    for (int32_t group : {GROUP_OLD_SCENE, GROUP_LEAVING, GROUP_SCENE, GROUP_SCENE_EXTRA}) {
        if (g_2DLayerControl.IsGroupBusy(group)) {
            return true;
        }
    }
    return false;
}

// GROUP_LEAVING, which IsSceneBusy also asks about, is not removed here.
void RQSysDrawEffect::ClearScene() {
    g_2DLayerControl.RemoveGroup(GROUP_OLD_SCENE);
    g_2DLayerControl.RemoveGroup(GROUP_SCENE);
    g_2DLayerControl.RemoveGroup(GROUP_SCENE_EXTRA);
}
