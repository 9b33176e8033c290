/*
 * Turns script variables and image layers into slot payloads and back, and turns a script's save
 * name into its file path. A variable payload is a header opened by BeginSavedVariable, one
 * encoded element per element and a close by EndSavedVariable at the returned count position. On
 * LOAD, CheckVariableItem parses and validates a payload against its target and must succeed
 * before StoreVariableItem copies the data in. Elements of variables numbered below
 * kSystemVariableCount are read from engine state rather than from the variable's own storage.
 */
#include "system/save_data.h"

#include <algorithm>
#include <array>

#include "core/engine.h"
#include "core/error.h"
#include "formats/dbcs.h"
#include "formats/file_kind.h"
#include "graphics/layer.h"
#include "script/system_variable_reads.h"

namespace kavrin {

namespace {

// Measured after '/' becomes '\' and before ".sd" is added, so a 32-byte name passes and becomes a
// 35-byte file name.
constexpr size_t kSaveNameLimit = 32;

// Elements as scripts read them: system variables come from engine state.
int64_t IntegerElement(Engine& engine, int32_t number, const Variable& v, int64_t offset) {
    // The cast makes a negative offset huge, so it reads as 0 just like an offset past the end.
    if (number < kSystemVariableCount) return ReadSystemInteger(engine, number, offset);
    return static_cast<uint64_t>(offset) < v.integers.size() ? v.integers[offset] : 0;
}

double RealElement(Engine& engine, int32_t number, const Variable& v, int64_t offset) {
    if (number < kSystemVariableCount) return ReadSystemReal(engine, number, offset);
    return static_cast<uint64_t>(offset) < v.reals.size() ? v.reals[offset] : 0.0;
}

std::string TextElement(Engine& engine, int32_t number, int64_t offset) {
    std::string text;
    GetString(engine, number, offset, text);
    return text;
}

// Integers and reals take 8 bytes each; any other type is written as a saved text.
void WriteElement(Engine& engine, int32_t number, const Variable& v, int64_t offset, ByteWriter& out) {
    switch (v.type) {
    case kTypeInteger: out.I64(IntegerElement(engine, number, v, offset)); break;
    case kTypeReal: out.F64(RealElement(engine, number, v, offset)); break;
    default: WriteSavedText(out, TextElement(engine, number, offset)); break;
    }
}

}  // namespace

// The length check comes first: a 40-byte name with a slash reports 102160, not 102150. For
// example, "game" gives ".\save\game.sd".
std::string SaveFilePath(Engine& engine, std::string_view name) {
    std::string file = dbcs::ReplaceChar(name, '/', '\\');
    if (file.size() > kSaveNameLimit) {
        ReportErrorAt(engine, 102160, ErrorLevel::Command);
        return {};
    }
    if (dbcs::FindFirst(file, '\\') != std::string::npos) {
        ReportErrorAt(engine, 102150, ErrorLevel::Command);
        return {};
    }
    if (!HasEnding(file, ".sd")) file += ".sd";
    return ".\\save\\" + file;
}

int32_t EncodeVariableItem(Engine& engine, VariableReference reference, bool whole, ByteWriter& out) {
    const Variable* v = FindVariable(engine, reference.number);
    if (!v || v->type == kTypeNone) return 108010;
    const int32_t number = reference.number;
    // One element is saved with no dimensions, which is how CheckVariableItem tells it from a
    // whole variable.
    if (!whole) {
        const size_t countAt = BeginSavedVariable(out, v->type, {});
        WriteElement(engine, number, *v, reference.offset, out);
        EndSavedVariable(out, countAt);
        return 0;
    }
    const size_t countAt =
        BeginSavedVariable(out, v->type, std::span<const int32_t>(v->dimensions.data(), v->dimensionCount));
    // Checked after every element, so an oversized variable stops early; the data size is
    // everything written after the 4 bytes at countAt.
    for (int64_t offset = 0; offset < v->elementCount; ++offset) {
        WriteElement(engine, number, *v, offset, out);
        // LOAD refuses more data than this; a save it could never read back is refused here instead.
        if (out.Size() - countAt - 4 > kSaveDataLimit) return 108070;
    }
    EndSavedVariable(out, countAt);
    return 0;
}

void EncodeImageItem(const Layer& layer, ByteWriter& out) {
    // Only the size and depth are read back; the rest of the block is ours and stays zero.
    std::array<uint8_t, kImageStateSize> state{};
    auto put32 = [&state](size_t at, uint32_t value) {
        for (int i = 0; i < 4; ++i) state[at + i] = static_cast<uint8_t>(value >> (8 * i));
    };
    put32(kImageStateWidth, static_cast<uint32_t>(layer.width));
    put32(kImageStateHeight, static_cast<uint32_t>(layer.height));
    state[kImageStateDepth] = layer.bitsPerPixel;
    // Capped by the pixel buffer so a buffer smaller than width × height × 4 is never read past; a
    // 10 × 10 layer needs 400 bytes.
    const size_t bytes = static_cast<size_t>(layer.width) * static_cast<size_t>(layer.height) * 4;
    WriteSavedImage(out, state, std::span<const uint8_t>(layer.Bytes(), std::min(bytes, layer.pixels.size() * 4)));
}

int32_t CheckVariableItem(std::span<const uint8_t> payload, const Variable& target, bool whole, SavedVariable& item) {
    const SavedVariableStatus status = ReadSavedVariable(payload, item);
    // The fields come in this order, and so do their checks: type, its match, dimensions, data size.
    if (status == SavedVariableStatus::BadType || (status == SavedVariableStatus::Damaged && item.type == 0))
        return 900000;
    // The type match is checked before TooLarge or Damaged, so a wrong type reports 102120
    // whatever else is wrong.
    if (item.type != target.type) return 102120;
    switch (status) {
    case SavedVariableStatus::Ok: break;
    case SavedVariableStatus::TooLarge: return 108070;
    default: return 900000;
    }
    if (whole) {
        // A count mismatch gives 108080; a matching count with any differing size gives 108090.
        if (item.dimensionCount != static_cast<uint32_t>(target.dimensionCount)) return 108080;
        for (uint32_t d = 0; d < item.dimensionCount; ++d)
            if (item.dimensions[d] != static_cast<uint32_t>(target.dimensions[d])) return 108090;
    } else if (item.dimensionCount != 0) {
        return 108080;
    }
    // The data must hold exactly the elements it is stored into: never more than the target has.
    const uint64_t wanted = whole ? static_cast<uint64_t>(target.elementCount) : 1;
    uint64_t elements = 0;
    // Texts have no fixed size, so each one is parsed and counted; a whole 3 × 4 string array
    // needs exactly 12.
    if (item.type == kTypeString) {
        ByteReader data(item.data);
        std::string_view text;
        while (data.Remaining() > 0) {
            if (!ReadSavedText(data, text)) return 900000;
            ++elements;
        }
    } else {
        // Numbers are 8 bytes each: 24 bytes make 3 elements, and 20 bytes are damaged.
        if (item.dataBytes % 8 != 0) return 900000;
        elements = item.dataBytes / 8;
    }
    return elements == wanted ? 0 : 108090;
}

void StoreVariableItem(const SavedVariable& item, Variable& target, int64_t offset) {
    // For example, an offset of 5 in a 5-element variable stores nothing.
    if (offset < 0 || offset >= target.elementCount) return;
    ByteReader data(item.data);
    // Runs until the data is used up; an index past the target's storage still reads its value, so
    // later elements stay in step.
    for (auto at = static_cast<size_t>(offset); data.Remaining() > 0; ++at) {
        switch (target.type) {
        case kTypeInteger: {
            const int64_t value = data.I64();
            if (at < target.integers.size()) target.integers[at] = value;
            break;
        }
        case kTypeReal: {
            const double value = data.F64();
            if (at < target.reals.size()) target.reals[at] = value;
            break;
        }
        case kTypeString: {
            std::string_view text;
            if (!ReadSavedText(data, text)) return;
            // An element holds at most 65,534 bytes; longer texts are cut as every store cuts them.
            if (at < target.strings.size()) target.strings[at].assign(text.substr(0, dbcs::CutLength(text, kMaxStringElement)));
            break;
        }
        default: return;
        }
        // A short read ends the store; elements already written keep their new values.
        if (!data.Ok()) return;
    }
}

}  // namespace kavrin
