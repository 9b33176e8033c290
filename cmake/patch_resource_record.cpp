// Build helper: writes a linked engine's own file size into its KS_RES record.
// The record is "KS_RES\0\0", a u32 value and a u32 zero; it must occur exactly once with value 0.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: patch_resource_record ENGINE\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.eof() && in.fail()) {
        std::fprintf(stderr, "patch_resource_record: cannot read %s\n", argv[1]);
        return 1;
    }
    const unsigned char pattern[16] = {'K', 'S', '_', 'R', 'E', 'S', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    size_t found = 0, count = 0;
    for (size_t i = 0; i + 16 <= bytes.size(); ++i) {
        if (bytes[i] == 'K' && std::equal(pattern, pattern + 16, bytes.begin() + i)) {
            found = i;
            ++count;
        }
    }
    if (count != 1) {
        std::fprintf(stderr, "patch_resource_record: %zu unpatched KS_RES records in %s (need 1)\n", count, argv[1]);
        return 1;
    }
    const uint32_t size = static_cast<uint32_t>(bytes.size());
    std::fstream out(argv[1], std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(static_cast<std::streamoff>(found + 8));
    const char value[4] = {char(size), char(size >> 8), char(size >> 16), char(size >> 24)};
    out.write(value, 4);
    return out.good() ? 0 : 1;
}
