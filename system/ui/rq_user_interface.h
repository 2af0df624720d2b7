// g_UserInterface keeps the widgets of the current screen: push buttons, toggles, radio buttons,
// horizontal sliders and vertical scrollbars. Each is a record of a fixed table of 800, shown as
// a layer cut from a sprite sheet (group 107) and hit-tested through the input control's hot
// spot of its id. Screens build their widgets on entry, pass the hovered id to Update whenever
// the cursor or the input changes, and ask Click what a click did.
//
// The ids come from define data, so an Add with an id outside 0-849, or one that cannot get all
// the records it needs, is refused whole: nothing is committed and one diagnostic line is written.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/d3d/d3d9.h"

enum WidgetKind : int32_t {
    WIDGET_BUTTON = 0,  // push button, toggle or radio button, by check state and group
    WIDGET_SLIDER = 1,
    WIDGET_SCROLLBAR = 3,
};

inline constexpr int kWidgetRecordCount = 800;
inline constexpr int kWidgetGroup = 107;
inline constexpr int kWidgetLayerBase = 2315;
inline constexpr int kWidgetTopLayerBase = 5215;

struct WidgetSource {
    float x = 0.0f;
    float y = 0.0f;
};

struct WidgetRecord {
    int32_t kind = WIDGET_BUTTON;
    int32_t visual = 0;  // 0 normal, 1 hover, 2 pressed or selected
    int32_t check = 0;   // -2 inert, -1 push button, 0 off, 1 on
    int32_t id = 0;
    int32_t group = -1;
    int32_t layer = 0;
    float x = 0.0f;
    float y = 0.0f;
    int32_t width = 0;
    int32_t height = 0;
    std::string sheet;
    plat::IDirect3DTexture9* texture = nullptr;  // a reference of the texture table
    std::array<WidgetSource, 3> sources{};       // normal, hover, pressed
    uint8_t used = 0;
    uint8_t locked = 0;
    int32_t value = 0;
    int32_t knobLayer = -1;
    int32_t topCapLayer = -1;
    int32_t bottomCapLayer = -1;
    int32_t knobRecord = -1;
    int32_t steps = 0;
    uint8_t part = 0;  // a knob or cap: no id of its own, its look follows its owner
    int32_t trackLength = 0;
    int32_t capOffset = 0;
    std::string text;
    // Kept from the Add for the slider's knob arithmetic.
    int32_t knobWidth = 0;
    int32_t knobHeight = 0;
};

class RQUserInterface {
public:
    virtual ~RQUserInterface() = default;

    void Init();
    void AddButton(int id, float x, float y, int w, int h, int srcX, int srcY, const char* sheet,
                   int check, int group, int value, const char* text, bool top, double scale,
                   int layerOffset);
    void AddSlider(int id, int x, int y, int w, int h, int srcX, int srcY, int steps,
                   const char* sheet, int knobW, int knobH, int knobSrcX, int knobSrcY);
    // The track's record index, -1 when refused. Steps below 1 count as 1.
    int AddScrollbar(int id, int x, int y, int w, int h, int srcX, int srcY, int steps,
                     const char* sheet, int trackLength, float yOffset, int capOffset);
    void SetScrollArrows(int recordIndex, int w, int h, int srcX, int srcY);

    void Update(int hoveredId);
    bool Click(int id);
    int GetValue(int id) const;
    // Not clamped: values outside the steps place the knob outside its track.
    void SetValue(int id, int value);
    void ScrollUp(int id);
    void ScrollDown(int id);
    bool IsActive(int id) const;
    int GetVisualState(int id) const;
    void LockAll();
    void Remove(int id);
    // Leaves the hot spots alone: the screens clear them when they rebuild.
    void RemoveAll();

    int GetCount() const { return count_; }
    const WidgetRecord& GetRecord(int index) const { return records_[index]; }

private:
    // Takes n records (free ones below the count first); -1 in first when there are not enough.
    bool TakeRecords(int n, std::array<int, 4>& out);
    int FindFirst(int id, bool unlockedOnly) const;
    void ShowSource(int layer, float srcX, float srcY);
    void FreeRecord(WidgetRecord& r);

    int32_t count_ = 0;
    std::array<WidgetRecord, kWidgetRecordCount> records_{};
};

extern RQUserInterface g_UserInterface;
