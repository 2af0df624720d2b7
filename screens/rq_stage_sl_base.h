// RQStageSLBase, the common base of the save and load screens: the hundred user slots as ten
// pages of ten rows, each with its number and save time; pointing at a used slot shows its
// thumbnail, number and comment. The base holds the layout, the slot list, the preview, the
// questions' answers and the keys; each screen adds its own buttons and its row action.
//
// "mira_save.dat" and "mira_system.dat" can be damaged and the records in memory are only as
// good as the file they came from, so every page, slot number, time digit and comment taken from
// them is bounded here again; and a write that fails is shown as a failure with the old data put
// back, so the rows, the file and a later load agree.
#pragma once

#include <array>
#include <cstdint>

#include "graphics/font/rq_font_control.h"
#include "system/main/stage.h"

// The page both screens show, 0-9; kept between visits and between the two screens.
extern int32_t g_SaveLoadPage;

enum SaveLoadState : int32_t {
    SL_BUILD = 0,
    SL_IDLE = 1,
    SL_ASK_DELETE_ALL = 2,
    SL_ASK_OVERWRITE = 3,
    SL_ASK_DELETE_SLOT = 4,
    SL_ASK_TITLE = 5,
    SL_NOTICE_OPEN = 6,  // a write failed and the notice says so
    SL_SAVING_SHOWN = 7,
    SL_SAVING_WRITE = 8,
    SL_LEAVING = 9,
    SL_SAVING_FINISH = 10,  // the notice stays up until the save is on the disk
};

enum SaveLoadWidget : int32_t {
    SL_TAB_FIRST = 0,
    SL_DELETE_FIRST = 14,
    SL_ROW_FIRST = 24,
    SL_DELETE_ALL = 34,
    SL_SWITCH = 35,
    SL_BACK = 36,
    SL_TITLE = 37,
};

class RQStageSLBase : public RQStage {
public:
    static constexpr int kPages = 10;
    static constexpr int kRows = 10;

    void Init() override { state_ = SL_BUILD; }
    bool Step() override;
    void SetMode(int32_t mode) override { state_ = mode; }
    void BuildButtons() override;
    void OnMouseMove() override { StandardPointerMove(SL_LEAVING); }
    void OnInputPressed(int32_t code) override;

    // Back to the screen that opened this one.
    virtual void GoBack();
    // Acts on the hovered widget.
    virtual void ActivateButton();
    // The save screen's write of the current game into the slot; true when its bytes reached
    // the file. The file may still be finished in the background: ConfirmSlotWrite takes the
    // result once it is done.
    virtual bool WriteSlot(int32_t slot);

    int32_t GetDigitCount() const { return digitCounter_; }

    // The page of a stored last-saved slot: its page for 0-99, else 0.
    static int32_t PageOfSlot(int32_t slot);

protected:
    explicit RQStageSLBase(bool saveScreen) : saveScreen_(saveScreen) { g_SaveLoadPage = 0; }

    // A click on the row of the slot (0-99).
    virtual void ActivateRow(int32_t slot) = 0;
    // After WriteSlot, once the file is finished: true when the save is on the disk; only then
    // does the save screen count it as made.
    virtual bool ConfirmSlotWrite(int32_t slot);

    bool HasSwitchButton() const;
    bool HasTitleButton() const;
    int32_t LeaveCode() const { return saveScreen_ ? STAGE_SAVE : STAGE_LOAD; }
    void Build();
    void DrawSlotList();
    void UpdatePreview();
    void ShowThumbnail(int32_t slot);
    void ShowDetails(int32_t slot);
    void Digit(int32_t digit, float x, float y, int size);
    void Answer();
    void AnswerNo();
    // False when "mira_save.dat" could not be written: memory is then as it was.
    bool DeleteAll();
    bool DeleteSlot();
    void ShowWriteFailure();
    // The saving notice goes: the slot list shows the result, or the failure notice opens.
    void EndSaving(bool saved);
    void SwitchScreen();
    void MoveCursor(int32_t key);
    int32_t ArrowTarget(int32_t key) const;
    bool IsScreenWidget(int32_t id) const;
    void ChangePage(int32_t page);

    int32_t pendingSlot_ = -1;
    std::array<char, 260> backgroundSheet_{};
    int32_t digitCounter_ = 0;
    std::array<char, 260> buttonSheet_{};
    bool saveScreen_ = false;

    // The comment's text buffers, kept with the screen: one preview at a time.
    std::array<uint16_t, kTextLimit> codes_{};
    std::array<char, kTextLimit> plain_{};
    std::array<GlyphPlacement, kTextLimit> glyphs_{};
};
