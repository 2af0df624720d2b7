// g_SysMessage, the message window of the play screen: three sprites across the bottom of the
// screen, the current story line over them (speaker on the first line, text below), the bar of
// buttons on the window, and the backlog of the last 100 lines with its full-screen list and its
// one-entry view. Every scenario line reaches the screen through ShowMessage. At start-up it also
// fills the installed font list. While its measuring flag is set, DrawText only counts lines.
// Callers: the interpreter (ShowMessage, ShowWindow, CreateButtons), the play screen (bar,
// backlog views, choice texts), the system main (RedrawMessage), the state restore and the title
// and replay screens (ClearBacklog), the entry point (Init).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "graphics/font/rq_font_control.h"

enum MessageBarButton : int32_t {
    BAR_SAVE = 0,
    BAR_LOAD = 1,
    BAR_CONFIG = 2,
    BAR_SOUND = 3,
    BAR_SKIP = 4,
    BAR_AUTO = 5,
    BAR_VOICE = 6,
    BAR_LOG = 7,
    BAR_FLOW = 8,
    BAR_DICWORD = 9,
    BAR_TITLE = 10,
    BAR_HIDE = 11,
};

enum ListButton : int32_t {
    LIST_PAGE_UP = 151,
    LIST_PAGE_DOWN = 152,
    LIST_SCROLL = 153,
    LIST_BACK = 154,
};

// The play screen's one-entry backlog view, during which the bar is left alone.
inline constexpr int32_t kPlayStateLogPage = 16;
inline constexpr int kBacklogCapacity = 100;
inline constexpr int kBacklogLinesPerPage = 13;
inline constexpr int kBacklogMaxRows = 30;
inline constexpr int32_t kBacklogFirstSlot = 70;
inline constexpr int32_t kBacklogLastSlot = 94;
inline constexpr int32_t kRubySlot = 1;

// One past line. Empty strings stand for absent values.
struct BacklogEntry {
    std::string voice;  // voice file name, without folder or extension
    std::string name;   // speaker as shown ("　" in front when it comes from a message)
    std::string text;   // the line with its markup
    bool IsEmpty() const { return voice.empty() && name.empty() && text.empty(); }
};

class RQSysMessage {
public:
    RQSysMessage() = default;
    virtual ~RQSysMessage();
    RQSysMessage(const RQSysMessage&) = delete;
    RQSysMessage& operator=(const RQSysMessage&) = delete;

    void Init();

    // voice, name and text may be null; a null or empty name means no speaker.
    void ShowMessage(const char* voice, const char* name, const char* text);
    void RedrawMessage();
    void CreateWindowSprites();
    void ShowWindow(int32_t show);
    bool IsWindowVisible() const;
    void CreateButtons(int32_t wordListOn);
    // One choice text into slot 112; mark >= 0 shows it as chosen before.
    void DrawChoiceText(int32_t mark, const char* text, int32_t x, int32_t y);

    void ClearBacklog();
    void AddBacklogEntry(const char* voice, const char* name, const char* text);
    bool HasBacklog() const;
    int CountBacklogEntries() const;
    void CreateBacklogBackground();
    void OpenBacklog();
    void DrawBacklogPage();
    void CloseBacklog();
    bool ReplayBacklogVoice(int entry);
    bool DrawBacklogEntry(int entry, float x, float y);

    bool IsMeasuring() const { return measuring_ != 0; }
    // The backlog list sets the flag around its measuring pass; tests use it directly.
    void SetMeasuring(bool on) { measuring_ = on ? 1 : 0; }
    void AddMeasuredLines(int32_t lines) { measuredTotal_ += lines; }
    void SetMeasuredLines(int32_t lines) { lastMeasured_ = lines; }

    // The counted lines scrolled below the page for a scroll-bar value.
    int ScrollLinesForValue(int value) const;
    // The page for s counted lines scrolled below it (DrawBacklogPage with the bar's value).
    void DrawBacklogPageAt(int scrolledLines);

    // Read-only views for tests and the play screen.
    const BacklogEntry& GetBacklogEntry(int index) const {
        return backlog_[static_cast<size_t>(index)];
    }
    const char* GetCurrentText() const { return currentText_.data(); }
    int GetScrollSteps() const { return scrollSteps_; }
    int GetEntryCount() const { return entryCount_; }
    int GetLineCount(int entry) const { return lineCounts_[static_cast<size_t>(entry)]; }
    int GetMeasuredTotal() const { return measuredTotal_; }
    int GetLastMeasured() const { return lastMeasured_; }

private:
    void Push(std::string_view voice, std::string_view name, std::string_view text);
    void DrawCurrentText(int32_t mode, int32_t showCursor);
    // name + "@m" + text with a name, else the text alone: the backlog list's composition.
    void ComposeListText(const BacklogEntry& entry);

    std::array<BacklogEntry, kBacklogCapacity> backlog_{};
    std::array<char, kTextLimit> currentText_{};
    bool hadSpeaker_ = false;
    float originX_ = 172.0f;
    float originY_ = 558.0f;
    int32_t wrapWidth_ = 898;

    uint8_t measuring_ = 0;
    int32_t measuredTotal_ = 0;
    int32_t lastMeasured_ = 0;
    int32_t linesPerPage_ = kBacklogLinesPerPage;
    int32_t entryCount_ = 0;
    std::array<int32_t, kBacklogCapacity> lineCounts_{};
    int32_t scrollSteps_ = 1;
    int32_t firstEntry_ = 0;
    int32_t endEntry_ = 0;
    std::array<int32_t, kBacklogMaxRows> rowLineCounts_{};

    // The one text being parsed and drawn at a time.
    std::array<char, kTextLimit> composed_{};
    std::array<uint16_t, kTextLimit> codes_{};
    std::array<char, kTextLimit> plain_{};
    std::array<GlyphPlacement, kTextLimit> glyphs_{};
};

extern RQSysMessage g_SysMessage;

// The texts a window composes are cut at 999 bytes on a character boundary.
void CutText(std::string_view text, std::span<char, kTextLimit> out);
// The message face of the system data, read up to a NUL inside its field; null (the default
// face) when the field is empty or has no NUL.
const char* MessageFaceName();
