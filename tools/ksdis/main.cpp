// ksdis: a readable listing of a title's compiled files (commands, arguments, expressions, labels, variables),
// taken from a ksbin folder, a title folder, a pack or a bundled program.
#include <iostream>
#include <string>

#include "listing.h"
#include "title_files.h"

int main(int argc, char** argv) {
    if (argc != 2 || std::string(argv[1]) == "--help") {
        std::cerr << "usage: ksdis TITLE   list the compiled files of TITLE: a ksbin folder, a title folder (its\n"
                     "                     packs, then its ksbin folder), a pack, or a program made by kspack bundle\n";
        return argc == 2 ? 0 : 2;
    }
    kavrin::ksdis::TitleFiles files;
    std::string error;
    if (!files.Open(argv[1], error)) {
        std::cerr << "ksdis: " << argv[1] << ": " << error << "\n";
        return 1;
    }
    return kavrin::ksdis::ListTitle(files, std::cout) ? 1 : 0;
}
