// kspack: creates, lists, extracts and verifies pack archives, and bundles the engine with a pack.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "kspack_commands.h"

namespace {

// Printed to stdout when help is asked for, and to stderr on every misuse.
const char kUsage[] =
    "usage: kspack create OUT.kpf DIR      pack every file below DIR\n"
    "       kspack list PACK               one line per entry: size, stored size, method, kind, name\n"
    "       kspack extract PACK DIR        write every entry below DIR\n"
    "       kspack verify PACK             check every entry (exit 0 intact, 3 repairable, 1 damaged)\n"
    "       kspack bundle [--preview FILE.bmp] ENGINE PACK OUT\n"
    "                                      one program that carries the pack; a preview picture\n"
    "                                      (24-bit BMP) makes it a screen saver\n";

}  // namespace

int main(int argc, char** argv) {
    // Drops the program name, so args[0] is the command.
    std::vector<std::string> args(argv + 1, argv + argc);
    // Help is given only when --help or -h is the sole argument.
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    struct Command {
        const char* name;
        size_t operands;  // kOwnOptions: the command takes options and checks its operands itself
        int (*run)(const std::vector<std::string>&);
    };
    // Counts exclude the command name. bundle alone is marked kOwnOptions, so its optional
    // --preview is checked inside Bundle.
    static const Command kCommands[] = {
        {"create", 2, kspack::Create}, {"list", 1, kspack::List},     {"extract", 2, kspack::Extract},
        {"verify", 1, kspack::Verify}, {"bundle", kspack::kOwnOptions, kspack::Bundle},
    };
    if (!args.empty()) {
        for (const Command& c : kCommands) {
            if (args[0] != c.name) continue;
            // A wrong operand count leaves the loop to print usage rather than running the
            // command.
            if (c.operands != kspack::kOwnOptions && args.size() != c.operands + 1) break;
            int status = c.run(std::vector<std::string>(args.begin() + 1, args.end()));
            // A command that returns kExitUsage falls through as well, so it gets the same usage
            // text and exit 2.
            if (status == kspack::kExitUsage) break;
            return status;
        }
    }
    // Reached with no arguments, an unknown command or bad use.
    std::fputs(kUsage, stderr);
    return kspack::kExitUsage;
}
