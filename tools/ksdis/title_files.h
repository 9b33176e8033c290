// Where ksdis takes a title's compiled files from: a ksbin folder, a title folder (its packs, then its loose
// ksbin folder, as the engine looks), one pack, or a program that carries its title (kspack bundle).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "formats/pack_format.h"

namespace kavrin::ksdis {

class TitleFiles {
public:
    // False (with a reason) when `path` is none of the above or a pack in it cannot be read.
    bool Open(const std::filesystem::path& path, std::string& error);
    // A compiled file by its name in the title ("ksbin\\ksc.kbn"): the first pack entry of that name, ASCII
    // case ignored, else the loose file. False with a reason ("missing", or what is damaged).
    bool Read(std::string_view name, std::vector<uint8_t>& out, std::string& problem) const;
    // One line saying where the files come from.
    std::string Sources() const;

private:
    struct Pack {
        std::filesystem::path file;
        uint64_t base = 0;  // where the pack starts in the file: 0, or behind a program and its "KSER" block
        uint64_t size = 0;  // bytes of the pack; no read goes beyond them
        std::vector<PackEntry> entries;
    };

    bool AddPack(const std::filesystem::path& file, uint64_t base, uint64_t size, std::string& error);
    bool AddFolderPacks(const std::filesystem::path& folder, std::string& error);
    bool OpenProgram(const std::filesystem::path& file, std::string& error);
    bool ReadEntry(const Pack& pack, const PackEntry& entry, std::vector<uint8_t>& out, std::string& problem) const;

    std::vector<Pack> packs_;
    std::filesystem::path looseFolder_;  // empty when there are no loose files to read
};

}  // namespace kavrin::ksdis
