/*
 * Renames files with a growing pause between attempts, and names and writes marker files. The
 * pause is an awaited timer, so the thread's event loop keeps running meanwhile.
 */
#include "common/file_moves.h"

#include "common/exponential_backoff.h"
#include "common/file_system_exception.h"

#include <QFile>
#include <QTimer>

#include <qcoro/qcorotimer.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <unistd.h>

namespace tarlo {

namespace {

// Counts the first try too, so there are at most two pauses.
constexpr int kRenameAttempts = 3;
constexpr std::chrono::milliseconds kFirstRetryDelay{200};

} // namespace

QCoro::Task<void> renameWithRetry(QString path, QString newPath)
{
    for (int attempt = 1;; ++attempt) {
        if (::rename(QFile::encodeName(path).constData(), QFile::encodeName(newPath).constData()) == 0) {
            co_return;
        }
        // Taken before the timer work below, which could overwrite errno.
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        if (attempt >= kRenameAttempts) {
            throw FileSystemException(QStringLiteral("Cannot move to %1: %2").arg(newPath, reason), path);
        }
        QTimer timer;
        timer.setSingleShot(true);
        // Attempt 1 waits 200 x 2^0 = 200 ms, attempt 2 waits 200 x 2^1 = 400 ms.
        timer.start(std::chrono::milliseconds(exponentialBackoff(kFirstRetryDelay.count(), attempt - 1)));
        co_await qCoro(timer).waitForTimeout();
    }
}

QString repairMarkerFile(const QString& databaseFile)
{
    return databaseFile + QStringLiteral(".readopt");
}

void writeEmptyFileFlushed(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        throw FileSystemException(file.errorString(), path);
    }
    // flush() hands Qt's buffer to the kernel; fsync() then waits for the disk.
    if (!file.flush() || ::fsync(file.handle()) != 0) {
        throw FileSystemException(file.errorString(), path);
    }
}

} // namespace tarlo
