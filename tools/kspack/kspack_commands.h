// The subcommands of kspack; each takes its operands and returns the exit status.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace kspack {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;  // bad input, damage beyond repair, or a file that cannot be written
inline constexpr int kExitUsage = 2;
inline constexpr int kExitRepairable = 3;  // verify: every entry reads, some only after repair

int Create(const std::vector<std::string>& operands);   // OUT.kpf DIR
int List(const std::vector<std::string>& operands);     // PACK
int Extract(const std::vector<std::string>& operands);  // PACK DIR
int Verify(const std::vector<std::string>& operands);   // PACK
int Bundle(const std::vector<std::string>& operands);   // [--preview FILE.bmp] ENGINE PACK OUT

// A command that takes options checks its operands itself (bad use: kExitUsage).
inline constexpr size_t kOwnOptions = static_cast<size_t>(-1);

// Whole-file reading and writing with a message on failure.
bool ReadWhole(const std::string& path, std::string& out);
bool WriteWhole(const std::string& path, const std::string& bytes);

}  // namespace kspack
