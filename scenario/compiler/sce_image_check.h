// A check of a compiled image and its debug map against every guarantee that the compiler gives
// the loader and the interpreter: the stream, walked by the operand schema, ends with its one
// OP_END exactly at the label table; jumps land on instruction starts; text references, flag
// numbers, operand kinds, Select counts and choice ids are in range; text blocks hold only speaker
// lines and TextStartTime; the tables are well formed; and there is one debug record per opcode,
// kind and count byte, in order. Used by the tests and the benchmark on every image they make.
#pragma once

#include <cstdint>
#include <span>
#include <string>

// "" when every guarantee holds, otherwise a description of the first that does not.
std::string SceCheckImage(std::span<const uint8_t> image, std::span<const uint8_t> debugMap);
