// The headless backend: virtual clock, remembered windows and pictures, scripted input.
#include "platform/headless/headless_platform.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace kavrin::platform {

namespace {

// A decimal number that is the whole word (every byte of it, not only those before a NUL) and lies within
// [low, high].
bool ParseInt(const std::string& text, long long& value, long long low = INT32_MIN, long long high = INT32_MAX) {
    // from_chars rejects a leading '+', so one is skipped when a digit or other character follows
    // it: "+5" parses as 5, while "+", "+-5" and "++5" keep the '+' and fail.
    const char* first = text.data();
    const char* last = first + text.size();
    if (first != last && *first == '+' && last - first > 1 && first[1] != '-') ++first;
    long long parsed = 0;
    const auto [end, error] = std::from_chars(first, last, parsed);
    // The text must be non-empty, be consumed to its last byte and fit the range; "12x", "" and
    // "300" with high 255 all fail and leave `value` untouched.
    if (error != std::errc() || end != last || first == last || parsed < low || parsed > high) return false;
    value = parsed;
    return true;
}

// A word as an error message quotes it: at most 40 bytes of it.
std::string Quoted(const std::string& word) {
    // A word longer than 40 bytes keeps its first 40 bytes followed by "...", so a long bad word
    // in a script cannot swamp the error line.
    return "\"" + (word.size() <= 40 ? word : word.substr(0, 40) + "...") + "\"";
}

// Folds a text onto one log line: each run of CR and LF bytes becomes one space, and none is added
// right after a space, so "a\r\nb" gives "a b" and "a \nb" gives "a b".
std::string OneLine(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '\n' || c == '\r') {
            if (out.empty() || out.back() != ' ') out += ' ';
        } else {
            out += c;
        }
    }
    return out;
}

// The clipboard line's text may hold the control characters a clipboard can: \t, \n, \r, and \\ for a backslash.
bool UnescapeClipboardText(const std::string& text, std::string& out) {
    // The result is built apart from `out`, so the caller may pass the same string as input and
    // output, as the "clipboard" verb does.
    std::string result;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            result += text[i];
            continue;
        }
        // A backslash as the last byte has nothing to escape, so the whole text is refused and
        // `out` is left unchanged.
        if (++i == text.size()) return false;
        // "a\tb" written with a backslash and a t becomes 'a', a tab, 'b'; a doubled backslash
        // becomes one, and any other escaped byte fails.
        switch (text[i]) {
        case '\\': result += '\\'; break;
        case 't': result += '\t'; break;
        case 'n': result += '\n'; break;
        case 'r': result += '\r'; break;
        default: return false;
        }
    }
    out = std::move(result);
    return true;
}

}  // namespace

