#include "core/compiler_link.h"

#include <cstdio>

#include "core/engine.h"
#include "core/error.h"
#include "resource/file_access.h"

namespace kavrin {

namespace {

// The notice alone leaves a newcomer guessing why nothing ran: say what was looked for and how a title is made.
void ExplainMissingTitle(Engine& engine) {
    FileInfo info;
    const bool loose = LocateDiskFile(engine, info, "ksbin\\kscfg.kbn", false) != 0;
    std::fprintf(stderr,
                 "kavrin: no title in %s: no pack (*.kpf, also in pac/) holds ksbin\\kscfg.kbn%s; make one with: "
                 "kscom --pack %sdata.kpf SRC_DIR\n",
                 engine.paths.exeDir.c_str(), loose ? ", and the loose files in ksbin/ run only through the script compiler" : "",
                 engine.paths.exeDir.c_str());
}

}  // namespace

int RunCompilerLink(Engine& engine) {
    FileInfo info;
    if (!LocateDiskFile(engine, info, "system\\KSCom\\KSCom.exe", false)) {
        // No compiler beside the title: what is left to show is the acknowledgements of the libraries.
        engine.errors.errorCaption = "License Infomation";
        ReportError(engine, 100000, ErrorLevel::Ends);
        ExplainMissingTitle(engine);
        return 1;
    }
    // The in-memory hand-over from a running compiler is not offered by this engine; titles run from packs.
    engine.platform->ShowMessageBox(-1, "KAVRINコンパイラを起動できませんでした。", "", platform::MessageBoxButtons::Ok,
                                    platform::MessageBoxIcon::None);
    return 1;
}

}  // namespace kavrin
