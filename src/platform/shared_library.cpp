#include "platform/shared_library.h"

#include <dlfcn.h>

namespace kavrin::platform {

bool SharedLibrary::Open(const std::string& path, std::string& error) {
    Close();
    // Everything resolved now: a library with a missing dependency fails here, not in the middle of a call.
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        const char* reason = dlerror();
        error = reason ? reason : "cannot be loaded";
        return false;
    }
    return true;
}

void* SharedLibrary::Function(const std::string& name) const {
    if (!handle_) return nullptr;
    return dlsym(handle_, name.c_str());
}

void SharedLibrary::Close() {
    if (handle_) dlclose(handle_);
    handle_ = nullptr;
}

}  // namespace kavrin::platform
