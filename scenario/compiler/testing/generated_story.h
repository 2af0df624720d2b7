// Test and benchmark support: a generated scenario source of any length in the writers' usual
// mix (voiced and named lines, flag commands, labels and jumps, if blocks, Selects, comments and
// blank lines), within every limit of the language up to 100,000 lines.
#pragma once

#include <cstdio>
#include <string>

#include "platform/text/cp932.h"

// The source as the compiler reads it: CP932 with CR LF. It names the pictures cg/bg0-bg3.png.
inline std::string MakeGeneratedStory(int lineCount) {
    std::string s = "CompileLevel 3\n";
    int lines = 1;
    int label = 0;
    int select = 0;
    for (int block = 0; lines < lineCount; ++block) {
        for (int i = 0; i < 60 && lines < lineCount; ++i, ++lines) {
            // A pool of 5,000 voices; the 8th byte names one of 20 speakers.
            const int number = (block * 60 + i) % 5000;
            const int speaker = number % 20;
            char voice[16];
            std::snprintf(voice, sizeof(voice), "w%06d%c", number, 'a' + speaker);
            s += std::string(voice) + "話者" + std::to_string(speaker) + "「これは" +
                 std::to_string(lines) + "行目の台詞です」\n";
        }
        for (int i = 0; i < 25 && lines < lineCount; ++i, ++lines) {
            // One conditional jump per block, to the label this block defines.
            s += i == 0 && label < 2000
                     ? "FlagCheck f" + std::to_string(i) + " >= 3 L" + std::to_string(label) + "\n"
                     : "FlagAdd f" + std::to_string(i) + " " + std::to_string(block) + "\n";
        }
        if (label < 2000 && lines + 2 < lineCount) {
            s += "Goto L" + std::to_string(label) + "\nLabel L" + std::to_string(label) + "\n";
            lines += 2;
            ++label;
        }
        if (block % 2 == 0 && lines + 5 < lineCount) {
            s += "if f1 == 1\nCF bg" + std::to_string((block / 2) % 4) + "\nelse\nWait 10\nendif\n";
            lines += 5;
        }
        if (select < 100 && block % 10 == 0 && lines + 11 < lineCount) {
            s += "Select\n";
            for (int o = 0; o < 3; ++o) {
                s += "case 選択" + std::to_string(o) + "\nFlagSet f30 " + std::to_string(o) +
                     "\nbreak\n";
            }
            s += "endselect\n";
            lines += 11;
            ++select;
        }
        for (int i = 0; i < 8 && lines < lineCount; ++i, ++lines) {
            s += i == 0 ? "// comment\n" : i == 1 ? "\n" : "Sleep " + std::to_string(i * 10) + "\n";
        }
    }
    std::string crlf;
    crlf.reserve(s.size() + s.size() / 16);
    for (char c : s) {
        if (c == '\n') {
            crlf += '\r';
        }
        crlf += c;
    }
    std::string out;
    plat::Utf8ToCp932(crlf, out);
    return out;
}
