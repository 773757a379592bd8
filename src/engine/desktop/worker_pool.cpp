#include "engine/desktop/worker_pool.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace engine::desktop {

std::size_t WorkerPool::machineThreads() {
    unsigned count = std::thread::hardware_concurrency();
    return count == 0 ? 1 : count;
}

WorkerPool::WorkerPool(std::size_t threads, ThreadPriority priority) {
    if (threads == 0) {
        threads = machineThreads();
    }
    m_threads.reserve(threads);
    for (std::size_t i = 0; i < threads; ++i) {
        m_threads.emplace_back([this, priority] { work(priority); });
    }
}

WorkerPool::~WorkerPool() {
    stop();
}

void WorkerPool::stop() {
    std::deque<Job> abandoned;
    {
        std::lock_guard lock(m_mutex);
        m_stopping.store(true);
        abandoned.swap(m_queue);
    }
    m_wake.notify_all();
    for (std::thread& thread : m_threads) {
        if (thread.joinable()) {
            thread.join();
        }
    }
    for (Job& job : abandoned) {
        if (job.cancel) {
            job.cancel();
        }
    }
}

void WorkerPool::submit(Job job) {
    std::unique_lock lock(m_mutex);
    // A job that a running one hands in while the pool is being destroyed would never run.
    if (m_stopping.load()) {
        lock.unlock();
        if (job.cancel) {
            job.cancel();
        }
        return;
    }
    m_queue.push_back(std::move(job));
    lock.unlock();
    m_wake.notify_one();
}

void WorkerPool::work(ThreadPriority priority) {
    applyThreadPriority(priority);
    for (;;) {
        Job job;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping.load() || !m_queue.empty(); });
            if (m_stopping.load()) {
                return;
            }
            job = std::move(m_queue.front());
            m_queue.pop_front();
        }
        job.run(m_stopping);
    }
}

void applyThreadPriority(ThreadPriority priority) {
    int nice = 0;
    switch (priority) {
        case ThreadPriority::Low:
            nice = 19;
            break;
        case ThreadPriority::BelowNormal:
            nice = 10;
            break;
        case ThreadPriority::Normal:
            return;
        case ThreadPriority::High:
            nice = -5;
            break;
    }
    if (priority == ThreadPriority::Low) {
        // SCHED_BATCH keeps the thread from preempting the main thread on wake-ups; SCHED_IDLE
        // would starve it completely on a busy machine.
        sched_param param{};
        pthread_setschedparam(pthread_self(), SCHED_BATCH, &param);
    }
    // On Linux the nice value is per thread when addressed by thread id.
    auto tid = static_cast<id_t>(::syscall(SYS_gettid));
    ::setpriority(PRIO_PROCESS, tid, nice);
}

}  // namespace engine::desktop
