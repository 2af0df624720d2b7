// The text registry with its asset checks, the four kinds of text line, and the scan of the voice
// folder and the define source that the sound checks and the image report work from.
#include <string>

#include "base/file/g_file_analyze_cpp.h"
#include "base/file/g_file_pack.h"
#include "base/file/g_string.h"
#include "graphics/texture/rq_texture_control.h"
#include "platform/fs/file_api.h"
#include "platform/fs/path.h"
#include "platform/text/cp932.h"
#include "scenario/compiler/sce_compile_state.h"
#include "scenario/compiler/sce_compile_texts.h"
#include "scenario/define/rq_sce_system.h"
#include "system/main/rq_sys_main.h"

namespace {

bool AllDigits(std::string_view text) {
    if (text.empty()) {
        return false;
    }
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

// Drops the last four bytes whatever they are, so it suits only three-letter extensions. Shorter
// names stay whole, which lets ScanAssetFolders still recognise "." and "..".
std::string_view WithoutExtension(std::string_view name) {
    return name.size() >= 4 ? name.substr(0, name.size() - 4) : name;
}

}  // namespace

// Folds case by CP932 character, because a trail byte can look like a letter. In 0x83 0x41 the
// second byte equals 'A'; folded alone it would become 0x61 and make a different character. A lead
// byte at the very end, with no partner, is folded as a single byte.
std::string SceFoldName(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (size_t i = 0; i < name.size(); ++i) {
        const auto b = static_cast<uint8_t>(name[i]);
        if (GString::IsLeadByte(b) && i + 1 < name.size()) {
            const uint32_t code =
                (static_cast<uint32_t>(b) << 8) | static_cast<uint8_t>(name[i + 1]);
            const uint32_t folded = plat::FoldCp932Char(code);
            out.push_back(static_cast<char>(folded >> 8));
            out.push_back(static_cast<char>(folded & 0xFF));
            ++i;
        } else {
            out.push_back(static_cast<char>(plat::FoldCp932Char(b)));
        }
    }
    return out;
}

bool SceContains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

// Only the name is folded, so the extension must be passed in lower case.
bool SceHasExtension(std::string_view name, std::string_view extension) {
    if (name.size() < extension.size()) {
        return false;
    }
    const std::string_view tail = name.substr(name.size() - extension.size());
    for (size_t i = 0; i < tail.size(); ++i) {
        char a = tail[i];
        if (a >= 'A' && a <= 'Z') {
            a = static_cast<char>(a + 32);
        }
        if (a != extension[i]) {
            return false;
        }
    }
    return true;
}

// Returns at most kSceMaxTextBytes - 1 bytes, as a view into the argument. A two-byte character
// that would cross the limit is dropped whole, leaving one byte less.
std::string_view RQSceMain::CutToLimit(std::string_view text) {
    if (text.size() < static_cast<size_t>(kSceMaxTextBytes)) {
        return text;
    }
    // Whole characters only, so the kept text never ends on a lone lead byte.
    size_t keep = 0;
    while (keep < text.size()) {
        const size_t step = GString::IsLeadByte(static_cast<uint8_t>(text[keep])) ? 2 : 1;
        if (keep + step > static_cast<size_t>(kSceMaxTextBytes - 1)) {
            break;
        }
        keep += step;
    }
    AppendLogWithLine(sce_text::kLogTruncated);
    return text.substr(0, keep);
}

bool RQSceMain::RegisterTextToken(bool deduplicate, SceAssetKind kind) {
    // One buffer for every operand text of the compile: nothing keeps the token after the call.
    std::string& token = compile_->operandText;
    // A read that returns false without setting the failure flag is not fatal; the token is then
    // registered as it stands.
    if (!ReadTokenChecked(token, kSceKeywordMax, true) && compile_->failed) {
        return false;
    }
    return RegisterText(token, deduplicate, kind);
}

// Writes exactly one 32-bit value per successful call: the table index, or kSceEmptyText. The text
// is cut before the search, so an overlong text repeated later still matches its shortened entry.
bool RQSceMain::RegisterText(std::string_view text, bool deduplicate, SceAssetKind kind) {
    SceCompileState& s = *compile_;
    const std::string_view value = CutToLimit(text);
    if (value.empty()) {
        // An empty entry would end the text table.
        EmitRaw32(kSceEmptyText);
        return true;
    }
    if (deduplicate) {
        const int32_t found = s.texts.Find(value);
        if (found >= 0) {
            EmitRaw32(found);
            return true;
        }
    }
    const int32_t index = s.texts.Add(value);
    EmitRaw32(index);
    CheckAsset(index, kind);
    // The entry that brings the table up to kSceMaxTexts already fails, so a finished table holds
    // at most one less.
    if (s.texts.Size() >= kSceMaxTexts) {
        return Fail();
    }
    return true;
}

// Only logs and records use; a missing asset never fails the compile from here.
void RQSceMain::CheckAsset(int32_t index, SceAssetKind kind) {
    SceCompileState& s = *compile_;
    const std::string_view text = s.texts.At(index);
    const char* const ctext = s.texts.CStr(index);
    switch (kind) {
        case SceAssetKind::None:
            return;
        case SceAssetKind::Image: {
            // Names that would leave the program folder are never opened: they count as missing.
            if (s.compileLevel >= 3 &&
                !(plat::IsSafeRelativeName(ctext) && g_TextureControl.ImageExists(ctext))) {
                // A .psb image may also sit in the archive, so it gets a second lookup before it
                // is called missing.
                const bool psb = SceContains(text, ".psb");
                if (!psb || !g_SysMain.HasArchiveEntry(ctext)) {
                    std::string line = sce_text::kLogImageA;
                    line += psb ? WithoutExtension(text) : std::string_view(text);
                    line += sce_text::kLogMissingB;
                    AppendLogWithLine(std::move(line));
                }
            }
            // Recorded at any level, and for missing files too, because the report of unused
            // images does not depend on the level.
            s.usedImages.insert(SceFoldName(text));
            return;
        }
        case SceAssetKind::Sound:
            // MarkSoundUsed does the marking as well as the test, so below level 4 no sound is
            // marked.
            if (s.compileLevel >= 4 && !MarkSoundUsed(text)) {
                std::string line = sce_text::kLogSoundA;
                line += text;
                line += sce_text::kLogMissingB;
                AppendLogWithLine(std::move(line));
            }
            return;
        case SceAssetKind::Pattern:
            // The interpreter takes an all-digit name as the pattern number itself.
            if (!AllDigits(text) && g_SceSystem.FindEmotePattern(ctext) < 0) {
                std::string line = sce_text::kLogEmoteA;
                line += text;
                line += sce_text::kLogMissingB;
                AppendLogWithLine(std::move(line));
            }
            return;
    }
}

// Splits a line into voice, speaker and text; the line must not be empty, as its first byte is
// read at once. With "w0012345", a name and then the character 0x8175, the voice is "w0012345",
// the speaker is the name, and the text runs from that character on.
bool RQSceMain::CompileTextLine(std::string_view t) {
    SceCompileState& s = *compile_;
    std::string_view voice;
    std::string_view speaker;
    std::string_view text;
    size_t p = 0;
    if (t[0] == 'w') {
        // A w token shorter than a voice name is all voice.
        p = t.size() < 8 ? t.size() : 8;
        voice = t.substr(0, p);
    }
    if (t.substr(p).starts_with("@!")) {
        // The mark is dropped and the search for a speaker skipped, so the rest is plain text even
        // if it contains 0x8175 or 0x8169.
        text = t.substr(p + 2);
    } else {
        // By characters, so that a trail byte 0x81 never pairs with the next byte.
        for (size_t q = p; q < t.size();) {
            const auto b = static_cast<uint8_t>(t[q]);
            if (b == 0x81 && q + 1 < t.size() &&
                (static_cast<uint8_t>(t[q + 1]) == 0x75 ||
                 static_cast<uint8_t>(t[q + 1]) == 0x69)) {
                // The character found stays in the text. If it comes first, the speaker is empty
                // and the line counts as having none.
                speaker = t.substr(p, q - p);
                p = q;
                break;
            }
            q += GString::IsLeadByte(b) && q + 1 < t.size() ? 2 : 1;
        }
        text = t.substr(p);
    }
    uint8_t opcode = OP_TEXT;
    if (!voice.empty() && !speaker.empty()) {
        opcode = OP_TEXT_VOICE_NAME;
    } else if (!voice.empty()) {
        opcode = OP_TEXT_VOICE;
    } else if (!speaker.empty()) {
        opcode = OP_TEXT_NAME;
    }
    if (s.inTextSet && opcode != OP_TEXT_NAME) {
        AppendLogWithLine(sce_text::kLogTextSetOnly);
        return Fail();
    }
    EmitOpcode(opcode);
    // Voice, speaker and text are written in this order. Absent parts write nothing, since the
    // opcode already says which ones follow.
    if (!voice.empty() && !RegisterText(voice, true, SceAssetKind::Sound)) {
        return false;
    }
    if (!speaker.empty() && !RegisterText(speaker, true, SceAssetKind::None)) {
        return false;
    }
    // Spoken text is not shared: a repeated sentence gets a new entry.
    if (!RegisterText(text, false, SceAssetKind::None)) {
        return false;
    }
    EmitRaw32(s.serial++);
    return true;
}

// Rebuilds both lists from scratch, so earlier used marks are lost. The system parts must come
// first, because AddAssetName leaves out names found among them.
void RQSceMain::ScanAssetFolders() {
    SceCompileState& s = *compile_;
    s.sounds.clear();
    s.soundIndex.clear();
    s.systemParts.clear();
    s.systemPartsIndex.clear();
    const std::string folder = g_SysMain.GetExeDir();

    plat::WIN32_FIND_DATAA found;
    plat::HANDLE scan = plat::FindFirstFileA((folder + "*_define.txt").c_str(), &found);
    if (scan != plat::INVALID_HANDLE_VALUE) {
        // Only the first matching file is read. Its name is copied because the voice scan reuses
        // the same structure.
        const std::string name = found.cFileName;
        plat::FindClose(scan);
        GFileAnalyzeCpp define;
        if (define.Load((folder + name).c_str()) == FILE_OK) {
            std::vector<char> buffer(kSceKeywordMax + 1);
            const std::span<char> token(buffer.data(), buffer.size());
            while (define.NextToken(token) == FILE_OK) {
                if (plat::lstrcmpiA(token.data(), "SystemParts") != 0) {
                    continue;
                }
                define.NextToken(token);  // the opening brace
                while (define.NextToken(token) == FILE_OK &&
                       std::string_view(token.data()) != "}") {
                    std::string part(token.data());
                    // The folded set filters duplicates, while the vector keeps the first spelling
                    // and the order.
                    if (s.systemPartsIndex.insert(SceFoldName(part)).second) {
                        s.systemParts.push_back(std::move(part));
                    }
                }
            }
        }
    }

    std::string pack;
    scan = plat::FindFirstFileA((folder + "voice\\*.*").c_str(), &found);
    if (scan != plat::INVALID_HANDLE_VALUE) {
        do {
            if (found.dwFileAttributes == plat::FILE_ATTRIBUTE_DIRECTORY) {
                continue;
            }
            const std::string_view name = found.cFileName;
            if (SceHasExtension(name, ".pck")) {
                // The pack is only remembered here and read after the loop; with several, the last
                // one found counts.
                pack = name;
                continue;
            }
            const std::string_view sound = WithoutExtension(name);
            if (sound != "." && sound != "..") {
                AddAssetName(sound);
            }
        } while (plat::FindNextFileA(scan, &found));
        plat::FindClose(scan);
    }
    if (!pack.empty()) {
        GFilePackWaveCheck voices;
        if (voices.OpenAndRewind((folder + "voice\\" + pack).c_str()) == FILE_OK) {
            while (const char* name = voices.NextName()) {
                AddAssetName(WithoutExtension(name));
            }
        }
    }
}

void RQSceMain::AddAssetName(std::string_view name) {
    SceCompileState& s = *compile_;
    std::string folded = SceFoldName(name);
    if (s.systemPartsIndex.count(folded) != 0 || s.soundIndex.count(folded) != 0) {
        return;
    }
    // The stored number is the position the next push_back fills, so the size must be taken first
    // and sounds must never be reordered.
    s.soundIndex.emplace(std::move(folded), static_cast<int32_t>(s.sounds.size()));
    s.sounds.push_back(SceCompileState::Asset{std::string(name), false});
}

bool RQSceMain::MarkSoundUsed(std::string_view name) {
    SceCompileState& s = *compile_;
    const auto it = s.soundIndex.find(SceFoldName(name));
    if (it == s.soundIndex.end()) {
        return false;
    }
    s.sounds[it->second].used = true;
    return true;
}
