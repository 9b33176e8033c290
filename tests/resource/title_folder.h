// A title folder in the build's temporary area with a headless engine that runs in it.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/engine.h"
#include "formats/pack_format.h"
#include "support/test_engine.h"

namespace kavrin::test {

inline std::vector<uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

struct TitleFolder {
    explicit TitleFolder(const std::string& name) : dir(MakeTempDir(name) + "/"), engine(MakeHeadlessEngine()) {
        engine->paths.exeDir = dir;
        engine->paths.exePath = dir + "kavrin";
    }

    // Writes a file below the folder ('/' separated), creating its folders.
    void Put(const std::string& relative, const std::string& bytes) const {
        std::filesystem::create_directories(std::filesystem::path(dir + relative).parent_path());
        WriteFile(dir + relative, bytes);
    }
    void PutPack(const std::string& relative, const std::vector<PackInput>& files) const {
        std::string error;
        std::string pack = WritePack(files, &error);
        if (pack.empty()) throw std::runtime_error(error);
        Put(relative, pack);
    }
    // A pack of one small file whose header says `version` and `entries`.
    void PutHeaderOnly(const std::string& relative, uint32_t version, uint32_t entries) const {
        std::string pack = WritePack({{relative + ".txt", Bytes("x")}});
        for (int i = 0; i < 4; ++i) {
            pack[4 + i] = static_cast<char>(version >> (8 * i));
            pack[8 + i] = static_cast<char>(entries >> (8 * i));
        }
        Put(relative, pack);
    }

    int32_t LastError() const { return engine->errors.lastNumber; }
    int Reports() const { return engine->errors.reportCount; }

    std::string dir;
    std::unique_ptr<Engine> engine;
};

}  // namespace kavrin::test
