// Save data: the pending slots, the save file's name and place, and turning variables and image layers into
// slot payloads and back.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "formats/byte_reader.h"
#include "formats/save_format.h"
#include "script/variables.h"

namespace kavrin {

struct Engine;
struct Layer;

// Record bodies that SAVE made and has not written yet, by slot − 1.
struct SaveState {
    PendingSaveRecords pending;
};

// Save file names: '/' becomes '\', at most 32 bytes (else 102160), no folder (else 102150), ".sd" added unless
// the name ends in it in any case. The title-relative path ".\save\NAME.sd", or empty after the report.
std::string SaveFilePath(Engine& engine, std::string_view name);

// The payload of a whole variable or of one element. 0, or the error number to report: 108010 for no variable,
// 108070 for data that LOAD would refuse as too large.
int32_t EncodeVariableItem(Engine& engine, VariableReference reference, bool whole, ByteWriter& out);
// The payload of an image layer: a state block with the size and depth where loaders look, and the pixels.
void EncodeImageItem(const Layer& layer, ByteWriter& out);

// Whether a variable payload may be stored into `target` (the whole variable, or one element), in LOAD's order
// of checks: 0, or the error number to report (900000, 102120, 108070, 108080, 108090). Reads nothing beyond the
// payload and changes nothing.
int32_t CheckVariableItem(std::span<const uint8_t> payload, const Variable& target, bool whole, SavedVariable& item);
// Stores a checked payload from element `offset` on (0 for a whole variable); an offset outside the variable
// stores nothing.
void StoreVariableItem(const SavedVariable& item, Variable& target, int64_t offset);

}  // namespace kavrin
