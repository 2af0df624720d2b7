/*
 * Builds, draws and operates the on-screen widgets from one table of records. The Add calls take
 * records, load the sheet, commit layers and register a hot spot under the widget's id; a slider
 * or scrollbar also holds records for its knob and caps. Update then refreshes the pictures of
 * unlocked widgets and passes drags on to Click, which flips check states or moves a knob to the
 * cursor. The knob's position is the only store of a slider's or scrollbar's value, so GetValue
 * and SetValue convert between pixels and values.
 */
#include "system/ui/rq_user_interface.h"

#include <algorithm>
#include <string>

#include "graphics/device/rq_gra_system.h"
#include "graphics/layer/rq_2d_layer_control.h"
#include "graphics/texture/rq_texture_control.h"
#include "platform/core/debug_out.h"
#include "system/input/rq_input_control.h"
#include "system/main/rq_sys_main.h"

RQUserInterface g_UserInterface;

namespace {

// w and h are the size on screen, sw and sh the size of the cut from the sheet; the two differ for
// a scaled button. Negative numbers become 0 before the cast, since -1 in an unsigned field would
// read as 4294967295.
void Commit(int layer, float x, float y, int w, int h, float sx, float sy, int sw, int sh,
            plat::IDirect3DTexture9* texture) {
    LayerRecord r{};
    r.layer = layer;
    r.group = kWidgetGroup;
    r.visible = 1;
    r.alpha = 1.0f;
    r.color = {255.0f, 255.0f, 255.0f, 255.0f};
    r.x = x;
    r.y = y;
    r.width = static_cast<uint32_t>(std::max(w, 0));
    r.height = static_cast<uint32_t>(std::max(h, 0));
    r.srcX = static_cast<uint32_t>(std::max(sx, 0.0f));
    r.srcY = static_cast<uint32_t>(std::max(sy, 0.0f));
    r.srcWidth = static_cast<uint32_t>(std::max(sw, 0));
    r.srcHeight = static_cast<uint32_t>(std::max(sh, 0));
    r.texture = texture;
    g_2DLayerControl.SetLayer(r);
}

// Moves a committed layer: the record is copied, changed and committed again.
void MoveLayer(int layer, float x, float y) {
    const LayerRecord* current = g_2DLayerControl.GetLayer(layer);
    if (current == nullptr || current->inUse == 0) {
        return;
    }
    LayerRecord r = *current;
    r.x = x;
    r.y = y;
    g_2DLayerControl.SetLayer(r);
}

// The limits in this text are literals, so they have to be changed together with kHotSpotCount and
// kWidgetRecordCount.
void Refuse(const char* what, int id) {
    const std::string line = std::string("widget ") + what + " refused: id " + std::to_string(id) +
                             " (ids 0-849, 800 records)\n";
    plat::OutputDebugStringA(line.c_str());
}

// An id doubles as the number of the widget's hot spot, so its bound is the hot spot count and not
// the record count.
bool IsId(int id) {
    return id >= 0 && id < kHotSpotCount;
}

// GetCursorPos reports screen coordinates while widgets are placed in client coordinates, so the
// point is converted before Click compares the two.
plat::POINT CursorInClient() {
    plat::POINT p;
    plat::GetCursorPos(&p);
    plat::ScreenToClient(g_SysMain.GetWindowHandle(), &p);
    return p;
}

}  // namespace

// Only blanks the table. Layers and texture references are given back by RemoveAll, so this
// belongs before the first Add.
void RQUserInterface::Init() {
    count_ = 0;
    records_.fill(WidgetRecord{});
}

