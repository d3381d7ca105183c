/*
 * Received chunks enter a queue under a mutex, and one pool task at a time takes them out, writes
 * them and hashes them in order. A caller opens the writer, appends while it is not full, then
 * awaits finish, which has that task sync and close the file and returns the byte count, hash and
 * first failure. Queue and descriptor live in a shared state that outlasts the writer, so
 * destroying it early still gets the file closed.
 */
#include "features/downloads/data/part_file_writer.h"

#include "common/completer.h"
#include "common/sha256.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThreadPool>

#include <atomic>
#include <cerrno>
#include <deque>
#include <mutex>

#include <fcntl.h>
#include <unistd.h>

namespace tarlo {

namespace {

// A few read-buffer's worth: a disk slower than the network holds the
// reply back instead of the queue growing.
constexpr qint64 kQueueLimitBytes = 2 * 1024 * 1024;

} // namespace

namespace detail {

// The descriptor, hash, count and failure belong to the draining task and need no lock. The owner
// reads failed without one, so that flag is atomic. The queue, its flags and the owner pointers
// are used under the mutex once tasks can run.
struct PartFileState {
    int fd = -1;
    QString path;
    PartFileWriter::SyncToDisk sync;
    // Touched by the draining task only; one drains at a time.
    Sha256 hash;
    qint64 written = 0;
    std::optional<OsError> failure;
    std::atomic<bool> failed{false};

    std::mutex mutex;
    std::deque<QByteArray> pending;
    qint64 queuedBytes = 0;
    // Stays true after the close, so no later drain touches the closed file.
    bool draining = false;
    bool closeRequested = false;
    bool wantRoom = false;
    // The owner and its context while the owner lives (under the mutex).
    PartFileWriter* owner = nullptr;
    QObject* context = nullptr;
    Completer<PartFileResult> closed;

    void write(const QByteArray& chunk)
    {
        const char* data = chunk.constData();
        qint64 left = chunk.size();
        while (left > 0) {
            const ssize_t count = ::write(fd, data, size_t(left));
            if (count < 0 && errno == EINTR) {
                continue;
            }
            // A short write just goes round again: of 16384 bytes, 10000 taken leave 6384. A
            // return of 0 sets no errno, so EIO is reported for it.
            if (count <= 0) {
                failure = OsError::fromCode(count < 0 ? errno : EIO);
                failed = true;
                return;
            }
            data += count;
            left -= count;
            written += count;
        }
        hash.addData(QByteArrayView(chunk));
    }

    void close()
    {
        // Syncing is skipped after a failed write, but the descriptor is closed in either case.
        // The first failure is the one kept.
        if (fd >= 0 && !failed) {
            const int synced = sync ? sync(fd, path) : ::fsync(fd);
            if (synced != 0) {
                failure = OsError::fromCode(errno);
                failed = true;
            }
        }
        if (fd >= 0 && ::close(fd) != 0 && !failed) {
            failure = OsError::fromCode(errno);
            failed = true;
        }
        fd = -1;
        closed.complete(PartFileResult{written, hash.hexResult(), failure});
    }

