/*
 * Spawns the writer with its stdout and stderr on one pipe, collects that text until end of file
 * or the deadline, then reaps the process and turns its status into true or an error text. The
 * parent closes its own write end before reading, since end of file comes only once every write
 * end is closed. Reading comes before waitpid because a child blocked on a full pipe would not
 * exit.
 */
#include "tools/host_console/registry_writer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

extern char** environ;

namespace {

// Far longer than a change of the registry file takes (the writer's own
// wait for the file's lock is 5 s).
constexpr std::chrono::seconds kLimit{30};

}  // namespace

bool runRegistryWriter(const std::string& program, const std::vector<std::string>& arguments,
                       std::string& error)
{
    // The pointers borrow from program and arguments, so both must stay unchanged until the spawn
    // returns.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : arguments) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    // What the writer prints (only when something is wrong) comes back
    // through a pipe, for the console to say.
    int output[2];
    // Close-on-exec keeps the original pipe ends out of the new program; the copies made by dup2
    // do not carry the flag.
    if (::pipe2(output, O_CLOEXEC) != 0) {
        error = std::string("cannot start ") + program + ": " + std::strerror(errno);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDERR_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // The console's threads block the signals that stop it (one thread
    // waits for them); the writer starts with none blocked.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    // Without this flag the signal mask set above is ignored.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    pid_t pid = -1;
    const int spawned =
        ::posix_spawnp(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    ::close(output[1]);
    // The spawn functions return the error number instead of setting errno.
    if (spawned != 0) {
        ::close(output[0]);
        error = "cannot start " + program + ": " + std::strerror(spawned);
        return false;
    }
    std::string said;
    const auto deadline = std::chrono::steady_clock::now() + kLimit;
    bool timedOut = false;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // Less than a whole millisecond counts as expired, and poll never gets a negative timeout,
        // which would wait forever.
        if (left.count() <= 0) {
            timedOut = true;
            break;
        }
        pollfd pfd{output[0], POLLIN, 0};
        const int ready = ::poll(&pfd, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            continue;
        }
        char chunk[512];
        const ssize_t n = ::read(output[0], chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;  // the writer has ended (or closed its output)
        }
        said.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(output[0]);
    // The kill has to precede waitpid, which would otherwise block on a writer that is still
    // running.
    if (timedOut) {
        ::kill(pid, SIGKILL);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    while (!said.empty() && (said.back() == '\n' || said.back() == '\r')) {
        said.pop_back();
    }
    // Tested before the status, because a writer killed here would otherwise be reported as ended
    // by a signal.
    if (timedOut) {
        error = program + " did not end within " + std::to_string(kLimit.count()) + " s";
        return false;
    }
    // Exit status 1 with the output "no key" gives "<program> failed (exit status 1): no key".
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        const std::string how = WIFEXITED(status)
                                    ? "exit status " + std::to_string(WEXITSTATUS(status))
                                    : std::string("a signal");
        error = program + " failed (" + how + ")" + (said.empty() ? "" : ": " + said);
        return false;
    }
    return true;
}
