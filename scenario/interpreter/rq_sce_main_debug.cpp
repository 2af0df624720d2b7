// Developer aids of the debug launch modes: the source lines around the running command in the
// scenario debug dialog, and the jump to a source line.
#include <algorithm>

#include "graphics/font/rq_font_control.h"
#include "platform/core/debug_out.h"
#include "platform/win/win_user.h"
#include "scenario/rq_sce_main.h"

namespace {

constexpr int kFirstLineControl = 1211;  // the dialog's 26 line fields are 1211-1236
constexpr int kLinesAbove = 12;          // the running line sits in the 13th field

}  // namespace

std::array<const char*, RQSceMain::kDebugLineCount> RQSceMain::ComputeDebugLines(
    int32_t after) const {
    std::array<const char*, kDebugLineCount> fields{};
    // The first record that ends at this byte; the index stops at the first empty record.
    auto it =
        std::lower_bound(debugByAfter_.begin(), debugByAfter_.end(), after,
                         [](const auto& entry, int32_t value) { return entry.first < value; });
    if (it == debugByAfter_.end() || it->first != after) {
        return fields;
    }
    // lineMinus1 is the 1-based line minus 2, so start + 12 is the 0-based index of the line.
    const int64_t start =
        static_cast<int64_t>(debugRecords_[it->second].lineMinus1) - (kLinesAbove - 1);
    for (int i = 0; i < kDebugLineCount; ++i) {
        const int64_t line = start + i;
        if (line < 0 || line >= kSceMaxDebugRecords) {
            continue;  // fields off the table keep their text
        }
        const char* text = GetSourceLine(static_cast<int32_t>(line));
        fields[i] = text != nullptr ? text : " ";
    }
    return fields;
}

void RQSceMain::ShowDebugLines(int32_t after) {
    const auto fields = ComputeDebugLines(after);
    for (int i = 0; i < kDebugLineCount; ++i) {
        if (fields[i] != nullptr) {
            plat::SetDlgItemTextA(debugWindow_, kFirstLineControl + i, fields[i]);
        }
    }
}

bool RQSceMain::IsInstructionStart(int32_t offset) {
    // Walk the stream by the format's table: kind bytes and the Select count byte carry debug
    // records of their own but are no place to start running.
    const uint32_t saved = code_.GetCursor();
    const bool savedRefused = refused_;
    bool found = false;
    code_.Seek(kSceFirstOpcode);
    refused_ = false;
    while (!refused_) {
        const uint32_t at = code_.GetCursor();
        if (at >= streamEnd_ || static_cast<int64_t>(at) > offset) {
            break;
        }
        if (static_cast<int32_t>(at) == offset) {
            found = true;
            break;
        }
        SkipOperands(ReadU8());
    }
    code_.Seek(static_cast<int32_t>(saved));
    refused_ = savedRefused;
    return found;
}

void RQSceMain::RunFromSourceLine(int line) {
    int32_t target = -1;
    for (const DebugLineRecord& r : debugRecords_) {
        if (r.after == 0 && r.lineMinus1 == 0) {
            break;
        }
        if (r.line == line && IsInstructionStart(r.at)) {
            target = r.at;
            break;
        }
    }
    if (target < 0 || !SeekCode(target)) {
        LogRunTime("Scenario: no command starts on source line " + std::to_string(line));
        return;
    }
    g_FontControl.ClearText(0);
    g_FontControl.ClearText(1);
    RunUntilYield(EXEC_RUN, 0);
}
