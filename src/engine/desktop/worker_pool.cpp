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

WorkerPool::WorkerPool(std::size_t threads, ThreadPriority priority)
    : m_limit(threads == 0 ? machineThreads() : threads), m_priority(priority) {}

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
    // Each queued job either has an idle thread to take it or gets a new one, up to the limit.
    if (m_queue.size() > m_idle && m_threads.size() < m_limit) {
        m_threads.emplace_back([this] { work(); });
    }
    lock.unlock();
    m_wake.notify_one();
}

std::size_t WorkerPool::started() {
    std::lock_guard lock(m_mutex);
    return m_threads.size();
}

void WorkerPool::work() {
    applyThreadPriority(m_priority);
    for (;;) {
        Job job;
        {
            std::unique_lock lock(m_mutex);
            ++m_idle;
            m_wake.wait(lock, [this] { return m_stopping.load() || !m_queue.empty(); });
            --m_idle;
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
