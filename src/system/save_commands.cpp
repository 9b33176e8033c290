#include "system/save_commands.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "core/engine.h"
#include "core/error.h"
#include "formats/dbcs.h"
#include "graphics/compose.h"
#include "graphics/image_decode.h"
#include "graphics/layer.h"
#include "graphics/layer_naming.h"
#include "platform/durable_file.h"
#include "script/arguments.h"
#include "script/command_handlers.h"
#include "script/script_files.h"
#include "system/save_data.h"

namespace kavrin {

namespace {

namespace fs = std::filesystem;

// Argument ids of SAVE and LOAD.
enum : int { kFile = 0, kSlot = 1, kVariable = 2, kImageName = 3, kImageNumber = 4 };

// Command numbers that create variables, named in 102120.
constexpr int kCreatorOfType[4] = {-1, 32, 16, 68};  // INT, FLT, STR

constexpr size_t kImagePayloadLimit =
    kImagePayloadHead + kImageStateSize + static_cast<size_t>(kMaxPictureSide) * kMaxPictureSide * 4;
constexpr size_t kVariablePayloadLimit = kSaveVariableHeadLimit + kSaveDataLimit;

std::string_view NameOfCommand(const Engine& engine, int command) {
    const std::string* name = CommandName(engine, command);
    return name ? std::string_view(*name) : std::string_view();
}

std::string_view NameOfArgument(const Engine& engine, int id) {
    const formats::CommandArgumentInfo* info = CommandArgument(engine, engine.currentOpcode, id);
    return info ? std::string_view(info->name) : std::string_view();
}

void ShowBox(Engine& engine, std::string_view text) {
    engine.platform->ShowMessageBox(0, text, "", platform::MessageBoxButtons::Ok, platform::MessageBoxIcon::None);
}

// 102140: the command, the script's path, and the run time's error number with its text.
int ReportNotWritten(Engine& engine, const std::string& path, int systemError) {
    const int number = platform::RuntimeErrorNumber(systemError);
    const auto& texts = engine.scripts.commandTable.errorTexts;
    const std::string_view text =
        number >= 0 && static_cast<size_t>(number) < texts.size() ? std::string_view(texts[number]) : "Unknown error";
    ReportErrorAt(engine, 102140, ErrorLevel::Command, {NameOfCommand(engine, engine.currentOpcode), path, number, text});
    return -1;
}

// The path of the image layer named by ids 3 and 4; false after a report.
bool ImageLayerPath(Engine& engine, ResolvedLayerPath& out) {
    return ResolveLayerArguments(engine, kImageName, kImageNumber, out) == 0;
}

std::string ImageName(const Engine& engine) {
    std::string name(ArgText(engine, kImageName));
    if (ArgGiven(engine, kImageNumber)) name += "." + IntegerText(ArgInteger(engine, kImageNumber));
    return name;
}

// Save files are read piece by piece: a LOAD takes one record, whatever else the file holds.
class DiskSaveSource final : public SaveFileSource {
public:
    explicit DiskSaveSource(std::FILE* file) : file_(file) {
        if (std::fseek(file_, 0, SEEK_END) == 0) {
            const long end = std::ftell(file_);
            size_ = end > 0 ? static_cast<uint64_t>(end) : 0;
        }
    }
    ~DiskSaveSource() override { std::fclose(file_); }
    DiskSaveSource(const DiskSaveSource&) = delete;
    DiskSaveSource& operator=(const DiskSaveSource&) = delete;

