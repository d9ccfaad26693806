// The server's log: standard error, or the `logFile` of the settings, which then also takes
// standard error so that every message lands in one file. SIGHUP reopens it (log rotation).
#pragma once

#include <string>

namespace kestrune::server {

// Throws SettingsError when the file cannot be opened for appending.
void open_log_file(const std::string& path);
// Opens the file's path again; false (and the old file kept) when it cannot be.
bool reopen_log_file();

// One line as it is: it begins with its own time (the request log).
void log_line_as_is(const std::string& line);
// One line after the current time.
void log_message(const std::string& text);

}  // namespace kestrune::server
