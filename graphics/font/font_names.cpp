// The installed font list. It is its own library because the system data checks the saved
// message font against it: the services below the text renderer link the list without it.
#include "graphics/font/rq_font_control.h"

std::array<GString, kFontNameCapacity> g_FontNames;
int g_FontNameCount = 0;