// Looks for gaps left by Remove before it extends the table. With count_ 4, record 2 free and n 2,
// it hands out records 2 and 4 and count_ becomes 5. The records of one widget therefore need not
// be neighbours, which is why an owner stores knobRecord. n can be 4 at most, the size of out.
bool RQUserInterface::TakeRecords(int n, std::array<int, 4>& out) {
    int found = 0;
    for (int i = 0; i < count_ && found < n; ++i) {
        if (records_[i].used == 0) {
            out[found++] = i;
        }
    }
    int next = count_;
    while (found < n && next < kWidgetRecordCount) {
        out[found++] = next++;
    }
    // Nothing has been marked so far, so a request that fails leaves the table as it was.
    if (found < n) {
        return false;
    }
    for (int i = 0; i < n; ++i) {
        records_[out[i]] = WidgetRecord{};
        records_[out[i]].used = 1;
        count_ = std::max(count_, out[i] + 1);
    }
    return true;
}

void RQUserInterface::AddButton(int id, float x, float y, int w, int h, int srcX, int srcY,
                                const char* sheet, int check, int group, int value,
                                const char* text, bool top, double scale, int layerOffset) {
    std::array<int, 4> idx{};
    // The id is tested first, so a bad one never takes a record.
    if (!IsId(id) || !TakeRecords(1, idx)) {
        Refuse("button", id);
        return;
    }
    WidgetRecord& r = records_[idx[0]];
    r.kind = WIDGET_BUTTON;
    r.id = id;
    r.group = group;
    r.check = check;
    r.value = value;
    r.x = x;
    r.y = y;
    // Only the size on screen is scaled, cut down to whole pixels: 41 at 0.5 gives 20. The cut
    // from the sheet keeps w and h.
    r.width = static_cast<int32_t>(w * scale);
    r.height = static_cast<int32_t>(h * scale);
    // The layer follows from the record number, so with layerOffset 0 no two widgets share one:
    // record 3 gets 2318, or 5218 on top.
    r.layer = top ? idx[0] + kWidgetTopLayerBase : idx[0] + layerOffset + kWidgetLayerBase;
    r.sheet = sheet != nullptr ? sheet : "";
    if (text != nullptr) {
        r.text = text;
    }
    r.texture = g_TextureControl.LoadTexture(g_GraSystem.GetDevice(), sheet, true, nullptr);
    if (r.texture == nullptr) {
        return;  // the record stays used, without layer or hot spot
    }
    plat::D3DSURFACE_DESC desc{};
    r.texture->GetLevelDesc(0, &desc);
    const float sx = static_cast<float>(srcX);
    const float sy = static_cast<float>(srcY);
    r.sources[0] = {sx, sy};
    // The hover and pressed pictures lie below the normal one, 2 pixels apart, if the sheet is
    // high enough, otherwise to its right. For a 40x20 button at 0,0 the test is 42 < height: a
    // sheet 64 high gives y 22 and 44, one 30 high gives x 42 and 84.
    if (srcY + 2 * h + 2 < static_cast<int>(desc.Height)) {
        r.sources[1] = {sx, static_cast<float>(srcY + h + 2)};
        r.sources[2] = {sx, static_cast<float>(srcY + 2 * h + 4)};
    } else {
        r.sources[1] = {static_cast<float>(srcX + w + 2), sy};
        r.sources[2] = {static_cast<float>(srcX + 2 * w + 4), sy};
    }
    Commit(r.layer, x, y, r.width, r.height, sx, sy, w, h, r.texture);
    g_InputControl.SetHotSpot(id, static_cast<int>(x), static_cast<int>(y), r.width, r.height);
}

