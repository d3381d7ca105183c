#pragma once

#include "common/file_system_exception.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class QThreadPool;

namespace tarlo {

namespace detail {
struct PartFileState;
}

// What a part file holds once its writer has finished.
struct PartFileResult {
    qint64 written = 0;
    // Lower-case hex SHA-256 of the bytes written.
    QString sha256;
    // The first failed write, if any; the bytes after it were dropped.
    std::optional<OsError> failure;
};

// Writes and hashes a download's body on a pool thread, in the order the
// chunks were handed over, so the UI thread only copies bytes out of the
// reply. At most a few chunks wait at a time: a caller stops reading while
// `full()` and reads again when `onRoom` is called (on the owner's thread).
class PartFileWriter {
public:
    // Puts the file's bytes on the disk before it is closed; returns 0 or -1
    // with errno set, like fsync. Runs on the pool.
    using SyncToDisk = std::function<int(int fd, const QString& path)>;

    // Creates the file's folder and opens (creates or truncates) the file on
    // the pool: creating a file costs the file system more than writing it.
    // Throws FileSystemException with `openFailure` as its text when it
    // cannot. `sync` (fsync when empty) runs once every chunk is written, so
    // a file that is renamed and registered after `finish` survives a power
    // cut whole; a failed sync is the result's failure.
    static QCoro::Task<std::unique_ptr<PartFileWriter>> open(QThreadPool& pool, QString path, QString openFailure,
                                                             SyncToDisk sync = {});
    // Waits for nothing: chunks still queued are written to a file that the
    // last task closes.
    ~PartFileWriter();
    PartFileWriter(const PartFileWriter&) = delete;
    PartFileWriter& operator=(const PartFileWriter&) = delete;

    void append(QByteArray chunk);
    bool full() const;
    bool failed() const;
    qint64 received() const { return received_; }
    // Called on this object's thread when a full queue has room again or a
    // write has failed.
    void setOnRoom(std::function<void()> onRoom);

    // After the last append: closes the file once every chunk is written.
    QCoro::Task<PartFileResult> finish();

private:
    friend struct detail::PartFileState;

    PartFileWriter(QThreadPool& pool, int fd, QString path, SyncToDisk sync);
    // Queues a chunk, or with `close` the closing of the file, and starts a
    // drain where none runs.
    void queue(QByteArray chunk, bool close);

    QThreadPool& pool_;
    std::shared_ptr<detail::PartFileState> state_;
    std::unique_ptr<QObject> context_;
    std::function<void()> onRoom_;
    qint64 received_ = 0;
    bool finished_ = false;
};

} // namespace tarlo
