// "compile.log" and the two end-of-compile reports of images and sounds that the script never
// names. The log is appended line by line (each append opens and closes the file), so it is
// complete on disk whatever ends the compile.
#include <string>

#include "platform/fs/file_api.h"
#include "platform/win/win_user.h"
#include "scenario/compiler/sce_compile_state.h"
#include "scenario/compiler/sce_compile_texts.h"
#include "scenario/define/rq_sce_system.h"
#include "system/main/rq_sys_main.h"

// The folder and the file name are joined as they are, so outputFolder_ must already end in a
// separator. Setting the flag last keeps AppendCompileLog from writing the header again.
void RQSceMain::OpenCompileLog() {
    const std::string path = outputFolder_ + "compile.log";
    compileLog_.SetPath(path.c_str());
    compileLog_.AppendNewlines(1);
    compileLog_.AppendLine(sce_text::kLogHeader, 1);
    compileLog_.AppendNewlines(2);
    compileLogOpened_ = true;
}

// Opens the log on first use, so callers need no setup.
void RQSceMain::AppendCompileLog(std::string_view text) {
    if (!compileLogOpened_) {
        OpenCompileLog();
    }
    // The copy supplies the terminating zero that a string_view need not have.
    const std::string line(text);
    compileLog_.AppendLine(line.c_str(), 1);
}

// The reader counts lines from zero, so a count of 41 is shown as "(Line:42)".
void RQSceMain::AppendLineNumber(std::string& text) {
    text += "(Line:";
    text += std::to_string(sourceReader_.GetLine() + 1);
    text += ")";
}

void RQSceMain::AppendLogWithLine(std::string text) {
    AppendLineNumber(text);
    AppendCompileLog(text);
}

// A log that was never opened gets no footer. The flag stays set, so this belongs after the last
// report and runs once.
void RQSceMain::CloseCompileLog() {
    if (!compileLogOpened_) {
        return;
    }
    compileLog_.AppendNewlines(2);
    compileLog_.AppendLine(sce_text::kLogFooter, 1);
}

// kSceMaxFlag itself is a valid number. A bad one is only logged here; the caller decides what
// false means for the compile.
bool RQSceMain::CheckFlagIndex(int number) {
    if (number >= 0 && number <= kSceMaxFlag) {
        return true;
    }
    std::string line = sce_text::kLogFlagNumberA;
    line += std::to_string(number);
    line += sce_text::kLogFlagNumberB;
    AppendLogWithLine(std::move(line));
    return false;
}

void RQSceMain::ReportUnusedImages() {
    const std::string folder = g_SysMain.GetExeDir();
    plat::WIN32_FIND_DATAA found;
    plat::HANDLE scan = plat::FindFirstFileA((folder + "cg\\*.*").c_str(), &found);
    if (scan == plat::INVALID_HANDLE_VALUE) {
        plat::MessageBoxA(nullptr, sce_text::kNoCgFolder, g_SysMain.GetTitle(), plat::MB_OK);
        return;
    }
    do {
        if (found.dwFileAttributes == plat::FILE_ATTRIBUTE_DIRECTORY) {
            // In a do-while loop this jumps to the condition, so the search still moves on to the
            // next file.
            continue;
        }
        const std::string_view name = found.cFileName;
        if (SceHasExtension(name, ".psb")) {
            ReportUnusedImage(name);
        } else if (SceHasExtension(name, ".dat")) {
            // The archive's entries stand in its place.
            for (const char* entry : g_SysMain.GetArchiveEntryNames()) {
                if (entry != nullptr) {
                    ReportUnusedImage(entry);
                }
            }
        } else {
            // Cuts a dot and three letters, "bg01.png" to "bg01", while .psb names stay whole, as
            // usedImages holds names the way scripts write them.
            ReportUnusedImage(name.size() >= 4 ? name.substr(0, name.size() - 4) : name);
        }
    } while (plat::FindNextFileA(scan, &found));
    plat::FindClose(scan);
}

void RQSceMain::ReportUnusedImage(std::string_view name) {
    if (name.empty()) {
        return;
    }
    const std::string text(name);
    if (g_SceSystem.IsSystemPart(text.c_str())) {
        return;
    }
    // CheckAsset folds names the same way before storing them; both sides must use SceFoldName to
    // match.
    if (compile_->usedImages.count(SceFoldName(name)) != 0) {
        return;
    }
    std::string line = sce_text::kLogImageA;
    line += text;
    line += sce_text::kLogUnusedB;
    AppendCompileLog(line);
}

// Without a folder scan the list is empty and nothing is reported.
void RQSceMain::ReportUnusedSounds(std::string_view prefix) {
    for (const SceCompileState::Asset& sound : compile_->sounds) {
        if (!sound.used) {
            std::string line(prefix);
            line += sound.name;
            line += sce_text::kLogUnusedB;
            AppendCompileLog(line);
        }
    }
}
