/*
 * Draws the chart picture as one layer, lays a button over it for each node whose flag is set, and
 * turns pointer and key input into zooming, dragging, jumping and erasing. Step places everything
 * once, then only keeps the title text matched to the hovered node. Zoom and drag change the chart
 * layer first and rebuild the buttons afterwards, because button positions are derived from the
 * layer's position and zoom_. The state decides which input counts, and GoBack ends the screen by
 * requesting the opener's stage.
 */
#include "screens/rq_stage_flow.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "graphics/anime/rq_sys_anime.h"
#include "graphics/device/rq_gra_system.h"
#include "graphics/layer/rq_2d_layer_control.h"
#include "screens/rq_system_message_box.h"
#include "screens/stage_layers.h"
#include "screens/stage_sprite.h"
#include "system/data/rq_sys_config.h"
#include "system/data/rq_sys_save.h"
#include "system/input/rq_input_control.h"
#include "system/main/rq_sys_main.h"
#include "system/ui/rq_user_interface.h"

namespace {

constexpr const char* kButtons = "spFlowChartButton";
constexpr int32_t kChartLayer = 2301;
constexpr int32_t kTitleSlot = 70;
constexpr int32_t kMarkerSlot = 95;
constexpr int32_t kFirstNode = 101;
constexpr int32_t kLastNode = 599;
// Added to a node id to make its widget id: nodes 101 to 599 become 258 to 756 and stay clear of
// the control ids 0 to 4.
constexpr int32_t kNodeIdOffset = 157;

// "Zooming follows the pointer; the zoom buttons zoom about the middle of the screen."
constexpr char kHelpText[] =
    "\x8Ag\x91\xE5\x81"
    "E\x8Fk\x8F\xAC\x82\xCD\x81"
    "A\x83J\x81["
    "\x83\x5C\x83\x8B\x82\xCC\x88\xCA\x92u\x82\xF0\x8A\xEE\x8F\x80\x82\xC9\x82\xB5\x82\xDC\x82\xB7"
    "\x81"
    "B@n\x83{\x83^\x83\x93\x82\xC5\x82\xCC\x8Ag\x91\xE5\x81"
    "E\x8Fk\x8F\xAC\x82\xCD\x89\xE6\x96\xCA\x82\xCC\x92\x86\x90S\x82\xAA\x8A\xEE\x8F\x80\x82\xC9"
    "\x82\xC8\x82\xE8\x82\xDC\x82\xB7\x81"
    "B";

bool IsNodeButton(int32_t id) {
    return id >= kFirstNode + kNodeIdOffset && id <= kLastNode + kNodeIdOffset;
}

bool KeyHeld(int vk) {
    return (plat::GetAsyncKeyState(vk) & 0x8000) != 0;
}

void WhiteOpaque(LayerRecord& r) {
    r.color = {255.0f, 255.0f, 255.0f, 255.0f};
}

}  // namespace

// The range is tested first, so an id outside it is never used as an index. A node's id is also
// its slot number.
bool RQStageFlow::HasSnapshot(int32_t nodeId) {
    return nodeId >= kSaveFlowFirst && nodeId < kSaveSlotCount &&
           g_SysSave.GetSlotRecords()[static_cast<size_t>(nodeId)].used == 1;
}

plat::POINT RQStageFlow::PointerPosition() const {
    plat::POINT p{0, 0};
    plat::GetCursorPos(&p);
    plat::ScreenToClient(g_SysMain.GetWindowHandle(), &p);
    return p;
}

// Both arrays are indexed by node id. The pointer is borrowed from the system data or the current
// record, so it must not be kept or freed.
const int32_t* RQStageFlow::SeenFlags() const {
    return returnCode_ == STAGE_TITLE ? g_SysConfig.GetData().globalFlags.data()
                                      : g_SysSave.GetCurrentRecord()->localFlags.data();
}

