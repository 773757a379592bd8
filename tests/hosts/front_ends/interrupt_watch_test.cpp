// The watch's handlers let a system call they interrupt carry on, so that a signal that arrives
// while the frame loop writes to a full terminal (or a worker reads) is no error.
#include "hosts/interrupt_watch.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

namespace hosts {
namespace {

using namespace std::chrono_literals;

// The scheduler state of one of this process's threads: 'S' while it sleeps in a system call.
char threadState(pid_t thread) {
    std::ifstream stat("/proc/self/task/" + std::to_string(thread) + "/stat");
    std::string line;
    std::getline(stat, line);
    const std::size_t end = line.rfind(')');
    return end == std::string::npos || end + 2 >= line.size() ? '?' : line[end + 2];
}

template <typename Condition>
bool waitUntil(Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!condition() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    return condition();
}

TEST(InterruptWatch, ASignalDuringABlockedReadIsRequestedAndTheReadCarriesOn) {
    InterruptWatch watch;
    std::array<int, 2> pipe{};
    ASSERT_EQ(::pipe(pipe.data()), 0);
    std::atomic<pid_t> readerId{0};
    ssize_t got = 0;
    int error = 0;
    std::thread reader([&] {
        readerId = static_cast<pid_t>(::syscall(SYS_gettid));
        char byte = 0;
        got = ::read(pipe[0], &byte, 1);
        error = errno;
    });
    ASSERT_TRUE(waitUntil([&] { return readerId != 0 && threadState(readerId) == 'S'; }));
    ::pthread_kill(reader.native_handle(), SIGTERM);
    ASSERT_EQ(::write(pipe[1], "x", 1), 1);
    reader.join();
    EXPECT_EQ(got, 1) << std::strerror(error);
    // The reader ran the handler, in the read or (under TSan, which holds it) right after it.
    EXPECT_EQ(InterruptWatch::requested(), SIGTERM);
    ::close(pipe[0]);
    ::close(pipe[1]);
}

}  // namespace
}  // namespace hosts
