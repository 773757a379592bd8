// Background threads at one priority, up to a limit, fed from a queue. A thread starts when a job
// finds none idle, so a pool that only ever runs a job at a time costs one thread, not one per
// core. Stopping (or destroying) the pool stops the running jobs at their next check, cancels the
// queued ones and joins every thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/recompression.h"

namespace engine::desktop {

class WorkerPool {
public:
    struct Job {
        // Runs on a worker; should return soon after `stopping` turns true.
        std::function<void(const std::atomic<bool>& stopping)> run;
        // Runs instead of `run` for a job still queued when the pool is destroyed.
        std::function<void()> cancel;
    };

    // threads is the most that run at once; 0 means one per hardware thread.
    WorkerPool(std::size_t threads, ThreadPriority priority);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Queues the job at the end; a running job may submit too. Once stopping has begun, the job
    // is cancelled at once instead.
    void submit(Job job);
    // Stops the running jobs, cancels the queued ones and joins the threads; the destructor does
    // it too. Jobs submitted later are cancelled at once.
    void stop();
    // The most threads the pool runs at once.
    std::size_t size() const { return m_limit; }
    // The threads started so far.
    std::size_t started();

    // Threads the machine offers (at least 1).
    static std::size_t machineThreads();

private:
    void work();

    std::size_t m_limit;
    ThreadPriority m_priority;

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Job> m_queue;
    // Set under m_mutex, and read under it wherever the queue depends on it, so the mutex orders
    // it; a running job polls it without the mutex only as a request to return early.
    std::atomic<bool> m_stopping{false};
    std::size_t m_idle = 0;  // threads waiting for a job, under m_mutex
    // Grows under m_mutex, and only before stopping has begun, so stop() joins it unlocked.
    std::vector<std::thread> m_threads;
};

// Lowers (or, where allowed, raises) the calling thread's scheduling priority; Low also asks the
// kernel to treat the thread as a background batch job. Failures leave the priority as it is.
void applyThreadPriority(ThreadPriority priority);

}  // namespace engine::desktop
