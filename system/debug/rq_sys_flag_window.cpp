/*
 * Shows the local flags of the current save record and the global flags of the configuration in a
 * dialog, 50 of each at a time, and writes edited values back. Attach must come first, since it
 * fills the id tables and click columns that the other methods use; the display methods return at
 * once while dialog_ is null. Page steps, reported changes and edits all end in WritePage, which
 * rewrites the fields and picks the one to highlight. BrushFor then gives out the brush for that
 * field when its colour is asked for.
 */
#include "system/debug/rq_sys_flag_window.h"

#include <string>

#include "platform/core/debug_out.h"
#include "system/data/rq_sys_config.h"
#include "system/data/rq_sys_save.h"

RQSysFlagWindow g_SysFlagWindow;

namespace {

constexpr int kFlagCount = 1000;
constexpr char kGlobalKind = 'A';
constexpr char kLocalKind = 64;

}  // namespace

RQSysFlagWindow::~RQSysFlagWindow() {
    if (brush_ != nullptr)
        plat::DeleteObject(brush_);
}

void RQSysFlagWindow::Attach(plat::HWND dialog) {
    // The old handles belong to the previous dialog, so they are dropped even when the new one is
    // null.
    localHighlight_ = nullptr;
    globalHighlight_ = nullptr;
    dialog_ = dialog;
    if (dialog == nullptr)
        return;
    for (int i = 0; i < kFlagsPerPage; ++i) {
        localNameIds_[i] = kLocalNameFirst + 2 * i;
        localValueIds_[i] = kLocalNameFirst + 2 * i + 1;
        globalNameIds_[i] = kGlobalNameFirst + 2 * i;
        globalValueIds_[i] = kGlobalNameFirst + 2 * i + 1;
    }
    for (int k = 0; k < kStatusLineCount; ++k)
        statusIds_[k] = kStatusLineFirst + k;
    for (int c = 0; c < 5; ++c) {
        // The x range of the value fields as the templates lay them out: column 2 is 191 to 225.
        // Name fields are left out, so a click on one hits nothing.
        localColumns_[c] = plat::RECT{41 + 75 * c, 4, 75 + 75 * c, 185};
        globalColumns_[c] = plat::RECT{41 + 75 * c, 201, 75 + 75 * c, 381};
    }
    localPage_ = 0;
    globalPage_ = 0;
    globalHalf_ = 0;
    lastLocal_ = -1;
    lastGlobal_ = -1;
    if (brush_ == nullptr)
        brush_ = plat::CreateSolidBrush(plat::RGB(255, 255, 255));
}

void RQSysFlagWindow::Refresh() {
    if (dialog_ == nullptr)
        return;
    WriteLocalPage();
    WriteGlobalPage();
}

// The index is stored before Refresh because WritePage reads it. The page is not turned, so a flag
// on another page, such as 60 while page 0 is shown, gives no highlight.
void RQSysFlagWindow::MarkChangedFlag(char kind, int index) {
    if (dialog_ == nullptr)
        return;
    if (kind == kGlobalKind)
        lastGlobal_ = index;
    else
        lastLocal_ = index;
    Refresh();
}

void RQSysFlagWindow::SetStatusLine(int line, const char* text) {
    if (dialog_ == nullptr || line < 0 || line >= kStatusLineCount)
        return;
    // The leading space is kept even for null text, so an empty line looks the same as one cleared
    // by ClearStatusLines.
    std::string shown = " ";
    if (text != nullptr)
        shown += text;
    plat::SetDlgItemTextA(dialog_, statusIds_[line], shown.c_str());
}

void RQSysFlagWindow::ClearStatusLines() {
    if (dialog_ == nullptr)
        return;
    for (int id : statusIds_)
        plat::SetDlgItemTextA(dialog_, id, " ");
    Refresh();
}

// A step forgets that side's last changed flag, even where the page stays, so stepping back
// never brings an old highlight back.
void RQSysFlagWindow::LocalPageBack() {
    if (dialog_ == nullptr)
        return;
    localPage_ = localPage_ > 0 ? localPage_ - 1 : 0;
    lastLocal_ = -1;
    WriteLocalPage();
}

void RQSysFlagWindow::LocalPageForward() {
    if (dialog_ == nullptr)
        return;
    localPage_ = localPage_ < kLastPage ? localPage_ + 1 : kLastPage;
    lastLocal_ = -1;
    WriteLocalPage();
}

void RQSysFlagWindow::GlobalPageBack() {
    if (dialog_ == nullptr)
        return;
    globalPage_ = globalPage_ > 0 ? globalPage_ - 1 : 0;
    lastGlobal_ = -1;
    WriteGlobalPage();
}

