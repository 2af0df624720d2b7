// g_SysFlagWindow: the model behind the developer flag window of the debug launch modes. The
// interpreter reports every flag it changes and the sounds it plays; every operation does
// nothing while no dialog is attached, so callers need not know the launch mode.
#pragma once

#include <array>

#include "platform/gdi/gdi.h"
#include "platform/win/win_user.h"
#include "system/debug/debug_dialog_templates.h"

class RQSysFlagWindow {
public:
    RQSysFlagWindow() = default;
    RQSysFlagWindow(const RQSysFlagWindow&) = delete;
    RQSysFlagWindow& operator=(const RQSysFlagWindow&) = delete;
    virtual ~RQSysFlagWindow();

    // Binds the model to its dialog, with both pages at 0 and nothing highlighted; a null
    // dialog leaves it unattached.
    void Attach(plat::HWND dialog);
    // Writes both pages when a dialog is attached.
    void Refresh();
    // kind 'A' is a global flag, any other kind a local one.
    void MarkChangedFlag(char kind, int index);
    // Line 0 is the music, lines 1-12 the looping effects of channels 1-12; others are ignored.
    void SetStatusLine(int line, const char* text);
    void ClearStatusLines();

    void LocalPageBack();
    void LocalPageForward();
    void GlobalPageBack();
    void GlobalPageForward();

    // The flag under the cursor, or -1; kind is 64 for a local flag, 'A' for a global one.
    int HitTest(char* kind) const;
    // Indices outside the flag arrays read 0 and are never written.
    int GetFlagValue(char kind, int index) const;
    bool SetFlagValue(char kind, int index, int value);

    // The answer to WM_CTLCOLORSTATIC: the white brush for a highlighted value field, else 0.
    plat::HBRUSH BrushFor(plat::HWND control) const;
    void ToggleGlobalHalf();
    bool GlobalHalfShown() const { return globalHalf_ != 0; }
    int LocalPage() const { return localPage_; }
    int GlobalPage() const { return globalPage_; }
    plat::HWND Dialog() const { return dialog_; }

private:
    static constexpr int kLastPage = 19;  // 20 pages of 50 reach flag 999

    void WriteLocalPage();
    void WriteGlobalPage();
    void WritePage(bool global);

    std::array<int, kFlagsPerPage> localNameIds_{};
    std::array<int, kFlagsPerPage> globalNameIds_{};
    std::array<int, kFlagsPerPage> localValueIds_{};
    std::array<int, kFlagsPerPage> globalValueIds_{};
    std::array<int, kStatusLineCount> statusIds_{};
    int localPage_ = 0;
    int globalPage_ = 0;
    plat::HWND dialog_ = nullptr;
    plat::HBRUSH brush_ = nullptr;
    plat::HWND localHighlight_ = nullptr;
    plat::HWND globalHighlight_ = nullptr;
    int globalHalf_ = 0;
    int lastLocal_ = -1;
    int lastGlobal_ = -1;
    std::array<plat::RECT, 5> localColumns_{};
    std::array<plat::RECT, 5> globalColumns_{};
};

extern RQSysFlagWindow g_SysFlagWindow;
