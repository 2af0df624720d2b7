// g_SystemMessageBox, the one yes/no confirmation box: a full-screen backdrop, a panel, the
// question's strip cut from the "spMsgbox" sheet and the Yes and No buttons. It only draws and
// registers its buttons; the screen that opened it (through RQStage::AskConfirm) receives the
// answer as an ordinary click on 256 or 257 and closes it.
#pragma once

#include <cstdint>

// The question: the row of the "spMsgbox" sheet that holds its text.
enum ConfirmMessage : int32_t {
    CONFIRM_TO_TITLE = 0,
    CONFIRM_END_REPLAY = 1,
    CONFIRM_QUIT = 2,
    CONFIRM_RESET_SETTINGS = 3,
    CONFIRM_RESET_VOLUME = 4,
    CONFIRM_ERASE_DATA = 5,
    CONFIRM_OVERWRITE = 6,
    CONFIRM_DELETE_SLOT = 7,
    CONFIRM_DELETE_ALL = 8,
    CONFIRM_JUMP_NODE = 9,
    // Not a question but a notice that a save could not be written: shown whatever the
    // confirmation setting, answered with Yes only.
    CONFIRM_SAVE_FAILED = 10,
};

// Widget ids of the two buttons; the hit test tries them before every other hot spot.
enum DialogButton : int32_t {
    DIALOG_YES = 256,
    DIALOG_NO = 257,
};

inline constexpr int32_t kDialogGroup = 113;
inline constexpr int32_t kDialogBackdropLayer = 5205;
inline constexpr int32_t kDialogPanelLayer = 5206;
inline constexpr int32_t kDialogStripLayer = 5207;

class RQSystemMessageBox {
public:
    RQSystemMessageBox() = default;
    virtual ~RQSystemMessageBox() = default;

    // Locks the screen's widgets, puts up the three layers and the buttons. False, with nothing
    // built and the box left closed, for a type outside 0-10 or, for the questions 0-9, with
    // confirmations off.
    bool Open(int32_t type);
    // Registers Yes and No again while a box is open (after a display switch rebuilt the screen).
    void AddButtons();
    // The layers stay until the screen removes group 113 (RQStage::RebuildUi).
    void Close() { type_ = -1; }
    int32_t GetType() const { return type_; }

private:
    int32_t type_ = -1;
};

extern RQSystemMessageBox g_SystemMessageBox;
