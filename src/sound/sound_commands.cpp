/*
 * Carries out the script's sound commands on the engine side. Each command resolves its name
 * arguments into a path in the sound tree, finds the SoundChannel node (SOUND may create it) and
 * then either posts requests to the sound thread's queue or reads channel fields. Channel fields
 * touched here, and the snapshot SOUNDINFO reads, are taken under the engine lock because the
 * sound thread writes the channel. SOUND loads a file before posting its settings, waits for play
 * but not for stop or settings, and deletion waits for the channel to empty before it drops the
 * node's queued requests and the node.
 */
#include "sound/sound_commands.h"

#include <optional>

#include "core/engine.h"
#include "core/screen_saver.h"
#include "core/error.h"
#include "formats/file_kind.h"
#include "graphics/layer_path.h"
#include "graphics/load_layer_image.h"
#include "resource/file_access.h"
#include "script/arguments.h"
#include "script/command_handlers.h"
#include "script/variables.h"
#include "sound/sound_engine.h"

namespace kavrin {

namespace {

// Gives an empty text when the opcode has no name; it is used as the first argument of error
// reports.
std::string ThisCommand(const Engine& engine) {
    const std::string* name = CommandName(engine, engine.currentOpcode);
    return name ? *name : std::string();
}

// Keeps the low 32 bits of an integer argument, so 2^32 + 5 gives 5.
int32_t Low32(const Engine& engine, int id) { return static_cast<int32_t>(ArgInteger(engine, id)); }

// Name arguments 0 and 1 of the current command.
bool ResolveArguments(Engine& engine, std::string& path, bool& isFolder) {
    // Argument 1, when given, is added to argument 0 as a number: "bgm" and 2 resolve "bgm.2".
    const bool hasNumber = ArgGiven(engine, 1);
    return ResolveSoundName(engine, ArgText(engine, 0), hasNumber, hasNumber ? ArgInteger(engine, 1) : 0, path,
                            isFolder);
}

// Null for a missing node or for a node whose payload is not a sound channel.
SoundChannel* ChannelOf(EngineNode* node) { return node ? dynamic_cast<SoundChannel*>(node->payload.get()) : nullptr; }

// The first name among `name` + ".wav" / ".ogg" in the title's order (or the name itself when it ends in one)
// that exists. 1 found, 0 not found, -1 a lookup failure.
int LocateSoundFile(Engine& engine, const std::string& name, std::string& found, FileInfo& info) {
    std::vector<std::string> candidates;
    if (HasEnding(name, ".wav") || HasEnding(name, ".ogg")) {
        candidates.push_back(name);
    } else {
        for (int i = 0; i < 2; ++i) {
            // soundOrder code 1 tries .wav and code 2 tries .ogg, while any other code adds
            // nothing; the order {2, 1} tries name.ogg first.
            const uint8_t code = engine.config.soundOrder[i];
            if (code == 1) candidates.push_back(name + ".wav");
            else if (code == 2) candidates.push_back(name + ".ogg");
        }
    }
    for (const std::string& candidate : candidates) {
        if (candidate.size() > 255) continue;  // longer than the channel's file name can be
        info = FileInfo{};
        const int where = LocateFile(engine, info, candidate);
        // LocateFile gives 0 for not found, a negative value for a pack that cannot be opened, and
        // otherwise found.
        if (where == 0) continue;
        if (where < 0) {
            // A pack that holds the name cannot be opened: reading it says so.
            FileInfo reading;
            ReadWholeFile(engine, reading, candidate, true);
            return -1;
        }
        found = candidate;
        return 1;
    }
    return 0;
}

// Loads `file` into the sound at `node` (step 4 of SOUND): 0 loaded, 1 no such file, -1 after a report.
int LoadSoundFile(Engine& engine, EngineNode* node, SoundChannel& channel, std::string_view file) {
    // The state is read under the lock, and the lock is released before waiting, because the sound
    // thread holds it during its turns and must take it to empty the channel.
    bool busy = false;
    {
        std::lock_guard<std::mutex> lock(engine.engineLock);
        busy = channel.state != kChannelEmpty;
    }
    // An occupied channel is emptied before the new file is looked up, so a file that is not found
    // leaves the channel empty.
    if (busy) {
        PostSoundRequest(engine, node, kRequestUnload, 0);
        AwaitEmptyChannel(engine, channel);
    }
    const std::string name = NormalisePictureName(file);
    std::string found;
    FileInfo info;
    const int located = LocateSoundFile(engine, name, found, info);
    if (located < 0) return -1;
    if (located == 0) return 1;
    // The kind recorded by the lookup wins, and only an unknown kind falls back to the name's
    // ending.
    const uint8_t kind = info.fileKind != kKindUnknown ? info.fileKind : FileKindByName(found);
    if (kind != kKindWav && kind != kKindOgg) {
        ReportErrorAt(engine, 100030, ErrorLevel::Command, {ThisCommand(engine), found});
        return -1;
    }
    {
        std::lock_guard<std::mutex> lock(engine.engineLock);
        channel.format = kind == kKindOgg ? kSoundOgg : kSoundWav;
    }
    // Waits until the sound thread has run the load before the command goes on.
    AwaitSoundRequest(engine, PostSoundRequest(engine, node, kRequestLoadFile, 0, found));
    return 0;
}

// What SOUNDINFO reads, taken under the lock in one go.
struct ChannelFacts {
    uint8_t format = 0, audible = 0, state = 0;
    int32_t volume = 0, pan = 0, frequency = 0, start = 0, loopPoint = 0, end = 0, playLimit = 0, passes = 0;
    int64_t played = 0, duration = 0, bytesPerSecond = 0;
    platform::PcmFormat wave;
    std::string fileName;
};

// One lock around all fields gives SOUNDINFO a consistent snapshot while the sound thread keeps
// writing.
ChannelFacts ReadFacts(Engine& engine, const SoundChannel& c) {
    std::lock_guard<std::mutex> lock(engine.engineLock);
    ChannelFacts f;
    f.format = c.format;
    f.audible = c.audible;
    f.state = c.state;
    f.volume = c.currentVolume;
    f.pan = c.pan;
    f.frequency = c.frequency;
    f.start = c.start;
    f.loopPoint = c.loopPoint;
    f.end = c.end;
    f.playLimit = c.playLimit;
    f.passes = c.passCounter;
    f.played = c.playedBytes;
    f.duration = c.duration;
    f.bytesPerSecond = c.bytesPerSecond;
    f.wave = c.waveFormat;
    f.fileName = c.fileName;
    return f;
}

// Clears the output element to "" or 0 according to its type. A missing variable, an element out
// of range or an uncreated type is left untouched with nothing reported.
void ClearElement(Engine& engine, const VariableReference& out) {
    const Variable* v = FindVariable(engine, out.number);
    if (!v || ElementOutOfRange(engine, out.number, out.offset)) return;
    if (v->type == kTypeString) SetString(engine, out.number, out.offset, "");
    else if (v->type == kTypeInteger || v->type == kTypeReal) SetInteger(engine, out.number, out.offset, 0);
}

}  // namespace

bool ResolveSoundName(Engine& engine, std::string_view name, bool hasNumber, int64_t number, std::string& path,
                      bool& isFolder) {
    std::string full(name);
    // The number joins the name with a dot, or stands alone when the name is empty, so "" and 3
    // give "3".
    if (hasNumber) full += (full.empty() ? "" : ".") + IntegerText(number);
    ResolvedLayerPath resolved;
    const std::string& base = engine.sound.soundPath;
    if (ResolveLayerPath(engine, full, base, resolved) != 0) return false;
    path = std::move(resolved.path);
    // Against the empty base the name stands alone, directly below the sound root.
    if (base.empty() && !path.empty() && path[0] == '/') path.erase(0, 1);
    isFolder = resolved.isFolder;
    return true;
}

EngineNode* FindSound(Engine& engine, std::string_view path) { return FindChildQuietly(&engine.soundRoot, path, 0); }

int HandleSound(Engine& engine) {
    if (FetchArguments(engine) != 0) return -1;
    // The arguments are fetched first; with sound off the command then does nothing.
    if (!engine.config.soundEnabled) return 0;
    std::string path;
    bool isFolder = false;
    if (!ResolveArguments(engine, path, isFolder)) return -1;
    // A name that resolves to a folder cannot be a sound.
    if (isFolder) {
        ReportErrorAt(engine, 101292, ErrorLevel::Command, {ThisCommand(engine), path + "/"});
        return -1;
    }
    EngineNode* node = FindSound(engine, path);
    if (!node) {
        // A missing sound is created only when a file is given as argument 3, and otherwise the
        // command does nothing.
        if (!ArgGiven(engine, 3)) return 0;
        EngineNode* parent = ResolveGroupPath(engine, path, &engine.soundRoot);
        if (!parent) return -1;
        node = CreateSoundNode(engine, parent, LeafName(path), 1);
        if (!node) {
            // A node that cannot be made is reported as out of memory.
            ReportErrorAt(engine, 100010, ErrorLevel::Ends);
            return -1;
        }
    }
    SoundChannel* channel = ChannelOf(node);
    // A node that is not a channel is left alone.
    if (!channel) return 0;
    if (ArgGiven(engine, 3)) {
        const int loaded = LoadSoundFile(engine, node, *channel, ArgText(engine, 3));
        if (loaded < 0) return -1;
        // A file that is nowhere ends the command with the sound as it is: the settings were meant for that file.
        if (loaded > 0) return 0;
    }

    // Argument 2 sets the audible flag under the lock, and a set-volume request carrying the
    // unchanged current volume is posted so that the sound thread acts on the new flag.
    if (ArgGiven(engine, 2)) {
        int32_t volume = 0;
        {
            std::lock_guard<std::mutex> lock(engine.engineLock);
            channel->audible = static_cast<uint8_t>(ArgInteger(engine, 2));
            volume = channel->currentVolume;
        }
        PostSoundRequest(engine, node, kRequestSetVolume, volume);
    }
    // The queue runs requests in posting order: start, loop point, end, play count, pan, frequency
    // and volume, with play or stop last.
    if (ArgGiven(engine, 6)) PostSoundRequest(engine, node, kRequestSetStart, Low32(engine, 6));
    if (ArgGiven(engine, 7)) PostSoundRequest(engine, node, kRequestSetLoopPoint, Low32(engine, 7));
    if (ArgGiven(engine, 8)) PostSoundRequest(engine, node, kRequestSetEnd, Low32(engine, 8));
    if (ArgGiven(engine, 9)) {
        {
            std::lock_guard<std::mutex> lock(engine.engineLock);
            // playLimit is set here for the tracker, and the same number is posted for the
            // decoder's own count.
            channel->playLimit = Low32(engine, 9);
        }
        PostSoundRequest(engine, node, kRequestSetPlayCount, Low32(engine, 9));
    }
    if (ArgGiven(engine, 11)) PostSoundRequest(engine, node, kRequestSetPan, Low32(engine, 11));
    if (ArgGiven(engine, 12)) PostSoundRequest(engine, node, kRequestSetFrequency, Low32(engine, 12));
    // When argument 4 (play or stop) is given, argument 10 becomes a fade target instead of an
    // immediate volume.
    if (ArgGiven(engine, 10))
        PostSoundRequest(engine, node, ArgGiven(engine, 4) ? kRequestFadeVolume : kRequestSetVolume,
                         Low32(engine, 10));
    if (ArgGiven(engine, 4)) {
        // Argument 5 is the fade time for play or stop, or 0 when it is absent; argument 4 = 1
        // with 5 = 500 posts a play with 500.
        const int32_t fade = ArgGiven(engine, 5) ? Low32(engine, 5) : 0;
        // Only 1 plays and waits for its request to run; any other value stops without waiting.
        if (Low32(engine, 4) == 1) {
            AwaitSoundRequest(engine, PostSoundRequest(engine, node, kRequestPlay, fade));
        } else {
            PostSoundRequest(engine, node, kRequestStop, fade);
        }
    }
    return 0;
}

int HandleSoundDelete(Engine& engine) {
    if (FetchArguments(engine) != 0) return -1;
    std::string path;
    bool isFolder = false;
    if (!ResolveArguments(engine, path, isFolder)) return -1;
    // A folder name or a missing node makes the command do nothing.
    EngineNode* node = isFolder ? nullptr : FindSound(engine, path);
    SoundChannel* channel = ChannelOf(node);
    if (!channel) return 0;
    PostSoundRequest(engine, node, kRequestUnload, 0);
    // The wait for an empty channel happens before the lock is taken.
    AwaitEmptyChannel(engine, *channel);
    {
        std::lock_guard<std::mutex> lock(engine.engineLock);
        // Requests still queued for it must not reach a channel that is gone.
        ForgetSoundRequests(engine, node);
        UnlinkNode(node);
    }
    // The node is freed outside the lock, after it has been unlinked and its queued requests
    // dropped.
    DestroyTree(node);
    return 0;
}

int HandleSoundInfo(Engine& engine) {
    if (FetchArguments(engine) != 0) return -1;
    std::string path;
    bool isFolder = false;
    if (!ResolveArguments(engine, path, isFolder)) return -1;
    // Argument 22 is the output element for every selector.
    const VariableReference out = ArgReference(engine, 22);
    SoundChannel* channel = ChannelOf(isFolder ? nullptr : FindSound(engine, path));
    // An unknown sound clears the output, and the command succeeds.
    if (!channel) {
        ClearElement(engine, out);
        return 0;
    }
    const ChannelFacts f = ReadFacts(engine, *channel);
    const bool hasFormat = f.format != kSoundNone;
    // Selectors 2..7 exclude one another: the first one given stores its value and ends the
    // command. Without a loaded format, all but 4 read 0, and 4 is 1 for fading, playing or
    // stopping.
    for (int id = 2; id <= 7; ++id) {
        if (!ArgGiven(engine, id)) continue;
        int64_t value = 0;
        switch (id) {
        case 2: value = hasFormat ? 1 : 0; break;
        case 3: value = hasFormat ? f.audible : 0; break;
        case 4: value = f.state >= kChannelFading && f.state <= kChannelStopping ? 1 : 0; break;
        case 5: value = hasFormat ? f.volume : 0; break;
        case 6: value = hasFormat ? f.pan : 0; break;
        default: value = hasFormat ? f.frequency : 0; break;
        }
        SetInteger(engine, out.number, out.offset, value);
        return 0;
    }
    // Every selector given is stored in turn, so the last of them in this order is what remains.
    for (int id : {9, 8, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21}) {
        if (!ArgGiven(engine, id)) continue;
        std::optional<int64_t> value;
        switch (id) {
        case 9: value = f.format; break;
        // The file name goes through SetString, so a numeric output reports 101140 while the loop
        // goes on.
        case 8: SetString(engine, out.number, out.offset, f.fileName); break;
        case 10: value = f.start; break;
        case 11: value = f.loopPoint; break;
        case 12: value = f.end; break;
        case 13: value = f.playLimit; break;
        case 14: value = f.passes; break;
        case 15:
            // Nothing loaded gives no rate to divide by, so a text output reports and a numeric
            // one is cleared to 0.
            if (f.bytesPerSecond == 0) {
                const Variable* v = FindVariable(engine, out.number);
                if (v && v->type == kTypeString) {
                    ReportErrorAt(engine, 101140, ErrorLevel::Command);
                    return -1;
                }
                ClearElement(engine, out);
            } else {
                // Converts played bytes to milliseconds: 88,200 bytes at 176,400 bytes per second
                // gives 500, and a negative lead-in position gives a negative time.
                value = f.played * 1000 / f.bytesPerSecond;
            }
            break;
        case 16: value = f.duration; break;
        case 17: value = f.wave.channels; break;
        case 18: value = f.wave.bitsPerSample; break;
        case 19: value = f.wave.sampleRate; break;
        // Selectors 20 and 21 both read bytesPerSecond.
        default: value = f.bytesPerSecond; break;
        }
        // No value is set for selectors that stored or cleared the output themselves.
        if (value) SetInteger(engine, out.number, out.offset, *value);
    }
    return 0;
}

int HandleBackground(Engine& engine) {
    if (FetchArguments(engine) != 0) return -1;
    if (ArgGiven(engine, 0)) {
        engine.run.screenSaverBlock = static_cast<uint8_t>(ArgInteger(engine, 0));
        // The screen-saver block takes effect at once.
        ApplyScreenSaverBlock(engine);
    }
    // The flag changes only while window 0 is active, and it is written under the lock because the
    // sound thread reads it to decide whether channels are suspended.
    if (ArgGiven(engine, 1) && engine.windows[0].active) {
        std::lock_guard<std::mutex> lock(engine.engineLock);
        engine.run.runWhenInactive = static_cast<uint8_t>(ArgInteger(engine, 1)) != 0;
    }
    return 0;
}

}  // namespace kavrin