// Reads a script of "FRAME verb arguments" lines into `out.lines`, checking each verb's argument
// count and ranges. The first bad line stops the parse with a message naming its line number, and
// `out.lines` then holds only the lines accepted before it.
bool ParseScriptedInput(std::string_view text, ScriptedInput& out, std::string& error) {
    out.lines.clear();
    std::istringstream in{std::string(text)};
    std::string raw;
    int number = 0;
    while (std::getline(in, raw)) {
        // Blank and comment lines are counted too, so the numbers in error messages match the
        // file's own lines.
        ++number;
        // Drops the CR of a CRLF line end, so scripts written with either line ending parse alike.
        if (!raw.empty() && raw.back() == '\r') raw.pop_back();
        // Input files are text: a NUL would end a word early for whatever reads it as a C string (a file name,
        // a number), so a line that holds one is refused as a whole.
        if (raw.find('\0') != std::string::npos)
            return (error = "line " + std::to_string(number) + ": a NUL byte (input files are text)"), false;
        // A comment starts with '#' at the start of a word; "text" keeps the rest of its line whole.
        std::istringstream words(raw);
        std::string frameText, verb;
        // A line with no words or whose first word starts with '#' is skipped before any checking.
        if (!(words >> frameText) || frameText[0] == '#') continue;
        auto fail = [&](const std::string& why) {
            error = "line " + std::to_string(number) + ": " + why;
            return false;
        };
        long long frame = 0;
        // Frames are non-negative; a negative or non-numeric first word is an error rather than a
        // comment.
        if (!ParseInt(frameText, frame, 0, LLONG_MAX))
            return fail("expected a frame number, found " + Quoted(frameText));
        if (!(words >> verb)) return fail("missing event after the frame number");
        ScriptedInput::Line line;
        line.frame = static_cast<uint64_t>(frame);
        line.verb = verb;
        line.lineNumber = number;
        std::string rest;
        // Everything after the verb, with leading spaces and tabs removed, is kept in `rest` for
        // the verbs that take free text.
        std::getline(words, rest);
        size_t start = rest.find_first_not_of(" \t");
        line.rest = start == std::string::npos ? std::string() : rest.substr(start);
        // Only "text" and "clipboard" keep '#' and spacing as written; for every other verb the
        // arguments are split on whitespace and a word starting with '#' ends them.
        if (verb != "text" && verb != "clipboard") {
            std::istringstream argWords(line.rest);
            std::string w;
            while (argWords >> w) {
                if (w[0] == '#') break;
                line.words.push_back(w);
            }
        }
        // Each verb needs an exact number of words, so extra arguments are refused rather than
        // ignored.
        auto need = [&](size_t n) { return line.words.size() == n; };
        long long v = 0, v2 = 0;
        if (verb == "key") {
            if (!need(2) || !ParseInt(line.words[0], v, 0, 255) || (line.words[1] != "down" && line.words[1] != "up"))
                return fail("usage: FRAME key VK down|up (VK 0..255)");
            // The parsed number is kept in `numbers` so that Apply need not parse the words again.
            line.numbers[0] = v;
        } else if (verb == "mouse") {
            if (!need(2) || !ParseInt(line.words[0], v) || !ParseInt(line.words[1], v2))
                return fail("usage: FRAME mouse X Y (-2147483648..2147483647)");
            line.numbers = {v, v2, 0};
        } else if (verb == "button") {
            if (!need(2) || (line.words[0] != "left" && line.words[0] != "right" && line.words[0] != "middle") ||
                (line.words[1] != "down" && line.words[1] != "up"))
                return fail("usage: FRAME button left|right|middle down|up");
        } else if (verb == "wheel") {
            if (!need(1) || !ParseInt(line.words[0], v))
                return fail("usage: FRAME wheel DELTA (-2147483648..2147483647)");
            line.numbers[0] = v;
        } else if (verb == "activate") {
            if (!need(1) || (line.words[0] != "0" && line.words[0] != "1")) return fail("usage: FRAME activate 0|1");
        } else if (verb == "close" || verb == "quit" || verb == "maximize") {
            if (!need(0)) return fail(Quoted(verb) + " takes no arguments");
        } else if (verb == "answer") {
            if (!need(1) || !ParseInt(line.words[0], v)) return fail("usage: FRAME answer N (-2147483648..2147483647)");
            line.numbers[0] = v;
        } else if (verb == "screenshot") {
            if (!need(1)) return fail("usage: FRAME screenshot FILE.png");
        } else if (verb == "joy") {
            long long n = 0;
            // Both forms take exactly four words; the second word picks which range check applies
            // to N and VALUE.
            const bool axis = need(4) && line.words[1] == "axis";
            const bool button = need(4) && line.words[1] == "button";
            // J must lie in 0..kMaxJoysticks-1, axis N is 0 (x) or 1 (y) with VALUE within plus or
            // minus kJoystickAxisRange, and button N is 0..31 with VALUE 0 or 1.
            if (!(axis || button) || !ParseInt(line.words[0], v, 0, kMaxJoysticks - 1) || !ParseInt(line.words[2], n) ||
                !ParseInt(line.words[3], v2) ||
                (axis && (n < 0 || n > 1 || v2 < -kJoystickAxisRange || v2 > kJoystickAxisRange)) ||
                (button && (n < 0 || n > 31 || (v2 != 0 && v2 != 1))))
                return fail("usage: FRAME joy J axis N VALUE | FRAME joy J button N 0|1 (J 0..15; axis 0 x, 1 y, "
                            "VALUE -1000..1000; button 0..31)");
            // `numbers` holds the joystick, then the axis or button number, then the value.
            line.numbers = {v, n, v2};
        } else if (verb == "drop") {
            if (line.words.empty()) return fail("usage: FRAME drop FILE...");
        } else if (verb == "text") {
            // Any text, possibly empty.
        } else if (verb == "clipboard") {
            // The escapes are decoded here, once, so `rest` holds the clipboard text itself.
            if (!UnescapeClipboardText(line.rest, line.rest)) return fail("clipboard: unknown escape (\\, \\t, \\n and \\r only)");
        } else if (verb == "menu" || verb == "popup") {
            // The id is checked against the full unsigned 32-bit range, which is why the parse
            // uses a long long.
            if (!need(1) || !ParseInt(line.words[0], v, 0, UINT32_MAX))
                return fail("usage: FRAME " + verb + " ID (ID 0..4294967295)");
            line.numbers[0] = v;
        } else if (verb == "tray") {
            if (!need(1) || (line.words[0] != "left" && line.words[0] != "double" && line.words[0] != "right"))
                return fail("usage: FRAME tray left|double|right");
        } else {
            return fail("unknown event " + Quoted(verb));
        }
        out.lines.push_back(std::move(line));
    }
    // A stable sort orders lines by frame and keeps the file order among lines of the same frame,
    // so "5 key 65 down" written before "5 key 65 up" is also applied first.
    std::stable_sort(out.lines.begin(), out.lines.end(),
                     [](const ScriptedInput::Line& a, const ScriptedInput::Line& b) { return a.frame < b.frame; });
    return true;
}

