/*
 * Decodes and encodes the settings file field by field in one shared order, with zero-filled gaps
 * of 12 and 4 bytes. Reading goes through ByteReader, so a short file turns into a false result
 * rather than a read past the data.
 */
#include "formats/config_file.h"

#include "formats/byte_reader.h"

namespace kavrin {

bool ReadConfigFile(const uint8_t* data, size_t size, ConfigFile& out) {
    ByteReader r(data, size);
    out.signature = r.U32();
    out.version = r.U32();
    // These 12 bytes are not kept, so WriteConfigFile writes zeros there whatever the file held.
    r.Skip(12);
    out.windowWidth = r.I32();
    out.windowHeight = r.I32();
    r.Bytes(out.pictureOrder.data(), 8);
    r.Bytes(out.soundOrder.data(), 4);
    out.frameThread = r.U32();
    out.debugBuild = r.U32();
    out.sound = r.U32();
    out.resizable = r.U32();
    out.framed = r.U32();
    r.Skip(4);
    out.titleLength = r.U16();
    // One check covers every header read, since any failure sets the sticky flag. On failure the
    // fields read past the end hold zeros.
    if (!r.Ok()) return false;
    out.title.clear();
    // A title above its limit is refused by the caller and never copied.
    if (out.titleLength <= kConfigTitleLimit) {
        out.title = r.Text(out.titleLength);
        if (!r.Ok()) return false;
    }
    return true;
}

std::string WriteConfigFile(const ConfigFile& c) {
    ByteWriter w;
    w.U32(c.signature);
    w.U32(c.version);
    w.Zeros(12);
    w.I32(c.windowWidth);
    w.I32(c.windowHeight);
    w.Bytes(c.pictureOrder.data(), 8);
    w.Bytes(c.soundOrder.data(), 4);
    w.U32(c.frameThread);
    w.U32(c.debugBuild);
    w.U32(c.sound);
    w.U32(c.resizable);
    w.U32(c.framed);
    w.Zeros(4);
    // The length is taken from title.size(), not titleLength, so the written length always matches
    // the bytes that follow.
    w.U16(static_cast<uint16_t>(c.title.size()));  // the writer's caller keeps titles within the limit
    w.Text(c.title);
    return w.Buffer();
}

}  // namespace kavrin
