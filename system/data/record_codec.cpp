/*
 * Turns save records, system data and two smaller parameter blocks into their stored bytes and
 * back. Each Encode or Decode function puts a fresh Writer or Reader on the caller's span and
 * gives it to a visitor template, which passes the members one by one to the overloaded Field; the
 * member's type picks the overload and so the number of bytes. The cursor is the only state kept
 * between fields, so the order of a visitor's lines is the file layout, and Expect compares it
 * with known offsets.
 */
#include "system/data/record_codec.h"

#include <bit>
#include <cassert>
#include <cstring>

namespace {

// One visitor per record lists the fields in stored order; the writer and the reader walk it
// alike, so the two directions cannot drift apart.
template <class IO, class R>
void VisitEffect(IO& io, R& p);
template <class IO, class R>
void VisitColorFilter(IO& io, R& p);

// Appends at a cursor that only moves forward. Writes are not checked against the end of the span,
// so a visitor's field sizes must not add up to more than it holds.
class Writer {
public:
    explicit Writer(std::span<uint8_t> out) : out_(out) {}

    void Field(uint8_t v) { out_[pos_++] = v; }
    // The stored width follows the declared type of the member: turning a uint16_t member into an
    // int32_t would move the fields after it by two bytes.
    void Field(uint16_t v) { PutLe(v, 2); }
    void Field(int32_t v) { PutLe(static_cast<uint32_t>(v), 4); }
    void Field(uint32_t v) { PutLe(v, 4); }
    // The bits are stored, not a converted number: 1.5f is 0x3FC00000 and goes out as 00 00 C0 3F.
    void Field(float v) { PutLe(std::bit_cast<uint32_t>(v), 4); }
    void Field(double v) { PutLe(std::bit_cast<uint64_t>(v), 8); }
    // Byte and char arrays have no byte order to care for and are copied as a block; these two
    // overloads are more specialised than the general array one below and win over it.
    template <size_t N>
    void Field(const std::array<uint8_t, N>& a) {
        std::memcpy(out_.data() + pos_, a.data(), N);
        pos_ += N;
    }
    template <size_t N>
    void Field(const std::array<char, N>& a) {
        std::memcpy(out_.data() + pos_, a.data(), N);
        pos_ += N;
    }
    // Nested arrays recurse: ten names of 260 chars enter here once, then reach the char overload
    // ten times, 2600 bytes in all.
    template <class T, size_t N>
    void Field(const std::array<T, N>& a) {
        for (const T& e : a) {
            Field(e);
        }
    }
    void Field(const EffectParams& p) { VisitEffect(*this, p); }
    void Field(const ColorFilterParams& p) { VisitColorFilter(*this, p); }
    void Field(const VolumeBlock& b) {
        Field(b.levels);
        Field(b.reserved19);
        Field(b.mutes);
        Field(b.reserved119);
    }

    // The position is absolute, so this suits only a record begun at 0. With NDEBUG the assert
    // vanishes and leaves the parameter unused, hence the attribute.
    void Expect([[maybe_unused]] size_t offset) const { assert(pos_ == offset); }

private:
    // Shifting gives the lowest byte first on a machine of either byte order: 0x07E9 with 2 bytes
    // becomes E9 07.
    void PutLe(uint64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) {
            out_[pos_++] = static_cast<uint8_t>(v >> (8 * i));
        }
    }

    std::span<uint8_t> out_;
    size_t pos_ = 0;
};

// The overloads mirror Writer's, with references to fill, so the same visitor compiles for both.
// Widths must agree pair by pair, or later fields would shift on reading only.
class Reader {
public:
    explicit Reader(std::span<const uint8_t> in) : in_(in) {}