bool RQStageFlow::Step() {
    switch (state_) {
        case STATE_START:
            state_ = STATE_BUILD;
            [[fallthrough]];
        case STATE_BUILD: {
            // 0.625 * 2048 makes the chart 1280 wide, exactly the screen's width; a smaller zoom
            // would leave a gap at the side.
            zoom_ = prevZoom_ = kMinZoom;
            CopyNodes();
            const uint32_t side = static_cast<uint32_t>(zoom_ * 2048.0);
            LayerRecord chart{};
            chart.layer = kChartLayer;
            chart.group = GROUP_SCREEN;
            chart.width = chart.height = side;
            chart.srcWidth = chart.srcHeight = 2048;
            chart.alpha = 1.0f;
            WhiteOpaque(chart);
            chart.visible = 1;
            chart.texture = g_TextureControl.LoadTexture(g_GraSystem.GetDevice(), "spFlowChartBase",
                                                         true, nullptr);
            g_2DLayerControl.SetLayer(chart);
            CommitStageSprite({3099, GROUP_SCREEN, 0, 0, 1280, 720, 0, 0, "spFlowChart"});
            CommitFadingCover(300, false);
            // -2 differs from every value ShowHoveredTitle computes, so the first idle step draws
            // even with nothing hovered.
            titleShown_ = kNoTitleYet;
            // This first pass runs with the chart at (0, 0) and finds the current node's position;
            // both coordinates stay 0 when that node gets no button.
            BuildButtons();
            if (currentNodeX_ != 0.0f && currentNodeY_ != 0.0f) {
                const float dx = currentNodeX_ > 1280.0f ? currentNodeX_ - 640.0f : 0.0f;
                // A node at chart y 900 sits at 562.5 on screen, so dy is 178.5 and the node moves
                // up to 384. A node above 384 needs no shift.
                const float dy = currentNodeY_ >= 384.0f ? currentNodeY_ - 384.0f : 0.0f;
                if (LayerRecord* r = g_2DLayerControl.GetLayer(kChartLayer)) {
                    r->x -= dx;
                    r->y -= dy;
                    ClampChart(*r);
                    WhiteOpaque(*r);
                    g_2DLayerControl.SetLayer(*r);
                }
                // The buttons took their places from the old chart position, so they are built
                // again after the scroll.
                BuildButtons();
            }
            hoveredId_ = -1;
            state_ = STATE_IDLE;
            break;
        }
        case STATE_IDLE:
            ShowHoveredTitle();
            break;
        default:
            break;
    }
    return false;
}

// Table order is kept, which matters when an id occurs twice: BuildButtons takes the first match.
void RQStageFlow::CopyNodes() {
    nodes_.clear();
    for (const FlowNode& n : g_SceSystem.GetFlowNodeTable()) {
        if (n.present == 1) {
            nodes_.push_back(n);
        }
    }
}

