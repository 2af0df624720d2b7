// One numbered layer: a textured quad (or an animated-character player) with its running
// animations. Callers fill a record of their own, set the animation bits they want and commit
// it; from then on the table's copy is the layer, and later changes go to it in place.
#pragma once

#include <array>
#include <cstdint>
#include <type_traits>

#include "platform/d3d/d3d9.h"
#include "platform/emote/emote.h"

// Pre-transformed vertex in the device's XYZRHW | DIFFUSE | TEX1 layout.
struct LayerVertex {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float rhw = 0.0f;
    uint32_t diffuse = 0;  // ARGB
    float u = 0.0f;
    float v = 0.0f;
};
static_assert(sizeof(LayerVertex) == 28);
inline constexpr uint32_t kLayerVertexFvf =
    plat::D3DFVF_XYZRHW | plat::D3DFVF_DIFFUSE | plat::D3DFVF_TEX1;
static_assert(kLayerVertexFvf == 0x144);

// Colours on the scale 0-255: red, green, blue, alpha.
using LayerColor = std::array<float, 4>;

enum LayerAnimFlag : uint32_t {
    LANIM_MOVE = 0x1,
    LANIM_FADE_IN = 0x2,
    LANIM_FADE_OUT = 0x4,
    LANIM_HOLD_FRAME = 0x8,
    LANIM_COLOR_ONCE = 0x20,
    LANIM_COLOR_CYCLE = 0x40,
    LANIM_DELAYED = 0x80,
    LANIM_ROTATE_SCREEN = 0x100,
    LANIM_ROTATE_SELF = 0x200,
    LANIM_CIRCLE = 0x400,
    LANIM_SCALE_UP = 0x1000,
    LANIM_SCALE_DOWN = 0x2000,
    LANIM_SHAKE_X = 0x10000,
    LANIM_SHAKE_Y = 0x20000,
    LANIM_AXIS_MOVE = 0x2000000,
    LANIM_ALPHA = 0x10000000,
    LANIM_KEEP = 0x20000000,
    LANIM_SCALE = 0x40000000,
    LANIM_SHAKE = 0x80000000,
};

// Well-known layer numbers; ascending numbers are drawn later, on top.
enum LayerNumber : int32_t {
    LAYER_MASK_FIRST = 100,
    LAYER_MASK_LAST = 399,
    LAYER_BLACK_BASE = 500,
    LAYER_BACKGROUND = 501,
    LAYER_MOVIE = 502,
    LAYER_BACK_ANIME = 503,
    LAYER_CHARACTER = 639,
    LAYER_OLD_SCENE_FIRST = 1000,
    LAYER_OLD_BACKGROUND = 1001,
    LAYER_OLD_CHARACTER = 1035,
    LAYER_OLD_SCENE_LAST = 1044,
    LAYER_COLOR_FILL = 1499,
    LAYER_CUT_IN = 2150,
    LAYER_DISPLAY_COVER = 2197,
    LAYER_ANIME = 2200,
    LAYER_BACKLOG = 2301,
    LAYER_MESSAGE_WINDOW = 2310,
    LAYER_ANIME_HIGH = 3000,
    LAYER_TEXT_BASE = 3500,
    LAYER_DIALOG = 5205,
    LAYER_MOVIE_TOP = 5298,
    LAYER_ALLOC_LIMIT = 5300,
    LAYER_STAGE_COVER = 6500,
    LAYER_COUNT = 10000,
};

