/*
 * Walks a compiled image through its header, text table, label table and instruction stream, and
 * returns the first broken rule as text. The tables come before the stream because text operands
 * are tested against the number of texts counted. One cursor, p, serves all these stages, and the
 * operand lambdas advance it together with the main loop. The walk also collects instruction
 * starts, jump targets and the offsets that need a debug record, and the last two stages compare
 * these.
 */
#include "scenario/compiler/sce_image_check.h"

#include <set>
#include <vector>

#include "scenario/compiled_scenario.h"

namespace {

// Bounds are tested only by Has and StringLength; U8, U16 and I32 index the span directly, so a
// caller must first have proved the bytes present. The span does not own the image, which has to
// outlive the walker.
class Walker {
public:
    Walker(std::span<const uint8_t> image) : image_(image) {}

    bool Has(uint32_t at, uint32_t n) const {
        // Subtracting from the size keeps the sum from wrapping: with at = 0xFFFFFFFE and n = 4,
        // at + n would come out as 2 and pass.
        return at <= image_.size() && n <= image_.size() - at;
    }
    uint32_t U8(uint32_t at) const { return image_[at]; }
    uint32_t U16(uint32_t at) const { return image_[at] | (image_[at + 1] << 8); }
    int32_t I32(uint32_t at) const {
        return static_cast<int32_t>(image_[at] | (image_[at + 1] << 8) | (image_[at + 2] << 16) |
                                    (static_cast<uint32_t>(image_[at + 3]) << 24));
    }
    // Length of the NUL-terminated string at `at` below `end`, or -1 when it does not end there.
    int64_t StringLength(uint32_t at, uint32_t end) const {
        for (uint32_t i = at; i < end; ++i) {
            if (image_[i] == 0) {
                return i - at;
            }
        }
        return -1;
    }

private:
    std::span<const uint8_t> image_;
};

std::string At(const char* what, uint32_t offset) {
    return std::string(what) + " at offset " + std::to_string(offset);
}

}  // namespace

