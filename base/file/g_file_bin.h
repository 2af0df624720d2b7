// GFileBin: typed values at the cursor of an in-memory file, for the engine's binary data files
// (compiled scenario and define data, system data, save data). Values are unaligned and
// little-endian: integers in two's complement, IEEE 754 floats, strings as bytes plus NUL.
//
// Every put and get is bounds-checked. One that does not fit (or finds no buffer) moves the
// cursor to the end, stores nothing, yields 0 or an empty string, and sets a sticky error that
// the reader tests once after reading a record (HasError). Alloc, Free and LoadFromFile clear it.
//
// The two entries of a width differ by the type they take or give. Puts are overloaded by
// signedness, so a plain int literal needs a cast for the 8- and 16-bit ones.
#pragma once

#include <cstdint>

#include "base/file/g_file_mem.h"

class GFileBin : public GFileMem {
public:
    GFileBin();
    ~GFileBin() override;

    FileResult Alloc(uint32_t size) override;
    FileResult Free() override;
    FileResult LoadFromFile(const char* path, uint32_t count = 0) override;

    virtual void PutBytes(const void* source, uint32_t count);
    virtual void PutString(const char* text);  // null is stored as ""
    virtual void PutDouble(double value);
    virtual void PutFloat(float value);
    virtual void PutInt32(int32_t value);
    virtual void PutInt32(uint32_t value);
    virtual void PutInt16(int16_t value);
    virtual void PutInt16(uint16_t value);
    virtual void PutInt8(int8_t value);
    virtual void PutInt8(uint8_t value);
    virtual int8_t GetInt8();
    virtual uint8_t GetUInt8();
    virtual int16_t GetInt16();
    virtual uint16_t GetUInt16();
    virtual int32_t GetInt32();
    virtual uint32_t GetUInt32();
    virtual float GetFloat();
    virtual double GetDouble();
    // Copies the string at the cursor, at most maxBytes of it, and a NUL after them (the
    // destination holds maxBytes + 1). The cursor moves past the string's NUL, so a longer string
    // is cut in the destination and the next get starts after it. A string without NUL before the
    // end of the buffer is an error: the destination gets the bytes up to the end.
    virtual void GetString(char* destination, uint32_t maxBytes);
    virtual void GetBytes(void* destination, uint32_t count);

    bool HasError() const { return error_; }
    void ClearError() { error_ = false; }

private:
    // Room for count bytes at the cursor; otherwise marks the error and clamps the cursor.
    bool Fits(uint32_t count);
    void PutLE(uint64_t value, uint32_t bytes);
    uint64_t GetLE(uint32_t bytes);

    bool error_ = false;
};
