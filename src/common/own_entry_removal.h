#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <sys/types.h>

namespace tarlo {

// Owns an open file descriptor and closes it.
class OwnedFd {
public:
    explicit OwnedFd(int fd = -1)
        : fd_(fd)
    {
    }
    ~OwnedFd();
    OwnedFd(const OwnedFd&) = delete;
    OwnedFd& operator=(const OwnedFd&) = delete;
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }

private:
    int fd_;
};

// The names in an open directory, "." and ".." left out. Empty on failure,
// with ok cleared.
QList<QByteArray> directoryEntryNames(int directoryFd, bool* ok);

// Removes the entry `name` of the open directory, a directory with what it
// holds. Links are removed as links, never followed. Entries of another
// user are left, and so is every directory above them. False when anything
// stayed.
bool removeOwnEntry(int parentFd, const QByteArray& name, uid_t uid);

// The same for a path: true when nothing is left there (also when nothing
// was). The path itself is never followed when it is a link.
bool removeOwnTree(const QString& path);

} // namespace tarlo
