// Field-by-field little-endian codec of the stored records. The files keep the byte layout of
// the original program, so every field is written at its stored offset whatever the compiler
// does with the structs; reserved ranges travel as bytes so that a file read and written back
// stays byte for byte the same.
#pragma once

#include <cstdint>
#include <span>

#include "system/data/save_record.h"
#include "system/data/system_data.h"

inline constexpr uint32_t kColorFilterParamsBytes = 56;

void EncodeSaveRecord(const SaveRecord& record, std::span<uint8_t, kSaveRecordBytes> out);
void DecodeSaveRecord(std::span<const uint8_t, kSaveRecordBytes> in, SaveRecord& record);

void EncodeSystemData(const SystemData& data, std::span<uint8_t, kSystemDataBytes> out);
void DecodeSystemData(std::span<const uint8_t, kSystemDataBytes> in, SystemData& data);

void EncodeEffectParams(const EffectParams& params, std::span<uint8_t, kEffectParamsBytes> out);
void DecodeEffectParams(std::span<const uint8_t, kEffectParamsBytes> in, EffectParams& params);

void EncodeColorFilterParams(const ColorFilterParams& params,
                             std::span<uint8_t, kColorFilterParamsBytes> out);
void DecodeColorFilterParams(std::span<const uint8_t, kColorFilterParamsBytes> in,
                             ColorFilterParams& params);
