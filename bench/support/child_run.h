// Runs a program (a baseline such as `zstd -d`, or this benchmark again in a fresh process) in a
// child process and measures it as a whole.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace bench {

struct ChildRun {
    double seconds = 0;     // wall time from fork to exit
    double cpuSeconds = 0;  // user and system time of the child and what it waited for
    double peakRssMiB = 0;  // the child's resident-set high-water
    int exitCode = 0;       // 128 when the child did not exit normally
    std::string output;     // its standard output
};

// Runs the program with stdin on /dev/null, so that nothing it starts takes the benchmark's
// terminal for a person to type at.
ChildRun runChild(const std::vector<std::string>& arguments);
// The same for a program that must succeed (a baseline, a step that makes the inputs): a failure
// would make every figure meaningless, so it ends the benchmark with the program's name.
ChildRun runOrExit(const std::vector<std::string>& arguments);

// A new directory in `parent`, named `prefix` and a unique suffix; ends the benchmark when it
// cannot be made.
std::filesystem::path makeScratchDirectory(const std::filesystem::path& parent,
                                           const std::string& prefix);

// A program running beside a measurement (a load such as a disk flood), stopped with SIGTERM and
// waited for when the owner ends.
class BackgroundChild {
public:
    explicit BackgroundChild(const std::vector<std::string>& arguments);
    ~BackgroundChild();
    BackgroundChild(const BackgroundChild&) = delete;
    BackgroundChild& operator=(const BackgroundChild&) = delete;

private:
    int m_pid;
};

}  // namespace bench
