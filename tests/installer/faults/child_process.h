// Runs a scenario in a forked child process under a file-size limit, which stands in for a full
// disk: the tests run as root, so permission bits cannot refuse a write, and the limit stays in
// the child. The child reports its findings through a pipe and its exit code.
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

// Forks; the child ignores SIGXFSZ (writes past the limit fail with EFBIG instead of killing
// it), sets RLIMIT_FSIZE to `fileSizeLimit` bytes and runs `scenario`. The calling process must
// not run other threads at this moment.
ChildResult runWithFileSizeLimit(rlim_t fileSizeLimit,
                                 const std::function<std::vector<std::string>()>& scenario);

}  // namespace installer::testing
