/*
 * Builds the layout tables of the three dialogs at compile time and hands them out as one span.
 * Control turns a corner and a size into a rectangle, the two lambdas fill the regular grids by
 * loop, and kTemplates joins each control list to its dialog's id, title, size and starting
 * position. Control ids are looked up within one dialog, so numbers such as 1003 and 1211 can
 * occur in more than one.
 */
#include "system/debug/debug_dialog_templates.h"

#include <array>

namespace {

using plat::DialogControlKind;
using plat::DialogControlTemplate;
using plat::RECT;

constexpr DialogControlTemplate Control(DialogControlKind kind, int id, int x, int y, int w, int h,
                                        const char* text = "", bool hidden = false) {
    DialogControlTemplate t;
    t.kind = kind;
    t.id = id;
    t.rect = RECT{x, y, x + w, y + h};
    t.text = text;
    t.hidden = hidden;
    return t;
}

constexpr DialogControlKind S = DialogControlKind::Static;
constexpr DialogControlKind E = DialogControlKind::Edit;
constexpr DialogControlKind B = DialogControlKind::Button;

constexpr const char* kStatusLabels[kStatusLineCount] = {
    "BGM",       "SEPLAD  1", "SEPLAD  2", "SEPLAD  3", "SEPLAD  4", "SEPLAD  5", "SEPLAD  6",
    "SEPLAD  7", "SEPLAD  8", "SEPLAD  9", "SEPLAD 10", "SEPLAD 11", "SEPLAD 12"};

// The flag grids fill the left 375 px of each half: 5 columns of 10 name and value fields.
constexpr auto kFlagControls = [] {
    // 200 grid fields, 26 status fields and 13 single controls make 239. The size must follow the
    // entries written below: one too many stops compilation, one too few leaves a blank control at
    // the end.
    std::array<DialogControlTemplate, 4 * kFlagsPerPage + 2 * kStatusLineCount + 13> a{};
    size_t n = 0;
    for (int half = 0; half < 2; ++half) {
        const int first = half == 0 ? kLocalNameFirst : kGlobalNameFirst;
        const int top = half == 0 ? 5 : 201;
        for (int i = 0; i < kFlagsPerPage; ++i) {
            // Flags run down a column before moving right: i = 23 is column 2, row 3, at x 154 and
            // y 59 in the local half. The value field spans x + 37 to x + 71, which must match the
            // columns RQSysFlagWindow::Attach sets for clicks.
            const int x = 4 + 75 * (i / 10);
            const int y = top + 18 * (i % 10);
            a[n++] = Control(S, first + 2 * i, x, y, 36, 18);
            a[n++] = Control(S, first + 2 * i + 1, x + 37, y, 34, 18);
        }
    }
    a[n++] = Control(S, kStaticLabel, 380, 4, 64, 16, "\x83\x8D\x81[\x83J\x83\x8B");
    a[n++] = Control(B, kLocalPageBack, 380, 24, 60, 20, "<<");
    a[n++] = Control(B, kLocalPageForward, 444, 24, 60, 20, ">>");
    a[n++] = Control(B, kGlobalHalfToggle, 380, 50, 124, 20,
                     "Global\x95\x5C\x8E\xA6/\x94\xF1\x95\x5C\x8E\xA6");
    a[n++] = Control(S, kLocalEditName, 380, 80, 60, 18, "", true);
    a[n++] = Control(E, kLocalEditValue, 444, 80, 64, 18, "", true);
    a[n++] = Control(B, kLocalSet, 444, 102, 64, 20, "SET", true);
    a[n++] = Control(S, kStaticLabel, 380, 204, 64, 16, "\x83O\x83\x8D\x81[\x83o\x83\x8B");
    a[n++] = Control(B, kGlobalPageBack, 380, 224, 60, 20, "<<");
    a[n++] = Control(B, kGlobalPageForward, 444, 224, 60, 20, ">>");
    a[n++] = Control(S, kGlobalEditName, 380, 280, 60, 18, "", true);
    a[n++] = Control(E, kGlobalEditValue, 444, 280, 64, 18, "", true);
    a[n++] = Control(B, kGlobalSet, 444, 302, 64, 20, "SET", true);
    // The last line ends at y 198, so all 13 stay visible while the window is only 200 high.
    for (int k = 0; k < kStatusLineCount; ++k) {
        a[n++] = Control(S, kStaticLabel, 512, 4 + 15 * k, 64, 14, kStatusLabels[k]);
        a[n++] = Control(S, kStatusLineFirst + k, 578, 4 + 15 * k, 60, 14, " ");
    }
    return a;
}();

constexpr auto kScenarioControls = [] {
    std::array<DialogControlTemplate, 4 + 26> a{};
    a[0] = Control(S, kStaticLabel, 4, 6, 20, 16, "\x8Ds");
    a[1] = Control(E, kJumpLineEdit, 28, 4, 60, 18);
    a[2] = Control(B, kJumpButton, 92, 4, 60, 20, "JUMP");
    // The literal is split because a hex escape takes every hex digit after it: \x83 followed
    // directly by E would be read as one number.
    a[3] = Control(B, kShrinkButton, 160, 4, 200, 20,
                   "\x83"
                   "E\x83"
                   "B\x83\x93\x83h\x83"
                   "E\x82\xF0\x8F\xAC\x82\xB3\x82\xAD\x82\xB7\x82\xE9");
    // Ids 1211 to 1236 stop just below kShrinkButton, 1237, so a 27th row would collide with it.
    for (int k = 0; k < 26; ++k)
        a[4 + static_cast<size_t>(k)] = Control(S, 1211 + k, 4, 30 + 16 * k, 632, 16);
    return a;
}();

constexpr std::array<DialogControlTemplate, 2> kTextureControls = {
    Control(DialogControlKind::ListBox, kTextureList, 4, 4, 352, 380),
    Control(B, plat::IDOK, 140, 390, 80, 24, "OK"),
};

constexpr std::array<plat::DialogTemplate, 3> kTemplates = {{
    {kFlagDialog, "FLAG WINDOW", kFlagDialogWidth, kFlagDialogHeight, 10, 10, kFlagControls},
    {kScenarioDialog, "\x8E\xC0\x8Ds\x92\x86\x82\xCC\x83V\x83i\x83\x8A\x83I\x95\x5C\x8E\xA6", 640,
     450, 800, 10, kScenarioControls},
    {kTextureDialog, "TextureList", 360, 420, 800, 10, kTextureControls},
}};

}  // namespace

std::span<const plat::DialogTemplate> DebugDialogTemplates() {
    return kTemplates;
}
