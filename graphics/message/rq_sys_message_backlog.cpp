// The backlog: the last 100 lines, the full-screen list with its scroll bar and voice buttons,
// and the one-entry view inside the message window.
#include <algorithm>
#include <cstdlib>
#include <new>

#include "graphics/device/rq_gra_system.h"
#include "graphics/layer/rq_2d_layer_control.h"
#include "graphics/message/rq_sys_message.h"
#include "system/main/rq_sys_main.h"
#include "system/ui/rq_user_interface.h"

namespace {

// メモリ確保に失敗しました
constexpr const char* kAllocFailed =
    "\x83\x81\x83\x82\x83\x8a\x8a\x6d\x95\xdb\x82\xc9\x8e\xb8\x94\x73\x82\xb5\x82\xdc\x82\xb5"
    "\x82\xbd";
constexpr const char* kListSheet = "spBackLogButton";
// Voice buttons use the backlog index as their id, 0 to 99. Clearing 0 to 119 covers them and
// stays below the list controls, which start at 151.
constexpr int32_t kVoiceButtonLast = 119;
constexpr int32_t kListClipTop = 52;

// Measuring and drawing share this style: with another font size the counted lines might not match
// the drawn ones.
void ListStyle(TextStyle& style, float x, float y) {
    RQFontControl::MakeTextStyle(style, 0xFFFFFFFFu, 0xFF000000u, 1, x, y, 960.0f, 100.0f, 0.0f,
                                 16.0f, 32.0f, 32.0f, TEXTMODE_INSTANT);
}

}  // namespace

// Moves the entries one place back, which brings the oldest, at index 99, round to index 0, where
// the new line overwrites it. Index 0 is therefore the newest line.
void RQSysMessage::Push(std::string_view voice, std::string_view name, std::string_view text) {
    try {
        std::rotate(backlog_.rbegin(), backlog_.rbegin() + 1, backlog_.rend());
        backlog_[0] = BacklogEntry{std::string(voice), std::string(name), std::string(text)};
    } catch (const std::bad_alloc&) {
        plat::MessageBoxA(nullptr, kAllocFailed, g_SysMain.GetTitle(), plat::MB_ICONWARNING);
        // A failure must not end the program as a success.
        std::exit(1);
    }
}

// Also forgets the current line, so that RedrawMessage can't bring back text from before the
// reset.
void RQSysMessage::ClearBacklog() {
    for (BacklogEntry& e : backlog_) {
        e = BacklogEntry{};
    }
    currentText_[0] = '\0';
    hadSpeaker_ = false;
}

void RQSysMessage::AddBacklogEntry(const char* voice, const char* name, const char* text) {
    Push(voice != nullptr ? voice : "", name != nullptr ? name : "", text != nullptr ? text : "");
}

bool RQSysMessage::HasBacklog() const {
    return !backlog_[0].IsEmpty();
}

// Entries are expected to lie without gaps from index 0, so the first one with all three strings
// empty ends the count.
int RQSysMessage::CountBacklogEntries() const {
    int n = 0;
    while (n < kBacklogCapacity && !backlog_[static_cast<size_t>(n)].IsEmpty()) {
        ++n;
    }
    return n;
}

void RQSysMessage::ComposeListText(const BacklogEntry& entry) {
    if (!entry.name.empty()) {
        CutText(entry.name + "@m" + entry.text, composed_);
    } else {
        CutText(entry.text, composed_);
    }
}

void RQSysMessage::CreateBacklogBackground() {
    LayerRecord r;
    r.layer = LAYER_BACKLOG;
    r.group = GROUP_BACKLOG;
    r.width = 1280;
    r.height = 720;
    r.srcWidth = 1280;
    r.srcHeight = 720;
    r.color = {255.0f, 255.0f, 255.0f, 255.0f};
    r.alpha = 1.0f;
    r.visible = 1;
    r.texture = g_TextureControl.LoadTexture(g_GraSystem.GetDevice(), "spBackLog", true, nullptr);
    g_2DLayerControl.SetLayer(r);
}

