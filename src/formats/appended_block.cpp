/*
 * Reads and writes the 16-byte header placed behind a bundled program: the "KSER" magic, the pack
 * offset and the preview size as 32-bit words, then a zero word that the reader does not check.
 */
#include "formats/appended_block.h"

#include "formats/byte_reader.h"

namespace kavrin {

bool ReadAppendedHeader(const uint8_t* data, size_t size, AppendedHeader& out) {
    ByteReader r(data, size);
    char magic[4];
    if (!r.Bytes(magic, 4) || magic[0] != 'K' || magic[1] != 'S' || magic[2] != 'E' || magic[3] != 'R') return false;
    out.packOffset = r.U32();
    out.previewSize = r.U32();
    return r.Ok();
}

std::string WriteAppendedHeader(const AppendedHeader& header) {
    ByteWriter w;
    w.Text("KSER");
    w.U32(header.packOffset);
    w.U32(header.previewSize);
    w.U32(0);
    return w.Buffer();
}

}  // namespace kavrin
