// Runs a program from an argument vector (no shell: no text in the arguments is ever read
// as a command), with its output kept in a log file.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

namespace vireo::voices {

// Looks the program up on PATH, waits for it, and returns true when it exited with 0.
// Otherwise `error` says how it ended, with the end of what it printed.
bool run(const std::vector<std::string>& argv, const std::filesystem::path& log, std::string& error);

// True when the program can be found on PATH.
bool onPath(const std::string& program);

}  // namespace vireo::voices
