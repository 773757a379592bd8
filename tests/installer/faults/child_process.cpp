/*
 * Runs a scenario in a forked child and brings its result back through a pipe as one report: R and
 * the encoded lines, or E and an error text. In the child, runScenario ends in _exit and does not
 * return to the code that forked. The parent closes its copies of the write ends, reads the report
 * to its end and then reaps the child in collect. PausingChild adds two more pipes, which carry
 * one byte each way for a pause.
 */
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
        // The lines "ok" and "" arrive as 2:ok0:, so the first colon is at 1, the length is 2 and
        // the next entry starts at 1 + 1 + 2 = 4. Skipping by length lets a line hold colons of
        // its own.
        const auto length = std::stoul(bytes.substr(position, colon - position));
        lines.push_back(bytes.substr(colon + 1, length));
        position = colon + 1 + length;
    }
    return lines;
}

[[noreturn]] void runScenario(int reportFd,
                              const std::function<std::vector<std::string>()>& scenario) {
    int code = 0;
    std::string report;
    // An exception that left this function would unwind into the child's copy of the running
    // tests.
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

[[noreturn]] void runChild(int reportFd, rlim_t limit,
                           const std::function<std::vector<std::string>()>& scenario) {
    ::signal(SIGXFSZ, SIG_IGN);
    // The limit counts for regular files and not for pipes, so the report gets through even under
    // a limit of 100 bytes.
    const rlimit fileSize{limit, limit};
    if (::setrlimit(RLIMIT_FSIZE, &fileSize) != 0) {
        writeAll(reportFd, "E");
        ::_exit(2);
    }
    runScenario(reportFd, scenario);
}

std::string readToEnd(int fd) {
    std::string bytes;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return bytes;
        }
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
}

// One byte, or false at the end of the pipe.
bool readByte(int fd) {
    char byte = 0;
    for (;;) {
        const ssize_t got = ::read(fd, &byte, 1);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        return got == 1;
    }
}

// Call it after readToEnd: a child with a report larger than the pipe holds blocks until someone
// reads, and waiting for its end first would never finish.
ChildResult collect(pid_t child, const std::string& bytes) {
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    ChildResult result;
    // A child killed by SIGKILL, signal 9, gives 137, apart from the codes 0, 2, 3 and 4 used
    // here.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (bytes.starts_with("R")) {
        result.lines = decode(bytes.substr(1));
    } else if (bytes.starts_with("E")) {
        result.failure = bytes.substr(1);
    }
    return result;
}

void closeIfOpen(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

}  // namespace

void Pause::operator()() const {
    writeAll(m_toParent, "p");
    if (!readByte(m_fromParent)) {
        ::_exit(4);  // the parent is gone
    }
}

PausingChild::PausingChild(const std::function<std::vector<std::string>(const Pause&)>& scenario) {
    int report[2];
    int paused[2];
    int resume[2];
    if (::pipe(report) != 0 || ::pipe(paused) != 0 || ::pipe(resume) != 0) {
        throw std::runtime_error("pipe failed");
    }
    m_pid = ::fork();
    if (m_pid < 0) {
        throw std::runtime_error("fork failed");
    }
    // A read sees the end of a pipe only when no write end is open. If the child kept resume[1],
    // its own copy would hide the parent's death from Pause.
    if (m_pid == 0) {
        ::close(report[0]);
        ::close(paused[0]);
        ::close(resume[1]);
        const Pause pause(paused[1], resume[0]);
        runScenario(report[1], [&] { return scenario(pause); });
    }
    ::close(report[1]);
    ::close(paused[1]);
    ::close(resume[0]);
    m_report = report[0];
    m_paused = paused[0];
    m_resume = resume[1];
}

PausingChild::~PausingChild() {
    if (m_pid > 0) {
        kill();
        finish();
    }
}

bool PausingChild::waitUntilPaused() {
    return readByte(m_paused);
}

void PausingChild::resume() {
    writeAll(m_resume, "r");
}

void PausingChild::kill() {
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
    }
}

ChildResult PausingChild::finish() {
    // Closed before the read, so that a child still paused sees the end of its pipe and exits with
    // 4 instead of both sides waiting for each other.
    closeIfOpen(m_resume);
    const std::string bytes = readToEnd(m_report);
    closeIfOpen(m_report);
    closeIfOpen(m_paused);
    const ChildResult result = collect(m_pid, bytes);
    // The number may be given to another process once the child is reaped; -1 makes a later kill()
    // and the destructor do nothing.
    m_pid = -1;
    return result;
}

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
    const std::string bytes = readToEnd(fds[0]);
    ::close(fds[0]);
    return collect(child, bytes);
}

}  // namespace installer::testing