void RQSysMessage::OpenBacklog() {
    entryCount_ = CountBacklogEntries();
    measuring_ = 1;
    measuredTotal_ = 0;
    int32_t sum = 0;
    for (int e = 0; e < entryCount_; ++e) {
        ComposeListText(backlog_[static_cast<size_t>(e)]);
        g_FontControl.ParseMarkup(composed_.data(), codes_, plain_, 0);
        TextStyle style;
        ListStyle(style, 200.0f, 580.0f);
        // Two lines is both the starting value and the minimum, so an entry measured at a single
        // line still takes two.
        lastMeasured_ = 2;
        g_FontControl.DrawText(style, codes_, kBacklogFirstSlot, plain_, glyphs_, 960,
                               LAYER_TEXT_BASE, 16, 32, nullptr, 0, 0, 0, 0, 0, 0, 0);
        lineCounts_[static_cast<size_t>(e)] = std::max(lastMeasured_, 2);
        sum += lineCounts_[static_cast<size_t>(e)];
    }
    measuring_ = 0;
    // One step per counted line while the track has a pixel for it; past that the steps spread
    // over the whole span so that the oldest lines stay reachable.
    scrollSteps_ = sum > linesPerPage_ ? std::min(sum - linesPerPage_ + 1, 100) : 1;

    g_UserInterface.AddScrollbar(LIST_SCROLL, 1220, 36, 40, 649, 2, 2, scrollSteps_, kListSheet,
                                 601, 24.0f, -3);
    g_UserInterface.SetValue(LIST_SCROLL, 0);
    g_UserInterface.AddButton(LIST_PAGE_UP, 1227, 41, 26, 14, 2, 713, kListSheet, -1, -1, 0,
                              nullptr, false, 1.0, 0);
    g_UserInterface.AddButton(LIST_PAGE_DOWN, 1227, 666, 26, 14, 30, 713, kListSheet, -1, -1, 0,
                              nullptr, false, 1.0, 0);
    g_UserInterface.AddButton(LIST_BACK, 62, 670, 280, 40, 2, 771, kListSheet, -1, -1, 0, nullptr,
                              false, 1.0, 0);
}

// Spreads the bar's values evenly over the lines beyond one page. With 20 lines there are 8 steps
// over a span of 7, so a value equals its line count. With 250 lines there are 100 steps over 237,
// so value 50 gives 50 * 237 / 99 = 119 and value 99 gives the full 237.
int RQSysMessage::ScrollLinesForValue(int value) const {
    int32_t total = 0;
    for (int e = 0; e < entryCount_; ++e) {
        total += lineCounts_[static_cast<size_t>(e)];
    }
    const int32_t span = total - linesPerPage_;
    if (scrollSteps_ <= 1 || span <= 0) {
        return 0;
    }
    const int32_t v = std::clamp(value, 0, scrollSteps_ - 1);
    return static_cast<int>(static_cast<int64_t>(v) * span / (scrollSteps_ - 1));
}

void RQSysMessage::DrawBacklogPage() {
    DrawBacklogPageAt(ScrollLinesForValue(g_UserInterface.GetValue(LIST_SCROLL)));
}

// Lays the page out from the bottom up, newest entry lowest: it finds the entry at the lower edge,
// collects rows until the page is full, then places voice buttons and text. It relies on the line
// counts that OpenBacklog stored.
void RQSysMessage::DrawBacklogPageAt(int s) {
    for (int32_t slot = kBacklogFirstSlot; slot <= kBacklogLastSlot; ++slot) {
        g_FontControl.ClearText(slot);
    }
    g_FontControl.ClearText(kRubySlot);
    for (int32_t id = 0; id <= kVoiceButtonLast; ++id) {
        g_UserInterface.Remove(id);
    }
    if (entryCount_ <= 0) {
        return;
    }

    int bottom = 0;
    int skip = 0;
    // Finds the entry in which line s falls. With counts 2, 3, 4 and s = 3 that is entry 1, and
    // skip = 3 - (5 - 3) = 1 line lies below the page. With s = 2 entry 0 is hit exactly and skip
    // is its whole count.
    if (s > 0) {
        int32_t sum = 0;
        bool found = false;
        for (int e = 0; e < entryCount_; ++e) {
            const int32_t count = lineCounts_[static_cast<size_t>(e)];
            sum += count;
            if (sum >= s) {
                bottom = e;
                skip = sum > s ? count - (sum - s) : count;
                found = true;
                break;
            }
        }
        if (!found) {
            bottom = entryCount_ - 1;
            skip = 0;
        }
    }

    int rows = 0;
    int32_t taken = 0;
    // The hidden lines of the lowest entry are part of taken, so skip is added to the target.
    // Slots 70 to 94 limit a page to 25 rows, before kBacklogMaxRows does.
    while (taken < linesPerPage_ + skip && bottom + rows < entryCount_ && rows < kBacklogMaxRows &&
           kBacklogFirstSlot + rows <= kBacklogLastSlot) {
        const int32_t count = lineCounts_[static_cast<size_t>(bottom + rows)];
        rowLineCounts_[static_cast<size_t>(rows)] = count;
        taken += count;
        ++rows;
    }
    firstEntry_ = bottom;
    endEntry_ = bottom + rows;

    int32_t below = 0;
    for (int r = 0; r < rows; ++r) {
        const BacklogEntry& entry = backlog_[static_cast<size_t>(bottom + r)];
        const int32_t count = rowLineCounts_[static_cast<size_t>(r)];
        if (!entry.voice.empty()) {
            // Comes out 26 pixels, one button height, above the y of the entry's text: 577 against
            // 603 for an unscrolled first entry of two lines.
            const int32_t y = 715 + 46 * skip - 46 * below - 46 * (count + 1);
            if (y >= 52 && y < 647) {
                const int id = bottom + r;
                g_UserInterface.AddButton(id, 74, static_cast<float>(y), 26, 26, 2, 891, kListSheet,
                                          -1, -1, id, entry.voice.c_str(), false, 1.0, 0);
            }
        }
        below += count;
    }

    // Rows step up 46 pixels per line from here. A first entry of 3 lines with 1 skipped starts at
    // 741 - 138 = 603 and is limited to 2 lines, as the third would fall below the page.
    int32_t y = 695 + 46 * skip;
    for (int r = 0; r < rows; ++r) {
        const int32_t count = rowLineCounts_[static_cast<size_t>(r)];
        y -= 46 * count;
        int32_t maxLines = 0;
        if (r == 0) {
            maxLines = count - skip;
            // 0 would mean "no limit": an entry scrolled wholly below the page is not drawn.
            if (maxLines <= 0) {
                continue;
            }
        }
        // Only the topmost row can stick out above the page. The rows before it hold at most 12 +
        // skip lines, so their y is 143 or more.
        const int32_t clipTop = r == rows - 1 ? kListClipTop : 0;
        ComposeListText(backlog_[static_cast<size_t>(bottom + r)]);
        g_FontControl.ParseMarkup(composed_.data(), codes_, plain_, 32);
        TextStyle style;
        ListStyle(style, 130.0f, static_cast<float>(y));
        g_FontControl.DrawText(style, codes_, kBacklogFirstSlot + r, plain_, glyphs_, 960,
                               LAYER_TEXT_BASE, 16, 32, nullptr, 0, maxLines, clipTop, 0, 0, 0, 0);
    }
}

