/*
 * Finds a title's compiled files and reads them on request. Open chooses by the path: a folder
 * gets its packs through AddFolderPacks and maybe a loose folder; a file starting with the pack
 * signature goes to AddPack; anything else goes to OpenProgram, which looks for a pack appended to
 * a program. Packs are kept in packs_ with their file, start, size and directory. Read then
 * searches them in the order they were added, falls back to looseFolder_, and ReadEntry fetches
 * and decodes an entry from the file on demand. Every byte read goes through ReadAt, which opens
 * the file anew each time.
 */
#include "title_files.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>
#include <system_error>

#include "formats/appended_block.h"
#include "formats/bundle.h"
#include "formats/dbcs.h"
#include "formats/file_kind.h"

namespace kavrin::ksdis {

namespace fs = std::filesystem;

namespace {

// `size` bytes at `offset` of a file; false when the file is shorter.
bool ReadAt(const fs::path& file, uint64_t offset, uint64_t size, std::vector<uint8_t>& out) {
    std::ifstream in(file, std::ios::binary);
    if (!in || !in.seekg(static_cast<std::streamoff>(offset))) return false;
    out.resize(size);
    in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(size));
    // A file shorter than offset plus size gives false, with out still resized to size.
    return static_cast<uint64_t>(in.gcount()) == size;
}

bool HoldsCompiledFiles(const std::vector<PackEntry>& entries) {
    return std::any_of(entries.begin(), entries.end(), [](const PackEntry& e) {
        // More than six characters are required, so a bare "ksbin\\" entry does not count. The
        // prefix is compared with ASCII case ignored.
        return e.name.size() > 6 && dbcs::EqualsIgnoringCase(std::string_view(e.name).substr(0, 6), "ksbin\\");
    });
}

// The sort key: the file name with ASCII letters lowered.
std::string Folded(const fs::path& path) { return dbcs::LowerAscii(path.filename().string()); }

}  // namespace

bool TitleFiles::Open(const fs::path& path, std::string& error) {
    std::error_code ec;
    if (fs::is_directory(path, ec)) {
        if (!AddFolderPacks(path, error)) return false;
        // A ksbin subfolder supplies the loose files. Otherwise the folder itself does so only
        // when it held no packs. A title folder with packs but no ksbin folder therefore gets no
        // loose files.
        if (fs::is_directory(path / "ksbin", ec)) looseFolder_ = path / "ksbin";
        else if (packs_.empty()) looseFolder_ = path;  // the ksbin folder itself
        return true;
    }
    // Anything that is not a regular file, or whose size cannot be read, counts as size 0 and is
    // rejected together with empty files.
    const uint64_t size = fs::is_regular_file(path, ec) ? fs::file_size(path, ec) : 0;
    if (ec || size == 0) {
        error = "no such file or folder, or an empty file";
        return false;
    }
    std::vector<uint8_t> magic;
    // A file that begins with the four-byte pack signature is taken whole as a pack; any other
    // file is searched as a program.
    if (ReadAt(path, 0, 4, magic) && magic == std::vector<uint8_t>{'K', 'P', 'F', 0}) return AddPack(path, 0, size, error);
    return OpenProgram(path, error);
}

bool TitleFiles::AddPack(const fs::path& file, uint64_t base, uint64_t size, std::string& error) {
    std::vector<uint8_t> bytes;
    PackHeader header;
    // Reads at most the header size. A shorter file makes ReadAt or ReadPackHeader fail, and the
    // file is reported as not a pack.
    if (!ReadAt(file, base, std::min<uint64_t>(size, kPackHeaderSize), bytes) || !ReadPackHeader(bytes, header) ||
        !header.magicOk) {
        error = file.string() + ": not a pack";
        return false;
    }
    Pack pack{file, base, size, {}};
    // The size is compared with the header size first, so size - kPackHeaderSize cannot wrap. The
    // directory must then fit inside the pack before it is read.
    if (size < kPackHeaderSize || header.directorySize > size - kPackHeaderSize ||
        !ReadAt(file, base + kPackHeaderSize, header.directorySize, bytes) ||
        !ReadPackDirectory(bytes, header.entryCount, pack.entries)) {
        error = file.string() + ": damaged pack directory";
        return false;
    }
    packs_.push_back(std::move(pack));
    return true;
}

