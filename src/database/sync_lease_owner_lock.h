#pragma once

#include <QString>

#include <memory>

namespace tarlo {

// Ties a library-sync lease row to the live process that took it. The
// holder keeps an advisory lock (flock) on a file named after its owner
// token beside the database, from before it writes the row until it has
// released it. The kernel drops the lock when the process dies, so a row
// whose file another process can lock belongs to a process that is gone,
// and need not wait out its expiry. A row without such a file (a sign-out
// block, a holder that could not make one) counts as live until it expires.
class SyncLeaseOwnerLock {
public:
    // None when no lock can be made: a database without a file, a directory
    // that refuses the file, a token that is not plain hexadecimal.
    static std::unique_ptr<SyncLeaseOwnerLock> hold(const QString& databaseFile, const QString& ownerToken);

    // True when the token's holder is gone: its file exists and nobody holds
    // the lock on it. The file stays: it is the only proof, and the row it
    // frees may still stay if the taking transaction fails.
    static bool claimGoneOwner(const QString& databaseFile, const QString& ownerToken);

    // After the take that replaced a gone holder's row was committed: its
    // file goes, unless someone holds its lock after all.
    static void removeGoneOwner(const QString& databaseFile, const QString& ownerToken);

    // The file of the token's lock; empty when there can be none. Tokens are
    // read back from the database, so only lower-case hexadecimal names one.
    static QString lockPath(const QString& databaseFile, const QString& ownerToken);

    ~SyncLeaseOwnerLock();
    SyncLeaseOwnerLock(const SyncLeaseOwnerLock&) = delete;
    SyncLeaseOwnerLock& operator=(const SyncLeaseOwnerLock&) = delete;

private:
    SyncLeaseOwnerLock(QString path, int fd);

    QString path_;
    int fd_ = -1;
};

} // namespace tarlo