void RQUserInterface::AddSlider(int id, int x, int y, int w, int h, int srcX, int srcY, int steps,
                                const char* sheet, int knobW, int knobH, int knobSrcX,
                                int knobSrcY) {
    std::array<int, 4> idx{};
    if (!IsId(id) || !TakeRecords(2, idx)) {
        Refuse("slider", id);
        return;
    }
    // One texture reference serves both track and knob; FreeRecord releases it once, through the
    // track.
    plat::IDirect3DTexture9* texture =
        g_TextureControl.LoadTexture(g_GraSystem.GetDevice(), sheet, true, nullptr);
    WidgetRecord& t = records_[idx[0]];
    t.kind = WIDGET_SLIDER;
    t.id = id;
    t.check = -1;
    t.x = static_cast<float>(x);
    t.y = static_cast<float>(y);
    t.width = w;
    t.height = h;
    t.steps = steps;
    t.layer = idx[0] + kWidgetLayerBase;
    t.sheet = sheet != nullptr ? sheet : "";
    t.texture = texture;
    t.sources = {WidgetSource{float(srcX), float(srcY)},
                 WidgetSource{float(srcX), float(srcY + h + 2)},
                 WidgetSource{float(srcX), float(srcY + 2 * h + 4)}};
    t.knobWidth = knobW;
    t.knobHeight = knobH;
    Commit(t.layer, t.x, t.y, w, h, float(srcX), float(srcY), w, h, texture);
    // Wider than the track by half a knob on each side, so the knob can still be grabbed at both
    // ends: x 100, width 200 and a knob of 11 give a spot from 95, 210 wide.
    g_InputControl.SetHotSpot(id, x - (knobW - 1) / 2, y, w + knobW - 1, h);

    WidgetRecord& k = records_[idx[1]];
    // The part mark hides this record from FindFirst. Its id stays 0, which is a valid widget id
    // as well.
    k.part = 1;
    k.kind = WIDGET_SLIDER;
    // The knob's left edge starts on the track's, so a new slider with a knob 11 wide reads 5
    // until SetValue or Click moves it.
    k.x = t.x;
    k.y = t.y;
    k.width = knobW;
    k.height = knobH;
    k.layer = idx[1] + kWidgetLayerBase;
    k.texture = texture;
    k.sources[0] = {float(knobSrcX), float(knobSrcY)};
    k.sources[1] = {float(knobSrcX), float(knobSrcY + knobH + 2)};
    Commit(k.layer, k.x, k.y, knobW, knobH, float(knobSrcX), float(knobSrcY), knobW, knobH,
           texture);
    t.knobLayer = k.layer;
    t.knobRecord = idx[1];
}

