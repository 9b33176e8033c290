// A pack file: indexed by the engine (from memory), then every entry located by its name and read, repaired
// through its recovery record where that can; and the same pack through the tools' reader.
#include <string>
#include <vector>

#include "fuzz_engine.h"
#include "fuzz_target.h"
#include "formats/pack_format.h"
#include "resource/file_access.h"
#include "resource/file_stream.h"
#include "resource/pack_index.h"

using namespace kavrin;

KAVRIN_FUZZ_TARGET(pack_index) {
    static const std::unique_ptr<Engine> engine = fuzz::MakeEngine();
    fuzz::ForgetReports(*engine);
    engine->files.memoryPacks.assign(1, {"data.kpf", std::vector<uint8_t>(data, data + size)});

    // The names come from the tools' reader, which checks the same directory on its own.
    PackReader reader;
    const bool readable = reader.Open(engine->files.memoryPacks[0].bytes);
    std::vector<uint8_t> out;
    if (readable)
        for (size_t i = 0; i < reader.Entries().size(); ++i) reader.Read(i, out);

    if (IndexPacks(*engine) != 0 || !readable) return 0;
    for (const PackEntry& entry : reader.Entries()) {
        // Located as any file of a title is (the disk step left out: names here come from the input), and read
        // through the stream the lookup left open.
        FileInfo info;
        FileStream stream;
        if (LocatePackFile(*engine, info, entry.name, &stream) == 2) ReadPackEntry(*engine, info, entry.name, &stream);
    }
    return 0;
}
