// Background threads at one priority, up to a limit, fed from a queue. Threads start as jobs
// arrive: one more than the jobs running, so a pool that only ever runs a job at a time costs two
// threads, not one per core. The caller that submits starts only the first; a worker that takes a
// job and leaves none idle starts the next, so that a frame that hands work in never waits for a
// thread to be made (which waits for the process's memory map, busy while the workers map their
// buffers). Stopping (or destroying) the pool stops the running jobs at their next check, cancels
// the queued ones and joins every thread.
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
    // The threads started so far (those being made included).
    std::size_t started();

    // Threads the machine offers (at least 1).
    static std::size_t machineThreads();

private:
    void work();
    // Makes a thread whose place `m_started` already counts, outside the lock; when the system
    // refuses one, gives the place back and raises its error.
    void startThread();

    std::size_t m_limit;
    ThreadPriority m_priority;

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Job> m_queue;
    // Set under m_mutex, and read under it wherever the queue depends on it, so the mutex orders
    // it; a running job polls it without the mutex only as a request to return early.
    std::atomic<bool> m_stopping{false};
    std::size_t m_idle = 0;  // threads waiting for a job, under m_mutex
    // Threads counted as started, under m_mutex: those in m_threads and those being made. Counted
    // only before stopping has begun.
    std::size_t m_started = 0;
    // Grows under m_mutex; stop() joins it unlocked once it holds every thread started.
    std::vector<std::thread> m_threads;
    std::condition_variable m_threadAdded;
};

// Lowers (or, where allowed, raises) the calling thread's scheduling priority; Low also asks the
// kernel to treat the thread as a background batch job. Failures leave the priority as it is.
void applyThreadPriority(ThreadPriority priority);

}  // namespace engine::desktop