int RQUserInterface::AddScrollbar(int id, int x, int y, int w, int h, int srcX, int srcY, int steps,
                                  const char* sheet, int trackLength, float yOffset,
                                  int capOffset) {
    std::array<int, 4> idx{};
    if (!IsId(id) || !TakeRecords(4, idx)) {
        Refuse("scrollbar", id);
        return -1;
    }
    // The step height is trackLength / steps, here and again in Click, GetValue and SetValue, so 0
    // must not reach the record.
    steps = std::max(steps, 1);
    plat::IDirect3DTexture9* texture =
        g_TextureControl.LoadTexture(g_GraSystem.GetDevice(), sheet, true, nullptr);
    WidgetRecord& t = records_[idx[0]];
    t.kind = WIDGET_SCROLLBAR;
    t.id = id;
    t.check = -1;
    t.x = static_cast<float>(x);
    t.y = static_cast<float>(y) + yOffset;
    t.width = w;
    t.height = h;
    t.steps = steps;
    t.trackLength = trackLength;
    t.capOffset = capOffset;
    t.layer = idx[0] + kWidgetLayerBase;
    t.sheet = sheet != nullptr ? sheet : "";
    t.texture = texture;
    t.sources = {WidgetSource{float(srcX), float(srcY)},
                 WidgetSource{float(srcX + w + 2), float(srcY)},
                 WidgetSource{float(srcX + 2 * w + 4), float(srcY)}};
    Commit(t.layer, t.x, t.y, w, h, float(srcX), float(srcY), w, h, texture);
    g_InputControl.SetHotSpot(id, x, static_cast<int>(t.y), w, h);

    // The knob's look keeps the integer step height.
    const int m = trackLength / steps;
    WidgetRecord& k = records_[idx[1]];
    k.part = 1;
    k.kind = WIDGET_SCROLLBAR;
    k.x = t.x;
    k.y = t.y;
    k.width = w;
    // Two pixels shorter than a step: 460 over 10 steps gives m 46 and a knob of 44. With 600
    // steps m is 0 and the height becomes 1.
    k.height = m - 2 < 0 ? 1 : m - 2;
    k.layer = idx[1] + kWidgetLayerBase;
    k.texture = texture;
    // With two or more steps the cut comes from the middle of the knob column: srcY 0, h 460 and m
    // 46 start it at 207.
    float knobSrcY =
        steps < 2 ? static_cast<float>(srcY) + yOffset : static_cast<float>(srcY + (h - m) / 2);
    int knobSrcH = m;
    // With more steps than half the track's pixels, m is at most 1 and would leave almost nothing
    // to cut, so two pixels from the middle are used instead.
    if (trackLength / 2 < steps) {
        knobSrcY = static_cast<float>(srcY + (h - 2) / 2);
        knobSrcH = 2;
    }
    k.sources[0] = {float(srcX + w + 2), knobSrcY};
    Commit(k.layer, k.x, k.y, w, k.height, float(srcX + w + 2), knobSrcY, w, knobSrcH, texture);
    t.knobLayer = k.layer;
    t.knobRecord = idx[1];

    // Both caps start at the same place. The first SetValue parts them: the top cap goes to the
    // knob's top plus capOffset, the bottom one to its lower edge.
    const int capLayers[2] = {idx[2] + kWidgetLayerBase, idx[3] + kWidgetLayerBase};
    const float capSrcY[2] = {761.0f, 766.0f};
    for (int c = 0; c < 2; ++c) {
        WidgetRecord& cap = records_[idx[2 + c]];
        cap.part = 1;
        cap.kind = WIDGET_SCROLLBAR;
        cap.x = t.x + 5;
        cap.y = t.y + static_cast<float>(capOffset);
        cap.width = 30;
        cap.height = 3;
        cap.layer = capLayers[c];
        cap.texture = texture;
        cap.sources[0] = {2.0f, capSrcY[c]};
        Commit(cap.layer, cap.x, cap.y, 30, 3, 2.0f, capSrcY[c], 30, 3, texture);
    }
    t.topCapLayer = capLayers[0];
    t.bottomCapLayer = capLayers[1];
    return idx[0];
}

// Takes the record index AddScrollbar returned, not an id. The -1 of a refused scrollbar is
// ignored, as is the index of a knob, a cap or another kind of widget.
void RQUserInterface::SetScrollArrows(int recordIndex, int w, int h, int srcX, int srcY) {
    if (recordIndex < 0 || recordIndex >= count_ || records_[recordIndex].used == 0 ||
        records_[recordIndex].kind != WIDGET_SCROLLBAR || records_[recordIndex].part != 0) {
        return;
    }
    const WidgetRecord& t = records_[recordIndex];
    const int capLayers[2] = {t.topCapLayer, t.bottomCapLayer};
    for (int c = 0; c < 2; ++c) {
        const LayerRecord* current = g_2DLayerControl.GetLayer(capLayers[c]);
        if (current == nullptr || current->inUse == 0) {
            continue;
        }
        LayerRecord r = *current;
        // The shift is relative to the layer's present place, so a second call moves the arrows 4
        // pixels further left. The cap records keep their old x.
        r.x -= 4.0f;
        r.width = static_cast<uint32_t>(std::max(w, 0));
        r.height = static_cast<uint32_t>(std::max(h, 0));
        r.srcX = static_cast<uint32_t>(std::max(srcX, 0));
        r.srcY = static_cast<uint32_t>(std::max(c == 0 ? srcY : srcY + h + 2, 0));
        r.srcWidth = r.width;
        r.srcHeight = r.height;
        g_2DLayerControl.SetLayer(r);
    }
}

