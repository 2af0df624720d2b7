#include "system/debug/debug_dialog_procs.h"

plat::INT_PTR FlagWindowProc(plat::HWND /*dialog*/, plat::UINT /*message*/, plat::WPARAM /*wParam*/,
                             plat::LPARAM /*lParam*/) {
    return 0;  // PENDING
}

plat::INT_PTR ScenarioWindowProc(plat::HWND /*dialog*/, plat::UINT /*message*/,
                                 plat::WPARAM /*wParam*/, plat::LPARAM /*lParam*/) {
    return 0;  // PENDING
}

plat::INT_PTR TextureListWindowProc(plat::HWND /*dialog*/, plat::UINT /*message*/,
                                    plat::WPARAM /*wParam*/, plat::LPARAM /*lParam*/) {
    return 0;  // PENDING
}
