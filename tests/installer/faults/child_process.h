// Runs a scenario in a forked child process: under a file-size limit, which stands in for a full
// disk (the tests run as root, so permission bits cannot refuse a write, and the limit stays in
// the child), or beside the parent as a second process on the same device, pausing where the
// parent acts. The child reports its findings through a pipe and its exit code.
#pragma once

#include <sys/resource.h>

#include <functional>
#include <string>
#include <vector>

namespace installer::testing {

struct ChildResult {
    int exitCode = -1;               // 0: the scenario ran to its end
    std::vector<std::string> lines;  // what the scenario gave, in order
    std::string failure;             // the child's error, when it had one
};

// Lets a child's scenario stop at a chosen moment until the parent lets it go on.
class Pause {
public:
    Pause(int toParent, int fromParent) : m_toParent(toParent), m_fromParent(fromParent) {}
    // Tells the parent that the scenario has reached its pause, and waits until it resumes it.
    void operator()() const;

private:
    int m_toParent;
    int m_fromParent;
};

// A scenario in a forked child that the parent meets half way: the parent waits until the
// scenario pauses, does its own part meanwhile, then resumes it and collects its result. The
// calling process must not run other threads at the moment of the fork.
class PausingChild {
public:
    explicit PausingChild(const std::function<std::vector<std::string>(const Pause&)>& scenario);
    // Kills the child if it still runs.
    ~PausingChild();
    PausingChild(const PausingChild&) = delete;
    PausingChild& operator=(const PausingChild&) = delete;

    // False when the child ended without pausing.
    bool waitUntilPaused();
    void resume();
    // Waits for the child's end; a killed child ends with 128 plus the signal.
    ChildResult finish();
    void kill();

private:
    int m_pid = -1;
    int m_report = -1;
    int m_paused = -1;
    int m_resume = -1;
};

// Forks; the child ignores SIGXFSZ (writes past the limit fail with EFBIG instead of killing
// it), sets RLIMIT_FSIZE to `fileSizeLimit` bytes and runs `scenario`. The calling process must
// not run other threads at this moment.
ChildResult runWithFileSizeLimit(rlim_t fileSizeLimit,
                                 const std::function<std::vector<std::string>()>& scenario);

}  // namespace installer::testing