// Takes ownership of the parsed script; `padKeys` decides whether scripted pad buttons also raise
// key events.
HeadlessPlatform::HeadlessPlatform(ScriptedInput input, bool padKeys) : input_(std::move(input)), padKeysOn_(padKeys) {
    // The joysticks a run has are those its input moves: 0 up to the highest one named.
    for (const auto& line : input_.lines)
        if (line.verb == "joy") joystickCount_ = std::max(joystickCount_, static_cast<int>(line.numbers[0]) + 1);
}

// Advances the virtual clock by `milliseconds`, handing the turn-taking thread every turn that
// falls due on the way and mixing audio up to each turn. With elapsed 0 and period 10, Sleep(25)
// grants turns at 10 and 20, leaves the next turn at 30 and ends with the clock at 25.
void HeadlessPlatform::Sleep(uint32_t milliseconds) {
    // Holding `clockMutex_` for the whole call keeps two sleepers from advancing the clock past
    // each other's turns.
    std::lock_guard<std::mutex> clock(clockMutex_);
    const uint64_t target = elapsed_.load() + milliseconds;
    for (;;) {
        std::unique_lock<std::mutex> lock(turnMutex_);
        // Without turns, after they end, or when the next turn lies beyond the target, the clock
        // just jumps to the target.
        if (!turnsBegun_ || turnsEnded_ || nextTurn_ > target) break;
        // The thread may still be on its way to its first wait.
        turnSignal_.wait(lock, [&] { return turnWaiting_ || turnsEnded_; });
        if (turnsEnded_) break;
        const uint64_t at = nextTurn_;
        lock.unlock();
        // The clock and the audio reach the turn's time before the thread is released, so the
        // thread sees the time of its own turn.
        audio_.MixUntil(at);
        elapsed_ = at;
        lock.lock();
        // Clearing `turnWaiting_` here, under the lock, makes the next wait below hold until
        // AwaitTurn sets it again, that is, until the thread's work for this turn is done.
        turnGranted_ = true;
        turnWaiting_ = false;
        turnSignal_.notify_all();
        // The turn is over when the thread waits again (or has ended).
        turnSignal_.wait(lock, [&] { return turnWaiting_ || turnsEnded_; });
        // The next turn is counted from this turn's time, not from the target, so turns stay on a
        // fixed grid of `period` milliseconds.
        nextTurn_ = at + turnPeriod_;
    }
    // The part of the sleep after the last granted turn is mixed and added here.
    audio_.MixUntil(target);
    elapsed_ = target;
}

// Starts lockstep turns for a thread that calls AwaitTurn; the first turn falls one period after
// the present virtual time.
void HeadlessPlatform::BeginTurns(uint32_t period) {
    std::lock_guard<std::mutex> lock(turnMutex_);
    turnsBegun_ = true;
    turnsEnded_ = false;
    // A period of 0 would never let the clock pass a turn, so it is taken as 1 ms.
    turnPeriod_ = period == 0 ? 1 : period;
    nextTurn_ = elapsed_.load() + turnPeriod_;
}

// Called by the turn-taking thread between turns: it announces that it waits, then blocks until
// Sleep grants the next turn or EndTurns is called. After EndTurns it returns at once on every
// call.
void HeadlessPlatform::AwaitTurn() {
    std::unique_lock<std::mutex> lock(turnMutex_);
    if (turnsEnded_) return;
    turnWaiting_ = true;
    // Wakes a Sleep that is waiting either for this thread's first wait or for the end of its
    // previous turn.
    turnSignal_.notify_all();
    turnSignal_.wait(lock, [&] { return turnGranted_ || turnsEnded_; });
    // Both flags are cleared so the next grant needs a fresh AwaitTurn.
    turnGranted_ = false;
    turnWaiting_ = false;
}

// Releases the turn-taking thread and any Sleep waiting on it; later Sleep calls advance the clock
// without turns until BeginTurns is called again.
void HeadlessPlatform::EndTurns() {
    std::lock_guard<std::mutex> lock(turnMutex_);
    turnsEnded_ = true;
    turnSignal_.notify_all();
}

