#include "engine/desktop/worker_pool.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <system_error>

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
        std::unique_lock lock(m_mutex);
        m_stopping.store(true);
        abandoned.swap(m_queue);
        // A thread being made is joined too; none is counted from here on.
        m_threadAdded.wait(lock, [this] { return m_threads.size() == m_started; });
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
    // The first thread; the workers start the rest.
    const bool first = m_started == 0;
    m_started += first ? 1 : 0;
    lock.unlock();
    if (first) {
        startThread();
    } else {
        m_wake.notify_one();
    }
}

void WorkerPool::startThread() {
    std::thread thread;
    try {
        thread = std::thread([this] { work(); });
    } catch (const std::system_error&) {
        // The place goes back, so that stop() does not wait for a thread that never came.
        {
            std::lock_guard lock(m_mutex);
            --m_started;
        }
        m_threadAdded.notify_all();
        throw;
    }
    {
        std::lock_guard lock(m_mutex);
        m_threads.push_back(std::move(thread));
    }
    m_threadAdded.notify_all();
}

std::size_t WorkerPool::started() {
    std::lock_guard lock(m_mutex);
    return m_started;
}

void WorkerPool::work() {
    applyThreadPriority(m_priority);
    for (;;) {
        Job job;
        bool grow = false;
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
            // One thread stays idle for the next job, up to the limit, so that the caller who
            // hands it in finds one and never has to make it.
            grow = m_idle == 0 && m_started < m_limit;
            m_started += grow ? 1 : 0;
        }
        if (grow) {
            try {
                startThread();
            } catch (const std::system_error&) {
                // The system has no thread to spare: the jobs wait for those already running.
            }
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
