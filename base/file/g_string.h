// GString: the heap string of the whole engine (file names, paths, speaker names, table entries,
// debug lines). Holds CP932 text as bytes, grows in fixed steps, never cuts a text inside a
// two-byte character and compares without regard to case (plat::lstrcmpiA).
//
// A string may have no buffer (made from a null text, or when the very first allocation failed):
// its length and capacity are 0, GetText is null and every operation treats it as empty.
// A failed allocation of a string that already has a buffer keeps the old buffer and text; the
// operations that allocate return false then.
#pragma once

#include <cstdint>
#include <memory>

class GString {
public:
    GString();
    // Null text: no buffer. With a minimum (> 0) the capacity is exactly max(minimum, n) + 1.
    explicit GString(const char* text, int32_t minCapacity = 0);
    GString(const GString& other, int32_t minCapacity);
    GString(const GString& other);
    GString(GString&& other) noexcept;
    // Both go through Assign: a source without buffer leaves this string as it is.
    GString& operator=(const GString& other);
    GString& operator=(GString&& other) noexcept;
    virtual ~GString();

    // Null: no change. Safe when the text lies inside this string's own buffer.
    bool Assign(const char* text);
    bool Assign(const GString& other);
    // Null: no change. Appending the string's own text (or part of it) is safe.
    bool Append(const char* text);
    // True when a cut before pos would leave the first byte of a two-byte character behind.
    // Decided by walking the characters from the start of the text.
    bool SplitsDoubleByte(int32_t pos) const;

    virtual int32_t GetLength() const;
    virtual int32_t GetCapacity() const;
    virtual const char* GetText() const;
    // Byte-wise, case-sensitive; a match may begin on the second byte of a character.
    virtual int32_t FindString(const GString& other, int32_t start) const;
    virtual int32_t FindText(const char* text, int32_t start) const;
    virtual int32_t FindChar(char byte, int32_t start) const;
    virtual int32_t CompareString(const GString& other) const;
    virtual int32_t CompareText(const char* text) const;
    virtual void Fill(char byte);
    virtual void Truncate(int32_t pos);
    virtual void KeepRight(int32_t count);
    // Keeps the whole characters of the count bytes from start (a start inside a character moves
    // to the next one, an end inside one moves back). Start == length empties the text, a start
    // beyond the length leaves it unchanged.
    virtual void KeepMiddle(int32_t start, int32_t count);
    virtual bool Reserve(int32_t wanted);
    virtual bool ReserveExact(int32_t bytes);
    // Process-wide settings (16 and 16 at start); values <= 0 are ignored.
    virtual void SetInitialCapacity(int32_t bytes);
    virtual void SetGrowthStep(int32_t bytes);

    // The first byte of a two-byte character in this string's rule: 0x81-0x9F or 0xE0-0xFF.
    static bool IsLeadByte(uint8_t byte);

private:
    // The position after the character that contains byte pos (pos itself when it starts one).
    int32_t CharEndAt(int32_t pos) const;
    bool CopyFrom(const char* text, int32_t n);

    std::unique_ptr<char[]> text_;
    int32_t length_ = 0;
    int32_t capacity_ = 0;
};