// A real wait on the host's clock; the virtual clock does not move.
void HeadlessPlatform::IdleWait(uint32_t milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// Turns the virtual clock into a calendar time: the fields come from the elapsed milliseconds, and
// years and months are counted off one by one with leap years, starting from the year in the code.
// At 90061001 ms this gives day 2 of the first month, 01:01:01.001, with dayOfWeek 2.
LocalTime HeadlessPlatform::Now() {
    // The virtual desktop's clock starts at 2001-01-01 00:00:00.000 (a Monday) with the timer at 10000.
    uint64_t ms = elapsed_.load();
    uint64_t totalSeconds = ms / 1000;
    uint64_t days = totalSeconds / 86400;
    LocalTime t;
    t.millisecond = static_cast<int>(ms % 1000);
    t.second = static_cast<int>(totalSeconds % 60);
    t.minute = static_cast<int>(totalSeconds / 60 % 60);
    t.hour = static_cast<int>(totalSeconds / 3600 % 24);
    // Day 0 has dayOfWeek 1, and the count wraps after 6.
    t.dayOfWeek = static_cast<int>((1 + days) % 7);
    int year = 2001;
    auto leap = [](int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; };
    // Whole years are taken off the day count, a leap year costing 366 days, until the rest lies
    // within the current year.
    while (days >= static_cast<uint64_t>(leap(year) ? 366 : 365)) {
        days -= leap(year) ? 366 : 365;
        ++year;
    }
    static const int kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int month = 0;
    for (; month < 12; ++month) {
        // February gains a day in leap years; what remains after the loop is the 0-based day of
        // the month.
        int len = kMonthDays[month] + (month == 1 && leap(year) ? 1 : 0);
        if (days < static_cast<uint64_t>(len)) break;
        days -= len;
    }
    t.year = year;
    t.month = month + 1;
    t.day = static_cast<int>(days) + 1;
    return t;
}

// The fixed machine of headless runs: what scripts read does not depend on the computer that runs them.
MemoryStatus HeadlessPlatform::Memory() { return {kTotalMemory, kTotalMemory / 4, 75}; }

// Reopening an index first resets all its state (picture, overlays, placement, visibility) to
// defaults.
bool HeadlessPlatform::OpenWindow(int index, const WindowSpec& request) {
    if (index < 0 || index >= kMaxWindows) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    WindowState& w = windows_[index];
    w = WindowState{};
    w.exists = true;
    w.request = request;
    // The desktop of a headless run is 1920 x 1080 and has no window frames.
    if (request.centred) {
        // Centred on a 1920 x 1080 desktop: an 800 x 600 window is placed at 560, 240, and a
        // window larger than the desktop gets a negative position.
        w.placement.x = (1920 - request.width) / 2;
        w.placement.y = (1080 - request.height) / 2;
    } else {
        w.placement.x = request.x;
        w.placement.y = request.y;
    }
    if (request.topmost) w.placement.zOrder = ZOrder::Topmost;
    return true;
}

// Closing keeps the window's last picture and overlays; only the exists and visible flags are
// cleared.
void HeadlessPlatform::CloseWindow(int index) {
    if (index < 0 || index >= kMaxWindows) return;
    std::lock_guard<std::mutex> lock(mutex_);
    windows_[index].exists = false;
    windows_[index].visible = false;
}

// Does not lock `mutex_`; callers hold it already, since every public method that calls it takes
// the lock first.
bool HeadlessPlatform::Exists(int index) const {
    return index >= 0 && index < kMaxWindows && windows_[index].exists;
}

bool HeadlessPlatform::WindowExists(int index) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return Exists(index);
}

void HeadlessPlatform::SetWindowTitle(int index, std::string_view titleUtf8) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (Exists(index)) windows_[index].request.titleUtf8 = std::string(titleUtf8);
}

void HeadlessPlatform::SetWindowSize(int index, int width, int height) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!Exists(index)) return;
    windows_[index].request.width = width;
    windows_[index].request.height = height;
}

void HeadlessPlatform::ShowWindow(int index, bool show) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!Exists(index)) return;
    bool wasVisible = windows_[index].visible;
    windows_[index].visible = show;
    // A desktop activates the main window when it first appears.
    if (show && !wasVisible && index == 0) events_.push_back({EventType::Activate, 0, 1, 0, 0});
}

void HeadlessPlatform::RaiseWindow(int index) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Raising only counts the calls; placement and z-order are left alone.
    if (Exists(index)) ++raiseCount_;
}

FullScreenResult HeadlessPlatform::SetFullScreen(int index, bool on) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!Exists(index)) return FullScreenResult::Failed;
    windows_[index].request.fullScreen = on;
    // Headless full screen only records the request and always switches an existing window.
    return FullScreenResult::Switched;
}

void HeadlessPlatform::SetWindowPosition(int index, int x, int y) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!Exists(index)) return;
    windows_[index].placement.x = x;
    windows_[index].placement.y = y;
}

bool HeadlessPlatform::WindowPosition(int index, int& x, int& y) const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!Exists(index)) return false;
    x = windows_[index].placement.x;
    y = windows_[index].placement.y;
    return true;
}

void HeadlessPlatform::SetWindowZOrder(int index, ZOrder order) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!Exists(index)) return;
    ZOrder& current = windows_[index].placement.zOrder;
    // NoTopmost does not replace the order: it demotes a topmost window to Top and leaves any
    // other order as it was.
    if (order != ZOrder::NoTopmost) {
        current = order;
    } else if (current == ZOrder::Topmost) {
        current = ZOrder::Top;
    }
}

void HeadlessPlatform::SetMaximiseBox(int index, bool on) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (Exists(index)) windows_[index].placement.maximiseBox = on;
}