    uint64_t Size() const override { return size_; }
    bool Read(uint64_t offset, std::span<uint8_t> out) override {
        if (offset > size_ || out.size() > size_ - offset) return false;
        if (std::fseek(file_, static_cast<long>(offset), SEEK_SET) != 0) return false;
        return std::fread(out.data(), 1, out.size(), file_) == out.size();
    }

private:
    std::FILE* file_;
    uint64_t size_ = 0;
};

// Step 2 of SAVE: the item of slot s becomes pending. 0, or −1 after a report.
int MakePending(Engine& engine, int64_t slot, const Layer* image) {
    std::vector<uint8_t>& pending = engine.saves.pending[slot - 1];
    if (!pending.empty()) {
        ReportErrorAt(engine, 102170, ErrorLevel::Command,
                      {NameOfCommand(engine, engine.currentOpcode), NameOfArgument(engine, kSlot), slot});
        return -1;
    }
    ByteWriter payload;
    uint8_t kind = kSaveItemImage;
    if (image) {
        EncodeImageItem(*image, payload);
    } else {
        kind = kSaveItemVariable;
        const VariableReference reference = ArgReference(engine, kVariable);
        const int32_t error = EncodeVariableItem(engine, reference, ArgReferenceFlag(engine, kVariable), payload);
        if (error != 0) {
            if (error == 108010) ReportErrorAt(engine, error, ErrorLevel::Command, {reference.number});
            else ReportErrorAt(engine, error, ErrorLevel::Command);
            return -1;
        }
    }
    const std::string& bytes = payload.Buffer();
    const std::span<const uint8_t> view(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    // The estimate of head and payload: for every item it comes to exactly the payload's size and the head.
    if (BuildSaveRecordBody(kind, view, kSaveBodyHeadSize + view.size(), pending) != SaveStatus::Ok) {
        ShowBox(engine, "Compress Error.");  // the slot stays empty and the command goes on
        pending.clear();
    }
    return 0;
}

// Steps 4 and 5 of SAVE: every pending record into the file. 0, or −1 after a report.
int WritePending(Engine& engine, const std::string& path) {
    const std::string disk = DiskPath(engine, path);
    std::error_code error;
    const bool exists = fs::exists(disk, error);
    std::vector<uint8_t> old;
    if (exists && fs::is_directory(disk, error)) return ReportNotWritten(engine, path, EISDIR);
    if (exists) {
        std::FILE* file = std::fopen(disk.c_str(), "rb");
        if (!file) return ReportNotWritten(engine, path, errno);
        DiskSaveSource source(file);
        try {
            old.resize(source.Size());
        } catch (const std::bad_alloc&) {
            ReportErrorAt(engine, 100010, ErrorLevel::Ends);
            return -1;
        }
        if (!source.Read(0, old)) return ReportNotWritten(engine, path, EIO);
    }
    std::vector<uint8_t> bytes;
    switch (ComposeSaveFile(exists ? &old : nullptr, engine.saves.pending, bytes)) {
    case SaveStatus::Ok: break;
    case SaveStatus::BadMagic: ReportErrorAt(engine, 108030, ErrorLevel::Command); return -1;
    case SaveStatus::BadVersion: ReportErrorAt(engine, 108040, ErrorLevel::Command); return -1;
    case SaveStatus::TooLarge: return ReportNotWritten(engine, path, EFBIG);
    case SaveStatus::OutOfMemory: ReportErrorAt(engine, 100010, ErrorLevel::Ends); return -1;
    default: ReportErrorAt(engine, 900000, ErrorLevel::Command); return -1;
    }
    if (!exists) {
        fs::create_directory(DiskPath(engine, ".\\save"), error);
        if (error) return ReportNotWritten(engine, path, error.value());
    }
    // Written beside the old file and renamed over it: whatever happens on the way, the old file stays whole.
    if (const int failure = platform::ReplaceFileDurably(DiskPath(engine, path), bytes); failure != 0)
        return ReportNotWritten(engine, path, failure);
    for (auto& record : engine.saves.pending) std::vector<uint8_t>().swap(record);
    return 0;
}

// Step 5 of LOAD: the picture becomes a new image layer of that name. 0, or −1 after a report.
int LoadImage(Engine& engine, const std::string& path, std::span<const uint8_t> payload) {
    SavedImage image;
    if (!ReadSavedImage(payload, kMaxPictureSide, image)) {
        ReportErrorAt(engine, 108110, ErrorLevel::Command);
        return -1;
    }
    int64_t orderKey = ArgGiven(engine, kImageNumber) ? ArgInteger(engine, kImageNumber) : 1;
    if (EngineNode* old = FindLayerQuietly(engine, path, 0)) {
        // The new layer takes the old one's place among its siblings.
        orderKey = old->orderKey;
        MarkDirty(old);
        DestroyLayer(engine, old);
    }
    EngineNode* node = CreateImageLayer(engine, path, orderKey);
    if (!node) return -1;
    Layer& layer = *LayerOf(node);
    if (ResizeLayerBuffer(engine, layer, image.width, image.height) != 0) return -1;
    layer.bitsPerPixel = image.depth;
    std::copy(image.pixels.begin(), image.pixels.end(), layer.Bytes());
    MarkDirty(node);
    return 0;
}

// Step 6 of LOAD. 0, or −1 after a report.
int LoadVariable(Engine& engine, std::span<const uint8_t> payload) {
    const VariableReference reference = ArgReference(engine, kVariable);
    Variable* target = FindVariable(engine, reference.number);
    if (!target || target->type == kTypeNone) {
        ReportErrorAt(engine, 108010, ErrorLevel::Command, {reference.number});
        return -1;
    }
    const bool whole = ArgReferenceFlag(engine, kVariable);
    SavedVariable item;
    const int32_t error = CheckVariableItem(payload, *target, whole, item);
    if (error == 102120) {
        ReportErrorAt(engine, error, ErrorLevel::Command,
                      {NameOfCommand(engine, engine.currentOpcode), NameOfCommand(engine, kCreatorOfType[target->type])});
        return -1;
    }
    if (error != 0) {
        ReportErrorAt(engine, error, ErrorLevel::Command);
        return -1;
    }
    StoreVariableItem(item, *target, whole ? 0 : reference.offset);
    return 0;
}

}  // namespace

int HandleSave(Engine& engine) {
    if (FetchArguments(engine) != 0) return -1;
    const Layer* image = nullptr;
    if (ArgGiven(engine, kImageName) || ArgGiven(engine, kImageNumber)) {
        ResolvedLayerPath target;
        if (!ImageLayerPath(engine, target)) return -1;
        image = LayerOf(FindLayerQuietly(engine, target.path, 2));
        if (!image || !image->HasPixels()) {
            ReportErrorAt(engine, 101250, ErrorLevel::Command, {ImageName(engine)});
            return -1;
        }
    }
    // A name that can never be written is refused before anything is made pending.
    std::string path;
    if (ArgGiven(engine, kFile)) {
        path = SaveFilePath(engine, ArgText(engine, kFile));
        if (path.empty()) return -1;
    }
    if (ArgGiven(engine, kSlot)) {
        const int64_t slot = ArgInteger(engine, kSlot);
        // The command table's range already keeps the slot within 1..1024; no other value may reach the table.
        if (slot < 1 || slot > kSaveSlots) {
            CheckArgumentValue(engine, 15, slot, NameOfCommand(engine, engine.currentOpcode), NameOfArgument(engine, kSlot));
            return -1;
        }
        if (MakePending(engine, slot, image) != 0) return -1;
    }
    if (path.empty()) return 0;
    return WritePending(engine, path);
}

int HandleLoad(Engine& engine) {
    if (FetchArguments(engine) != 0) return -1;
    const bool toImage = ArgGiven(engine, kImageName) || ArgGiven(engine, kImageNumber);
    ResolvedLayerPath target;
    if (toImage) {
        if (!ImageLayerPath(engine, target)) return -1;
        if (target.isFolder) {
            ReportErrorAt(engine, 101280, ErrorLevel::Command);
            return -1;
        }
        // The layer itself is made anew; the folder it goes into must be there.
        const size_t slash = dbcs::FindLast(target.path, '/');
        if (slash != std::string::npos && !FindLayerQuietly(engine, target.path.substr(0, slash), 1)) {
            ReportErrorAt(engine, 101250, ErrorLevel::Command, {ImageName(engine)});
            return -1;
        }
    }
    const std::string path = SaveFilePath(engine, ArgText(engine, kFile));
    if (path.empty()) return -1;
    const std::string disk = DiskPath(engine, path);
    std::error_code error;
    // A folder opens for reading here, but it is no file.
    std::FILE* file = fs::is_directory(disk, error) ? nullptr : std::fopen(disk.c_str(), "rb");
    if (!file) {
        ReportErrorAt(engine, 102100, ErrorLevel::Command,
                      {NameOfCommand(engine, engine.currentOpcode), NameOfArgument(engine, kFile), path});
        return -1;
    }
    SaveRecord record;
    SaveStatus status;
    {
        DiskSaveSource source(file);
        const int64_t slot = ArgInteger(engine, kSlot);
        status = slot >= 1 && slot <= kSaveSlots ? ReadSaveSlot(source, static_cast<uint32_t>(slot), record)
                                                  : SaveStatus::EmptySlot;
    }
    switch (status) {
    case SaveStatus::Ok: break;
    case SaveStatus::BadMagic: ReportErrorAt(engine, 108030, ErrorLevel::Command); return -1;
    case SaveStatus::BadVersion: ReportErrorAt(engine, 108040, ErrorLevel::Command); return -1;
    case SaveStatus::EmptySlot:
        // An empty slot is no failure of the command: the target keeps its value and the script goes on.
        ReportErrorAt(engine, 102110, ErrorLevel::GoesOn,
                      {NameOfCommand(engine, engine.currentOpcode), NameOfArgument(engine, kSlot)});
        return 0;
    case SaveStatus::OutOfMemory: ShowBox(engine, "[Load]メモリ不足エラーです。"); return -1;
    default: ReportErrorAt(engine, 900000, ErrorLevel::Command); return -1;
    }
    if (toImage && record.kind != kSaveItemImage) {
        ReportErrorAt(engine, 108100, ErrorLevel::Command);
        return -1;
    }
    if (!toImage && record.kind == kSaveItemImage) {
        ReportErrorAt(engine, 108050, ErrorLevel::Command);
        return -1;
    }
    std::vector<uint8_t> payload;
    switch (InflateSavePayload(record, toImage ? kImagePayloadLimit : kVariablePayloadLimit, payload)) {
    case SaveStatus::Ok: break;
    case SaveStatus::TooLarge: ReportErrorAt(engine, toImage ? 108110 : 108070, ErrorLevel::Command); return -1;
    case SaveStatus::OutOfMemory: ShowBox(engine, "[Load]メモリ不足エラーです。"); return -1;
    default: ShowBox(engine, "Load Error."); return -1;
    }
    return toImage ? LoadImage(engine, target.path, payload) : LoadVariable(engine, payload);
}

int HandleSaveClear(Engine& engine) {
    if (FetchArguments(engine) != 0) return -1;
    for (auto& record : engine.saves.pending) std::vector<uint8_t>().swap(record);
    return 0;
}

}  // namespace kavrin
