/*
 * Starts programs with fork and execvp, either run to their end with output captured and cost
 * measured, or kept in the background for an object's lifetime. A measured run drains the pipe
 * first and only then reaps the child, which gives exit status and resource usage together. The
 * strict variant builds on the plain one and ends the process on a nonzero code.
 */
#include "support/child_run.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace bench {

ChildRun runChild(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) {
        std::perror("pipe");
        std::exit(1);
    }
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(pipeFds[1], STDOUT_FILENO);
        const int nothing = ::open("/dev/null", O_RDONLY);
        ::dup2(nothing, STDIN_FILENO);
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        ::execvp(argv[0], argv.data());
        // Reached only when execvp fails. _Exit skips the exit handlers and stdio buffers
        // inherited from the parent, and the caller sees code 127.
        std::_Exit(127);
    }
    ::close(pipeFds[1]);
    ChildRun run;
    char buffer[256];
    // Reading to end of file has to come before wait4: a child that filled the pipe would block on
    // its write while the parent waited for it.
    for (ssize_t count; (count = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) {
        run.output.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(pipeFds[0]);
    int status = 0;
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const auto seconds = [](const timeval& time) {
        return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) * 1e-6;
    };
    run.cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    // Linux gives ru_maxrss in KiB, so 204800 becomes 200 MiB.
    run.peakRssMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    return run;
}

ChildRun runOrExit(const std::vector<std::string>& arguments) {
    ChildRun run = runChild(arguments);
    if (run.exitCode != 0) {
        std::fprintf(stderr, "%s failed (exit code %d)\n", arguments[0].c_str(), run.exitCode);
        std::exit(1);
    }
    return run;
}

std::filesystem::path makeScratchDirectory(const std::filesystem::path& parent,
                                           const std::string& prefix) {
    // mkdtemp replaces the six X in place, so pattern holds the real name when it is returned.
    std::string pattern = (parent / (prefix + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        std::exit(1);
    }
    return pattern;
}

BackgroundChild::BackgroundChild(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    m_pid = ::fork();
    if (m_pid == 0) {
        ::execvp(argv[0], argv.data());
        std::_Exit(127);
    }
}

BackgroundChild::~BackgroundChild() {
    ::kill(m_pid, SIGTERM);
    int status = 0;
    ::waitpid(m_pid, &status, 0);
}

}  // namespace bench