void HeadlessPlatform::MinimiseWindow(int index, bool minimise) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (Exists(index)) windows_[index].placement.minimised = minimise;
}

bool HeadlessPlatform::WindowMinimised(int index) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return Exists(index) && windows_[index].placement.minimised;
}

bool HeadlessPlatform::SetWindowShape(int index, const std::vector<Rect>& rectangles) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!Exists(index)) return false;
    windows_[index].placement.shaped = true;
    windows_[index].placement.shape = rectangles;
    return true;
}

// Each call hands out one drop's file list, oldest first, matching one DropFiles event; with
// nothing dropped it returns an empty list.
std::vector<std::string> HeadlessPlatform::TakeDroppedFiles() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (drops_.empty()) return {};
    std::vector<std::string> names = std::move(drops_.front());
    drops_.pop_front();
    return names;
}

void HeadlessPlatform::SetCursorShape(CursorShape shape) {
    std::lock_guard<std::mutex> lock(mutex_);
    cursorShape_ = shape;
}

// Every headless window's client area starts at window 0's, where scripted positions are given.
void HeadlessPlatform::WarpMouse(int window, int x, int y) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!Exists(window)) return;
    mouseX_ = x;
    mouseY_ = y;
    // The move is queued as an event, as if the user had moved the mouse.
    events_.push_back({EventType::MouseMove, window, 0, x, y});
}

// Keeps a copy of the presented pixels as the window's picture, updating only the rows and columns
// of `area` that lie within the picture.
bool HeadlessPlatform::Present(int index, const uint32_t* pixels, int width, int height, const Rect& area) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!Exists(index) || width <= 0 || height <= 0 || !pixels) return false;
    WindowState& w = windows_[index];
    if (w.canvasWidth != width || w.canvasHeight != height) {
        // A new size starts the picture over as opaque black, so parts outside `area` are black
        // rather than the previous frame's pixels.
        w.canvas.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0xFF000000u);
        w.canvasWidth = width;
        w.canvasHeight = height;
    }
    // `area` is clipped to the picture, so an area reaching past the edges copies only the part
    // that overlaps.
    int left = std::max(area.left, 0), right = std::min(area.right, width);
    int top = std::max(area.top, 0), bottom = std::min(area.bottom, height);
    for (int y = top; y < bottom; ++y) {
        // Source rows are stored bottom-up: picture row 0 comes from the last source row, and row
        // y from row height - 1 - y.
        const uint32_t* src = pixels + static_cast<size_t>(height - 1 - y) * static_cast<size_t>(width);
        std::copy(src + left, src + right, w.canvas.begin() + static_cast<ptrdiff_t>(y) * width + left);
    }
    return true;
}

bool HeadlessPlatform::LastPresented(int index, std::vector<uint32_t>& pixels, int& width, int& height) const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (index < 0 || index >= kMaxWindows) return false;
    const WindowState& w = windows_[index];
    // A closed window still gives its last picture, passing 0 as its requested width.
    return PictureWithOverlays(w.canvas, w.canvasWidth, w.canvasHeight, w.overlays, w.exists ? w.request.width : 0,
                               w.request.height, pixels, width, height);
}

void HeadlessPlatform::SetOverlay(int index, int slot, const Overlay& overlay) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Out-of-range windows or slots are ignored silently.
    if (index < 0 || index >= kMaxWindows || slot < 0 || slot >= kOverlaySlots) return;
    windows_[index].overlays[slot] = overlay;
}

void HeadlessPlatform::RemoveOverlay(int index, int slot) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (index < 0 || index >= kMaxWindows || slot < 0 || slot >= kOverlaySlots) return;
    windows_[index].overlays[slot].reset();
}

// Applies every script line due by `frame`, in sorted order. Because `nextLine_` only moves
// forward, lines for frames that were skipped are applied at the next call, and no line is applied
// twice.
void HeadlessPlatform::BeginFrame(uint64_t frame) {
    std::lock_guard<std::mutex> lock(mutex_);
    while (nextLine_ < input_.lines.size() && input_.lines[nextLine_].frame <= frame) {
        Apply(input_.lines[nextLine_]);
        ++nextLine_;
    }
}