    void Field(uint8_t& v) { v = in_[pos_++]; }
    void Field(uint16_t& v) { v = static_cast<uint16_t>(GetLe(2)); }
    void Field(int32_t& v) { v = static_cast<int32_t>(static_cast<uint32_t>(GetLe(4))); }
    void Field(uint32_t& v) { v = static_cast<uint32_t>(GetLe(4)); }
    void Field(float& v) { v = std::bit_cast<float>(static_cast<uint32_t>(GetLe(4))); }
    void Field(double& v) { v = std::bit_cast<double>(GetLe(8)); }
    template <size_t N>
    void Field(std::array<uint8_t, N>& a) {
        std::memcpy(a.data(), in_.data() + pos_, N);
        pos_ += N;
    }
    // No terminator is added: text that fills its array comes back without a closing zero.
    template <size_t N>
    void Field(std::array<char, N>& a) {
        std::memcpy(a.data(), in_.data() + pos_, N);
        pos_ += N;
    }
    template <class T, size_t N>
    void Field(std::array<T, N>& a) {
        for (T& e : a) {
            Field(e);
        }
    }
    void Field(EffectParams& p) { VisitEffect(*this, p); }
    void Field(ColorFilterParams& p) { VisitColorFilter(*this, p); }
    void Field(VolumeBlock& b) {
        Field(b.levels);
        Field(b.reserved19);
        Field(b.mutes);
        Field(b.reserved119);
    }

    void Expect([[maybe_unused]] size_t offset) const { assert(pos_ == offset); }

private:
    uint64_t GetLe(int bytes) {
        uint64_t v = 0;
        for (int i = 0; i < bytes; ++i) {
            // The cast must precede the shift: a uint8_t is promoted to int, and shifting that by
            // 56 bits, as the last byte of a double needs, is undefined.
            v |= static_cast<uint64_t>(in_[pos_++]) << (8 * i);
        }
        return v;
    }

    std::span<const uint8_t> in_;
    size_t pos_ = 0;
};

// R is deduced const when encoding and non-const when decoding. There is no Expect here because
// the block also sits inside the save record, where it begins at 21148 and not at 0.
template <class IO, class R>
void VisitEffect(IO& io, R& p) {
    io.Field(p.type);
    io.Field(p.duration);
    io.Field(p.fill);
    // Reserved ranges are named after their offset in their own block: 4 + 4 + 5 bytes come before
    // this one, and its 3 bytes bring rotation to 16.
    io.Field(p.reserved13);
    io.Field(p.rotation);
    io.Field(p.shakeX);
    io.Field(p.shakeY);
    io.Field(p.shakeInterval);
    io.Field(p.seeded);
}

template <class IO, class R>
void VisitColorFilter(IO& io, R& p) {
    io.Field(p.kind);
    io.Field(p.reserved4);
    io.Field(p.red);
    io.Field(p.green);
    io.Field(p.blue);
    io.Field(p.reserved32);
}

// A new field has to be taken out of the reserved range at its place, which shrinks by the same
// number of bytes; otherwise the next Expect fails and older files are misread.
template <class IO, class R>
void VisitSaveRecord(IO& io, R& r) {
    io.Field(r.used);
    io.Field(r.reserved1);
    io.Field(r.year);
    io.Field(r.month);
    io.Field(r.day);
    io.Field(r.hour);
    io.Field(r.minute);
    io.Field(r.second);
    io.Field(r.comment);
    io.Field(r.reserved109);
    // 1 + 1 + 2 for the first three fields, 5 for month to second, 100 for the comment and 3
    // reserved make 112.
    io.Expect(112);
    io.Field(r.returnOffset);
    io.Field(r.resumeOffset);
    io.Field(r.bgmNumber);
    io.Field(r.gosubDepth);
    io.Field(r.reserved122);
    io.Field(r.gosubStack);
    io.Field(r.backgroundName);
    io.Expect(424);
    io.Field(r.backgroundX);
    io.Field(r.backgroundY);
    io.Field(r.characterX);
    io.Field(r.characterY);
    io.Field(r.characterScale);
    io.Field(r.characterName);
    io.Expect(3192);
    io.Field(r.emoteX);
    io.Field(r.emoteY);
    io.Field(r.emoteSize);
    io.Field(r.emotePattern);
    io.Field(r.faceMouth);
    io.Field(r.waitPoseSet);
    io.Field(r.emoteStack);
    io.Field(r.waitPoseDelay);
    io.Field(r.environmentEffect);
    io.Field(r.reserved5636);
    io.Expect(5896);
    io.Field(r.fadeColor);
    io.Field(r.animeName);
    io.Field(r.animeX);
    io.Field(r.animeY);
    io.Field(r.animeParamA);
    io.Field(r.animeParamB);
    io.Field(r.animeBehind);
    io.Field(r.movieName);
    io.Field(r.reserved8921);
    io.Expect(8924);
    io.Field(r.movieLayerMode);
    io.Field(r.movieLoop);
    io.Field(r.ambientName);
    io.Field(r.reserved14392);
    io.Expect(16732);
    io.Field(r.localFlags);
    io.Field(r.replayScene);
    io.Field(r.endingListNo);
    io.Field(r.reserved20740);
    io.Expect(21148);
    io.Field(r.savedEffect);
    io.Field(r.moveAllOn);
    io.Field(r.reserved21185);
    io.Field(r.moveAllX);
    io.Field(r.moveAllY);
    io.Field(r.moveAllC);
    io.Field(r.moveAllD);
    io.Expect(21216);
    io.Field(r.positionX);
    io.Field(r.positionY);
    io.Field(r.emotePositionX);
    io.Field(r.emotePositionY);
    io.Field(r.choiceEnabled);
    io.Field(r.lastWord);
    io.Field(r.reserved21500);
    io.Expect(21504);
    // One, one and ten filters of 56 bytes each run from 21504 to 22176.
    io.Field(r.pendingFilter);
    io.Field(r.backgroundFilter);
    io.Field(r.positionFilter);
    io.Field(r.reserved22176);
    io.Expect(kSaveRecordBytes);
}