    // Runs on the pool: writes what is queued, in order, then closes the
    // file if that was asked.
    static void drain(const std::shared_ptr<PartFileState>& state)
    {
        for (;;) {
            QByteArray chunk;
            {
                std::lock_guard lock(state->mutex);
                if (state->pending.empty()) {
                    if (!state->closeRequested) {
                        state->draining = false;
                        return;
                    }
                } else {
                    chunk = std::move(state->pending.front());
                    state->pending.pop_front();
                }
            }
            // A null chunk can only mean an empty queue with a close requested, because append
            // turns empty chunks away.
            if (chunk.isNull()) {
                state->close();
                return;
            }
            // After a failure, chunks are still taken out and dropped, so the close is reached.
            const bool failedBefore = state->failed;
            if (!failedBefore) {
                state->write(chunk);
            }
            std::lock_guard lock(state->mutex);
            state->queuedBytes -= chunk.size();
            const bool justFailed = !failedBefore && state->failed;
            // From 2097152 queued bytes, one written chunk of 16384 leaves 2080768, enough to wake
            // a waiting owner; a new failure wakes it regardless. Posting under the mutex keeps
            // context alive, since the destructor clears it under the same mutex.
            if ((justFailed || (state->wantRoom && state->queuedBytes < kQueueLimitBytes)) && state->context) {
                state->wantRoom = false;
                // Runs only while the context, and so the owner, lives.
                QMetaObject::invokeMethod(
                    state->context,
                    [owner = state->owner] {
                        if (owner->onRoom_) {
                            owner->onRoom_();
                        }
                    },
                    Qt::QueuedConnection);
            }
        }
    }
};

} // namespace detail

namespace {

// An opened file that nobody took (its opener went while waiting) is closed.
struct OpenedFile {
    int fd = -1;
    int error = 0;
    ~OpenedFile()
    {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

} // namespace

QCoro::Task<std::unique_ptr<PartFileWriter>> PartFileWriter::open(QThreadPool& pool, QString path, QString openFailure,
                                                                  SyncToDisk sync)
{
    auto opened = std::make_shared<OpenedFile>();
    const Completer<Unit> done;
    pool.start([opened, done, path] {
        QDir().mkpath(QFileInfo(path).absolutePath());
        const QByteArray native = QFile::encodeName(path);
        opened->fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        // errno belongs to the thread, so it is saved here, before the coroutine resumes. A folder
        // that could not be made shows up as this failure too.
        opened->error = opened->fd < 0 ? errno : 0;
        done.complete();
    });
    co_await done.wait();
    if (opened->fd < 0) {
        throw FileSystemException(openFailure, path, OsError::fromCode(opened->error));
    }
    std::unique_ptr<PartFileWriter> writer(new PartFileWriter(pool, opened->fd, path, std::move(sync)));
    // The writer's state owns the descriptor from here; without this line the file would be closed
    // under it.
    opened->fd = -1;
    co_return writer;
}

PartFileWriter::PartFileWriter(QThreadPool& pool, int fd, QString path, SyncToDisk sync)
    : pool_(pool)
    , state_(std::make_shared<detail::PartFileState>())
    , context_(std::make_unique<QObject>())
{
    state_->fd = fd;
    state_->path = std::move(path);
    state_->sync = std::move(sync);
    state_->owner = this;
    state_->context = context_.get();
}

PartFileWriter::~PartFileWriter()
{
    {
        std::lock_guard lock(state_->mutex);
        state_->owner = nullptr;
        state_->context = nullptr;
    }
    if (!finished_) {
        queue({}, true);
    }
}

void PartFileWriter::queue(QByteArray chunk, bool close)
{
    bool start = false;
    {
        std::lock_guard lock(state_->mutex);
        if (close) {
            state_->closeRequested = true;
        } else {
            state_->queuedBytes += chunk.size();
            state_->pending.push_back(std::move(chunk));
        }
        // Decided under the same lock in which drain gives up, so no chunk is stranded behind a
        // task that is just leaving.
        start = !state_->draining;
        state_->draining = true;
    }
    if (start) {
        pool_.start([state = state_] { detail::PartFileState::drain(state); });
    }
}

void PartFileWriter::append(QByteArray chunk)
{
    if (chunk.isEmpty() || finished_) {
        return;
    }
    received_ += chunk.size();
    queue(std::move(chunk), false);
}

bool PartFileWriter::full() const
{
    // Measuring and asking for the wake-up share one lock, so room made in between cannot be
    // missed.
    std::lock_guard lock(state_->mutex);
    const bool full = state_->queuedBytes >= kQueueLimitBytes;
    // Whoever saw it full hears when there is room.
    state_->wantRoom = state_->wantRoom || full;
    return full;
}

bool PartFileWriter::failed() const
{
    return state_->failed;
}

void PartFileWriter::setOnRoom(std::function<void()> onRoom)
{
    onRoom_ = std::move(onRoom);
}

QCoro::Task<PartFileResult> PartFileWriter::finish()
{
    // The copy keeps the result reachable should the writer go while this waits. A second call
    // queues no second close and waits for the same result.
    const Completer<PartFileResult> closed = state_->closed;
    if (!finished_) {
        finished_ = true;
        queue({}, true);
    }
    co_return co_await closed.wait();
}

} // namespace tarlo
