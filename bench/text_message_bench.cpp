// ShowMessage from the call until its glyph layers are committed: a two-character speaker and a
// 120-byte line (60 full-width characters in 「」 with "、" and "。", three text lines) on the
// headless device with the real default face. Cold empties the glyph cache before each
// iteration; warm has every glyph of the line cached. The text slots are cleared between
// iterations with the timer paused.
#include <benchmark/benchmark.h>

#include <string>

#include "graphics/device/rq_gra_system.h"
#include "graphics/font/rq_font_control.h"
#include "graphics/message/rq_sys_message.h"
#include "platform/gdi/gdi_glyph_cache.h"
#include "platform/win/win_control.h"
#include "system/data/rq_sys_config.h"

namespace {

// 漢字
constexpr const char* kSpeaker = "\x8a\xbf\x8e\x9a";

std::string Line() {
    // 「 + 58 characters + 」: kanji and kana, a "、" and a "。" among them.
    const char* pieces[] = {"\x8a\xbf", "\x8e\x9a", "\x82\xa9", "\x82\xf1", "\x82\xb6"};
    std::string line = "\x81\x75";
    for (int i = 0; i < 58; ++i) {
        line += i == 20 ? "\x81\x41" : i == 40 ? "\x81\x42" : pieces[i % 5];
    }
    line += "\x81\x76";
    return line;
}

void Prepare() {
    static bool ready = false;
    if (!ready) {
        plat::WinSetHeadless(true);
        g_GraSystem.CreateDevice(nullptr, 1280, 720);
        g_SysConfig.GetData().fontName.fill('\0');
        ready = true;
    }
    g_FontControl.ClearText(0);
    g_FontControl.ClearText(1);
}

void Run(benchmark::State& state, bool cold) {
    Prepare();
    const std::string line = Line();
    g_SysMessage.ShowMessage(nullptr, kSpeaker, line.c_str());  // fills the cache once
    for (auto _ : state) {
        state.PauseTiming();
        g_FontControl.ClearText(0);
        g_FontControl.ClearText(1);
        if (cold) {
            plat::FlushGlyphCache();
        }
        state.ResumeTiming();
        g_SysMessage.ShowMessage(nullptr, kSpeaker, line.c_str());
    }
    g_FontControl.ClearText(0);
    g_FontControl.ClearText(1);
    g_SysMessage.ClearBacklog();
}

void BM_ShowMessageCold(benchmark::State& state) {
    Run(state, true);
}
void BM_ShowMessageWarm(benchmark::State& state) {
    Run(state, false);
}

BENCHMARK(BM_ShowMessageCold)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly();
BENCHMARK(BM_ShowMessageWarm)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly();

}  // namespace