void RQSysFlagWindow::GlobalPageForward() {
    if (dialog_ == nullptr)
        return;
    globalPage_ = globalPage_ < kLastPage ? globalPage_ + 1 : kLastPage;
    lastGlobal_ = -1;
    WriteGlobalPage();
}

int RQSysFlagWindow::HitTest(char* kind) const {
    if (dialog_ == nullptr)
        return -1;
    plat::POINT p;
    plat::GetCursorPos(&p);
    plat::ScreenToClient(dialog_, &p);
    auto inside = [&p](const plat::RECT& r) {
        return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
    };
    // On page 1 a click at 120, 45 lies in column 1 and row (45 - 5) / 18 = 2, so it is flag 50 +
    // 10 + 2 = 62. On a miss kind is left as it was.
    for (int c = 0; c < 5; ++c) {
        if (inside(localColumns_[c])) {
            if (kind != nullptr)
                *kind = kLocalKind;
            return localPage_ * kFlagsPerPage + c * 10 + (p.y - 5) / 18;  // y 4 truncates to row 0
        }
    }
    for (int c = 0; c < 5; ++c) {
        if (inside(globalColumns_[c])) {
            if (kind != nullptr)
                *kind = kGlobalKind;
            return globalPage_ * kFlagsPerPage + c * 10 + (p.y - 201) / 18;
        }
    }
    return -1;
}

int RQSysFlagWindow::GetFlagValue(char kind, int index) const {
    if (index < 0 || index >= kFlagCount)
        return 0;
    if (kind == kGlobalKind)
        return g_SysConfig.GetData().globalFlags[index];
    return g_SysSave.GetCurrentRecord()->localFlags[index];
}

// The flag is written with or without a dialog; only the page write depends on one. The highlight
// does not move, because the last changed flag is not updated here.
bool RQSysFlagWindow::SetFlagValue(char kind, int index, int value) {
    if (index < 0 || index >= kFlagCount) {
        plat::OutputDebugStringA(
            ("Flag window: flag " + std::to_string(index) + " is outside 0-999; nothing was set\n")
                .c_str());
        return false;
    }
    if (kind == kGlobalKind) {
        g_SysConfig.GetData().globalFlags[index] = value;
        WriteGlobalPage();
    } else {
        g_SysSave.GetCurrentRecord()->localFlags[index] = value;
        WriteLocalPage();
    }
    return true;
}

plat::HBRUSH RQSysFlagWindow::BrushFor(plat::HWND control) const {
    // Without the null check a null control would match a side that has no highlight.
    if (control != nullptr && (control == localHighlight_ || control == globalHighlight_))
        return brush_;
    return nullptr;
}

void RQSysFlagWindow::ToggleGlobalHalf() {
    if (dialog_ == nullptr)
        return;
    globalHalf_ = globalHalf_ != 0 ? 0 : 1;
    // Only the height changes, to 400 or 200; the global controls keep their places and are cut
    // off below the edge. SWP_NOMOVE makes the two zeros ignored.
    const int height = globalHalf_ != 0 ? kFlagDialogHeight : kFlagDialogHeight / 2;
    plat::RECT r;
    plat::GetWindowRect(dialog_, &r);
    plat::SetWindowPos(dialog_, nullptr, 0, 0, r.right - r.left, height,
                       plat::SWP_NOMOVE | plat::SWP_NOZORDER);
}

void RQSysFlagWindow::WriteLocalPage() {
    WritePage(false);
}

void RQSysFlagWindow::WriteGlobalPage() {
    WritePage(true);
}

void RQSysFlagWindow::WritePage(bool global) {
    if (dialog_ == nullptr)
        return;
    const int first = (global ? globalPage_ : localPage_) * kFlagsPerPage;
    const int last = global ? lastGlobal_ : lastLocal_;
    const auto& names = global ? globalNameIds_ : localNameIds_;
    const auto& values = global ? globalValueIds_ : localValueIds_;
    // Stays null when the last changed flag is not on this page, which clears the old highlight at
    // the end; -1 matches no index.
    plat::HWND highlight = nullptr;
    for (int i = 0; i < kFlagsPerPage; ++i) {
        const int index = first + i;
        const std::string name = (global ? "g" : "f") + std::to_string(index);
        plat::SetDlgItemTextA(dialog_, names[i], name.c_str());
        const int value = GetFlagValue(global ? kGlobalKind : kLocalKind, index);
        plat::SetDlgItemTextA(dialog_, values[i], std::to_string(value).c_str());
        if (index == last)
            highlight = plat::GetDlgItem(dialog_, values[i]);
    }
    (global ? globalHighlight_ : localHighlight_) = highlight;
}
