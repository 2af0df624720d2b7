// Dialog calls of the window layer. The developer dialogs have no templates or controls yet.
#include "platform/win/win_user.h"

namespace plat {

HWND CreateDialogParamA(HINSTANCE /*instance*/, LPCSTR /*templateName*/, HWND /*owner*/,
                        DLGPROC /*dialogProc*/, LPARAM /*initParam*/) {
    return nullptr;  // PENDING
}

BOOL SetDlgItemTextA(HWND /*dialog*/, int /*control*/, LPCSTR /*text*/) {
    return FALSE;  // PENDING
}

}  // namespace plat