std::string SceCheckImage(std::span<const uint8_t> image, std::span<const uint8_t> debugMap) {
    const Walker w(image);
    if (!w.Has(0, kSceFirstOpcode + 1)) {
        return "image shorter than its header";
    }
    const auto labelAt = static_cast<uint32_t>(w.I32(kSceLabelTableOffsetAt));
    const auto textAt = static_cast<uint32_t>(w.I32(kSceTextTableOffsetAt));
    // A negative offset turns into a huge unsigned one and fails here too. The strict first test
    // leaves the stream at least one byte, enough for a lone OP_END.
    if (labelAt <= kSceFirstOpcode || labelAt > textAt || textAt >= image.size()) {
        return "table offsets out of order";
    }

    // Text table: ends the image.
    int32_t textCount = 0;
    uint32_t p = textAt;
    for (;;) {
        const int64_t n = w.StringLength(p, static_cast<uint32_t>(image.size()));
        if (n < 0) {
            return At("unterminated text", p);
        }
        p += static_cast<uint32_t>(n) + 1;
        // An empty string closes the table, so an empty text cannot be an entry; operands refer to
        // it with kSceEmptyText instead.
        if (n == 0) {
            break;
        }
        if (n >= kSceMaxTextBytes) {
            return At("text of 1000 bytes or more", p);
        }
        ++textCount;
    }
    if (p != image.size()) {
        return "bytes after the text table";
    }
    if (textCount >= kSceMaxTexts) {
        return "too many texts";
    }

    // Label table: between the stream and the text table.
    int32_t labelCount = 0;
    // Each record is a name, its NUL and a 4-byte stream offset, and an empty name closes the
    // table: a label L1 takes 2 + 1 + 4 = 7 bytes. The search stops at textAt, so a name cannot
    // run on into the texts.
    p = labelAt;
    for (;;) {
        const int64_t n = w.StringLength(p, textAt);
        if (n < 0) {
            return At("unterminated label", p);
        }
        p += static_cast<uint32_t>(n) + 1;
        if (n == 0) {
            break;
        }
        if (n >= kSceMaxTextBytes || !w.Has(p, 4) || p + 4 > textAt) {
            return At("bad label record", p);
        }
        const auto offset = static_cast<uint32_t>(w.I32(p));
        if (offset < kSceFirstOpcode || offset >= labelAt) {
            return At("label offset outside the stream", p);
        }
        p += 4;
        ++labelCount;
    }
    if (p != textAt) {
        return "bytes after the label table";
    }
    if (labelCount >= kSceMaxLabels) {
        return "too many labels";
    }

    // The stream.
    std::set<uint32_t> starts;
    // A jump may lead forward to an instruction not yet walked, so targets are kept and compared
    // with starts after the loop.
    std::vector<uint32_t> jumps;
    std::vector<uint32_t> emitted;  // offsets that must have a debug record, in order
    bool inTextSet = false;
    bool ended = false;
    p = kSceFirstOpcode;
    auto need = [&](uint32_t n) { return p + n <= labelAt; };
    // Consumes a 4-byte text reference. With 3 texts, 0 to 2 and kSceEmptyText pass and 3 fails.
    auto text = [&]() -> bool {
        if (!need(4)) {
            return false;
        }
        const int32_t t = w.I32(p);
        p += 4;
        return t == kSceEmptyText || (t >= 0 && t < textCount);
    };
    // A flag takes 3 bytes, kind and 16-bit number; a literal takes 5, kind and 32-bit value.
    // targetOnly refuses literals, for operands that must name a flag. The kind's offset is
    // recorded because the debug map has a record for it.
    auto flag = [&](bool targetOnly) -> bool {
        if (!need(1)) {
            return false;
        }
        const uint32_t kind = w.U8(p);
        emitted.push_back(p);
        ++p;
        if (kind == OPND_LOCAL_FLAG || kind == OPND_GLOBAL_FLAG) {
            if (!need(2) || w.U16(p) > static_cast<uint32_t>(kSceMaxFlag)) {
                return false;
            }
            p += 2;
            return true;
        }
        if (kind == OPND_LITERAL && !targetOnly && need(4)) {
            p += 4;
            return true;
        }
        return false;
    };
    auto jump = [&]() -> bool {
        if (!need(4)) {
            return false;
        }
        jumps.push_back(static_cast<uint32_t>(w.I32(p)));
        p += 4;
        return true;
    };
    while (p < labelAt) {
        // Reached only while bytes are left, so OP_END passes only as the very last instruction.
        if (ended) {
            return At("bytes after OP_END", p);
        }
        const uint32_t start = p;
        const uint8_t op = image[p];
        const SceSchemaEntry& schema = kSceSchema[op];
        if (!schema.opcode || op == OP_RESERVED_98 || op == OP_RESERVED_104 ||
            op == OP_RESERVED_133 || op == OP_RESERVED_134 || op == OP_RESERVED_168) {
            return At("byte that the compiler never writes as an opcode", p);
        }
        if (inTextSet && op != OP_TEXT_NAME && op != OP_TEXT_START_TIME && op != OP_TEXT_END) {
            return At("opcode inside a text block", p);
        }
        // The state changes after the test above, so an OP_TEXT_SET that opens a block is let
        // through while a nested one is refused.
        inTextSet = (inTextSet || op == OP_TEXT_SET) && op != OP_TEXT_END;
        starts.insert(p);
        emitted.push_back(p);
        ++p;
        bool ok = true;
        // The fixed-size cases move p even when their length test fails. Nothing is read from
        // there, because ok ends the loop and the error names the saved start.
        for (uint8_t i = 0; i < schema.count && ok; ++i) {
            switch (schema.operands[i]) {
                case SceOperand::U8:
                    ok = need(1);
                    p += 1;
                    break;
                case SceOperand::I16:
                    ok = need(2);
                    p += 2;
                    break;
                case SceOperand::I32:
                    ok = need(4);
                    p += 4;
                    break;
                case SceOperand::F64:
                    ok = need(8);
                    p += 8;
                    break;
                case SceOperand::Value:
                    ok = flag(false);
                    break;
                case SceOperand::Target:
                    ok = flag(true);
                    break;
                case SceOperand::Text:
                    ok = text();
                    break;
                case SceOperand::Jump:
                    ok = jump();
                    break;
                case SceOperand::String: {
                    const int64_t n = w.StringLength(p, labelAt);
                    ok = n > 0 && n < kSceMaxTextBytes;
                    p += static_cast<uint32_t>(n < 0 ? 0 : n) + 1;
                    break;
                }
                case SceOperand::FlagCmp:
                    // The order of the terms is the byte order. Comparing a flag with a literal
                    // takes 3 + 5 + 4 = 12 bytes and adds two kind offsets to emitted.
                    ok = flag(true) && flag(false) && jump();
                    break;
                case SceOperand::Effect: {
                    ok = need(5);
                    const uint8_t type = ok ? image[p] : 0;
                    p += 5;
                    ok = ok && need(EffectTailBytes(type));
                    p += EffectTailBytes(type);
                    break;
                }
                case SceOperand::Select: {
                    ok = need(1);
                    const uint32_t count = ok ? w.U8(p) : 0;
                    // The count byte has its own debug record. Each option is a 4-byte id and a
                    // 4-byte text reference, so 3 options make 1 + 3 * 8 = 25 bytes.
                    emitted.push_back(p);
                    ++p;
                    ok = ok && count >= 1 && count <= static_cast<uint32_t>(kSceMaxOptions);
                    for (uint32_t k = 0; k < count && ok; ++k) {
                        ok = need(4);
                        const int32_t id = ok ? w.I32(p) : -1;
                        p += 4;
                        ok = ok && id >= 0 && id < kSceMaxChoiceIds && text();
                    }
                    break;
                }
            }
        }
        if (!ok || p > labelAt) {
            return At("bad operands of the opcode", start);
        }
        ended = op == OP_END;
    }
    if (!ended || p != labelAt) {
        return "the stream does not end with OP_END at the label table";
    }
    if (inTextSet) {
        return "text block without its end";
    }
    for (uint32_t target : jumps) {
        if (starts.count(target) == 0) {
            return At("jump target that is no instruction start", target);
        }
    }

    // Equal sizes let the loop below read record i for emitted[i] without a bounds test.
    if (debugMap.size() != emitted.size() * kDebugLineRecordSize) {
        return "debug map of " + std::to_string(debugMap.size() / kDebugLineRecordSize) +
               " records for " + std::to_string(emitted.size()) + " emitted bytes";
    }
    for (size_t i = 0; i < emitted.size(); ++i) {
        const DebugLineRecord r = ReadDebugLineRecord(
            std::span<const uint8_t, 16>(debugMap.data() + i * kDebugLineRecordSize, 16));
        if (r.at != static_cast<int32_t>(emitted[i]) || r.after != r.at + 1 || r.after == 0 ||
            r.line != r.lineMinus1 + 2 || r.line < 1) {
            return "debug record " + std::to_string(i) + " does not describe offset " +
                   std::to_string(emitted[i]);
        }
    }
    return "";
}
