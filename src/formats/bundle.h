// One program carrying a title: the engine's bytes, the "KSER" block (with a screen saver's preview picture),
// then the pack. The engine's KS_RES record ("KS_RES\0\0", u32 value, u32 0) says where the program ends and
// the block begins.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kavrin {

inline constexpr size_t kResourceRecordSize = 16;

// Where the program's KS_RES record lies. False (with a reason) unless exactly one record is found.
bool FindResourceRecord(const std::string& program, size_t& offset, std::string* error = nullptr);
// The record's value at `offset`.
uint32_t ResourceRecordValueAt(const std::string& program, size_t offset);

// Turns an engine program into one that carries `pack`: the record gets the program's size, then the "KSER"
// block, the preview picture (a BMP file's bytes; none when empty, and the program is no screen saver) and
// the pack are appended. False (with a reason) when there is no record, the program carries a title already,
// or the result would exceed 4 GiB.
bool BundleProgram(std::string& program, const std::string& pack, const std::string& preview = {},
                   std::string* error = nullptr);

}  // namespace kavrin
