/*
 * Draws the one message onto its target layer frame by frame. RenderMessage walks the queued codes
 * from codePos and takes character bytes from chars at bytePos. It stops at a wait code, or when a
 * character's delay has not yet run out, and resumes there on the next frame. MessageWaitStep runs
 * it for a thread whose textBusy is set: held hurry keys and pressed advance keys either pass a
 * wait or make the rest draw at once. When every code is used up the message is marked finished,
 * and ResetMessageIfFinished empties the queue for the next command that fills it.
 */
#include "message/message.h"

#include <algorithm>
#include <cstring>

#include "core/engine.h"
#include "core/error.h"
#include "graphics/compose.h"
#include "graphics/layer.h"
#include "graphics/text_render.h"

namespace kavrin {

namespace {

// Advance keys count when they went down in this frame, hurry keys while they are held.
bool AdvanceKeyPressed(const Engine& engine) {
    // Slots 0 to 3 of keys are the advance keys; a key the input table does not know counts as not
    // pressed.
    for (int i = 0; i < 4; ++i) {
        const KeyState* key = engine.input.keys.Find(engine.message.keys[i]);
        if (key && key->keyValue == 1) return true;
    }
    return false;
}

// Slots 4 to 7 are the hurry keys; any positive keyValue counts, so a key held over many frames
// keeps hurrying.
bool HurryKeyHeld(const Engine& engine) {
    for (int i = 4; i < 8; ++i) {
        const KeyState* key = engine.input.keys.Find(engine.message.keys[i]);
        if (key && key->keyValue > 0) return true;
    }
    return false;
}

// Steps past the 'C' code that stopped rendering; restarting the timer makes the next character's
// delay count from now, not from when the wait began.
void PassWait(MessageState& message) {
    message.restartTimer = true;
    message.waiting = 0;
    ++message.codePos;
}

// Adds in 64 bits and clamps, so a pen position never wraps: INT32_MAX - 5 plus 10 gives
// INT32_MAX.
int32_t SaturatedSum(int32_t a, int64_t b) {
    return static_cast<int32_t>(std::clamp<int64_t>(a + b, INT32_MIN, INT32_MAX));
}

// Zeroes the pixels, four bytes each, capped at what the pixel vector holds; the pen then goes
// back to the top left.
void ClearPage(MessageState& message, Layer* layer) {
    if (layer && layer->HasPixels()) {
        const size_t bytes = static_cast<size_t>(layer->width) * static_cast<size_t>(layer->height) * 4;
        std::memset(layer->Bytes(), 0, std::min(bytes, layer->pixels.size() * 4));
    }
    message.penX = 0;
    message.penY = 0;
}

}  // namespace

bool CharDelayPending(Engine& engine) {
    MessageState& message = engine.message;
    // Instant drawing never waits, and neither does the first character of a message (bytePos 0).
    if (message.instant || message.bytePos <= 0) return false;
    // Delays are stored clamped to 0..32767, so the cast chain yields that same non-negative
    // number. With delay 40 and charClock 1000, now 1030 is pending; at 1050 the clock becomes
    // 1040.
    const auto delay = static_cast<uint32_t>(static_cast<int32_t>(message.delays[message.codePos]));
    if (delay > engine.platform->Milliseconds() - message.charClock) return true;
    // The clock moves by the delay, not to now: a late frame draws every character that fell due.
    message.charClock += delay;
    return false;
}

// Only the queue and the positions are cleared; keys, colour, size, settings and the target stay
// as they are.
void ResetMessageIfFinished(MessageState& message) {
    if (!message.finished) return;
    message.finished = false;
    message.restartTimer = true;
    message.byteCount = message.codeCount = message.bytePos = message.codePos = 0;
    message.chars.fill(0);
    message.codes.fill(0);
    message.sizes.fill(0);
    message.delays.fill(0);
    message.colours.fill(0);
    message.bolds.fill(0);
}

void RenderMessage(Engine& engine) {
    MessageState& message = engine.message;
    EngineNode* target = engine.graphics.textTarget;
    Layer* layer = LayerOf(target);
    if (!layer) return;
    bool changed = false;
    // codePos only moves at the bottom of the loop, so every early return leaves the same code to
    // be tried again next frame.
    while (message.codePos < message.codeCount) {
        if (message.restartTimer) {
            message.restartTimer = false;
            message.charClock = engine.platform->Milliseconds();
        }
        const char code = message.codes[message.codePos];
        switch (code) {
        case '1':
        case '2': {
            if (CharDelayPending(engine)) return;
            const int32_t bytes = code == '2' ? 2 : 1;
            // After a full page the rest of the text is gone: its codes pass without drawing.
            if (message.bytePos + bytes > message.byteCount) break;
            if (BreakLine(engine, message, layer->width, layer->height) == LineBreak::Handled) {
                changed = true;
                break;
            }
            // Colour, size and bold are stored per code index, while the character's bytes are
            // indexed by bytePos.
            const int32_t at = message.codePos;
            const int32_t advance =
                DrawGlyph(engine, std::string_view(message.chars.data() + message.bytePos, static_cast<size_t>(bytes)),
                          message.colours[at], message.sizes[at], message.bolds[at] != 0, message.antialias != 0,
                          message.penX, message.penY, message.blend != 0, target);
            message.penX = SaturatedSum(message.penX, advance);
            message.bytePos += bytes;
            changed = true;
            break;
        }
        // codePos stays on the 'C' until PassWait moves it; clearing instant makes hurrying stop
        // at each wait.
        case 'C':
            message.waiting = 1;
            message.instant = false;
            return;
        case 'E': break;
        case 'P':
        case 'p':
            ClearPage(message, layer);
            changed = true;
            break;
        // Lowercase and uppercase codes act alike here; the line moves down by the size recorded
        // when this code was queued.
        case 'R':
        case 'r':
            message.penX = 0;
            message.penY = SaturatedSum(message.penY, message.sizes[message.codePos]);
            break;
        // An unknown code stops rendering without being consumed.
        default: ReportErrorAt(engine, 900010, ErrorLevel::Command); return;
        }
        ++message.codePos;
        // Once anything has changed, the target is marked after every later code of this call too.
        if (changed) MarkDirty(target);
    }
    // Reached only when every code has been consumed.
    message.instant = false;
}

void MessageWaitStep(Engine& engine, ScriptThread& thread) {
    if (!thread.textBusy) return;
    MessageState& message = engine.message;
    // With active other than 1 nothing is drawn and the thread is released at once.
    if (message.active == 1) {
        if (HurryKeyHeld(engine)) {
            if (message.waiting)
                PassWait(message);
            else
                message.instant = true;
        }
        RenderMessage(engine);
        // Checked again after drawing, so a key down in the frame that reached a wait passes it at
        // once.
        if (message.codeCount > 0 && (AdvanceKeyPressed(engine) || HurryKeyHeld(engine))) {
            if (message.waiting)
                PassWait(message);
            else if (message.codePos < message.codeCount)
                message.instant = true;
        }
        if (message.codePos < message.codeCount) return;
        // A message with no consumed code only releases the thread; it is not marked finished.
        if (message.codePos > 0) message.finished = true;
    }
    ResetMessageIfFinished(message);
    thread.textBusy = false;
}

std::string MessageCharsText(const Engine& engine) {
    const auto& chars = engine.message.chars;
    // strnlen stops at the first NUL or at the array's end, so at most kMessageCapacity bytes come
    // back.
    return std::string(chars.data(), strnlen(chars.data(), chars.size()));
}

std::string MessageCodesText(const Engine& engine) {
    const auto& codes = engine.message.codes;
    return std::string(codes.data(), strnlen(codes.data(), codes.size()));
}

namespace {

// Truncates to one byte less than the buffer so a NUL always follows; byteCount and codeCount are
// left unchanged.
void CopyIntoBuffer(std::array<char, kMessageCapacity>& buffer, std::string_view text) {
    const size_t n = std::min(text.size(), buffer.size() - 1);
    std::memcpy(buffer.data(), text.data(), n);
    buffer[n] = 0;
}

}  // namespace

void WriteMessageChars(Engine& engine, std::string_view text) { CopyIntoBuffer(engine.message.chars, text); }
void WriteMessageCodes(Engine& engine, std::string_view text) { CopyIntoBuffer(engine.message.codes, text); }

}  // namespace kavrin
