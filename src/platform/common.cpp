// Services shared by every backend: paths, processes, code pages, PNG output, instance locks.
#include <fcntl.h>
#include <iconv.h>
#include <limits.h>
#include <png.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <thread>

#include "platform/platform.h"

// The current environment, passed unchanged to every spawned program, so a variable set in this
// process before a spawn reaches the child.
extern char** environ;

namespace kavrin::platform {

// The link /proc/self/exe names this process's executable. readlink adds no terminating zero, so
// the string is built from the returned length. Empty when the link cannot be read.
std::string ExecutablePath() {
    char buffer[PATH_MAX + 1];
    ssize_t n = readlink("/proc/self/exe", buffer, PATH_MAX);
    if (n <= 0) return {};
    return std::string(buffer, static_cast<size_t>(n));
}

// An empty path means the current folder. realpath resolves links and "." and ".." parts, so
// "src/../build" under /work/p becomes "/work/p/build/". A path that does not exist or is not a
// folder gives an empty string.
std::string AbsoluteFolder(std::string_view path) {
    std::string p(path.empty() ? "." : path);
    char resolved[PATH_MAX + 1];
    if (!realpath(p.c_str(), resolved)) return {};
    struct stat st;
    if (stat(resolved, &st) != 0 || !S_ISDIR(st.st_mode)) return {};
    std::string out = resolved;
    // The trailing slash lets callers append a file name directly; the root "/" already ends in
    // one and is not doubled.
    if (out.empty() || out.back() != '/') out += '/';
    return out;
}

// True when chdir succeeds; the change applies to the whole process, every thread included.
bool ChangeCurrentFolder(std::string_view path) {
    return chdir(std::string(path).c_str()) == 0;
}

bool StandardErrorIsTerminal() { return isatty(2) == 1; }

namespace {

// argv[0] is the program exactly as given, followed by the arguments and the closing null pointer
// the spawn calls require. The pointers borrow the strings' storage, so `program` and `arguments`
// must outlive the vector and stay unchanged until the spawn returns.
std::vector<char*> ArgumentVector(const std::string& program, const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    return argv;
}

// The program inherits only the standard streams (as `actions` arranges them) and no blocked signal: nothing
// the engine holds (a device, a library's files, a lock) stays held by a program it started, a new instance of
// itself included.
int Spawn(pid_t& pid, const std::string& program, const std::vector<std::string>& arguments,
          posix_spawn_file_actions_t* actions) {
    std::vector<char*> argv = ArgumentVector(program, arguments);
    posix_spawn_file_actions_t own;
    // Without caller actions an own set is made. Either way the close-from-3 action is appended
    // last, so a caller's dup2 onto 0..2 runs in the child before the descriptor it copied from is
    // closed.
    if (!actions) {
        posix_spawn_file_actions_init(&own);
        actions = &own;
    }
    posix_spawn_file_actions_addclosefrom_np(actions, 3);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // An empty mask together with POSIX_SPAWN_SETSIGMASK leaves the child with no blocked signal,
    // whatever the spawning thread has blocked.
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    // A name without a slash, such as "xdg-mime", is searched in PATH; one with a slash, such as
    // "./tool", is used as a path. The result is 0 or an error number, not -1 with errno.
    const int result = program.find('/') == std::string::npos
                           ? posix_spawnp(&pid, program.c_str(), actions, &attributes, argv.data(), environ)
                           : posix_spawn(&pid, program.c_str(), actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    // Only a set made here is destroyed; a caller's set stays the caller's to destroy.
    if (actions == &own) posix_spawn_file_actions_destroy(&own);
    return result;
}

// Keeps waiting through signal interruptions. Returns the raw status for the W* macros, or -1 when
// waitpid fails for any other reason, such as a child already collected.
int WaitFor(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return status;
}

}  // namespace

// True once the program has started. It says nothing about how the program ends, and no status is
// ever reported back.
bool StartProgram(const std::string& program, const std::vector<std::string>& arguments) {
    if (program.empty()) return false;
    pid_t pid = 0;
    if (Spawn(pid, program, arguments, nullptr) != 0) return false;
    // Nobody waits for the program; a small thread collects its exit status so that it leaves no zombie.
    try {
        std::thread([pid] { WaitFor(pid); }).detach();
    } catch (const std::system_error&) {
        // Without a thread the child stays a zombie until the engine ends; it still runs.
    }
    return true;
}

// Runs the program with standard input from /dev/null, its error output discarded and its standard
// output read through a pipe. The text, at most `limit` bytes, is returned only when the program
// exits normally with status 0. A failed start, a signal or a non-zero status all give an empty
// string, just as a program that prints nothing does.
std::string CaptureProgramOutput(const std::string& program, const std::vector<std::string>& arguments,
                                 size_t limit) {
    if (program.empty()) return {};
    int fds[2];
    // O_CLOEXEC keeps both pipe ends out of any program another thread starts meanwhile. The
    // child's copy on descriptor 1 is made by dup2 and does not carry the flag.
    if (pipe2(fds, O_CLOEXEC) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int rc = Spawn(pid, program, arguments, &actions);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's copy of the write end must be closed, or read would never see end of file after
    // the child exits.
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return {};
    }
    std::string out;
    char buffer[4096];
    for (;;) {
        ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        // Output beyond the limit is read and dropped so that the program is not left blocked.
        size_t room = limit > out.size() ? limit - out.size() : 0;
        // With limit 10 and 8 bytes kept, a 4096-byte chunk has room 2, so 2 bytes are appended
        // and the rest dropped. Once the limit is reached, room is 0 and nothing more is kept.
        out.append(buffer, std::min(room, static_cast<size_t>(n)));
    }
    close(fds[0]);
    // Waiting only after end of file also collects a child whose output was cut at `limit`, so no
    // zombie is left.
    int status = WaitFor(pid);
    if (status < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
    return out;
}

namespace {

// Returns the text up to the first newline, with trailing carriage returns, spaces and tabs
// removed; leading blanks stay. "text/plain \r\nmore" gives "text/plain".
std::string FirstLine(const std::string& text) {
    std::string line = text.substr(0, text.find('\n'));
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
    return line;
}

// The program of a desktop entry's Exec line: its first word, quotes removed.
std::string ExecProgram(const std::string& entryPath) {
    FILE* file = std::fopen(entryPath.c_str(), "rb");
    if (!file) return {};
    std::string text;
    char buffer[4096];
    size_t n;
    while (text.size() < (1u << 20) && (n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
    std::fclose(file);
    bool inMainGroup = false;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = FirstLine(text.substr(start, end - start));
        start = end + 1;
        // A group header switches groups. Only keys inside [Desktop Entry] count, so an Exec line
        // in a later group is skipped.
        if (!line.empty() && line[0] == '[') inMainGroup = line == "[Desktop Entry]";
        // rfind from position 0 only tests whether the line starts with "Exec=".
        if (!inMainGroup || line.rfind("Exec=", 0) != 0) continue;
        std::string word;
        // Index 5 is just past "Exec="; blanks after it are skipped.
        size_t i = 5;
        while (i < line.size() && line[i] == ' ') ++i;
        // A quoted program runs to the closing quote or to the line's end, spaces kept:
        // Exec="/opt/my app/run" %U gives /opt/my app/run. Unquoted, Exec=run %U gives run.
        if (i < line.size() && line[i] == '"') {
            size_t close = line.find('"', i + 1);
            word = line.substr(i + 1, close == std::string::npos ? std::string::npos : close - i - 1);
        } else {
            const size_t blank = line.find(' ', i);
            word = line.substr(i, blank == std::string::npos ? std::string::npos : blank - i);
        }
        // The first Exec line of the main group decides, even when it yields an empty word.
        return word;
    }
    return {};
}

// Splits a colon-separated list, using `fallback` when `text` is null or empty. Empty items are
// dropped, so "a::b:" gives a and b.
std::vector<std::string> SplitList(const char* text, const char* fallback) {
    std::string list = text && *text ? text : fallback;
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find(':', start);
        if (end == std::string::npos) end = list.size();
        if (end > start) out.push_back(list.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

}  // namespace

// Asks xdg-mime for the file's MIME type, then for that type's default desktop entry. The entry
// file is looked up in the user's data folder first, then in each XDG_DATA_DIRS folder. The first
// entry file with an Exec line gives the program, and a bare name is turned into a full path
// through PATH. Empty when either query answers nothing.
std::string DesktopAssociatedProgram(const std::string& path) {
    const std::string type = FirstLine(CaptureProgramOutput("xdg-mime", {"query", "filetype", path}));
    if (type.empty()) return {};
    const std::string entry = FirstLine(CaptureProgramOutput("xdg-mime", {"query", "default", type}));
    // An entry id containing a slash is refused, so the lookup stays within the applications
    // folders.
    if (entry.empty() || entry.find('/') != std::string::npos) return {};
    std::vector<std::string> folders;
    const char* home = getenv("HOME");
    const char* dataHome = getenv("XDG_DATA_HOME");
    // XDG_DATA_HOME takes the place of ~/.local/share when it is set and non-empty.
    if (dataHome && *dataHome) folders.push_back(dataHome);
    else if (home && *home) folders.push_back(std::string(home) + "/.local/share");
    for (auto& folder : SplitList(getenv("XDG_DATA_DIRS"), "/usr/local/share:/usr/share")) folders.push_back(folder);
    for (const auto& folder : folders) {
        std::string program = ExecProgram(folder + "/applications/" + entry);
        // A folder without the entry, or whose entry gives no program, gives way to the next
        // folder.
        if (program.empty()) continue;
        if (program.find('/') != std::string::npos) return program;
        for (const auto& dir : SplitList(getenv("PATH"), "/usr/local/bin:/usr/bin:/bin")) {
            std::string full = dir + "/" + program;
            // X_OK asks whether this process may execute the candidate; the first PATH folder that
            // has an executable one wins.
            if (access(full.c_str(), X_OK) == 0) return full;
        }
        // When no PATH folder has it, the bare name is returned; posix_spawnp in Spawn would still
        // search PATH for it.
        return program;
    }
    // No folder had a usable entry, so the entry id itself is returned, e.g. "viewer.desktop", not
    // a program.
    return entry;
}

namespace {

// Converts between two iconv encodings, returning the input unchanged when the pair cannot be
// opened. The output buffer starts at four times the input plus 16 bytes and doubles whenever
// iconv reports it full. After each resize the write position is rebuilt from the used length,
// because resize may move the data.
std::string Convert(std::string_view input, const char* from, const char* to, const char* replacement) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::string(input);
    std::string out;
    out.resize(input.size() * 4 + 16);
    char* in = const_cast<char*>(input.data());
    size_t inLeft = input.size();
    char* outPtr = out.data();
    size_t outLeft = out.size();
    while (inLeft > 0) {
        size_t rc = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        // iconv returns something other than -1 only when the whole remaining input has been
        // converted.
        if (rc != static_cast<size_t>(-1)) break;
        if (errno == E2BIG) {
            size_t used = static_cast<size_t>(outPtr - out.data());
            out.resize(out.size() * 2);
            outPtr = out.data() + used;
            outLeft = out.size() - used;
            continue;
        }
        // An invalid or truncated sequence: substitute and step over one byte.
        size_t repLen = std::strlen(replacement);
        // The buffer grows when fewer bytes are left than the replacement needs.
        if (outLeft < repLen) {
            size_t used = static_cast<size_t>(outPtr - out.data());
            out.resize(out.size() * 2 + repLen);
            outPtr = out.data() + used;
            outLeft = out.size() - used;
        }
        std::memcpy(outPtr, replacement, repLen);
        outPtr += repLen;
        outLeft -= repLen;
        // One byte is stepped over per failure, so each byte that cannot be converted gets its own
        // replacement.
        ++in;
        --inLeft;
        // Resets the converter's shift state, so conversion starts fresh after the skipped byte.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    out.resize(static_cast<size_t>(outPtr - out.data()));
    iconv_close(cd);
    return out;
}

// 936 selects CP936; every other number, 932 or not, falls back to CP932.
const char* CodePageName(int codePage) { return codePage == 936 ? "CP936" : "CP932"; }

}  // namespace

std::string ToUtf8(std::string_view bytes, int codePage) {
    return Convert(bytes, CodePageName(codePage), "UTF-8", "\xEF\xBF\xBD");
}

// Characters with no counterpart in the code page become "?". Convert skips one byte per failure,
// so several marks can stand for one multi-byte character.
std::string FromUtf8(std::string_view utf8, int codePage) {
    return Convert(utf8, "UTF-8", CodePageName(codePage), "?");
}

// Returns the longest prefix of whole UTF-8 characters whose code-page form fits in `limitBytes`.
// Each character, a lead byte plus its 10xxxxxx continuation bytes, is converted alone and its
// size added. In CP932 with a limit of 2, "aあb" counts a as 1 and あ as 2 more; 3 > 2, so the
// result is "a". A limit of 4 keeps all three.
std::string CutToCodePageBytes(std::string_view utf8, int codePage, size_t limitBytes) {
    size_t end = 0, bytes = 0;
    while (end < utf8.size()) {
        size_t next = end + 1;
        while (next < utf8.size() && (static_cast<unsigned char>(utf8[next]) & 0xC0) == 0x80) ++next;
        bytes += FromUtf8(utf8.substr(end, next - end), codePage).size();
        if (bytes > limitBytes) break;
        end = next;
    }
    return std::string(utf8.substr(0, end));
}

// Writes an 8-bit RGBA PNG from row-major pixels, each read as a 0xAARRGGBB value, so 0x80FF0000
// becomes red 255, green 0, blue 0, alpha 128. Returns false on a bad size, a file that cannot be
// opened or any libpng error.
bool WritePng(const std::string& path, const std::vector<uint32_t>& pixels, int width, int height) {
    if (width <= 0 || height <= 0 || pixels.size() < static_cast<size_t>(width) * static_cast<size_t>(height))
        return false;
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return false;
    }
    // The row buffer is made before setjmp, because an object with a destructor created after it
    // would be skipped by libpng's longjmp.
    std::vector<png_byte> row(static_cast<size_t>(width) * 4);
    // libpng jumps back here on an error in any of the calls below, which then makes the function
    // return false.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) {
        const uint32_t* src = pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(width);
        for (int x = 0; x < width; ++x) {
            uint32_t p = src[x];  // memory order B, G, R, A
            row[x * 4 + 0] = static_cast<png_byte>(p >> 16);
            row[x * 4 + 1] = static_cast<png_byte>(p >> 8);
            row[x * 4 + 2] = static_cast<png_byte>(p);
            row[x * 4 + 3] = static_cast<png_byte>(p >> 24);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // fclose's result also reports a failed flush of buffered data.
    return std::fclose(file) == 0;
}

// ---- Instance locks and the raise channel ----
// Both live in a per-user runtime folder; names are hashed so any title path fits a socket path.

namespace {

// Uses XDG_RUNTIME_DIR/kavrin when that variable is set, otherwise a folder in /tmp named with the
// user id. mkdir runs on every call and its failure, an existing folder included, is ignored; a
// later open or bind reports any real problem.
std::string RuntimeFolder() {
    std::string base;
    if (const char* dir = getenv("XDG_RUNTIME_DIR"); dir && *dir) {
        base = std::string(dir) + "/kavrin";
    } else {
        base = "/tmp/kavrin-" + std::to_string(getuid());
    }
    mkdir(base.c_str(), 0700);
    return base;
}

// 64-bit FNV-1a over the name's bytes, printed as 16 lowercase hex digits. A name of any length
// thus gives a fixed-length file name, and equal names always map to the same lock and socket.
std::string HashedName(std::string_view name) {
    uint64_t h = 1469598103934665603ull;  // FNV-1a
    for (unsigned char c : name) {
        h ^= c;
        h *= 1099511628211ull;
    }
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
    return text;
}

}  // namespace

NamedLock::~NamedLock() { Release(); }

// Any lock already held is released first. The lock file is created if needed and never removed,
// and flock takes an exclusive lock on it, blocking only when `wait` is set. AlreadyHeld means
// another open of the same file holds the lock. The kernel drops a flock lock when its holder's
// descriptor closes, including when a process crashes.
NamedLock::Result NamedLock::Acquire(std::string_view name, bool wait) {
    Release();
    std::string path = RuntimeFolder() + "/" + HashedName(name) + ".lock";
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return Result::Failed;
    int rc;
    do {
        rc = flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB));
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        // errno is read before close, because close may change it.
        bool busy = errno == EWOULDBLOCK;
        close(fd);
        return busy ? Result::AlreadyHeld : Result::Failed;
    }
    fd_ = fd;
    return Result::Acquired;
}

// Does nothing when no lock is held, so a second call, or a call after a failed Acquire, has no
// effect.
void NamedLock::Release() {
    if (fd_ >= 0) {
        flock(fd_, LOCK_UN);
        close(fd_);
        fd_ = -1;
    }
}

namespace {

std::string ChannelPath(std::string_view name) { return RuntimeFolder() + "/" + HashedName(name) + ".sock"; }

}  // namespace

InstanceChannel::~InstanceChannel() { Close(); }

// Only a listening channel removes its socket file; a channel that never listened, or failed to,
// leaves the path alone.
void InstanceChannel::Close() {
    if (fd_ >= 0) {
        close(fd_);
        unlink(path_.c_str());
        fd_ = -1;
    }
}

// The socket is non-blocking, so PollRaiseRequest's accept returns at once when nobody is waiting.
// The path must fit in sun_path with its terminating zero, or Listen fails.
bool InstanceChannel::Listen(std::string_view name) {
    path_ = ChannelPath(name);
    // Whoever holds the instance lock owns this path; a file left by a crashed run is stale.
    unlink(path_.c_str());
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path_.size() >= sizeof addr.sun_path) {
        close(fd);
        return false;
    }
    std::memcpy(addr.sun_path, path_.c_str(), path_.size() + 1);
    // A backlog of 4 pending connections; PollRaiseRequest drains them.
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 4) != 0) {
        close(fd);
        return false;
    }
    fd_ = fd;
    return true;
}

// Accepts pending connections until accept fails, then reports whether there was at least one:
// three quick second starts give a single true. False when the channel is not listening.
bool InstanceChannel::PollRaiseRequest() {
    if (fd_ < 0) return false;
    bool raise = false;
    for (;;) {
        int client = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) break;
        // Only a second start of this title connects here; the connection itself is the request.
        raise = true;
        close(client);
    }
    return raise;
}

// Connects to the listening instance's socket and sends a short word that the listener never
// reads; true only when both steps succeed. With no listener, or only a stale socket file, connect
// fails and the result is false. MSG_NOSIGNAL turns a closed peer into an error instead of a
// SIGPIPE.
bool InstanceChannel::SendRaiseRequest(std::string_view name) {
    std::string path = ChannelPath(name);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) {
        close(fd);
        return false;
    }
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && send(fd, "raise", 5, MSG_NOSIGNAL) == 5;
    close(fd);
    return ok;
}

}  // namespace kavrin::platform