// The title folder's packs in the engine's order: those in the folder, then those in its "pac" folder, each
// by name in small letters. Files named .kpf that are no packs are passed over, as the engine does.
bool TitleFiles::AddFolderPacks(const fs::path& folder, std::string& error) {
    std::vector<fs::path> folders = {folder};
    // Uses an index loop because folders grows while it runs. A "pac" folder is added only from
    // the first folder, so the search goes at most one level deep.
    for (size_t f = 0; f < folders.size(); ++f) {
        std::vector<fs::directory_entry> items;
        std::error_code ec;
        for (fs::directory_iterator it(folders[f], ec), end; !ec && it != end; it.increment(ec)) items.push_back(*it);
        std::sort(items.begin(), items.end(), [](const auto& a, const auto& b) {
            std::string x = Folded(a.path()), y = Folded(b.path());
            // Names equal once lowered are ordered by their exact bytes, so the order does not
            // depend on the directory listing.
            return x != y ? x < y : a.path().filename().string() < b.path().filename().string();
        });
        for (const auto& item : items) {
            const std::string name = item.path().filename().string();
            if (item.is_directory(ec)) {
                if (f == 0 && dbcs::EqualsIgnoringCase(name, "pac")) folders.push_back(item.path());
                continue;
            }
            if (!HasEnding(name, ".kpf") || !item.is_regular_file(ec)) continue;
            std::vector<uint8_t> magic;
            if (!ReadAt(item.path(), 0, 4, magic) || magic != std::vector<uint8_t>{'K', 'P', 'F', 0}) continue;
            // A file with the signature that fails as a pack stops Open. Files without the
            // signature were skipped above.
            if (!AddPack(item.path(), 0, item.file_size(ec), error)) return false;
            // Packs of pictures and sounds only are of no interest here.
            if (!HoldsCompiledFiles(packs_.back().entries)) packs_.pop_back();
        }
    }
    return true;
}

bool TitleFiles::OpenProgram(const fs::path& file, std::string& error) {
    std::ifstream in(file, std::ios::binary);
    // The whole program is read into memory, so the resource record can be searched and the header
    // read in place.
    std::string program((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t record = 0;
    if (!FindResourceRecord(program, record)) {
        error = file.string() + ": neither a pack nor a program that carries a title";
        return false;
    }
    // A block start of 0 or beyond the program's end is rejected below.
    const uint64_t blockStart = ResourceRecordValueAt(program, record);
    AppendedHeader header;
    if (blockStart == 0 || blockStart >= program.size() ||
        !ReadAppendedHeader(reinterpret_cast<const uint8_t*>(program.data()) + blockStart,
                            program.size() - blockStart, header) ||
        header.packOffset > program.size() - blockStart) {
        error = file.string() + ": an engine program that carries no title";
        return false;
    }
    const uint64_t packStart = blockStart + header.packOffset;
    // The pack runs from packStart to the end of the program.
    return AddPack(file, packStart, program.size() - packStart, error);
}

bool TitleFiles::ReadEntry(const Pack& pack, const PackEntry& entry, std::vector<uint8_t>& out,
                           std::string& problem) const {
    std::vector<uint8_t> stored;
    // The sum is taken in 64 bits, and the stored bytes must lie wholly within the pack's size.
    if (static_cast<uint64_t>(entry.offset) + entry.storedSize > pack.size ||
        !ReadAt(pack.file, pack.base + entry.offset, entry.storedSize, stored)) {
        problem = "stored bytes outside " + pack.file.string();
        return false;
    }
    // The recovery record behind the stored bytes, read only when a check fails; cut short by the pack's end.
    auto record = [&] {
        // The check above keeps start within the pack, so pack.size - start does not wrap.
        const uint64_t start = uint64_t{entry.offset} + entry.storedSize;
        std::vector<uint8_t> bytes;
        if (!ReadAt(pack.file, pack.base + start,
                    std::min<uint64_t>(RecoveryRecordSize(entry.storedSize), pack.size - start), bytes))
            bytes.clear();
        return bytes;
    };
    // The record is passed as a callable, so its bytes are read only when decoding asks for them.
    EntryResult result = DecodePackEntry(entry, stored, RecoveryRecordSource(record), out);
    if (result != EntryResult::Ok) {
        problem = std::string(EntryResultText(result)) + " in " + pack.file.string();
        return false;
    }
    return true;
}

bool TitleFiles::Read(std::string_view name, std::vector<uint8_t>& out, std::string& problem) const {
    // The first pack holding the name wins, so the order of packs_ decides between duplicates.
    for (const Pack& pack : packs_)
        for (const PackEntry& entry : pack.entries)
            if (dbcs::EqualsIgnoringCase(entry.name, name)) return ReadEntry(pack, entry, out, problem);
    if (!looseFolder_.empty()) {
        // Drops everything up to and including the first backslash, so "ksbin\\ksc.kbn" is looked
        // for as ksc.kbn in looseFolder_.
        const std::string file(name.substr(name.find('\\') + 1));
        std::ifstream in(looseFolder_ / file, std::ios::binary);
        if (in) {
            out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            // Reaching the end of the file is normal; only a failed read (bad) gives up on the
            // loose file.
            if (!in.bad()) return true;
        }
    }
    problem = "missing";
    return false;
}

std::string TitleFiles::Sources() const {
    std::string text;
    for (const Pack& pack : packs_)
        text += (text.empty() ? "" : ", ") + std::string(pack.base ? "the program " : "pack ") + pack.file.string();
    if (!looseFolder_.empty()) text += (text.empty() ? "" : ", then ") + std::string("loose files in ") + looseFolder_.string();
    return text.empty() ? "nothing" : text;
}

}  // namespace kavrin::ksdis