// Throws away the widgets and hot spots and builds them anew from the chart layer's position,
// zoom_ and the flags, so it must follow a change to one of these. It also finds the current node
// again.
void RQStageFlow::BuildButtons() {
    currentNodeX_ = currentNodeY_ = 0.0f;
    g_InputControl.ClearHotSpots();
    g_UserInterface.RemoveAll();
    g_2DLayerControl.RemoveGroup(123);
    const LayerRecord* chart = g_2DLayerControl.GetLayer(kChartLayer);
    // The cast cuts towards zero: a chart at -178.5 counts as -178, so a node at chart y 900 and
    // zoom 0.625 gets its button at 562.5 - 178 = 384.5.
    const int32_t chartX = chart != nullptr ? static_cast<int32_t>(chart->x) : 0;
    const int32_t chartY = chart != nullptr ? static_cast<int32_t>(chart->y) : 0;
    const int32_t* seen = SeenFlags();
    // In the other states the old buttons are already gone and none are added; a caller that wants
    // buttons back must set the idle state first.
    if (state_ != STATE_BUILD && state_ != STATE_IDLE) {
        return;
    }
    struct Control {
        int id, x, y, w, h, srcX, srcY;
    };
    // The ids are the case labels in Activate: 0 zooms in, 2 fits the chart, 1 zooms out, 3 erases
    // and 4 goes back. They keep their place and size at every zoom.
    static constexpr std::array<Control, 5> kControls{{{0, 1075, 566, 58, 41, 2, 174},
                                                       {2, 1135, 566, 58, 41, 62, 174},
                                                       {1, 1195, 566, 58, 41, 122, 174},
                                                       {3, 1075, 609, 178, 41, 2, 88},
                                                       {4, 1075, 652, 178, 41, 2, 2}}};
    for (const Control& c : kControls) {
        g_UserInterface.AddButton(c.id, static_cast<float>(c.x), static_cast<float>(c.y), c.w, c.h,
                                  c.srcX, c.srcY, kButtons, -1, -1, 0, nullptr, true, 1.0, 0);
    }
    const int32_t current = g_SysSave.GetCurrentRecord()->localFlags[90];
    for (int32_t n = kFirstNode; n <= kLastNode; ++n) {
        if (seen[n] <= 0) {
            continue;
        }
        const auto it = std::find_if(nodes_.begin(), nodes_.end(),
                                     [n](const FlowNode& e) { return e.id == n; });
        if (it == nodes_.end()) {
            continue;
        }
        AddNodeButton(*it, n, chartX, chartY);
        if (n == current) {
            const float x = static_cast<float>(it->x * zoom_ + chartX);
            const float y = static_cast<float>(it->y * zoom_ + chartY);
            // The marker's size is the button's, so it scales with the zoom as well.
            g_SysAnime.StartAnime("FlowAnime", static_cast<int>(x), static_cast<int>(y), 44, 44,
                                  kMarkerSlot, false, zoom_);
            currentNodeX_ = x;
            currentNodeY_ = y;
        }
    }
}

void RQStageFlow::AddNodeButton(const FlowNode& entry, int32_t nodeId, int32_t chartX,
                                int32_t chartY) {
    const int srcX = entry.type == 1 ? 236 : entry.type == 2 ? 282 : 190;
    g_UserInterface.AddButton(nodeId + kNodeIdOffset, static_cast<float>(entry.x * zoom_ + chartX),
                              static_cast<float>(entry.y * zoom_ + chartY), 44, 44, srcX, 3,
                              kButtons, -1, -1, 0, nullptr, false, zoom_, 0);
}

// Whatever is not a node counts as -1, so moving between the controls and the bare chart redraws
// nothing.
void RQStageFlow::ShowHoveredTitle() {
    const int32_t node = IsNodeButton(hoveredId_) ? hoveredId_ - kNodeIdOffset : -1;
    if (node == titleShown_) {
        return;
    }
    titleShown_ = node;
    // Cleared before drawing, because DrawNodeTitle returns early for a node without a title and
    // the last title would otherwise stay.
    g_FontControl.ClearText(10);
    g_FontControl.ClearText(kTitleSlot);
    g_FontControl.ClearText(1);
    DrawNodeTitle(node);
}

void RQStageFlow::DrawNodeTitle(int32_t nodeId) {
    std::string text;
    if (nodeId >= 0) {
        const auto titles = g_SceSystem.GetFlowTextTable();
        if (nodeId >= static_cast<int32_t>(titles.size())) {
            return;
        }
        const FlowText& t = titles[static_cast<size_t>(nodeId)];
        // strnlen stops at the array's size, so a title that fills it without a terminator is not
        // read past its end.
        text.assign(t.data(), strnlen(t.data(), t.size()));
        if (text.empty()) {
            return;
        }
    } else {
        text = kHelpText;
    }
    const auto& face = g_SysConfig.GetData().fontName;
    const std::string faceName(face.data(), strnlen(face.data(), face.size()));
    TextStyle style;
    RQFontControl::MakeTextStyle(style, 0xFFFFFFFFu, 0xFF000000u, 1, 60.0f, 607.0f, 940.0f, 160.0f,
                                 0.0f, 14.0f, 12.0f, 24.0f, TEXTMODE_INSTANT);
    g_FontControl.ParseMarkup(text.c_str(), codes_, plain_, 24);
    g_FontControl.DrawText(style, codes_, kTitleSlot, plain_, glyphs_, 940, LAYER_TEXT_BASE, 12, 24,
                           faceName.c_str(), 0, 0, 0, 0, 0, 0, 1);
}