// With duplicate ids the lowest record wins. Asking for unlocked widgets only passes over a locked
// one and can still find a later one with the same id.
int RQUserInterface::FindFirst(int id, bool unlockedOnly) const {
    for (int i = 0; i < count_; ++i) {
        const WidgetRecord& r = records_[i];
        if (r.used != 0 && r.part == 0 && r.id == id && (!unlockedOnly || r.locked == 0)) {
            return i;
        }
    }
    return -1;
}

// Changes just the cut's origin and keeps place, size and texture. A button whose texture did not
// load has no layer of its own, hence the check.
void RQUserInterface::ShowSource(int layer, float srcX, float srcY) {
    const LayerRecord* current = g_2DLayerControl.GetLayer(layer);
    if (current == nullptr || current->inUse == 0) {
        return;
    }
    LayerRecord r = *current;
    r.srcX = static_cast<uint32_t>(std::max(srcX, 0.0f));
    r.srcY = static_cast<uint32_t>(std::max(srcY, 0.0f));
    g_2DLayerControl.SetLayer(r);
}

// Works out the look afresh from check and hover, so states changed by Click reach the screen
// here. An inert widget keeps its look while hovered. Pass an id no widget has, such as -1, to
// hover none.
void RQUserInterface::Update(int hoveredId) {
    for (int i = 0; i < count_; ++i) {
        WidgetRecord& r = records_[i];
        if (r.used == 0 || r.locked != 0 || r.part != 0) {
            continue;
        }
        const bool hovered = r.id == hoveredId;
        if (r.kind == WIDGET_SCROLLBAR) {
            float knobSrcX = r.sources[1].x;
            if (hovered && r.check != -2) {
                r.visual = 1;
                knobSrcX = r.sources[2].x;
            } else if (!hovered) {
                r.visual = r.check == 1 ? 2 : 0;
            }
            // A scrollbar shows hover on its knob only. The column comes from the track's sources,
            // while the row is read back from the layer because AddScrollbar derived it from the
            // step height.
            if (r.knobRecord >= 0 && !(hovered && r.check == -2)) {
                const LayerRecord* knob = g_2DLayerControl.GetLayer(r.knobLayer);
                if (knob != nullptr) {
                    ShowSource(r.knobLayer, knobSrcX, static_cast<float>(knob->srcY));
                }
            }
        } else {
            if (hovered) {
                if (r.check != -2) {
                    r.visual = 1;
                    ShowSource(r.layer, r.sources[1].x, r.sources[1].y);
                }
            } else if (r.check == 1) {
                r.visual = 2;
                ShowSource(r.layer, r.sources[2].x, r.sources[2].y);
            } else {
                r.visual = 0;
                ShowSource(r.layer, r.sources[0].x, r.sources[0].y);
            }
            if (r.kind == WIDGET_SLIDER && r.knobRecord >= 0) {
                const WidgetRecord& k = records_[r.knobRecord];
                const WidgetSource& s = hovered ? k.sources[1] : k.sources[0];
                ShowSource(k.layer, s.x, s.y);
            }
        }
        // Buttons are left out, since a toggle would flip at every Update during a drag.
        if (r.kind != WIDGET_BUTTON && hovered && g_InputControl.GetCode() == INPUT_DRAG) {
            Click(r.id);
        }
    }
}