// Turns one checked script line into state changes and queued events; called with `mutex_` held,
// from BeginFrame.
void HeadlessPlatform::Apply(const ScriptedInput::Line& line) {
    const auto& w = line.words;
    const auto number = [&](int i) { return static_cast<int>(line.numbers[i]); };
    if (line.verb == "key") {
        int vk = number(0);
        bool down = w[1] == "down";
        // The key's held state is kept for KeyIsDown and PressPadKeys, as well as being queued as
        // an event.
        keys_[vk] = down;
        events_.push_back({down ? EventType::KeyDown : EventType::KeyUp, 0, vk, 0, 0});
    } else if (line.verb == "mouse") {
        mouseX_ = number(0);
        mouseY_ = number(1);
        events_.push_back({EventType::MouseMove, 0, 0, mouseX_, mouseY_});
    } else if (line.verb == "button") {
        // Left, right and middle get codes 1, 2 and 4, and the same values are used as the virtual
        // keys of the buttons' held state.
        int code = w[0] == "left" ? 1 : w[0] == "right" ? 2 : 4;
        int vk = code == 1 ? 0x01 : code == 2 ? 0x02 : 0x04;
        bool down = w[1] == "down";
        keys_[vk] = down;
        // Button, wheel and drop events carry the mouse position last set by the script or by
        // WarpMouse.
        events_.push_back({down ? EventType::ButtonDown : EventType::ButtonUp, 0, code, mouseX_, mouseY_});
    } else if (line.verb == "wheel") {
        events_.push_back({EventType::Wheel, 0, number(0), mouseX_, mouseY_});
    } else if (line.verb == "joy") {
        JoystickState& stick = joysticks_[number(0)];
        const int n = number(1), value = number(2);
        if (w[1] == "axis") {
            (n == 0 ? stick.x : stick.y) = value;
        } else {
            // Sets or clears bit N of the button mask, then lets the pad mapping turn the change
            // into key events when that is enabled.
            stick.buttons = value ? stick.buttons | (1u << n) : stick.buttons & ~(1u << n);
            if (padKeysOn_) PressPadKeys();
        }
    } else if (line.verb == "activate") {
        events_.push_back({EventType::Activate, 0, w[0] == "1" ? 1 : 0, 0, 0});
    } else if (line.verb == "close") {
        events_.push_back({EventType::Close, 0, 0, 0, 0});
    } else if (line.verb == "maximize") {
        // Only a window that offers the box can be asked.
        if (windows_[0].exists && windows_[0].placement.maximiseBox) events_.push_back({EventType::Maximise, 0, 0, 0, 0});
    } else if (line.verb == "quit") {
        events_.push_back({EventType::Quit, 0, 0, 0, 0});
    } else if (line.verb == "answer") {
        // Answers queue up for the next message boxes, one per box.
        answers_.push_back(number(0));
    } else if (line.verb == "screenshot") {
        actions_.push_back({ScriptedAction::Kind::Screenshot, w[0]});
    } else if (line.verb == "text") {
        texts_.push_back(line.rest);
    } else if (line.verb == "drop") {
        drops_.push_back(w);
        events_.push_back({EventType::DropFiles, 0, static_cast<int>(w.size()), mouseX_, mouseY_});
    } else if (line.verb == "clipboard") {
        clipboard_ = line.rest;
    } else if (line.verb == "menu") {
        // The id passes through uint32_t so the event's int holds the id's 32-bit pattern.
        events_.push_back({EventType::MenuCommand, 0, static_cast<int>(static_cast<uint32_t>(line.numbers[0])), 0, 0});
    } else if (line.verb == "popup") {
        // Popup answers wait for TrackPopupMenu calls, one answer per call.
        popupAnswers_.push_back(static_cast<uint32_t>(line.numbers[0]));
    } else if (line.verb == "tray") {
        // Only an icon that is shown can be clicked.
        if (trayShown_)
            events_.push_back({EventType::TrayIcon, 0,
                               w[0] == "left" ? kTrayLeftDown : w[0] == "double" ? kTrayLeftDoubleClick : kTrayRightUp, 0, 0});
    }
}

namespace {

// Whether `id` names an item of `menu` (or of its submenus) that can be chosen.
bool Choosable(const std::vector<MenuEntry>& menu, uint32_t id) {
    // Searches the menu tree depth first; a grayed submenu hides everything under it, and an entry
    // with empty text is never choosable.
    for (const MenuEntry& entry : menu) {
        if (entry.hasSubmenu) {
            if (!entry.grayed && Choosable(entry.submenu, id)) return true;
        } else if (!entry.textUtf8.empty() && !entry.grayed && entry.id == id) {
            return true;
        }
    }
    return false;
}

}  // namespace

void HeadlessPlatform::SetMenuBar(int index, const std::vector<MenuEntry>& bar) {
    std::lock_guard<std::mutex> lock(mutex_);
    // An empty bar detaches the menu bar from every window and also hides the menu band.
    menuBarWindow_ = bar.empty() ? kNoMenuBar : index;
    menuBar_ = bar;
    if (bar.empty()) menuBandShown_ = false;
}

void HeadlessPlatform::ShowMenuBand(bool show) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The band can be shown only while the bar belongs to `kMenuBand`; any other owner leaves it
    // hidden.
    menuBandShown_ = show && menuBarWindow_ == kMenuBand;
}

