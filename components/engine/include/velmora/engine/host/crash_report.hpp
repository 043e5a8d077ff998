#pragma once

#include <exception>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "velmora/engine/host/engine.hpp"

namespace velmora::engine {

inline constexpr std::size_t kCrashMessageChars = 480;
inline constexpr std::size_t kCrashStackChars = 7800;

// Strips what could identify the user: the inside of quotes ("…" takes its place), digits after
// the fifth of a run, words holding a home-folder path (→ "…/" and their last component) and
// mail-like words (→ "…").
std::string shorten_paths(std::string_view text);

// The report object: appVersion, message (shortened, 480 characters), os ("linux " and the
// version), stack (shortened, 7,800 characters).
nlohmann::json crash_report(std::string_view message, std::string_view stack);

// Writes "crash.json" in the data folder, replacing what was there; a failure is passed over.
void write_crash_report(const std::filesystem::path& data_dir, std::string_view message,
                        std::string_view stack);

// The stored report as it is, or null (setting `crashReports` off, no file, not JSON).
nlohmann::json read_crash_report(const Engine& engine);

// Installs the process-wide crash hook: std::set_terminate for uncaught exceptions, and signal
// handlers for SIGSEGV, SIGABRT, SIGBUS, SIGFPE and SIGILL. Each writes one report into the
// data folder and the line "crash at {}: {}" into the log, then hands the failure on to the
// handler that was there before. Everything a signal handler needs is prepared here; the
// handler itself only calls write(2) and its kin (the frames come from backtrace, loaded here, and
// backtrace_symbols_fd; the log line gets its time stamp from clock_gettime). Call once, early.
void install_crash_hook(const std::filesystem::path& data_dir);

}  // namespace velmora::engine
