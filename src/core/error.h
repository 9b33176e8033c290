// Reporting failures: six-digit error numbers, message formats from kse.kbn or built in,
// the location of the failing script line, and the once-per-run error dialog.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace kavrin {

struct Engine;

// One typed argument of a report. Formats take them in order: %s as text, %d as a number.
struct ErrorArg {
    enum class Kind { Text, Integer } kind;
    std::string_view text;
    int64_t integer = 0;

    ErrorArg(std::string_view t) : kind(Kind::Text), text(t) {}
    ErrorArg(const std::string& t) : kind(Kind::Text), text(t) {}
    ErrorArg(const char* t) : kind(Kind::Text), text(t ? t : "") {}
    ErrorArg(int v) : kind(Kind::Integer), integer(v) {}
    ErrorArg(long v) : kind(Kind::Integer), integer(v) {}
    ErrorArg(long long v) : kind(Kind::Integer), integer(v) {}
    ErrorArg(unsigned v) : kind(Kind::Integer), integer(v) {}
    ErrorArg(unsigned long v) : kind(Kind::Integer), integer(static_cast<int64_t>(v)) {}
    ErrorArg(unsigned long long v) : kind(Kind::Integer), integer(static_cast<int64_t>(v)) {}
};

// What a report does to the run. A report of level Ends sets `quitRequested`: the running thread stops after
// the current command and the run exits with status 1.
enum class ErrorLevel : uint8_t {
    GoesOn = 0,  // the engine goes on (a full sound queue)
    Ends = 1,    // always ends: start-up, damaged files and code, exhausted memory
    // A script command's error: ends the run like Ends, unless the author's --keep-going lets it go on
    // (the failing command yields and the thread goes on behind it).
    Command = 2,
};

inline constexpr size_t kErrorTableSize = 256;
inline constexpr size_t kMessageLimit = 1023;

struct ErrorState {
    // Formats from kse.kbn; unfilled positions are (0, "").
    std::array<std::pair<int32_t, std::string>, kErrorTableSize> table{};
    std::string errorFile;  // script of the last report with a location; empty when none
    bool errorFileKnown = false;
    int32_t errorLine = 1;
    std::string errorCaption = "KAVRIN Debug Info.";
    bool dialogShown = false;
    bool fatalReported = false;  // an error of level 1 ends this run
    std::string message;  // the last composed message, code page 932
    int32_t lastNumber = 0;
    int reportCount = 0;
    // Where each report's line (UTF-8) goes: stderr when empty. A caller that reads the reports (a fuzzer
    // driving a parser) takes them here instead; levels, dialog and the end of the run are unchanged.
    std::function<void(int32_t number, const std::string& line)> capture;
};

// Without location: start-up, loaders, files, devices.
void ReportError(Engine& engine, int32_t number, ErrorLevel level, std::initializer_list<ErrorArg> args = {});
// With location: anything that runs inside a script command.
void ReportErrorAt(Engine& engine, int32_t number, ErrorLevel level, std::initializer_list<ErrorArg> args = {});

// The format used for a number: built-in first, then the table, then the fallback.
std::string_view ErrorFormat(const Engine& engine, int32_t number);
// Fills %s and %d (also %i, %u, %x and %%) in order from the arguments; everything else is copied as text.
// A format from a file can therefore never read more than the arguments it was given.
std::string FormatMessage(std::string_view format, std::initializer_list<ErrorArg> args);

}  // namespace kavrin