// Returns the id of the next scripted popup answer if the menu can choose it, or 0 when there is
// no answer or the menu does not offer it.
uint32_t HeadlessPlatform::TrackPopupMenu(const std::vector<MenuEntry>& menu, int x, int y) {
    uint32_t chosen = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!popupAnswers_.empty()) {
            // An answer the menu does not offer is a click beside it: the menu is dismissed.
            if (Choosable(menu, popupAnswers_.front())) chosen = popupAnswers_.front();
            popupAnswers_.pop_front();
        }
        ++popupCount_;
    }
    // Printed after the lock is released, so the log write does not hold up other threads.
    std::fprintf(stderr, "kavrin: popup menu at %d, %d -> %u\n", x, y, chosen);
    return chosen;
}

// Headless tray changes always succeed; the shown flag decides whether scripted tray clicks
// produce events.
bool HeadlessPlatform::SetTrayIcon(bool shown, std::string_view tipUtf8) {
    std::lock_guard<std::mutex> lock(mutex_);
    trayShown_ = shown;
    trayTip_ = tipUtf8;
    return true;
}

// Events are handed out first in, first out, whether queued by the script, by the platform or by
// PostEvent.
bool HeadlessPlatform::PollEvent(Event& event) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (events_.empty()) return false;
    event = events_.front();
    events_.pop_front();
    return true;
}

void HeadlessPlatform::PostEvent(const Event& event) {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(event);
}

std::vector<ScriptedAction> HeadlessPlatform::TakeScriptedActions() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<ScriptedAction> out;
    // Swapping hands out all pending actions and leaves the queue empty for the next frame.
    out.swap(actions_);
    return out;
}

// A scripted joystick is a pad in the standard layout: its button numbers are the layout's.
void HeadlessPlatform::PressPadKeys() {
    // Only the first `joystickCount_` pads are passed to the mapping, so joysticks the script
    // never names raise no keys.
    std::array<uint32_t, kMaxJoysticks> buttons{};
    for (int j = 0; j < kMaxJoysticks; ++j) buttons[j] = joysticks_[j].buttons;
    for (const auto& change : pads_.Update(std::span(buttons).first(static_cast<size_t>(joystickCount_)))) {
        // A key that the keyboard already holds gets no pad event, so a pad press cannot send a
        // second down, or an early up, for a held key.
        if (keys_[change.virtualKey]) continue;  // the keyboard holds it already
        events_.push_back({change.down ? EventType::KeyDown : EventType::KeyUp, 0, change.virtualKey, 0, 0});
    }
}

bool HeadlessPlatform::KeyIsDown(int virtualKey) const {
    std::lock_guard<std::mutex> lock(mutex_);
    // A key counts as held when the keyboard holds it or a pad maps onto it; keys outside 0..255
    // are never held.
    return virtualKey >= 0 && virtualKey < 256 && (keys_[virtualKey] || pads_.Down(virtualKey));
}

void HeadlessPlatform::DragWindowByCaption(int index, int x, int y) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!Exists(index)) return;
    // A caption drag is only recorded and logged; the window does not move.
    captionDrags_.push_back({index, x, y});
    std::fprintf(stderr, "kavrin: caption drag of window %d at %d, %d\n", index, x, y);
}

int HeadlessPlatform::OpenJoysticks(int limit) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Opens as many joysticks as the script uses, capped by the caller's limit and by
    // kMaxJoysticks: three used with a limit of 2 opens 2.
    openJoysticks_ = std::clamp(joystickCount_, 0, std::min(limit, kMaxJoysticks));
    return openJoysticks_;
}

bool HeadlessPlatform::ReadJoystick(int index, JoystickState& state) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A joystick that is not open reads as centred with no buttons pressed, and the read still
    // succeeds.
    if (index < 0 || index >= openJoysticks_) {
        state = {};
        return true;
    }
    state = joysticks_[index];
    // The state is returned even for a lost joystick, but the result is false until
    // AcquireJoysticks clears the mark.
    return !joystickLost_[index];
}

void HeadlessPlatform::CloseJoysticks() {
    std::lock_guard<std::mutex> lock(mutex_);
    openJoysticks_ = 0;
}

void HeadlessPlatform::AcquireJoysticks() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Clears the lost mark of every joystick and counts the call.
    joystickLost_.fill(false);
    ++acquireCount_;
}

bool HeadlessPlatform::MousePosition(int window, int& x, int& y) const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!Exists(window)) return false;
    // Scripted positions are in window 0's client coordinates; the other windows sit at the desktop origin.
    x = mouseX_;
    y = mouseY_;
    return true;
}

// Same position as MousePosition, without the window check.
void HeadlessPlatform::MouseScreenPosition(int& x, int& y) const {
    std::lock_guard<std::mutex> lock(mutex_);
    x = mouseX_;
    y = mouseY_;
}

// Hands out the oldest scripted answer, or nothing when the script has none left.
std::optional<int> HeadlessPlatform::TakeAnswer() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (answers_.empty()) return std::nullopt;
    int a = answers_.front();
    answers_.pop_front();
    return a;
}

