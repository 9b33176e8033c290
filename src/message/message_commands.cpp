// The message commands: MESSAGE and MESSAGEVALUE fill the queue, MESSAGEWAIT closes it and makes the thread
// wait, MESSAGESET sets the target, keys and settings, MESSAGEINFO reads them back.
#include <algorithm>
#include <cstring>

#include "core/engine.h"
#include "core/error.h"
#include "formats/dbcs.h"
#include "graphics/layer.h"
#include "graphics/layer_path.h"
#include "message/message.h"
#include "script/arguments.h"
#include "script/command_handlers.h"
#include "script/evaluator.h"
#include "script/variables.h"

namespace kavrin {

namespace {

// Longest value text MESSAGEVALUE queues; longer ones report 102030.
constexpr int32_t kLongestValueText = 1024;

// A lead byte at the very end of a text has no partner and is queued as a one-byte character.
bool IsLeadByte(uint8_t byte) { return byte >= 0x81 && byte <= 0xFE; }

// Delays are kept in 16 bits; anything outside 0..32767 would not survive the trip.
int16_t StoredDelay(int64_t delay) { return static_cast<int16_t>(std::clamp<int64_t>(delay, 0, 32767)); }

// Every command that queues first empties a finished queue (at start-up the message counts as finished): the
// character clock then starts anew with the message's first character.

// Codes need one entry more for the terminating NUL; a queue that cannot take them all takes none (102000).
bool RoomForCodes(Engine& engine, int64_t count) {
    // The strict comparison keeps a slot for the NUL that QueueCode writes after the last code:
    // with codeCount 8190, one more code fits (8191 < 8192), two do not.
    if (engine.message.codeCount + count < kMessageCapacity) return true;
    ReportErrorAt(engine, 102000, ErrorLevel::Command);
    return false;
}

// The caller must have checked room. Each code records the size current when queued, and a NUL is
// written after it so codes always reads as a terminated string.
void QueueCode(MessageState& message, char code) {
    message.codes[message.codeCount] = code;
    message.sizes[message.codeCount] = static_cast<int16_t>(message.size);
    ++message.codeCount;
    message.codes[message.codeCount] = 0;
}

void QueueCharacter(MessageState& message, bool twoByte) {
    const int32_t at = message.codeCount;
    QueueCode(message, twoByte ? '2' : '1');
    // Two-byte characters wait the full charDelay, one-byte ones half by integer division: 25
    // gives 25 and 12.
    message.delays[at] = StoredDelay(twoByte ? message.charDelay : message.charDelay / 2);
    message.colours[at] = message.colour;
    message.bolds[at] = message.bold;
}

// Characters of a text: a lead byte with a byte behind it makes a two-byte character.
int64_t CharacterCount(std::string_view text) {
    // A trail byte is taken only when one exists: "a", a lead and its trail byte, then a lone lead
    // byte, counts 3.
    int64_t count = 0;
    for (size_t i = 0; i < text.size(); ++count)
        i += (IsLeadByte(static_cast<uint8_t>(text[i])) && i + 1 < text.size()) ? 2 : 1;
    return count;
}

// Appends the bytes and one code per character. `printable` turns one-byte control and high bytes into
// spaces (values shown by MESSAGEVALUE); MESSAGE keeps every byte as it is.
void QueueText(MessageState& message, std::string_view text, bool printable) {
    for (size_t i = 0; i < text.size();) {
        // The same pairing rule as CharacterCount, so the codes queued match the count
        // RoomForCodes checked.
        const bool twoByte = IsLeadByte(static_cast<uint8_t>(text[i])) && i + 1 < text.size();
        if (twoByte) {
            message.chars[message.byteCount++] = text[i];
            message.chars[message.byteCount++] = text[i + 1];
            i += 2;
        } else {
            char c = text[i++];
            const auto byte = static_cast<uint8_t>(c);
            if (printable && (byte < 32 || byte > 126)) c = ' ';
            message.chars[message.byteCount++] = c;
        }
        QueueCharacter(message, twoByte);
    }
    message.chars[message.byteCount] = 0;
}

}  // namespace

int HandleMessage(Engine& engine) {
    if (FetchArguments(engine) != 0) return -1;
    MessageState& message = engine.message;
    // Resetting before the check means a finished message's bytes do not count against the new
    // text.
    ResetMessageIfFinished(message);
    const std::span<const uint8_t> raw = ArgRawCode(engine, 0);
    const std::string_view text(reinterpret_cast<const char*>(raw.data()), raw.size());
    // One byte is kept for the trailing NUL: with byteCount 8000, a text of 191 bytes gives 8191
    // and is refused.
    if (message.byteCount + static_cast<int64_t>(text.size()) >= kMessageCapacity - 1) {
        ReportErrorAt(engine, 102000, ErrorLevel::Command);
        return -1;
    }
    if (!RoomForCodes(engine, CharacterCount(text))) return -1;
    QueueText(message, text, false);
    return 0;
}

int HandleMessageValue(Engine& engine) {
    if (FetchArguments(engine) != 0) return -1;
    MessageState& message = engine.message;
    const std::span<const uint8_t> raw = ArgRawCode(engine, 0);
    const auto length = static_cast<uint32_t>(raw.size());
    std::string text;
    switch (ArgValueType(engine, 0)) {
    // Types 1, 2 and 3 are integer, real and string; any other type queues an empty text.
    case 1: text = IntegerText(EvalInteger(engine, raw.data(), length)); break;
    case 2: text = RealText(EvalReal(engine, raw.data(), length)); break;
    case 3: EvalString(engine, raw.data(), length, text); break;
    default: break;
    }
    // A failed evaluation returns before the queue is touched.
    if (engine.evaluator.failed) return -1;
    ResetMessageIfFinished(message);
    // Checked before the length limit, so a text too long for both reports 102000.
    if (message.byteCount + static_cast<int64_t>(text.size()) > kMessageCapacity - 3) {
        ReportErrorAt(engine, 102000, ErrorLevel::Command);
        return -1;
    }
    if (static_cast<int64_t>(text.size()) > kLongestValueText) {
        ReportErrorAt(engine, 102030, ErrorLevel::Command);
        return -1;
    }
    if (!RoomForCodes(engine, CharacterCount(text))) return -1;
    QueueText(message, text, true);
    return 0;
}

int HandleMessageWait(Engine& engine) {
    ScriptThread& thread = *engine.currentThread;
    // position is compared first, so codeSize - position is only taken when it is not negative.
    if (thread.position > thread.codeSize || thread.codeSize - thread.position < 4) {
        ReportErrorAt(engine, 900060, ErrorLevel::Ends, {static_cast<int64_t>(thread.position)});
        return -1;
    }
    const uint8_t* operand = thread.code + thread.position;
    // The four bytes after the command form a little-endian operand, kept in the thread; position
    // moves past them.
    thread.messageOperand = static_cast<uint32_t>(operand[0]) | static_cast<uint32_t>(operand[1]) << 8 |
                            static_cast<uint32_t>(operand[2]) << 16 | static_cast<uint32_t>(operand[3]) << 24;
    thread.position += 4;
    MessageState& message = engine.message;
    ResetMessageIfFinished(message);
    const bool active = message.active != 0;
    // One 'E' plus each enabled after-code, checked together so either all are queued or none.
    const int64_t codes = 1 + (active ? (message.waitAfter != 0) + (message.newLineAfter != 0) + (message.clearPageAfter != 0) : 0);
    if (!RoomForCodes(engine, codes)) return -1;
    if (active) {
        if (message.waitAfter) QueueCode(message, 'C');
        if (message.newLineAfter) QueueCode(message, 'R');
        if (message.clearPageAfter) QueueCode(message, 'P');
    } else {
        // An inactive message counts as finished at once, so the next command that queues empties
        // it.
        message.finished = true;
    }
    QueueCode(message, 'E');
    // From here MessageWaitStep holds the thread until the message is over; every path returns -1.
    thread.textBusy = true;
    return -1;
}

int HandleMessageSet(Engine& engine) {
    if (FetchArguments(engine) != 0) return -1;
    MessageState& message = engine.message;
    if (ArgGiven(engine, 0) || ArgGiven(engine, 1)) {
        std::string name(ArgText(engine, 0));
        // Argument 1 is appended to the layer name after a dot.
        if (ArgGiven(engine, 1)) name += "." + IntegerText(ArgInteger(engine, 1));
        ResolvedLayerPath resolved;
        if (ResolveLayerPath(engine, name, CurrentLayerPath(engine), resolved) != 0) return -1;
        if (Layer* old = LayerOf(engine.graphics.textTarget)) old->isTextTarget = 0;
        // A folder never becomes the target; it is reported as 101250 like a missing layer.
        EngineNode* node = resolved.isFolder ? nullptr : FindLayerQuietly(engine, resolved.path, 0);
        if (!node) {
            ReportErrorAt(engine, 101250, ErrorLevel::Command, {name});
            return -1;
        }
        engine.graphics.textTarget = node;
        LayerOf(node)->isTextTarget = 1;
    }
    if (ArgGiven(engine, 2)) message.active = static_cast<int32_t>(ArgInteger(engine, 2));
    for (int i = 0; i < 8; ++i) {
        if (!ArgGiven(engine, 3 + i)) continue;
        const int64_t key = ArgInteger(engine, 3 + i);
        // A key of 0 is stored as kNoKey.
        message.keys[i] = key == 0 ? kNoKey : key;
    }
    if (ArgGiven(engine, 11)) message.charDelay = static_cast<int32_t>(ArgInteger(engine, 11));
    // The queue is emptied here, before arguments 12 to 17 add codes.
    ResetMessageIfFinished(message);
    // These arguments act only when given as exactly 1.
    auto asked = [&](int id) { return ArgGiven(engine, id) && ArgInteger(engine, id) == 1; };
    if (asked(16)) {
        if (!RoomForCodes(engine, 1)) return -1;
        QueueCode(message, 'C');
        // With an active message a queued wait ends the call: later codes, the clear (17) and
        // settings 18 to 20 are skipped.
        if (message.active != 0) return -1;
    }
    constexpr struct {
        int id;
        char code;
    } kQueued[] = {{12, 'R'}, {13, 'P'}, {14, 'r'}, {15, 'p'}};
    for (const auto& queued : kQueued) {
        if (!asked(queued.id)) continue;
        if (!RoomForCodes(engine, 1)) return -1;
        QueueCode(message, queued.code);
    }
    // Argument 17 discards the whole queue at once.
    if (asked(17)) {
        message.finished = true;
        ResetMessageIfFinished(message);
    }
    if (ArgGiven(engine, 18)) message.newLineAfter = static_cast<int32_t>(ArgInteger(engine, 18));
    if (ArgGiven(engine, 19)) message.clearPageAfter = static_cast<int32_t>(ArgInteger(engine, 19));
    if (ArgGiven(engine, 20)) message.waitAfter = static_cast<int32_t>(ArgInteger(engine, 20));
    return 0;
}

int HandleMessageInfo(Engine& engine) {
    if (FetchArguments(engine) != 0) return -1;
    // Without a variable there is nowhere to put the answer: nothing is stored.
    if (!ArgGiven(engine, 9)) return 0;
    const MessageState& message = engine.message;
    // The order matches argument ids 2 to 8; active is read as a signed byte.
    const int64_t values[] = {static_cast<int8_t>(message.active), message.penX, message.penY, message.waiting,
                              message.newLineAfter, message.clearPageAfter, message.waitAfter};
    // Only the first given id from 2 to 8 is answered, into the variable argument 9 names.
    for (int id = 2; id <= 8; ++id)
        if (ArgGiven(engine, id)) return StoreCommandNumber(engine, ArgReference(engine, 9), values[id - 2]);
    return 0;
}

}  // namespace kavrin
