#pragma once

#include <QThreadPool>

#include <algorithm>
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

// Work over the indices [0, count) in chunks, claimed front to back by up to
// `threads` pool threads and, once the result is wanted, by the thread that
// wants it: a key typed while the pool is part-way does only the chunks
// nobody has begun and keeps those already done. `work` writes each chunk's
// results where its captures keep them.
class PoolChunks {
public:
    using Work = std::function<void(int begin, int end)>;

    static std::shared_ptr<PoolChunks> start(int count, int chunkSize, int threads, Work work)
    {
        auto chunks = std::make_shared<PoolChunks>();
        chunks->work_ = std::move(work);
        chunks->count_ = count;
        chunks->chunkSize_ = std::max(1, chunkSize);
        chunks->chunks_ = (count + chunks->chunkSize_ - 1) / chunks->chunkSize_;
        for (int i = 0; i < std::min(threads, chunks->chunks_); ++i) {
            QThreadPool::globalInstance()->start([chunks] {
                while (chunks->runNext()) {
                }
            });
        }
        return chunks;
    }

    // Does the chunks nobody has begun here, then waits for those under way:
    // every chunk is done once this returns.
    void finish()
    {
        while (runNext()) {
        }
        std::unique_lock<std::mutex> held(lock_);
        done_.wait(held, [this] { return finished_ == std::min(next_, chunks_); });
    }

    // A result nobody will read: chunks not begun are never done, and
    // finish() is not called after this.
    void drop()
    {
        const std::lock_guard<std::mutex> held(lock_);
        next_ = chunks_;
    }

private:
    bool runNext()
    {
        int chunk = 0;
        {
            const std::lock_guard<std::mutex> held(lock_);
            if (next_ >= chunks_) {
                return false;
            }
            chunk = next_++;
        }
        const int begin = chunk * chunkSize_;
        work_(begin, std::min(count_, begin + chunkSize_));
        const std::lock_guard<std::mutex> held(lock_);
        ++finished_;
        done_.notify_all();
        return true;
    }

    Work work_;
    int count_ = 0;
    int chunkSize_ = 1;
    int chunks_ = 0;
    std::mutex lock_;
    std::condition_variable done_;
    // The next chunk to claim and the chunks done, under lock_: every chunk
    // below next_ was claimed.
    int next_ = 0;
    int finished_ = 0;
};

} // namespace tarlo
