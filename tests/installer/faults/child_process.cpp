#include "child_process.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <exception>
#include <stdexcept>

namespace installer::testing {
namespace {

void writeAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return;
        }
        done += static_cast<std::size_t>(written);
    }
}

// Each entry: its length in decimal, a colon, the bytes. Messages hold line breaks.
std::string encode(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& line : lines) {
        out += std::to_string(line.size()) + ":" + line;
    }
    return out;
}

std::vector<std::string> decode(const std::string& bytes) {
    std::vector<std::string> lines;
    std::size_t position = 0;
    while (position < bytes.size()) {
        const std::size_t colon = bytes.find(':', position);
        if (colon == std::string::npos) {
            throw std::runtime_error("cut short report from the child");
        }
        const auto length = std::stoul(bytes.substr(position, colon - position));
        lines.push_back(bytes.substr(colon + 1, length));
        position = colon + 1 + length;
    }
    return lines;
}

[[noreturn]] void runChild(int reportFd, rlim_t limit,
                           const std::function<std::vector<std::string>()>& scenario) {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit fileSize{limit, limit};
    if (::setrlimit(RLIMIT_FSIZE, &fileSize) != 0) {
        writeAll(reportFd, "E");
        ::_exit(2);
    }
    int code = 0;
    std::string report;
    try {
        report = "R" + encode(scenario());
    } catch (const std::exception& error) {
        report = "E" + std::string(error.what());
        code = 3;
    } catch (...) {
        report = "Eunknown error";
        code = 3;
    }
    writeAll(reportFd, report);
    ::close(reportFd);
    // No atexit handlers, no test framework teardown: those belong to the parent.
    ::_exit(code);
}

}  // namespace

ChildResult runWithFileSizeLimit(rlim_t fileSizeLimit,
                                 const std::function<std::vector<std::string>()>& scenario) {
    int fds[2];
    if (::pipe(fds) != 0) {
        throw std::runtime_error("pipe failed");
    }
    const pid_t child = ::fork();
    if (child < 0) {
        throw std::runtime_error("fork failed");
    }
    if (child == 0) {
        ::close(fds[0]);
        runChild(fds[1], fileSizeLimit, scenario);
    }
    ::close(fds[1]);
    std::string bytes;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fds[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    ChildResult result;
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (bytes.starts_with("R")) {
        result.lines = decode(bytes.substr(1));
    } else if (bytes.starts_with("E")) {
        result.failure = bytes.substr(1);
    }
    return result;
}

}  // namespace installer::testing
