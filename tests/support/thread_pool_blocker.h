#pragma once

#include <QSemaphore>
#include <QThreadPool>

namespace tarlo::test {

// Holds every thread of the global pool until release() (or destruction), so
// a test can show that work handed to the pool has not run on the caller's
// thread in the meantime.
class ThreadPoolBlocker {
public:
    ThreadPoolBlocker()
        : threads_(QThreadPool::globalInstance()->maxThreadCount())
    {
        for (int i = 0; i < threads_; ++i) {
            QThreadPool::globalInstance()->start([this] {
                started_.release();
                gate_.acquire();
            });
        }
        started_.acquire(threads_);
    }
    ~ThreadPoolBlocker() { release(); }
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
    bool released_ = false;
};

} // namespace tarlo::test
