// LOAD of a save file: the header and table, every record the table names, their payloads as whole variables,
// elements and pictures, and SAVE's rewrite walking the same records.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "fuzz_target.h"
#include "formats/save_format.h"
#include "fuzz_target.h"
#include "graphics/image_decode.h"
#include "system/save_data.h"

namespace {

using namespace kavrin;

Variable Target(uint8_t type, std::initializer_list<int32_t> dims) {
    Variable v;
    v.type = type;
    v.dimensionCount = static_cast<int8_t>(dims.size());
    v.elementCount = 1;
    int d = 0;
    for (int32_t size : dims) {
        v.dimensions[d++] = size;
        v.elementCount *= size;
    }
    if (type == kTypeInteger) v.integers.assign(v.elementCount, 0);
    if (type == kTypeReal) v.reals.assign(v.elementCount, 0.0);
    if (type == kTypeString) v.strings.assign(v.elementCount, "");
    return v;
}

// The shapes a record is tried against: scalars of each type, arrays of one and of two dimensions.
std::vector<Variable> Targets() {
    return {Target(kTypeInteger, {}), Target(kTypeReal, {}),     Target(kTypeString, {}),
            Target(kTypeInteger, {4}), Target(kTypeReal, {2, 3}), Target(kTypeString, {3})};
}

constexpr size_t kPayloadLimit = 16 << 20;  // enough for every picture a fuzz input can inflate to
constexpr int kRecordsTried = 64;

}  // namespace

KAVRIN_FUZZ_TARGET(save) {
    const std::span<const uint8_t> bytes(data, size);
    SaveBytesSource file(bytes);
    SaveIndex index;
    if (ReadSaveIndex(file, index) == SaveStatus::Ok) {
        int tried = 0;
        for (uint32_t slot = 1; slot <= kSaveSlots && tried < kRecordsTried; ++slot) {
            if (index.offsets[slot - 1] == 0) continue;
            ++tried;
            SaveRecord record;
            std::vector<uint8_t> payload;
            if (ReadSaveSlot(file, slot, record) != SaveStatus::Ok) continue;
            if (InflateSavePayload(record, kPayloadLimit, payload) != SaveStatus::Ok) continue;
            if (record.kind == kSaveItemImage) {
                SavedImage image;
                if (ReadSavedImage(payload, kMaxPictureSide, image)) {
                    volatile uint8_t last = image.pixels.empty() ? 0 : image.pixels.back();
                    (void)last;
                }
                continue;
            }
            for (Variable& target : Targets()) {
                for (bool whole : {true, false}) {
                    SavedVariable item;
                    if (CheckVariableItem(payload, target, whole, item) == 0)
                        StoreVariableItem(item, target, whole ? 0 : target.elementCount - 1);
                }
            }
        }
    }
    // Saving slots 1 and 5 over the same bytes: slot 1 replaces a record when there is one, slot 5 is added.
    static const std::vector<uint8_t> body = [] {
        std::vector<uint8_t> out;
        const uint8_t payload[] = {1, 0, 0, 0, 0, 0, 0, 0, 8, 0, 0, 0, 42, 0, 0, 0, 0, 0, 0, 0};
        BuildSaveRecordBody(kSaveItemVariable, payload, kSaveBodyHeadSize + sizeof payload, out);
        return out;
    }();
    PendingSaveRecords pending;
    pending[0] = body;
    pending[4] = body;
    const std::vector<uint8_t> old(bytes.begin(), bytes.end());
    std::vector<uint8_t> written;
    if (ComposeSaveFile(&old, pending, written) == SaveStatus::Ok) {
        SaveBytesSource again(written);
        SaveRecord record;
        if (ReadSaveSlot(again, 5, record) != SaveStatus::Ok) __builtin_trap();  // what was just written must read
    }
    return 0;
}
