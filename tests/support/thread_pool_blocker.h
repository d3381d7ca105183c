#pragma once

#include <QSemaphore>
#include <QThreadPool>

namespace tarlo::test {

// Holds every thread of a pool (the global one by default) until release()
// (or destruction), so a test can show that work handed to the pool has not
// run on the caller's thread in the meantime, or control when it runs.
class ThreadPoolBlocker {
public:
    explicit ThreadPoolBlocker(QThreadPool& pool = *QThreadPool::globalInstance())
        : threads_(pool.maxThreadCount())
    {
        for (int i = 0; i < threads_; ++i) {
            pool.start([this] {
                started_.release();
                gate_.acquire();
                left_.release();
            });
        }
        started_.acquire(threads_);
    }
    // Waits until every blocking task has left its semaphores: a woken
    // thread still inside acquire() must not outlive them (it would hang
    // the pool, and the process's exit with it).
    ~ThreadPoolBlocker()
    {
        release();
        left_.acquire(threads_);
    }
    ThreadPoolBlocker(const ThreadPoolBlocker&) = delete;
    ThreadPoolBlocker& operator=(const ThreadPoolBlocker&) = delete;

    void release()
    {
        if (!released_) {
            released_ = true;
            gate_.release(threads_);
        }
    }

private:
    int threads_;
    QSemaphore started_;
    QSemaphore gate_;
    QSemaphore left_;
    bool released_ = false;
};

} // namespace tarlo::test
