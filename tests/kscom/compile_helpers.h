// Running kscom on sources written to a temporary folder, and reading its output back.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "support/test_engine.h"

namespace kavrin::test {

struct Compiled {
    ProgramResult run;
    std::string outDir;
    // File name (e.g. "kst00000.kbn") -> bytes; empty when kscom failed.
    std::map<std::string, std::string> files;
};

// Writes the sources (file name -> text) into a fresh folder and compiles it into another.
// `codePage`: kscom's --codepage, 936 (its default) or 932.
Compiled CompileSources(const std::string& name, const std::map<std::string, std::string>& sources,
                        int codePage = 936);
inline Compiled CompileOne(const std::string& name, const std::string& source, int codePage = 936) {
    return CompileSources(name, {{"main.ks", source}}, codePage);
}

}  // namespace kavrin::test
