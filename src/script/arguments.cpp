#include "script/arguments.h"

#include "core/engine.h"
#include "core/error.h"
#include "formats/byte_reader.h"

namespace kavrin {

namespace {

// Integer constants only, for now: the full evaluator takes this over.
int64_t EvaluateConstant(const uint8_t* code, uint32_t length) {
    ByteReader r(code, length);
    int64_t value = 0;
    while (r.Remaining() >= 3) {
        uint8_t op = r.U8();
        uint16_t n = r.U16();
        ByteReader payload(r.View(n));
        switch (op) {
        case 'B': value = static_cast<int8_t>(payload.U8()); break;
        case 'W': value = static_cast<int16_t>(payload.U16()); break;
        case 'I': value = payload.I32(); break;
        case 'L': value = payload.I64(); break;
        default: break;
        }
    }
    return value;
}

}  // namespace

int FetchArguments(Engine& engine) {
    ScriptThread& t = *engine.currentThread;
    ArgumentSlots& slots = engine.arguments;
    slots.idMap.fill(0);
    const uint32_t count = engine.currentArgCount;
    if (count > kArgumentPositions || t.position > t.codeSize || (t.codeSize - t.position) / 12 < count) {
        ReportErrorAt(engine, 900060, 1, {static_cast<int64_t>(t.position)});
        return -1;
    }
    for (uint32_t i = 1; i <= count; ++i) {
        ByteReader r(t.code + t.position + 12 * (i - 1), 12);
        uint8_t id = r.U8();
        r.Skip(3);
        uint32_t length = r.U32();
        uint32_t offset = r.U32();
        if (id > kArgumentPositions) {
            ReportErrorAt(engine, 900060, 1, {static_cast<int64_t>(t.position)});
            return -1;
        }
        slots.idMap[id] = static_cast<uint8_t>(i);
        slots.integer[i] = offset <= t.argSize && length <= t.argSize - offset ? EvaluateConstant(t.argData + offset, length) : 0;
    }
    t.position += 12 * count;
    return 0;
}

bool ArgGiven(const Engine& engine, int id) {
    return id >= 0 && id <= kArgumentPositions && engine.arguments.idMap[id] != 0;
}

int64_t ArgInteger(const Engine& engine, int id) {
    return ArgGiven(engine, id) ? engine.arguments.integer[engine.arguments.idMap[id]] : 0;
}

}  // namespace kavrin
