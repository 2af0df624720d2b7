// Asset checks and the two reports, on a temporary program folder.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/win/win_control.h"
#include "scenario/compiler/testing/sce_compile_fixture.h"
#include "scenario/rq_sce_main.h"
#include "system/main/rq_sys_main.h"

namespace {

// A pack archive whose entries hold one byte each.
std::string Pack(const std::vector<std::string>& names) {
    // Layout: a u32 entry count, one 12-byte record per entry (zero, data offset, size 1), the
    // NUL-terminated names in the same order, then the data bytes. Numbers are little-endian.
    std::string out;
    auto put32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            out.push_back(static_cast<char>(v >> (8 * i)));
        }
    };
    // Offset of the first data byte, needed before the records can be written. For the single name
    // "se2.ogg" it is 4 + 12 + 8 = 24, so the archive is 25 bytes long.
    uint32_t data = 4 + 12 * static_cast<uint32_t>(names.size());
    for (const std::string& n : names) {
        data += static_cast<uint32_t>(n.size()) + 1;
    }
    put32(static_cast<uint32_t>(names.size()));
    for (size_t i = 0; i < names.size(); ++i) {
        put32(0);
        put32(data + static_cast<uint32_t>(i));
        put32(1);
    }
    for (const std::string& n : names) {
        out += n;
        out.push_back('\0');
    }
    // One byte per name, matching the offsets `data + i` and the size of 1 in the records.
    out += std::string(names.size(), 'x');
    return out;
}

// In `files`, a colon splits a path from its content: the define text for a path ending in
// "_define.txt", otherwise the name of the one entry in a pack.
struct AssetCase {
    const char* name;
    std::vector<std::string> files;  // program-folder files; "cg/psbpack.dat" and ".pck" get names
    const char* source;
    std::vector<std::string> log;  // message lines of a successful compile; empty: no log
};

class AssetTest : public SceCompileFixture {};

TEST_F(AssetTest, ChecksAndReports) {
    const AssetCase cases[] = {
        {"image present", {"cg/bg01.png"}, "CF bg01", {}},
        {"image absent", {}, "CF bg01", {"画像ファイル「bg01」は存在しません。(Line:1)"}},
        {"no image checks below level 3", {}, "CompileLevel 2\nCF bg01", {}},
        {"psb file", {"cg/chara.psb"}, "CMA 0 chara.psb", {}},
        {"psb archive entry", {"cg/psbpack.dat:arc.psb"}, "CMA 0 arc.psb", {}},
        {"psb missing", {}, "CMA 0 none.psb", {"画像ファイル「none」は存在しません。(Line:1)"}},
        {"name outside the program folder",
         {"../outside.png"},
         "CF ..\\outside",
         {"画像ファイル「..\\outside」は存在しません。(Line:1)"}},
        {"unused images",
         {"cg/used.png", "cg/unused.png", "cg/extra.psb", "cg/psbpack.dat:inpack.psb"},
         "CF used",
         // in the scan's sorted order: extra.psb, psbpack.dat, unused.png
         {"画像ファイル「extra.psb」は、スクリプト内で使用されていません。",
          "画像ファイル「inpack.psb」は、スクリプト内で使用されていません。",
          "画像ファイル「unused」は、スクリプト内で使用されていません。"}},
        {"sounds in the folder and in a pack",
         {"voice/se1.ogg", "voice/v.pck:se2.ogg"},
         "CompileLevel 4\nSEP 1 se1\nSEPLAD 2 SE2",
         {}},
        {"missing voice checked once",
         {},
         "CompileLevel 4\nw0010009「あ」\nw0010009「い」",
         {"音ファイル「w0010009」は存在しません。(Line:2)"}},
        {"no sound checks at level 3", {}, "w0010009「あ」", {}},
        {"unused sounds",
         {"voice/se1.ogg", "voice/never.ogg"},
         "CompileLevel 4\nSEP 1 se1",
         {"音ファイル「never」は、スクリプト内で使用されていません。"}},
        {"first define source in sorted order",
         {"b_define.txt:SystemParts { partB }", "a_define.txt:SystemParts { partA }",
          "voice/partA.ogg", "voice/partB.ogg"},
         "CompileLevel 4",
         {"音ファイル「partB」は、スクリプト内で使用されていません。"}},
    };
    for (const AssetCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty program folder; outside.png lies beside that folder, so
        // it has to be removed separately.
        std::filesystem::remove_all(program_);
        std::filesystem::remove(root_ + "outside.png");
        // Without this folder the compile raises a message box, which would break the check after
        // the loop.
        MakeFolder("cg");
        for (const std::string& file : c.files) {
            const size_t colon = file.find(':');
            const std::string path = file.substr(0, colon);
            if (colon == std::string::npos) {
                PutFile(path);
            } else if (path.ends_with("_define.txt")) {
                PutFile(path, file.substr(colon + 1));
            } else {
                PutFile(path, Pack({file.substr(colon + 1)}));
            }
        }
        // Runs once the files of this case are written and before the compile looks up pack
        // entries.
        g_SysMain.OpenArchive();
        // Asset messages do not fail a compile, so 1 is expected even where the log has lines. A
        // failure here ends the whole test, skipping the remaining cases.
        ASSERT_EQ(CompileText(c.source), 1) << Log();
        EXPECT_EQ(Log(), c.log.empty() ? "" : ExpectedLog(c.log, true));
    }
    EXPECT_TRUE(plat::WinRecordedMessageBoxes().empty());
}

TEST_F(AssetTest, MissingCgFolderIsReportedByMessageBox) {
    std::filesystem::remove_all(program_ + "cg");
    // The missing folder does not fail the compile either.
    ASSERT_EQ(CompileText("Wait 1"), 1);
    const auto boxes = plat::WinRecordedMessageBoxes();
    // Must be fatal, because the lines below index the first box.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(Utf8(boxes[0].text), "CGフォルダが存在しない");
    EXPECT_EQ(boxes[0].caption, g_SysMain.GetTitle());
    EXPECT_EQ(boxes[0].owner, nullptr);
    EXPECT_FALSE(Exists("compile.log"));
}

}  // namespace