template <class IO, class R>
void VisitSystemData(IO& io, R& d) {
    io.Field(d.screenMode);
    io.Field(d.effectSetting);
    io.Field(d.skipUnread);
    io.Field(d.skipAfterChoice);
    io.Field(d.reserved4);
    io.Field(d.confirmDialogs);
    io.Field(d.movieSetting);
    io.Field(d.reserved7);
    io.Field(d.lastSavedSlot);
    io.Field(d.lastAutoSaveSlot);
    io.Expect(16);
    // A volume block takes 204 bytes, so the second starts at 16 + 204 = 220 and ends at 424.
    io.Field(d.volumes);
    io.Field(d.savedVolumes);
    io.Field(d.reserved424);
    io.Expect(628);
    io.Field(d.textSpeed);
    io.Field(d.autoSpeed);
    io.Field(d.colorBytes);
    io.Field(d.windowOpacity);
    io.Field(d.reserved657);
    io.Field(d.reserved664);
    io.Expect(5664);
    io.Field(d.globalFlags);
    io.Field(d.cgSeen);
    io.Field(d.sceneUnlock);
    io.Field(d.movieSeen);
    io.Expect(14464);
    io.Field(d.textReadMarks);
    io.Field(d.wordSeen);
    io.Expect(65264);
    io.Field(d.autoSaveNext);
    io.Field(d.unusedSettings);
    io.Field(d.fontName);
    io.Expect(65792);
    io.Field(d.backlogView);
    io.Field(d.keepVoice);
    io.Field(d.choiceMarks);
    io.Expect(67000);
    io.Field(d.mapFlag);
    io.Field(d.reserved67004);
    io.Expect(kSystemDataBytes);
}

}  // namespace

void EncodeSaveRecord(const SaveRecord& record, std::span<uint8_t, kSaveRecordBytes> out) {
    Writer w(out);
    VisitSaveRecord(w, record);
}

// Any bytes decode, so there is no result to return; values are taken over as stored, without a
// range check.
void DecodeSaveRecord(std::span<const uint8_t, kSaveRecordBytes> in, SaveRecord& record) {
    Reader r(in);
    VisitSaveRecord(r, record);
}

void EncodeSystemData(const SystemData& data, std::span<uint8_t, kSystemDataBytes> out) {
    Writer w(out);
    VisitSystemData(w, data);
}

void DecodeSystemData(std::span<const uint8_t, kSystemDataBytes> in, SystemData& data) {
    Reader r(in);
    VisitSystemData(r, data);
}

// The same walk as inside a save record, but with the cursor starting at 0.
void EncodeEffectParams(const EffectParams& params, std::span<uint8_t, kEffectParamsBytes> out) {
    Writer w(out);
    VisitEffect(w, params);
}

void DecodeEffectParams(std::span<const uint8_t, kEffectParamsBytes> in, EffectParams& params) {
    Reader r(in);
    VisitEffect(r, params);
}

void EncodeColorFilterParams(const ColorFilterParams& params,
                             std::span<uint8_t, kColorFilterParamsBytes> out) {
    Writer w(out);
    VisitColorFilter(w, params);
}

void DecodeColorFilterParams(std::span<const uint8_t, kColorFilterParamsBytes> in,
                             ColorFilterParams& params) {
    Reader r(in);
    VisitColorFilter(r, params);
}