enum LayerGroup : int32_t {
    GROUP_NONE = -1,
    GROUP_MESSAGE_TEXT = 0,
    GROUP_MASK = 52,
    GROUP_SCENE = 100,
    GROUP_OLD_SCENE = 101,
    GROUP_LEAVING = 102,
    GROUP_ANIME = 103,
    GROUP_MESSAGE_WINDOW = 104,
    GROUP_BLACK_BASE = 105,
    GROUP_DISPLAY_COVER = 106,
    GROUP_WIDGET = 107,
    GROUP_SCREEN = 109,
    GROUP_SCENE_EXTRA = 110,
    GROUP_BACKLOG = 111,
    GROUP_CHOICE_TEXT = 112,
    GROUP_DIALOG = 113,
    // The screens' own parts. One screen is up at a time, so a number names a part of each screen
    // that uses it, and leaving a screen removes its numbers.
    GROUP_SCREEN_VIEWER = 114,     // the gallery's full-size picture
    GROUP_SCREEN_PAGE = 115,       // the gallery's page numbers
    GROUP_SCREEN_HIGHLIGHT = 116,  // the hovered thumbnail of the gallery and the scene replay
    GROUP_PLAY_INDICATOR = 117,    // the play screen's skip or auto mark
    GROUP_SCREEN_DIGITS = 118,     // the save and load slots' digits, the dictionary's counts
    GROUP_SCREEN_PREVIEW = 119,    // the save and load screens' slot picture
    GROUP_SCREEN_ICONS = 120,      // the volume screen's speakers, the dictionary's picture
    GROUP_SCREEN_HELP = 121,       // the settings' and volume's help, the dictionary's new marks
    GROUP_SCREEN_FRAMES = 122,     // the thumbnail frames of the gallery, scene replay, dictionary
    GROUP_SCREEN_MARKS = 123,      // the dictionary's bar and frame, the flowchart's buttons
};

struct LayerRecord {
    int32_t layer = 0;
    int32_t group = GROUP_NONE;
    uint32_t animFlags = 0;
    uint8_t inUse = 0;
    uint8_t takeFreeAbove = 0;  // a commit over a number in use takes a free number above it
    uint8_t visible = 0;
    uint8_t freeWhenDone = 0;  // once out of use, the next update releases texture and player
    float x = 0.0f;
    float y = 0.0f;
    float alpha = 0.0f;
    float scale = 0.0f;  // applied at commit; 0 counts as 1
    LayerColor color{};
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t srcX = 0;
    uint32_t srcY = 0;
    uint32_t srcWidth = 0;
    uint32_t srcHeight = 0;
    uint32_t repeatU = 0;  // 0 counts as 1
    uint32_t repeatV = 0;
    uint32_t startTime = 0;  // milliseconds of the system clock
    uint32_t duration = 0;   // ms; the commit turns it into the end time
    uint32_t delay = 0;      // ms; with LANIM_DELAYED the commit makes it the start time
    float elapsedTicks = 0.0f;
    float moveTicks = 0.0f;  // 0: the move ends when the target is passed
    float stepX = 0.0f;
    float stepY = 0.0f;
    float stepAlpha = 0.0f;
    float stepZoom = 0.0f;
    float angle = 0.0f;  // degrees per update (rotations), radians per tick (circle)
    float circleEnd = 0.0f;
    float circleAngle = 0.0f;
    std::array<float, 4> circleOffsetX{};
    std::array<float, 4> circleOffsetY{};
    float circleCenterX = 0.0f;
    float circleCenterY = 0.0f;
    float zoom = 0.0f;
    float zoomTarget = 0.0f;
    float targetX = 0.0f;
    float targetY = 0.0f;
    float targetAlpha = 0.0f;
    float shakeAmplitudeX = 0.0f;
    float shakeAmplitudeY = 0.0f;
    float shakeBaseX = 0.0f;
    float shakeBaseY = 0.0f;
    int32_t shakeCount = 0;
    int32_t shakeInterval = 0;
    int32_t shakeSeed = 0;  // 0: not seeded
    float shakeElapsed = 0.0f;
    float shakeDuration = 0.0f;
    std::array<LayerColor, 4> colorKeys{};
    float accelX = 0.0f;
    float speedX = 0.0f;
    float limitX = 0.0f;
    float accelY = 0.0f;
    float speedY = 0.0f;
    float limitY = 0.0f;
    uint8_t doneX = 0;
    uint8_t doneY = 0;
    std::array<LayerVertex, 4> vertices{};       // top-left, top-right, bottom-right, bottom-left
    plat::IDirect3DTexture9* texture = nullptr;  // a reference of the texture table, not owned
    float anchorX = 0.0f;
    plat::EmotePlayer* emotePlayer = nullptr;  // not owned by the record
    float waitPoseSign = 0.0f;
};
static_assert(std::is_trivially_copyable_v<LayerRecord>);
