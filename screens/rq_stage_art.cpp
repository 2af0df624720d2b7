/*
 * Shows the gallery of pictures and movies: pages of twelve tiles, the share of pictures seen, and
 * a viewer that steps through the seen items. Input changes state_, and Step then carries out the
 * change by building the page, showing a picture or starting a movie. mode_ selects pictures (0)
 * or movies (1), and page_ and the hovered id together give the item of a tile. Neighbouring
 * pictures whose names differ in the last character alone form a group and share a tile.
 * viewedIndex_ and indexToShow_ carry the chosen item from the input handling to Step.
 */
#include "screens/rq_stage_art.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "graphics/font/rq_font_control.h"
#include "graphics/layer/rq_2d_layer_control.h"
#include "platform/core/debug_out.h"
#include "platform/text/cp932.h"
#include "scenario/define/rq_sce_system.h"
#include "screens/stage_sprite.h"
#include "system/data/rq_sys_config.h"
#include "system/input/rq_input_control.h"
#include "system/main/rq_sys_main.h"
#include "system/ui/rq_user_interface.h"

namespace {

constexpr const char* kButtons = "pCgButton";
constexpr int32_t kViewerLayer = 5298;
constexpr int32_t kHighlightLayer = 5201;
constexpr int32_t kFrameLayer = 2680;
// First layer of the fraction digits. The first 48 take 5250 to 5297; 5298 belongs to the viewer,
// so the 49th goes to 5299.
constexpr int32_t kDigitLayer = 5250;

// Limited to the pictures that have a seen mark, so the loops below stay inside that array.
int32_t CgCount() {
    return std::clamp(g_SceSystem.GetCgCount(), 0, kCgSeenCount);
}

// Movies beyond the seen field have no mark to read or write, so they count as unseen.
int32_t SeenMovieRange() {
    return std::clamp(g_SceSystem.GetMovieCount(), 0, kMovieSeenCount);
}

// The index is checked first, so callers may pass one beyond the array; it counts as unseen.
bool CgSeen(int32_t i) {
    return i >= 0 && i < kCgSeenCount && g_SysConfig.GetData().cgSeen[static_cast<size_t>(i)] == 1;
}

bool MovieSeen(int32_t m) {
    return m >= 0 && m < kMovieSeenCount &&
           g_SysConfig.GetData().movieSeen[static_cast<size_t>(m)] == 1;
}

// The name without its last character; a trailing double-byte character goes whole.
std::string Stem(const char* name) {
    const size_t len = std::strlen(name);
    size_t i = 0;
    size_t last = 0;
    // Walks from the front because the second byte of a double-byte character can look like a
    // first byte, so the last character cannot be found from the end. For "ev01a" last stops at 4
    // and the stem is "ev01"; an empty name gives an empty stem.
    while (i < len) {
        last = i;
        const auto b = static_cast<uint8_t>(name[i]);
        const bool lead = (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
        i += lead && i + 1 < len ? 2 : 1;
    }
    return std::string(name, last);
}

// Rounds up: with twelve tiles to a page, 12 items need 1 page, 13 need 2, and none need 0.
int32_t PagesFor(int32_t items) {
    return (items + RQStageArt::kTilesPerPage - 1) / RQStageArt::kTilesPerPage;
}

// Tiles lie in rows of four. Tile 5 is in column 1 of row 1, so its corner is at x 97 + 277 = 374
// and y 158 + 165 = 323.
int32_t TileX(int32_t q) {
    return 97 + 277 * (q % 4);
}
int32_t TileY(int32_t q) {
    return 158 + 165 * (q / 4);
}

}  // namespace

// Index 0 opens a group, and so does a name whose stem differs from the one before, ignoring case.
// After an empty name the entry stays in the running group.
bool RQStageArt::IsGroupStart(int32_t i) const {
    if (i <= 0) {
        return i == 0;
    }
    const char* prev = g_SceSystem.GetCgName(i - 1);
    if (prev[0] == '\0') {
        return false;
    }
    return plat::lstrcmpiA(Stem(prev).c_str(), Stem(g_SceSystem.GetCgName(i)).c_str()) != 0;
}

// The first index of each group, ascending, as GroupOf's binary search requires. Group g runs from
// its start up to the next group's start.
std::vector<int32_t> RQStageArt::GroupStarts() const {
    std::vector<int32_t> starts;
    const int32_t count = CgCount();
    for (int32_t i = 0; i < count; ++i) {
        if (IsGroupStart(i)) {
            starts.push_back(i);
        }
    }
    return starts;
}

// Finds the last start not above the index. With starts 0, 3 and 7, index 4 stops at the 7 in
// position 2, and one less gives group 1.
int32_t RQStageArt::GroupOf(int32_t cgIndex) const {
    const std::vector<int32_t> starts = GroupStarts();
    const auto it = std::upper_bound(starts.begin(), starts.end(), cgIndex);
    return it == starts.begin() ? 0 : static_cast<int32_t>(it - starts.begin()) - 1;
}

// STATE_SHOW_CG and STATE_START_MOVIE last for one step: they do their work and pass on to the
// state that waits for input. Setting one of them again is how the input handling shows the next
// item.
bool RQStageArt::Step() {
    switch (state_) {
        case STATE_START:
            state_ = STATE_BUILD;
            [[fallthrough]];
        case STATE_BUILD:
            backgroundName_ = "pCg";
            // Called while the state is still STATE_BUILD, one of the two in which BuildButtons
            // does anything.
            BuildButtons();
            state_ = STATE_PAGE;
            StandardOpening(backgroundName_.c_str(), 400);
            DrawPercentage();
            break;
        case STATE_SHOW_CG:
            ShowCg();
            state_ = STATE_CG_VIEWER;
            break;
        case STATE_START_MOVIE:
            StartMovie();
            state_ = STATE_MOVIE;
            break;
        case STATE_PAGE:
            UpdateHighlight();
            break;
        default:
            break;
    }
    KeepDigitsUnderViewer();
    return false;
}

void RQStageArt::KeepDigitsUnderViewer() {
    // Digits from the 49th on sit above the viewer's layer; they show only while it is free.
    const LayerRecord* viewer = g_2DLayerControl.GetLayer(kViewerLayer);
    const bool viewerFree = viewer == nullptr || viewer->inUse == 0;
    // Ends at the last digit drawn: with 49 digits it visits 5299 alone, with 48 or fewer nothing.
    for (int32_t n = kViewerLayer + 1; n < kDigitLayer + 1 + smallDigitCount_; ++n) {
        LayerRecord* r = g_2DLayerControl.GetLayer(n);
        // The group check leaves layers alone that share this number range but are not fraction
        // digits.
        if (r != nullptr && r->inUse != 0 && r->group == 115) {
            r->visible = viewerFree ? 1 : 0;
        }
    }
}

void RQStageArt::DrawPercentage() {
    const int32_t count = CgCount();
    int32_t seen = 0;
    for (int32_t i = 0; i < count; ++i) {
        seen += CgSeen(i) ? 1 : 0;
    }
    // The division rounds down, so 199 of 200 gives 99 and 100 appears when everything has been
    // seen. Without pictures it is 0.
    const int32_t percent = count > 0 ? seen * 100 / count : 0;
    if (percent >= 100) {
        DrawPercentDigit(397, 1, 1045, 0);
        DrawPercentDigit(398, 0, 1079, 0);
        DrawPercentDigit(399, 0, 1113, 0);
    } else {
        // The number is set against the percent sign from the right: 47 puts the 4 at 1079 and the
        // 7 at 1113, while 5 leaves the tens place empty.
        if (percent >= 10) {
            DrawPercentDigit(397, percent / 10, 1079, 0);
        }
        DrawPercentDigit(398, percent % 10, 1113, 0);
    }
    DrawPercentDigit(400, -1, 1147, 0);
}

void RQStageArt::DrawPercentDigit(int32_t layerIndex, int32_t digit, int32_t x, int32_t /*y*/) {
    // Digit -1 is the percent sign.
    const uint32_t srcX = digit >= 0 && digit <= 9 ? static_cast<uint32_t>(38 + 36 * digit) : 2;
    // The digits lie side by side in the button sheet, 36 apart: a 3 is cut out at x 38 + 108 =
    // 146.
    CommitStageSprite(
        {2300 + layerIndex, GROUP_SCREEN, static_cast<float>(x), 73, 34, 54, srcX, 326, kButtons});
}

// Clears the old hot spots, widgets and tile frames and adds the controls around the tiles. Call
// it before placing tiles, since it would remove them, and since it sets the pageCount_ and page_
// they are computed from. Ids 0 to 11 are the pages, 12 and up the tiles, 59 pictures, 60 movies
// and 61 the way back.
void RQStageArt::BuildControls(int32_t itemCount) {
    g_InputControl.ClearHotSpots();
    g_UserInterface.RemoveAll();
    g_2DLayerControl.RemoveGroup(122);
    pageCount_ = PagesFor(itemCount);
    // Page ids end at 11, where the tile ids begin, so a thirteenth page would clash with the
    // first tile. With 150 groups, 13 pages are needed and 12 are offered.
    if (pageCount_ > kMaxPages) {
        const std::string line = "RQStageArt: " + std::to_string(itemCount) +
                                 (mode_ == 0 ? " CG groups" : " movies") +
                                 " need more than twelve pages; the tiles past 144 are not shown\n";
        plat::OutputDebugStringA(line.c_str());
        pageCount_ = kMaxPages;
    }
    // Brings page_ back into range when there are fewer pages than before; with no pages it
    // becomes 0.
    page_ = std::clamp(page_, 0, std::max(0, pageCount_ - 1));
    for (int32_t c = 0; c < pageCount_; ++c) {
        g_UserInterface.AddButton(c, static_cast<float>(85 + 79 * c), 71, 64, 64, 2 + 66 * (c % 10),
                                  2, kButtons, c == page_ ? 1 : 0, 0, 0, nullptr, false, 1.0, 0);
    }
    g_UserInterface.AddButton(59, 500, 670, 280, 40, 284, 200, kButtons, mode_ == 0 ? 1 : 0, 3, 0,
                              nullptr, false, 1.0, 0);
    g_UserInterface.AddButton(60, 939, 670, 280, 40, 566, 200, kButtons, mode_ == 1 ? 1 : 0, 3, 0,
                              nullptr, false, 1.0, 0);
    g_UserInterface.Update(-1);
    g_UserInterface.AddButton(61, 61, 670, 280, 40, 2, 200, kButtons, -1, -1, 0, nullptr, false,
                              1.0, 0);
}

void RQStageArt::BuildButtons() {
    // In the viewer and during a movie no widget may come back, not even after a display switch.
    if (state_ != STATE_BUILD && state_ != STATE_PAGE) {
        return;
    }
    if (mode_ != 0) {
        BuildMoviePage();
        return;
    }
    const std::vector<int32_t> starts = GroupStarts();
    groupCount_ = static_cast<int32_t>(starts.size());
    BuildControls(groupCount_);
    char sheet[24];  // room for any int, so the name is never cut
    // Sheets are numbered from 1, so page 0 uses p_cgtn01.
    std::snprintf(sheet, sizeof sheet, "p_cgtn%02d", page_ + 1);
    // The count restarts together with the removal of the old digits, so the new ones use the
    // layers from 5250 again.
    smallDigitCount_ = 0;
    g_2DLayerControl.RemoveGroup(115);
    const int32_t cgCount = CgCount();
    for (int32_t q = 0; q < kTilesPerPage; ++q) {
        // Group shown by tile q: tile 3 of page 2 shows group 12 * 2 + 3 = 27.
        const int32_t g = kTilesPerPage * page_ + q;
        if (g >= groupCount_ || page_ >= kMaxPages) {
            break;
        }
        const int32_t first = starts[static_cast<size_t>(g)];
        // The last group has no next start and ends with the pictures themselves.
        const int32_t end = g + 1 < groupCount_ ? starts[static_cast<size_t>(g + 1)] : cgCount;
        int32_t seen = 0;
        for (int32_t i = first; i < end; ++i) {
            seen += CgSeen(i) ? 1 : 0;
        }
        const int32_t x = TileX(q);
        const int32_t y = TileY(q);
        tileSheets_[static_cast<size_t>(q)] = sheet;
        CommitStageSprite({kFrameLayer + q, 122, static_cast<float>(x - 9),
                           static_cast<float>(y - 9), 274, 162, 2, 409, kButtons});
        // One seen picture is enough to show the thumbnail as a button. Otherwise the tile gets a
        // bare hot spot, so it can still be highlighted while Activate finds nothing in it to
        // open.
        if (seen > 0) {
            g_UserInterface.AddButton(12 + q, static_cast<float>(x), static_cast<float>(y), 256,
                                      144, 2 + 258 * (q % 4), 2 + 292 * (q / 4), sheet, -1, -1, 0,
                                      nullptr, true, 1.0, 150);
        } else {
            g_InputControl.SetHotSpot(12 + q, x - 9, y - 9, 280, 164);
        }
        DrawFraction(seen, end - first, x, y);
    }
}

// Like the picture page, but a tile stands for a single movie, so there are no groups and no
// fractions.
void RQStageArt::BuildMoviePage() {
    const int32_t movieCount = std::max(0, g_SceSystem.GetMovieCount());
    BuildControls(movieCount);
    char sheet[24];
    std::snprintf(sheet, sizeof sheet, "p_mvtn%02d", page_ + 1);
    smallDigitCount_ = 0;
    // Takes away the fractions of the picture page when the view changes to movies.
    g_2DLayerControl.RemoveGroup(115);
    for (int32_t q = 0; q < kTilesPerPage; ++q) {
        const int32_t m = kTilesPerPage * page_ + q;
        if (m >= movieCount || page_ >= kMaxPages) {
            break;
        }
        const int32_t x = TileX(q);
        const int32_t y = TileY(q);
        tileSheets_[static_cast<size_t>(q)] = sheet;
        CommitStageSprite({kFrameLayer + q, 122, static_cast<float>(x - 9),
                           static_cast<float>(y - 9), 274, 162, 2, 409, kButtons});
        // Movies without a seen mark of their own count as unseen here and appear as an empty
        // frame.
        if (MovieSeen(m)) {
            g_UserInterface.AddButton(12 + q, static_cast<float>(x), static_cast<float>(y), 256,
                                      144, 2 + 258 * (q % 4), 2 + 292 * (q / 4), sheet, -1, -1, 0,
                                      nullptr, true, 1.0, 150);
        } else {
            g_InputControl.SetHotSpot(12 + q, x - 9, y - 9, 274, 162);
        }
    }
}

void RQStageArt::DrawFraction(int32_t seen, int32_t total, int32_t x, int32_t y) {
    // Two digits per number is all the tile has room for.
    seen = std::clamp(seen, 0, 99);
    total = std::clamp(total, 0, 99);
    // Drawn from right to left so that the fraction ends at the tile's edge whatever its length.
    // For 3 of 12 the 2 goes to 237, the 1 to 221, the slash to 205 and the 3 to 189.
    DrawSmallDigit(total % 10, x, y, 237);
    if (total >= 10) {
        DrawSmallDigit(total / 10, x, y, 221);
        DrawSmallDigit(-1, x, y, 205);
        DrawSmallDigit(seen % 10, x, y, 189);
        if (seen >= 10) {
            DrawSmallDigit(seen / 10, x, y, 173);
        }
    } else {
        DrawSmallDigit(-1, x, y, 221);
        DrawSmallDigit(seen % 10, x, y, 205);
        if (seen >= 10) {
            DrawSmallDigit(seen / 10, x, y, 189);
        }
    }
}

void RQStageArt::DrawSmallDigit(int32_t digit, int32_t x, int32_t y, int32_t dx) {
    // Digit -1 is the slash. The viewer's own layer number is stepped over.
    const int32_t layer =
        smallDigitCount_ < 48 ? kDigitLayer + smallDigitCount_ : kDigitLayer + 1 + smallDigitCount_;
    const uint32_t srcX = digit >= 0 && digit <= 9 ? static_cast<uint32_t>(20 + 18 * digit) : 2;
    CommitStageSprite({layer, 115, static_cast<float>(x + dx), static_cast<float>(y + 117), 16, 25,
                       srcX, 382, kButtons});
    // Both the next digit's layer and the range in KeepDigitsUnderViewer follow from this count,
    // so it must grow by one for each digit drawn.
    ++smallDigitCount_;
}

void RQStageArt::UpdateHighlight() {
    if (hoveredId_ >= 12 && hoveredId_ <= 31) {
        const int32_t q = hoveredId_ - 12;
        g_2DLayerControl.RemoveGroup(116);
        // Sits 9 to the left of and above the tile's picture, in the same place as its frame: 97 -
        // 9 = 88 and 158 - 9 = 149.
        CommitStageSprite({kHighlightLayer, 116, static_cast<float>(88 + 277 * (q % 4)),
                           static_cast<float>(149 + 165 * (q / 4)), 274, 162, 278, 409, kButtons});
        highlightShown_ = true;
    } else if (highlightShown_) {
        // Restarted every frame, the fade would begin anew from the alpha already reached and
        // leave the highlight half faded and in use for ever.
        g_2DLayerControl.FadeOutLayer(kHighlightLayer, 100, true);
        highlightShown_ = false;
    }
}

// Carries out the hovered widget. Opening a picture or movie merely stores its index and sets the
// state; Step does the showing.
void RQStageArt::Activate() {
    if (!g_UserInterface.Click(hoveredId_)) {
        return;
    }
    g_UserInterface.Update(-1);
    const int32_t id = hoveredId_;
    if (id >= 0 && id <= 11) {
        page_ = id;
        BuildButtons();
    } else if (id >= 12 && id <= 31) {
        // Tile ids begin at 12, so id 15 on page 1 is item 12 + 15 - 12 = 15.
        const int32_t item = kTilesPerPage * page_ + id - 12;
        if (mode_ == 1) {
            if (item < g_SceSystem.GetMovieCount() && MovieSeen(item)) {
                viewedIndex_ = indexToShow_ = item;
                state_ = STATE_START_MOVIE;
                // Removes the page's hot spots so that its tiles cannot be hit while the movie
                // plays.
                g_InputControl.ClearHotSpots();
                ResetIds();
            }
            return;
        }
        // The groups are worked out again here, in the same way as when the tiles were built, so
        // the item number means the same group.
        const std::vector<int32_t> starts = GroupStarts();
        if (item >= static_cast<int32_t>(starts.size())) {
            return;
        }
        const int32_t first = starts[static_cast<size_t>(item)];
        const int32_t end = item + 1 < static_cast<int32_t>(starts.size())
                                ? starts[static_cast<size_t>(item + 1)]
                                : CgCount();
        // Opens the first seen picture of the group; a group with none seen leaves the page as it
        // is.
        for (int32_t i = first; i < end; ++i) {
            if (CgSeen(i)) {
                viewedIndex_ = indexToShow_ = i;
                state_ = STATE_SHOW_CG;
                g_InputControl.ClearHotSpots();
                ResetIds();
                return;
            }
        }
    } else if (id == 59 || id == 60) {
        // The two lists differ in length, so a change of view starts at the first page.
        page_ = 0;
        mode_ = id == 59 ? 0 : 1;
        BuildButtons();
    } else if (id == 61) {
        GoBack();
    }
}

void RQStageArt::GoBack() {
    LeaveFor(STAGE_TITLE, STAGE_ART, 3);
}

void RQStageArt::ShowCg() {
    // The previous picture is in the same group and goes before the new one is placed.
    g_2DLayerControl.RemoveGroup(114);
    CommitStageSprite(
        {kViewerLayer, 114, 0, 0, 1280, 720, 0, 0, g_SceSystem.GetCgName(indexToShow_)});
}

// Moves to the nearest seen item in the given direction, wrapping at the ends. The last try comes
// back to the starting item, so a single seen item is chosen again. If nothing is seen, both
// indexes stay as they are.
void RQStageArt::StepSeen(bool movie, bool forward) {
    const int32_t count = movie ? SeenMovieRange() : CgCount();
    const auto seen = [movie](int32_t i) { return movie ? MovieSeen(i) : CgSeen(i); };
    // A start of -1 means nothing has been viewed yet: forward then begins at item 0 and backward
    // at the last one.
    const int32_t from = std::clamp(viewedIndex_, -1, count);
    for (int32_t k = 1; k <= count; ++k) {
        int32_t i = 0;
        if (forward) {
            i = (from + k) % count;
            if (from < 0) {
                i = k - 1;
            }
        } else {
            const int32_t base = from < 0 ? count : from;
            // The remainder of a negative number is negative in C++, hence the added count: from 0
            // back by 1 with 5 items gives -1, then 4.
            i = ((base - k) % count + count) % count;
        }
        if (seen(i)) {
            viewedIndex_ = indexToShow_ = i;
            return;
        }
    }
    g_InputControl.ReleaseCode();
}

void RQStageArt::NextSeenCg() {
    StepSeen(false, true);
}
void RQStageArt::PrevSeenCg() {
    StepSeen(false, false);
}
void RQStageArt::NextSeenMovie() {
    StepSeen(true, true);
}
void RQStageArt::PrevSeenMovie() {
    StepSeen(true, false);
}

void RQStageArt::StartMovie() {
    // Built whole: a long folder is refused by the request, never cut into another path.
    const std::string path =
        std::string(g_SysMain.GetOpeningMoviePath()) + g_SceSystem.GetMovieName(indexToShow_);
    // The stop is requested ahead of the play request, because another movie may be running when
    // the viewer steps on.
    g_SysMain.RequestMovieStop();
    g_SysMain.RequestMoviePlay(path.c_str(), 1, 1);
}

// Moves between the page buttons, three rows of four tiles and the bottom row of 59, 60 and 61.
// Left and right wrap within a row. Down is what remains once the other three keys are ruled out.
void RQStageArt::MoveCursor(int32_t key) {
    const int32_t last = std::max(0, pageCount_ - 1);
    const int32_t pageButton = page_;
    const int32_t id = cursorId_;
    int32_t next = id;
    const bool left = key == plat::VK_LEFT, right = key == plat::VK_RIGHT, up = key == plat::VK_UP;
    if (id >= 0 && id < pageCount_) {
        // Past either end the cursor wraps to the other; up goes to the back button and down to
        // the first tile.
        next = left    ? (id == 0 ? last : id - 1)
               : right ? (id + 1 > last ? 0 : id + 1)
               : up    ? 61
                       : 12;
    } else if (id >= 12 && id <= 23) {
        const int32_t col = (id - 12) % 4;
        const int32_t row = (id - 12) / 4;
        // On id 15, the end of the first row, right gives 12. Up from the first row goes to the
        // current page's button, and down from the third row to 61.
        next = left    ? (col == 0 ? id + 3 : id - 1)
               : right ? (col == 3 ? id - 3 : id + 1)
               : up    ? (row == 0 ? pageButton : id - 4)
                       : (row == 2 ? 61 : id + 4);
    } else if (id == 59) {
        // Up leads to a tile of the third row, whose ids are 20 to 23; down wraps to the button of
        // the current page.
        next = left ? 61 : right ? 60 : up ? 21 : pageButton;
    } else if (id == 60) {
        next = left ? 59 : right ? 61 : up ? 23 : pageButton;
    } else if (id == 61) {
        next = left ? 60 : right ? 59 : up ? 20 : pageButton;
    } else {
        // Reached when the cursor is on no widget, such as -1; the key then picks a place to start
        // from.
        next = left || right ? 12 : up ? 61 : pageButton;
    }
    MoveCursorTo(next);
}

// Handles the page and the viewer separately, since the same keys move the cursor in one and step
// through the items in the other. In the states that Step is about to carry out, input changes
// nothing here.
void RQStageArt::OnInputPressed(int32_t code) {
    if (state_ == STATE_LEAVING) {
        return;
    }
    const int32_t c = GateInput(code);
    if (state_ == STATE_PAGE) {
        switch (c) {
            case INPUT_LEFT_CLICK:
            case plat::VK_RETURN:
                Activate();
                break;
            case INPUT_RIGHT_CLICK:
            case plat::VK_ESCAPE:
                GoBack();
                break;
            case INPUT_WHEEL_UP:
            case INPUT_WHEEL_DOWN:
                // With no page at all there is nothing to wrap to.
                if (pageCount_ > 0) {
                    // The wheel wraps: up from page 0 goes to the last page, down from the last
                    // one to page 0.
                    page_ = c == INPUT_WHEEL_UP ? (page_ - 1 < 0 ? pageCount_ - 1 : page_ - 1)
                                                : (page_ + 1 >= pageCount_ ? 0 : page_ + 1);
                }
                BuildButtons();
                // The page under the pointer has changed, so the hovered tile is looked up again.
                Rehover();
                g_InputControl.ReleaseCode();
                break;
            case plat::VK_LEFT:
            case plat::VK_UP:
            case plat::VK_RIGHT:
            case plat::VK_DOWN:
                MoveCursor(c);
                break;
            case 'F':
            case 'W':
                SwitchDisplayForKey(c, true);
                break;
            default:
                HoverFromPointer();
                break;
        }
        return;
    }
    if (state_ != STATE_CG_VIEWER && state_ != STATE_MOVIE) {
        return;
    }
    // Kept in a variable because the cases below change state_ before they are done asking.
    const bool movie = state_ == STATE_MOVIE;
    switch (c) {
        case INPUT_LEFT_CLICK:
        case plat::VK_RETURN:
        case plat::VK_NEXT:
        case plat::VK_RIGHT:
        case plat::VK_DOWN:
        case INPUT_WHEEL_DOWN:
            StepSeen(movie, true);
            state_ = movie ? STATE_START_MOVIE : STATE_SHOW_CG;
            break;
        case plat::VK_PRIOR:
        case plat::VK_LEFT:
        case plat::VK_UP:
        case INPUT_WHEEL_UP:
            StepSeen(movie, false);
            state_ = movie ? STATE_START_MOVIE : STATE_SHOW_CG;
            break;
        case INPUT_RIGHT_CLICK:
        case plat::VK_ESCAPE: {
            // Must come before BuildButtons, which builds nothing while the state is still that of
            // the viewer or a movie.
            state_ = STATE_PAGE;
            // Returns to the page of the item last viewed, not the page left. Movies are counted
            // singly and pictures by group: movie 14 is on page 14 / 12 = 1.
            const int32_t items = movie ? indexToShow_ : GroupOf(indexToShow_);
            page_ = std::clamp(items / kTilesPerPage, 0, kMaxPages - 1);
            ResetIds();
            if (movie) {
                g_SysMain.RequestMovieStop();
            }
            BuildButtons();
            Rehover();
            if (!movie) {
                // Starts after the page has been rebuilt, so the picture fades to reveal finished
                // tiles.
                g_2DLayerControl.FadeOutLayer(kViewerLayer, 600, true);
            }
            break;
        }
        case 'F':
        case 'W':
            // The movie is stopped at once, before the display changes, and STATE_START_MOVIE
            // below has Step play the same one again.
            if (movie) {
                g_SysMain.StopMovieNow();
            }
            SwitchDisplayForKey(c, true);
            if (movie) {
                state_ = STATE_START_MOVIE;
                g_InputControl.ClearHotSpots();
            }
            break;
        default:
            HoverFromPointer();
            break;
    }
    g_InputControl.ReleaseCode();
}