// Returns whether an unlocked widget has the id, not whether anything changed: push buttons and
// inert ones return true untouched. Sliders and scrollbars take their new value from the cursor.
// For buttons only check and visual change here; the picture follows at the next Update.
bool RQUserInterface::Click(int id) {
    const int i = FindFirst(id, true);
    if (i < 0) {
        return false;
    }
    WidgetRecord& r = records_[i];
    if (r.kind == WIDGET_SLIDER) {
        const plat::POINT p = CursorInClient();
        const float cx =
            std::clamp(static_cast<float>(p.x), r.x, r.x + static_cast<float>(r.width));
        if (r.knobRecord >= 0) {
            WidgetRecord& k = records_[r.knobRecord];
            // Centres the knob on the cursor: at 150 a knob 11 wide goes to 145. The clamp above
            // lets the centre reach both ends of the track.
            k.x = static_cast<float>(static_cast<int>(cx) - (r.knobWidth - 1) / 2);
            MoveLayer(k.layer, k.x, k.y);
        }
        return true;
    }
    if (r.kind == WIDGET_SCROLLBAR) {
        const plat::POINT p = CursorInClient();
        // The last pixel is trackLength - 1, which keeps f within 1 to steps. With 460 pixels and
        // 10 steps the top pixel gives f 1 and value 9, the bottom one 459 / 46 = 9, so f 10 and
        // value 0.
        const float cy =
            std::clamp(static_cast<float>(p.y), r.y, r.y + static_cast<float>(r.trackLength - 1));
        const double d = static_cast<double>(r.trackLength) / r.steps;
        const int f = static_cast<int>((cy - r.y) / d) + 1;
        SetValue(id, r.steps - f);
        return true;
    }
    if (r.check == 1) {
        // A radio button that is on stays on. A toggle goes off but shows hover, as the cursor is
        // still over it.
        if (r.group < 0) {
            r.check = 0;
            r.visual = 1;
        }
    } else if (r.check == 0) {
        if (r.group >= 0) {
            // Clears the whole group, this button and locked ones included, before this one is
            // set. The others keep their old visual until Update.
            for (int j = 0; j < count_; ++j) {
                if (records_[j].used != 0 && records_[j].part == 0 &&
                    records_[j].group == r.group) {
                    records_[j].check = 0;
                }
            }
        }
        r.check = 1;
        r.visual = 2;
    }
    return true;
}

// Reads the value back from the knob's position. Unknown ids and widgets without a knob give 0,
// the same as a real value of 0.
int RQUserInterface::GetValue(int id) const {
    const int i = FindFirst(id, false);
    if (i < 0) {
        return 0;
    }
    const WidgetRecord& r = records_[i];
    if (r.knobRecord < 0) {
        return 0;
    }
    const WidgetRecord& k = records_[r.knobRecord];
    if (r.kind == WIDGET_SLIDER) {
        // A slider's value is the knob centre's distance from the track's left edge in pixels, not
        // a step: a knob 11 wide at 145 on a track at 100 gives 5 + 45 = 50.
        return (r.knobWidth - 1) / 2 + static_cast<int>(k.x - r.x);
    }
    if (r.kind == WIDGET_SCROLLBAR) {
        // The same floating-point step height SetValue places the knob with.
        const double d = static_cast<double>(r.trackLength) / r.steps;
        // Values grow upwards, so a knob at the very top, as after AddScrollbar, reads steps - 1.
        // The clamp covers knobs that SetValue placed outside the track.
        const int v = r.steps - static_cast<int>((k.y - r.y) / d) - 1;
        return std::clamp(v, 0, r.steps - 1);
    }
    return 0;
}

void RQUserInterface::SetValue(int id, int value) {
    const int i = FindFirst(id, false);
    if (i < 0 || records_[i].knobRecord < 0) {
        return;
    }
    const WidgetRecord& r = records_[i];
    WidgetRecord& k = records_[r.knobRecord];
    if (r.kind == WIDGET_SLIDER) {
        k.x = r.x + static_cast<float>(value - (r.knobWidth - 1) / 2);
        MoveLayer(k.layer, k.x, k.y);
    } else if (r.kind == WIDGET_SCROLLBAR) {
        const double d = static_cast<double>(r.trackLength) / r.steps;
        // The extra pixel keeps the truncated position inside its own step, so GetValue returns
        // the same value while steps are higher than one pixel. For a track at 50, 460 long with
        // 10 steps, value 9 gives 51 and value 0 gives 465; the offsets 1 and 415 divided by 46
        // give 0 and 9.
        k.y = static_cast<float>(static_cast<int>(r.y + r.trackLength + 1 - (value + 1) * d));
        MoveLayer(k.layer, k.x, k.y);
        const LayerRecord* top = g_2DLayerControl.GetLayer(r.topCapLayer);
        if (top != nullptr) {
            // x comes from the layer and not from the cap's record, since SetScrollArrows may have
            // shifted it.
            MoveLayer(r.topCapLayer, top->x, k.y + static_cast<float>(r.capOffset));
        }
        const LayerRecord* bottom = g_2DLayerControl.GetLayer(r.bottomCapLayer);
        if (bottom != nullptr) {
            MoveLayer(r.bottomCapLayer, bottom->x, k.y + static_cast<float>(k.height));
        }
    }
}

