/*
 * Shows whether a lease holder still runs by an exclusive flock on a file named from its token.
 * hold creates and locks the file, and the object keeps the descriptor open until it is destroyed;
 * claimGoneOwner and removeGoneOwner open the same path and try the lock without waiting. Because
 * flock belongs to the opened file, a second open conflicts even within the holder's own process.
 */
#include "database/sync_lease_owner_lock.h"

#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace tarlo {

namespace {

constexpr qsizetype kMaxTokenLength = 128;

// Accepts 1 to 128 characters of 0-9 and a-f, so no slash, dot or capital reaches the path: "0a1f"
// passes, "0A1F" does not.
bool isPlainToken(const QString& token)
{
    if (token.isEmpty() || token.size() > kMaxTokenLength) {
        return false;
    }
    for (const QChar c : token) {
        const char16_t u = c.unicode();
        if (!((u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f'))) {
            return false;
        }
    }
    return true;
}

bool hasFile(const QString& databaseFile)
{
    return !databaseFile.isEmpty() && databaseFile != QLatin1String(":memory:")
           && !databaseFile.startsWith(QLatin1String("file:"));
}

// O_NOFOLLOW refuses a symbolic link at the path, and O_CLOEXEC keeps an exec'd child from
// inheriting the descriptor and with it the lock. The mode 0600 matters only with O_CREAT.
int openLockFile(const QString& path, int flags)
{
    int fd = -1;
    do {
        fd = ::open(QFile::encodeName(path).constData(), flags | O_RDWR | O_NOFOLLOW | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

bool lockNow(int fd)
{
    int result = -1;
    do {
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

} // namespace

QString SyncLeaseOwnerLock::lockPath(const QString& databaseFile, const QString& ownerToken)
{
    if (!hasFile(databaseFile) || !isPlainToken(ownerToken)) {
        return {};
    }
    // For "/d/a.db" and "0a1f" this gives "/d/a.db-sync-lease-0a1f.lock".
    return databaseFile + QStringLiteral("-sync-lease-") + ownerToken + QStringLiteral(".lock");
}

std::unique_ptr<SyncLeaseOwnerLock> SyncLeaseOwnerLock::hold(const QString& databaseFile, const QString& ownerToken)
{
    const QString path = lockPath(databaseFile, ownerToken);
    if (path.isEmpty()) {
        return nullptr;
    }
    // A fresh token names no file yet; one that exists is not ours to take.
    const int fd = openLockFile(path, O_CREAT | O_EXCL);
    if (fd < 0) {
        return nullptr;
    }
    if (!lockNow(fd)) {
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<SyncLeaseOwnerLock>(new SyncLeaseOwnerLock(path, fd));
}

bool SyncLeaseOwnerLock::claimGoneOwner(const QString& databaseFile, const QString& ownerToken)
{
    const QString path = lockPath(databaseFile, ownerToken);
    if (path.isEmpty()) {
        return false;
    }
    // Without O_CREAT a missing file fails to open, so a holder that never made one is not
    // reported gone.
    const int fd = openLockFile(path, 0);
    if (fd < 0) {
        return false;
    }
    const bool gone = lockNow(fd);
    ::close(fd);
    return gone;
}

void SyncLeaseOwnerLock::removeGoneOwner(const QString& databaseFile, const QString& ownerToken)
{
    const QString path = lockPath(databaseFile, ownerToken);
    if (path.isEmpty()) {
        return;
    }
    const int fd = openLockFile(path, 0);
    if (fd < 0) {
        return;
    }
    if (lockNow(fd)) {
        // Removed while locked: the token is never used again.
        ::unlink(QFile::encodeName(path).constData());
    }
    ::close(fd);
}

SyncLeaseOwnerLock::SyncLeaseOwnerLock(QString path, int fd)
    : path_(std::move(path))
    , fd_(fd)
{
}

SyncLeaseOwnerLock::~SyncLeaseOwnerLock()
{
    // Removed before the lock goes, so that no one finds the file unlocked
    // while it still names this holder.
    ::unlink(QFile::encodeName(path_).constData());
    ::close(fd_);
}

} // namespace tarlo
