// A shared library loaded into the engine, and the functions it exports.
#pragma once

#include <string>

namespace kavrin::platform {

class SharedLibrary {
public:
    SharedLibrary() = default;
    ~SharedLibrary() { Close(); }
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    // Loads the library at `path` (a path with a '/', so no search path is consulted); false with the system's
    // reason in `error` when it cannot be loaded. A library already open here is closed first.
    bool Open(const std::string& path, std::string& error);
    bool IsOpen() const { return handle_ != nullptr; }
    // The address of an exported function, or null when the library has no such symbol.
    void* Function(const std::string& name) const;
    void Close();

private:
    void* handle_ = nullptr;
};

}  // namespace kavrin::platform