// Up means a higher value. The limit is applied here because SetValue has none.
void RQUserInterface::ScrollUp(int id) {
    const int i = FindFirst(id, false);
    if (i >= 0 && records_[i].kind == WIDGET_SCROLLBAR) {
        SetValue(id, std::min(GetValue(id) + 1, records_[i].steps - 1));
    }
}

void RQUserInterface::ScrollDown(int id) {
    const int i = FindFirst(id, false);
    if (i >= 0 && records_[i].kind == WIDGET_SCROLLBAR) {
        SetValue(id, std::max(GetValue(id) - 1, 0));
    }
}

bool RQUserInterface::IsActive(int id) const {
    return FindFirst(id, true) >= 0;
}

int RQUserInterface::GetVisualState(int id) const {
    const int i = FindFirst(id, false);
    return i < 0 ? -1 : records_[i].visual;
}

// Nothing in this class unlocks a record again except freeing it. Widgets added afterwards start
// unlocked, so a dialog's buttons work above a locked screen.
void RQUserInterface::LockAll() {
    for (int i = 0; i < count_; ++i) {
        if (records_[i].used != 0) {
            records_[i].locked = 1;
        }
    }
}

// Takes an owner record, never a part. The parts share the owner's texture pointer, so they are
// blanked without a release of their own. The owner is reset last because its layer numbers are
// needed to find them.
void RQUserInterface::FreeRecord(WidgetRecord& r) {
    g_2DLayerControl.RemoveLayer(r.layer);
    if (r.texture != nullptr) {
        g_TextureControl.ReleaseTexture(r.texture);
    }
    for (int layer : {r.knobLayer, r.topCapLayer, r.bottomCapLayer}) {
        if (layer >= 0) {
            g_2DLayerControl.RemoveLayer(layer);
        }
    }
    // Part records are found by their layers: each part's layer is its record index + base.
    for (int layer : {r.knobLayer, r.topCapLayer, r.bottomCapLayer}) {
        const int index = layer - kWidgetLayerBase;
        if (layer >= 0 && index >= 0 && index < kWidgetRecordCount && records_[index].part != 0) {
            records_[index] = WidgetRecord{};
        }
    }
    r = WidgetRecord{};
}

// Frees every widget with this id, locked or not. count_ stays as it is, and TakeRecords fills the
// gap later.
void RQUserInterface::Remove(int id) {
    for (int i = 0; i < count_; ++i) {
        WidgetRecord& r = records_[i];
        if (r.used != 0 && r.part == 0 && r.id == id) {
            g_InputControl.DisableHotSpot(id);
            FreeRecord(r);
        }
    }
}

void RQUserInterface::RemoveAll() {
    for (int i = 0; i < count_; ++i) {
        // Parts are skipped because FreeRecord clears them along with their owner.
        if (records_[i].used != 0 && records_[i].part == 0) {
            FreeRecord(records_[i]);
        }
    }
    for (int i = 0; i < count_; ++i) {
        records_[i] = WidgetRecord{};
    }
    // The next Add starts again at record 0.
    count_ = 0;
}