// Leaves the scroll bar and the list buttons in place; CreateButtons removes them with all other
// controls when it rebuilds the bar.
void RQSysMessage::CloseBacklog() {
    for (int32_t slot = kBacklogFirstSlot; slot <= kBacklogLastSlot; ++slot) {
        g_FontControl.ClearText(slot);
    }
    g_FontControl.ClearText(kRubySlot);
    g_SysMain.ReleaseCapture();
    g_2DLayerControl.RemoveGroup(GROUP_BACKLOG);
}

// True only when a voice was started. Unused entries are empty, so an index past the count gives
// false as well.
bool RQSysMessage::ReplayBacklogVoice(int entry) {
    if (entry < 0 || entry >= kBacklogCapacity) {
        return false;
    }
    const BacklogEntry& e = backlog_[static_cast<size_t>(entry)];
    if (e.voice.empty()) {
        return false;
    }
    g_SysMain.PlayVoice(e.voice.c_str(), 0);
    return true;
}

// Draws one entry in the first list slot with the message window's font size and wrap width, and
// plays its voice. An entry with neither name nor text returns false before the slot is cleared,
// so the earlier picture stays.
bool RQSysMessage::DrawBacklogEntry(int entry, float x, float y) {
    if (entry < 0 || entry >= kBacklogCapacity) {
        return false;
    }
    const BacklogEntry& e = backlog_[static_cast<size_t>(entry)];
    if (!e.name.empty()) {
        CutText(e.name + "@m" + e.text, composed_);
    } else if (!e.text.empty()) {
        CutText(" @n" + e.text, composed_);
        // The same shift that the message window gives a line without a speaker.
        x += 28.0f;
    } else {
        return false;
    }
    g_FontControl.ClearText(kBacklogFirstSlot);
    g_FontControl.ClearText(kRubySlot);
    TextStyle style;
    RQFontControl::MakeTextStyle(style, 0xFFCC8888u, 0xFF000000u, 1, x, y, 512.0f, 40.0f, 0.0f,
                                 16.0f, 30.0f, 30.0f, TEXTMODE_INSTANT);
    g_FontControl.ParseMarkup(composed_.data(), codes_, plain_, 30);
    g_FontControl.DrawText(style, codes_, kBacklogFirstSlot, plain_, glyphs_, 898, LAYER_TEXT_BASE,
                           15, 30, nullptr, 0, 0, 0, 0, 0, 0, 1);
    if (!e.voice.empty()) {
        g_SysMain.PlayVoice(e.voice.c_str(), 0);
    }
    return true;
}