// prevZoom_ must be stored before zoom_ changes, as ZoomAround needs the ratio of the two. The
// layer is moved next, then the buttons are placed from it, and only then is the hover looked up
// among the new buttons.
void RQStageFlow::ZoomIn(double step, bool aroundCentre) {
    prevZoom_ = zoom_;
    zoom_ = std::min(zoom_ + step, kMaxZoom);
    ApplyZoom(aroundCentre);
    BuildButtons();
    Rehover();
    g_InputControl.ReleaseCode();
}

void RQStageFlow::ZoomOut(double step, bool aroundCentre) {
    prevZoom_ = zoom_;
    zoom_ = std::max(zoom_ - step, kMinZoom);
    ApplyZoom(aroundCentre);
    BuildButtons();
    Rehover();
    g_InputControl.ReleaseCode();
}

void RQStageFlow::ApplyZoom(bool aroundCentre) {
    LayerRecord* r = g_2DLayerControl.GetLayer(kChartLayer);
    if (r == nullptr) {
        return;
    }
    ZoomAround(*r, aroundCentre);
    r->width = r->height = static_cast<uint32_t>(zoom_ * 2048.0);
    WhiteOpaque(*r);
    ClampChart(*r);
    g_2DLayerControl.SetLayer(*r);
}

// Keeps the chart point under the anchor in place. With the chart at x 0, the pointer at 300 and a
// zoom from 0.625 to 0.725, the chart point is 300 / 0.625 = 480; it now lies 348 from the chart's
// edge, so x becomes -48.
void RQStageFlow::ZoomAround(LayerRecord& record, bool aroundCentre) {
    plat::POINT p{512, 384};
    if (!aroundCentre) {
        p = PointerPosition();
    }
    const double r = zoom_ / prevZoom_;
    const double px = p.x;
    const double py = p.y;
    record.x = static_cast<float>(r * record.x + px - px / prevZoom_ * zoom_);
    record.y = static_cast<float>(r * record.y + py - py / prevZoom_ * zoom_);
}

// Keeps the chart covering the 1280 by 720 screen. At zoom 0.625 x can only be 0 and y runs from
// -560 to 0; at 1.0 x runs from -768 and y from -1328. The limits are worked out from zoom_, which
// must be set before the call.
void RQStageFlow::ClampChart(LayerRecord& record) {
    const float s = static_cast<float>(zoom_ * 2048.0);
    record.x = std::max(record.x, 1280.0f - s);
    record.y = std::max(record.y, 720.0f - s);
    record.x = std::min(record.x, 0.0f);
    record.y = std::min(record.y, 0.0f);
}

void RQStageFlow::DragChart() {
    if (state_ == STATE_ASK_JUMP || state_ == STATE_ASK_ERASE) {
        return;
    }
    dragging_ = 0;
    if (!(g_InputControl.IsCode(INPUT_LEFT_CLICK) || g_InputControl.IsCode(INPUT_DRAG)) ||
        IsNodeButton(hoveredId_) || hoveredId_ == 4) {
        return;
    }
    dragging_ = 1;
    const plat::POINT p = PointerPosition();
    if (p.x == pointerX_ && p.y == pointerY_) {
        return;
    }
    LayerRecord* r = g_2DLayerControl.GetLayer(kChartLayer);
    if (r == nullptr) {
        return;
    }
    // Moves by the distance since the last stored pointer. The pointer is stored even where the
    // clamp stops the chart, so turning back moves it at once.
    r->x += static_cast<float>(p.x - pointerX_);
    r->y += static_cast<float>(p.y - pointerY_);
    pointerX_ = p.x;
    pointerY_ = p.y;
    ClampChart(*r);
    WhiteOpaque(*r);
    g_2DLayerControl.SetLayer(*r);
    BuildButtons();
}