int HeadlessPlatform::ShowMessageBox(int, std::string_view textUtf8, std::string_view captionUtf8,
                                     MessageBoxButtons buttons, MessageBoxIcon, int defaultButton) {
    // Lists the buttons' results in order so that the 1-based default button can pick among them.
    std::vector<int> choices;
    switch (buttons) {
    case MessageBoxButtons::Ok: choices = {kResultOk}; break;
    case MessageBoxButtons::OkCancel: choices = {kResultOk, kResultCancel}; break;
    case MessageBoxButtons::AbortRetryIgnore: choices = {kResultAbort, kResultRetry, kResultIgnore}; break;
    case MessageBoxButtons::YesNoCancel: choices = {kResultYes, kResultNo, kResultCancel}; break;
    case MessageBoxButtons::YesNo: choices = {kResultYes, kResultNo}; break;
    case MessageBoxButtons::RetryCancel: choices = {kResultRetry, kResultCancel}; break;
    }
    // A default button outside 1..count falls back to the first button: with YesNo, 3 picks Yes.
    const bool known = defaultButton >= 1 && static_cast<size_t>(defaultButton) <= choices.size();
    int result = choices[known ? static_cast<size_t>(defaultButton - 1) : 0];
    // A scripted answer wins and is returned as written, even if the box has no such button.
    if (auto answer = TakeAnswer()) result = *answer;
    std::fprintf(stderr, "kavrin: message box [%s] %s -> %d\n", OneLine(captionUtf8).c_str(), OneLine(textUtf8).c_str(),
                 result);
    return result;
}

int HeadlessPlatform::ShowCustomMessageBox(int, std::string_view textUtf8, std::string_view captionUtf8,
                                           const std::vector<CustomButton>& buttons) {
    // The last button marked default wins; with no buttons and no answer the result is 0.
    int result = buttons.empty() ? 0 : buttons.front().id;
    for (const auto& b : buttons)
        if (b.isDefault) result = b.id;
    if (auto answer = TakeAnswer()) result = *answer;
    std::fprintf(stderr, "kavrin: message box [%s] %s -> %d\n", OneLine(captionUtf8).c_str(), OneLine(textUtf8).c_str(),
                 result);
    return result;
}

bool HeadlessPlatform::ShowInputDialog(int, std::string_view captionUtf8, std::string_view messageUtf8,
                                       std::string& textUtf8, int limitBytes, int codePage) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // With no scripted text left, the caller's text is kept as the dialog's result.
        if (!texts_.empty()) {
            textUtf8 = texts_.front();
            texts_.pop_front();
        }
    }
    // The field would not have taken more than its limit.
    if (limitBytes > 0) textUtf8 = CutToCodePageBytes(textUtf8, codePage, static_cast<size_t>(limitBytes));
    std::fprintf(stderr, "kavrin: input dialog [%s] %s -> %s\n", OneLine(captionUtf8).c_str(),
                 OneLine(messageUtf8).c_str(), OneLine(textUtf8).c_str());
    // The dialog is always confirmed; there is no scripted way to cancel it.
    return true;
}

void HeadlessPlatform::SetClipboardText(std::string_view textUtf8) {
    std::lock_guard<std::mutex> lock(mutex_);
    clipboard_ = std::string(textUtf8);
}

std::optional<std::string> HeadlessPlatform::ClipboardText() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Returns whatever the script or the program set last.
    return clipboard_;
}

bool HeadlessPlatform::ShowPreview(uint64_t foreignWindow, const std::vector<uint32_t>& pixels, int width,
                                   int height) {
    // Previews are only recorded and logged, and always succeed.
    previewRequests_.push_back({foreignWindow, width, height, pixels});
    std::fprintf(stderr, "kavrin: preview %d x %d in window %llu\n", width, height,
                 static_cast<unsigned long long>(foreignWindow));
    return true;
}

bool HeadlessPlatform::LaunchProgram(const std::string& program, const std::vector<std::string>& arguments) {
    // Program runs are recorded with their arguments and logged, each argument in brackets;
    // nothing is started.
    desktopRequests_.push_back({DesktopRequest::Kind::Run, program, arguments});
    std::string line = "kavrin: run [" + program + "]";
    for (const auto& argument : arguments) line += " [" + argument + "]";
    std::fprintf(stderr, "%s\n", line.c_str());
    return true;
}

bool HeadlessPlatform::OpenDocument(const std::string& path) {
    // Documents are recorded and logged rather than opened.
    desktopRequests_.push_back({DesktopRequest::Kind::Open, path, {}});
    std::fprintf(stderr, "kavrin: open [%s]\n", path.c_str());
    return true;
}

// Returns the window's current request, which has been updated by the title, size and full-screen
// setters, or null for a closed or out-of-range index.
const WindowSpec* HeadlessPlatform::Window(int index) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return Exists(index) ? &windows_[index].request : nullptr;
}

bool HeadlessPlatform::WindowVisible(int index) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return Exists(index) && windows_[index].visible;
}

}  // namespace kavrin::platform
