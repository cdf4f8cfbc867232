/*
 * Starts a child process, waits for it and turns the way it ended into a result and a readable
 * reason. Input comes from /dev/null and both output streams go to the log file, whose end is read
 * back for the message when the program fails. Calls share no state of their own, but concurrent
 * ones need different log paths, because each call truncates its log.
 */
#include "subprocess.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

extern char** environ;

namespace vireo::voices {

bool run(const std::vector<std::string>& argv, const std::filesystem::path& log, std::string& error) {
    if (argv.empty()) {
        error = "no program";
        return false;
    }
    std::vector<char*> args;
    // The pointers refer to the caller's strings, which outlive the call; the spawn interface
    // wants char* but does not change them.
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    std::string logPath = log.string();
    posix_spawn_file_actions_addopen(&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // File actions run in the order they were added, so stream 2 is copied after stream 1 already
    // points at the log.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns the error number itself instead of setting errno.
    if (rc != 0) {
        error = argv[0] + ": cannot start (" + std::strerror(rc) + ")";
        return false;
    }
    int status = 0;
    // A signal can interrupt the wait while the child is still running, so EINTR means wait again.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            error = argv[0] + ": lost (" + std::strerror(errno) + ")";
            return false;
        }
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
    std::ostringstream why;
    if (WIFEXITED(status))
        why << argv[0] << " exited with " << WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        why << argv[0] << " killed by signal " << WTERMSIG(status);
    else
        why << argv[0] << " failed";
    std::ifstream in(log);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    // Keeps the last 400 bytes, where programs usually print the reason they stopped.
    if (text.size() > 400) text = "..." + text.substr(text.size() - 400);
    if (!text.empty()) why << ": " << text;
    error = why.str();
    return false;
}

bool onPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        if (dir.empty()) continue;
        auto candidate = std::filesystem::path(dir) / program;
        if (access(candidate.c_str(), X_OK) == 0) return true;
    }
    return false;
}

}  // namespace vireo::voices
