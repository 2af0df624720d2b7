/*
 * Converts typed values to and from little-endian bytes at the cursor of the inherited buffer.
 * Numbers of every width pass through PutLE and GetLE, which handle one byte at a time, while
 * strings and raw blocks are copied whole. Each path asks Fits for room before it touches the
 * buffer, and Fits is also where a failed request moves the cursor.
 */
#include "base/file/g_file_bin.h"

#include <bit>
#include <cstring>

GFileBin::GFileBin() = default;

GFileBin::~GFileBin() = default;

FileResult GFileBin::Alloc(uint32_t size) {
    // The flag is cleared even when the base keeps the buffer because the size is unchanged; the
    // cursor then stays where it was.
    error_ = false;
    return GFileMem::Alloc(size);
}

FileResult GFileBin::Free() {
    error_ = false;
    return GFileMem::Free();
}

FileResult GFileBin::LoadFromFile(const char* path, uint32_t count) {
    error_ = false;
    return GFileMem::LoadFromFile(path, count);
}

bool GFileBin::Fits(uint32_t count) {
    // Compares with the bytes left instead of adding to the cursor, so a huge count cannot wrap
    // around. With size 6 and cursor 3, a request for 4 fails because 4 > 3, and the cursor goes
    // to 6.
    if (buffer_ && count <= size_ - cursor_) {
        return true;
    }
    error_ = true;
    cursor_ = size_;
    return false;
}

void GFileBin::PutLE(uint64_t value, uint32_t bytes) {
    if (!Fits(bytes)) {
        return;
    }
    for (uint32_t i = 0; i < bytes; ++i) {
        // Shifting makes the stored order independent of the host: 0x11223344 in 4 bytes becomes
        // 44 33 22 11.
        buffer_[cursor_ + i] = static_cast<uint8_t>(value >> (8 * i));
    }
    cursor_ += bytes;
}

uint64_t GFileBin::GetLE(uint32_t bytes) {
    if (!Fits(bytes)) {
        return 0;
    }
    uint64_t value = 0;
    for (uint32_t i = 0; i < bytes; ++i) {
        // The byte is widened before the shift, because a shift by up to 56 bits does not fit an
        // int.
        value |= static_cast<uint64_t>(buffer_[cursor_ + i]) << (8 * i);
    }
    cursor_ += bytes;
    return value;
}

void GFileBin::PutBytes(const void* source, uint32_t count) {
    // Unlike a block that does not fit, a null source leaves the cursor in place.
    if (source == nullptr && count > 0) {
        error_ = true;
        return;
    }
    // Fits is asked first, so even an empty block is an error when there is no buffer.
    if (!Fits(count) || count == 0) {
        return;
    }
    // The source may lie inside this same buffer, which memmove allows.
    std::memmove(buffer_.get() + cursor_, source, count);
    cursor_ += count;
}

void GFileBin::PutString(const char* text) {
    const char* from = text == nullptr ? "" : text;
    const size_t n = std::strlen(from) + 1;
    if (n > UINT32_MAX) {
        Fits(UINT32_MAX);
        return;
    }
    PutBytes(from, static_cast<uint32_t>(n));
}

void GFileBin::PutDouble(double value) {
    // The bit pattern is stored as it is, so negative zero and NaN come back unchanged.
    PutLE(std::bit_cast<uint64_t>(value), 8);
}
void GFileBin::PutFloat(float value) {
    PutLE(std::bit_cast<uint32_t>(value), 4);
}
void GFileBin::PutInt32(int32_t value) {
    PutLE(static_cast<uint32_t>(value), 4);
}
void GFileBin::PutInt32(uint32_t value) {
    PutLE(value, 4);
}
void GFileBin::PutInt16(int16_t value) {
    // For example, -2 becomes 0xFFFE and is stored as FE FF; GetInt16 reverses both steps.
    PutLE(static_cast<uint16_t>(value), 2);
}
void GFileBin::PutInt16(uint16_t value) {
    PutLE(value, 2);
}
void GFileBin::PutInt8(int8_t value) {
    PutLE(static_cast<uint8_t>(value), 1);
}
void GFileBin::PutInt8(uint8_t value) {
    PutLE(value, 1);
}

int8_t GFileBin::GetInt8() {
    return static_cast<int8_t>(GetLE(1));
}
uint8_t GFileBin::GetUInt8() {
    return static_cast<uint8_t>(GetLE(1));
}
int16_t GFileBin::GetInt16() {
    return static_cast<int16_t>(GetLE(2));
}
uint16_t GFileBin::GetUInt16() {
    return static_cast<uint16_t>(GetLE(2));
}
int32_t GFileBin::GetInt32() {
    return static_cast<int32_t>(GetLE(4));
}
uint32_t GFileBin::GetUInt32() {
    return static_cast<uint32_t>(GetLE(4));
}
float GFileBin::GetFloat() {
    return std::bit_cast<float>(static_cast<uint32_t>(GetLE(4)));
}
double GFileBin::GetDouble() {
    return std::bit_cast<double>(GetLE(8));
}

void GFileBin::GetString(char* destination, uint32_t maxBytes) {
    if (destination == nullptr) {
        error_ = true;
        return;
    }
    // Terminated before any check, so the destination needs one byte even when maxBytes is 0.
    destination[0] = '\0';
    if (!Fits(1)) {
        return;
    }
    const uint8_t* start = buffer_.get() + cursor_;
    const uint32_t left = size_ - cursor_;
    const void* nul = std::memchr(start, 0, left);
    const uint32_t length =
        nul != nullptr ? static_cast<uint32_t>(static_cast<const uint8_t*>(nul) - start) : left;
    // With "abcdefgh" and maxBytes 3, length is 8 and copied is 3, but the cursor still advances
    // by 9.
    const uint32_t copied = length < maxBytes ? length : maxBytes;
    std::memcpy(destination, start, copied);
    destination[copied] = '\0';
    if (nul == nullptr) {
        error_ = true;
        cursor_ = size_;
        return;
    }
    cursor_ += length + 1;
}

void GFileBin::GetBytes(void* destination, uint32_t count) {
    if (destination == nullptr && count > 0) {
        error_ = true;
        return;
    }
    if (!Fits(count) || count == 0) {
        return;
    }
    std::memcpy(destination, buffer_.get() + cursor_, count);
    cursor_ += count;
}