void RQStageFlow::OnMouseMove() {
    // Taken before DragChart changes dragging_. Until a drag runs, the stored pointer follows the
    // mouse, so the first move with the button down starts the drag without making the chart jump.
    const bool held = dragging_ == 1;
    if (!PointerMove(STATE_LEAVING, held)) {
        return;
    }
    if (!held) {
        const plat::POINT p = PointerPosition();
        pointerX_ = p.x;
        pointerY_ = p.y;
    }
    DragChart();
}

void RQStageFlow::Activate() {
    if (!g_UserInterface.Click(hoveredId_)) {
        return;
    }
    if (hoveredId_ != DIALOG_YES) {
        g_UserInterface.Update(-1);
    }
    const int32_t id = hoveredId_;
    if (IsNodeButton(id)) {
        // Without a snapshot the jump could only land in the current game (or a fresh one):
        // the node is passed, but nothing is asked and nothing happens.
        if (!HasSnapshot(id - kNodeIdOffset)) {
            return;
        }
        // Kept for later: the answer arrives in another Activate call, when hoveredId_ is the
        // dialog's button.
        pendingNode_ = id - kNodeIdOffset;
        state_ = STATE_ASK_JUMP;
        if (!AskConfirmWhenOn(CONFIRM_JUMP_NODE, STATE_ASK_JUMP)) {
            Jump();
        }
        return;
    }
    switch (id) {
        case 4:
            GoBack();
            break;
        case 0:
            ZoomIn(0.1, true);
            g_InputControl.ResetCursor();
            break;
        case 1:
            ZoomOut(0.1, true);
            g_InputControl.ResetCursor();
            break;
        case 2:
            // prevZoom_ can stay as it is, since ZoomIn and ZoomOut set it before using it.
            zoom_ = kMinZoom;
            if (LayerRecord* r = g_2DLayerControl.GetLayer(kChartLayer)) {
                r->width = r->height = 1280;
                WhiteOpaque(*r);
                r->x = r->y = 0.0f;
                g_2DLayerControl.SetLayer(*r);
            }
            BuildButtons();
            g_InputControl.ReleaseCode();
            g_InputControl.ResetCursor();
            break;
        case 3:
            if (!AskConfirmWhenOn(CONFIRM_ERASE_DATA, STATE_ASK_ERASE)) {
                EraseProgress();
                BuildButtons();
                g_InputControl.ResetCursor();
                // BuildButtons starts the marker but does not stop it, and after the erase no node
                // is left to carry it.
                g_SysAnime.StopAnime(kMarkerSlot);
            }
            break;
        case DIALOG_YES:
            g_SystemMessageBox.Close();
            if (state_ == STATE_ASK_JUMP) {
                Jump();
            } else if (state_ == STATE_ASK_ERASE) {
                // Must come before the rebuild, as BuildButtons adds nothing while a question is
                // pending.
                state_ = STATE_IDLE;
                EraseProgress();
                RebuildUi();
                g_SysAnime.StopAnime(kMarkerSlot);
            }
            break;
        case DIALOG_NO:
            AnswerBoxNo(STATE_IDLE);
            break;
        default:
            break;
    }
}

// The node id serves as the slot number, and it is handed over before GoBack requests the next
// stage.
void RQStageFlow::Jump() {
    if (!HasSnapshot(pendingNode_)) {
        state_ = STATE_IDLE;
        return;
    }
    g_SysMain.SetSlotToLoad(pendingNode_);
    GoBack();
}

// Gives false when confirmations are off, and the callers then act at once.
bool RQStageFlow::AskConfirmWhenOn(int32_t type, int32_t pendingState) {
    if (g_SysConfig.GetData().confirmDialogs == 0) {
        return false;
    }
    state_ = pendingState;
    return g_SystemMessageBox.Open(type);
}

