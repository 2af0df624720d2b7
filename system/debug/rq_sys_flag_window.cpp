#include "system/debug/rq_sys_flag_window.h"

RQSysFlagWindow g_SysFlagWindow;

void RQSysFlagWindow::Attach(plat::HWND /*dialog*/) {}  // PENDING

void RQSysFlagWindow::Refresh() {}  // PENDING

void RQSysFlagWindow::MarkChangedFlag(char /*kind*/, int /*index*/) {}      // PENDING
void RQSysFlagWindow::SetStatusLine(int /*line*/, const char* /*text*/) {}  // PENDING

void RQSysFlagWindow::ClearStatusLines() {}  // PENDING
