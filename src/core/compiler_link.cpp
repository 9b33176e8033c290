#include "core/compiler_link.h"

#include "core/engine.h"
#include "core/error.h"
#include "resource/file_access.h"

namespace kavrin {

int RunCompilerLink(Engine& engine) {
    FileInfo info;
    if (!LocateDiskFile(engine, info, "system\\KSCom\\KSCom.exe", false)) {
        // No compiler beside the title: what is left to show is the acknowledgements of the libraries.
        engine.errors.errorCaption = "License Infomation";
        ReportError(engine, 100000, ErrorLevel::Ends);
        return 1;
    }
    // The in-memory hand-over from a running compiler is not offered by this engine; titles run from packs.
    engine.platform->ShowMessageBox(-1, "KAVRINコンパイラを起動できませんでした。", "", platform::MessageBoxButtons::Ok,
                                    platform::MessageBoxIcon::None);
    return 1;
}

}  // namespace kavrin
