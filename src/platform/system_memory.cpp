// The machine's physical memory, from the kernel's memory report.
#include <sys/sysinfo.h>

#include <cstdio>
#include <cstring>

#include "platform/platform.h"

namespace kavrin::platform {

namespace {

// "MemTotal:  16303428 kB" and its kin: the value of the named line in bytes, or 0.
uint64_t MeminfoBytes(const char* text, const char* key) {
    const size_t keyLength = std::strlen(key);
    for (const char* line = text; *line;) {
        if (std::strncmp(line, key, keyLength) == 0 && line[keyLength] == ':') {
            unsigned long long kilobytes = 0;
            if (std::sscanf(line + keyLength + 1, "%llu", &kilobytes) == 1 && kilobytes < (1ull << 50))
                return static_cast<uint64_t>(kilobytes) * 1024;
            return 0;
        }
        const char* next = std::strchr(line, '\n');
        if (!next) break;
        line = next + 1;
    }
    return 0;
}

}  // namespace

MemoryStatus SystemMemory() {
    MemoryStatus status;
    // MemAvailable counts the caches the kernel gives back on demand, as a desktop's "available" does;
    // sysinfo's free memory would not.
    if (std::FILE* file = std::fopen("/proc/meminfo", "rb")) {
        char text[8192];
        const size_t n = std::fread(text, 1, sizeof text - 1, file);
        std::fclose(file);
        text[n] = '\0';
        status.totalBytes = MeminfoBytes(text, "MemTotal");
        status.availableBytes = MeminfoBytes(text, "MemAvailable");
    }
    if (status.totalBytes == 0) {
        struct sysinfo info {};
        if (sysinfo(&info) == 0) {
            status.totalBytes = static_cast<uint64_t>(info.totalram) * info.mem_unit;
            status.availableBytes = static_cast<uint64_t>(info.freeram + info.bufferram) * info.mem_unit;
        }
    }
    if (status.availableBytes > status.totalBytes) status.availableBytes = status.totalBytes;
    if (status.totalBytes > 0)
        status.loadPercent = static_cast<int>(100.0 * static_cast<double>(status.totalBytes - status.availableBytes) /
                                              static_cast<double>(status.totalBytes));
    return status;
}

}  // namespace kavrin::platform
