/*
 * Writes each source under a fresh temporary folder, runs kscom on it with the given code page,
 * and loads every file from the output's ksbin folder, keyed by file name.
 */
#include "compile_helpers.h"

#include <filesystem>

namespace kavrin::test {

Compiled CompileSources(const std::string& name, const std::map<std::string, std::string>& sources, int codePage) {
    Compiled c;
    std::string source = MakeTempDir("kscom_" + name + "_src");
    c.outDir = MakeTempDir("kscom_" + name + "_out");
    for (const auto& [file, text] : sources) WriteFile(source + "/" + file, text);
    c.run = RunProgram("kscom", {"--codepage", std::to_string(codePage), source, c.outDir});
    std::filesystem::path ksbin = std::filesystem::path(c.outDir) / "ksbin";
    // With no ksbin folder, `files` stays empty and `run` tells why.
    if (std::filesystem::is_directory(ksbin))
        for (const auto& entry : std::filesystem::directory_iterator(ksbin))
            c.files[entry.path().filename().string()] = ReadFile(entry.path().string());
    return c;
}

}  // namespace kavrin::test
