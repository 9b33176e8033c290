// The compiler proper: script sources in, the compiled files of a title out (in memory).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "command_table.h"
#include "diagnostics.h"
#include "formats/config_file.h"
#include "formats/script_formats.h"
#include "source.h"

namespace kavrin::kscom {

struct CompiledTitle {
    formats::CommandTableFile commands;
    formats::ScriptSummaryFile summary;
    formats::ScriptListFile scriptList;
    std::vector<formats::ScriptCodeFile> scripts;  // index = script number
    formats::LabelTableFile labels;
    formats::VariableFile variables;
    formats::ErrorMessagesFile errorMessages;
    ConfigFile config;
};

// Compiles the sources (script number = position in `sources`). Every source error found goes into
// `diagnostics` (the compilation stops at its limit); the title is complete only when none was found.
CompiledTitle CompileTitle(const std::vector<SourceFile>& sources, const CommandTable& table,
                           Diagnostics& diagnostics);

// Every compiled file as (name inside the title, e.g. "ksbin\\ksc.kbn", bytes).
std::vector<std::pair<std::string, std::string>> TitleFiles(const CompiledTitle& title);

}  // namespace kavrin::kscom
