#pragma once

#include <QThreadPool>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace tarlo {

// Work handed to the global pool whose result the UI thread may need before
// the pool has begun on it. take() then says so, and the caller does the work
// itself, so a key typed at once never waits behind a busy pool; taken while
// the pool works on it, it waits for the rest.
template <typename T>
class PoolFold {
public:
    using WhenDone = std::function<void(const std::shared_ptr<PoolFold>&)>;

    // whenDone runs on the pool thread once the result is stored, unless the
    // fold was dropped before.
    static std::shared_ptr<PoolFold> start(std::function<T()> work, WhenDone whenDone = {})
    {
        auto fold = std::make_shared<PoolFold>();
        fold->whenDone_ = std::move(whenDone);
        QThreadPool::globalInstance()->start([fold, work = std::move(work)] {
            int expected = queued;
            if (!fold->state_.compare_exchange_strong(expected, folding)) {
                return;
            }
            T result = work();
            const std::lock_guard<std::mutex> held(fold->lock_);
            fold->result_ = std::move(result);
            fold->done_.notify_all();
            if (fold->whenDone_) {
                fold->whenDone_(fold);
            }
        });
        return fold;
    }

    // A result nobody will read: not worked out when the pool has not begun,
    // and whenDone is not called once this returns.
    void drop()
    {
        int expected = queued;
        state_.compare_exchange_strong(expected, taken);
        const std::lock_guard<std::mutex> held(lock_);
        whenDone_ = nullptr;
    }

    // The pool's result, waited for if it is at work; none when it had not
    // begun, and then it never will: the caller works it out itself.
    std::optional<T> take()
    {
        int expected = queued;
        if (state_.compare_exchange_strong(expected, taken)) {
            return std::nullopt;
        }
        std::unique_lock<std::mutex> held(lock_);
        done_.wait(held, [this] { return result_.has_value(); });
        return std::move(result_);
    }

private:
    enum State { queued, folding, taken };
    std::atomic<int> state_{queued};
    std::mutex lock_;
    std::condition_variable done_;
    std::optional<T> result_;
    WhenDone whenDone_;
};

} // namespace tarlo