void RQStageFlow::GoBack() {
    const int32_t opener = returnCode_;
    const int32_t code = opener == STAGE_TITLE  ? LEAVE_FLOW_FROM_TITLE
                         : opener == STAGE_PLAY ? LEAVE_FLOW_FROM_PLAY
                                                : LEAVE_FLOW_FROM_MAP;
    g_SysMain.RequestStage(opener, code, false);
    state_ = STATE_LEAVING;
    g_UserInterface.LockAll();
    ResetIds();
    g_InputControl.ReleaseCode();
    g_InputControl.ResetCursor();
}

// Clears the global and the local flags, since SeenFlags reads one or the other depending on the
// opener. Flag 90 lies outside 101 to 599 and keeps naming the current node.
void RQStageFlow::EraseProgress() {
    for (int32_t slot = kSaveFlowFirst; slot < kSaveSlotCount; ++slot) {
        g_SysSave.ClearSlot(slot);
    }
    g_SysSave.WriteFile();
    SystemData& data = g_SysConfig.GetData();
    SaveRecord* record = g_SysSave.GetCurrentRecord();
    for (int32_t n = kFirstNode; n <= kLastNode; ++n) {
        data.globalFlags[static_cast<size_t>(n)] = 0;
        record->localFlags[static_cast<size_t>(n)] = 0;
    }
    // The cleared global flags live in the system file: left unwritten, the nodes would come
    // back at the next start while their snapshots stay gone.
    g_SysConfig.WriteFile();
}

void RQStageFlow::OnInputPressed(int32_t code) {
    if (state_ == STATE_LEAVING) {
        return;
    }
    GateInput(code);
    if (state_ == STATE_START || state_ == STATE_BUILD) {
        return;
    }
    // The code is read back after GateInput; the parameter is not used from here on.
    const int32_t c = g_InputControl.GetCode();
    if (state_ == STATE_ASK_JUMP || state_ == STATE_ASK_ERASE) {
        switch (DialogKey(c, false)) {
            case BoxKey::Activate:
                Activate();
                break;
            case BoxKey::AnswerNo:
                AnswerBoxNo(STATE_IDLE);
                break;
            case BoxKey::Other:
                break;
        }
        return;
    }
    if (state_ != STATE_IDLE) {
        return;
    }
    switch (c) {
        case INPUT_LEFT_CLICK:
        case plat::VK_RETURN:
            // With Ctrl or Alt down a click activates nothing, and it zooms only if Space is held
            // too. The step of 1.0 is larger than the whole zoom range of 0.375, so one click goes
            // to the end.
            if (KeyHeld(plat::VK_CONTROL)) {
                if (KeyHeld(plat::VK_SPACE)) {
                    ZoomIn(1.0, false);
                }
            } else if (KeyHeld(plat::VK_MENU)) {
                if (KeyHeld(plat::VK_SPACE)) {
                    ZoomOut(1.0, false);
                }
            } else {
                Activate();
            }
            break;
        case INPUT_RIGHT_CLICK:
        case plat::VK_ESCAPE:
            GoBack();
            break;
        case plat::VK_LEFT:
        case plat::VK_UP:
        case plat::VK_RIGHT:
        case plat::VK_DOWN:
            previousCursorId_ = cursorId_;
            // Lets Enter act on the button the arrow keys chose, as Activate goes by hoveredId_.
            hoveredId_ = cursorId_;
            break;
        case 'F':
        case 'W':
            SwitchDisplayForKey(c, false);
            break;
        case plat::VK_ADD:
        case INPUT_WHEEL_UP:
            ZoomIn(0.1, false);
            break;
        case plat::VK_SUBTRACT:
        case INPUT_WHEEL_DOWN:
            ZoomOut(0.1, false);
            break;
        default:
            HoverFromPointer();
            break;
    }
}
