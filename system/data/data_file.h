// Whole-file load and save of the scrambled data files of the program folder ("mira_system.dat",
// "mira_save.dat"). Both files are ones a player can edit or damage, so a read is accepted only
// when it unscrambles and holds exactly the expected number of plain bytes; problems are one
// diagnostic line each, a missing file none (it is the normal state before the first write).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

enum class DataFileRead {
    Ok,
    Missing,  // no file: nothing logged
    Damaged,  // logged once
};

// The program folder followed by the file name.
std::string DataFilePath(const char* fileName);

// Scrambles the plain bytes and saves them through the platform's atomic save; false (and one
// line) when anything fails, leaving any previous file as it was.
bool WriteDataFile(const char* fileName, std::span<const uint8_t> plain);

// Loads, unscrambles and checks the size; plain holds the bytes only when the result is Ok.
DataFileRead ReadDataFile(const char* fileName, uint32_t expectedBytes,
                          std::vector<uint8_t>& plain);
