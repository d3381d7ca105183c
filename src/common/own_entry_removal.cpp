/*
 * Deletes a file or a whole directory tree through open directory descriptors rather than full
 * paths. removeOwnTree opens the parent and passes the last name to removeOwnEntry, which checks
 * owner and type, lists a directory with directoryEntryNames and calls itself for the children
 * before removing the emptied directory. A child that stays makes its parent stay too.
 */
#include "common/own_entry_removal.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarlo {

OwnedFd::~OwnedFd()
{
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

QList<QByteArray> directoryEntryNames(int directoryFd, bool* ok)
{
    QList<QByteArray> names;
    // fdopendir takes over its descriptor and closedir closes it, so a duplicate keeps the
    // caller's open. Both share one read position, hence the rewind below.
    const int copy = ::dup(directoryFd);
    DIR* listing = copy >= 0 ? ::fdopendir(copy) : nullptr;
    if (!listing) {
        if (copy >= 0) {
            ::close(copy);
        }
        *ok = false;
        return names;
    }
    ::rewinddir(listing);
    errno = 0;
    while (const dirent* entry = ::readdir(listing)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..") {
            names.append(name);
        }
        // readdir returns null at the end and on an error alike; only errno tells them apart, and
        // the append may have changed it.
        errno = 0;
    }
    *ok = errno == 0;
    ::closedir(listing);
    return names;
}

bool removeOwnEntry(int parentFd, const QByteArray& name, uid_t uid)
{
    struct stat info {};
    if (::fstatat(parentFd, name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0 || info.st_uid != uid) {
        return false;
    }
    if (!S_ISDIR(info.st_mode)) {
        return ::unlinkat(parentFd, name.constData(), 0) == 0;
    }
    const OwnedFd directory(::openat(parentFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat opened {};
    // The entry must still be the directory just looked at, not one swapped in.
    if (!directory.valid() || ::fstat(directory.get(), &opened) != 0 || opened.st_dev != info.st_dev
        || opened.st_ino != info.st_ino) {
        return false;
    }
    bool ok = true;
    bool all = true;
    for (const QByteArray& child : directoryEntryNames(directory.get(), &ok)) {
        // The call stands left of &&, so one failed child does not keep its siblings from being
        // tried.
        all = removeOwnEntry(directory.get(), child, uid) && all;
    }
    return ok && all && ::unlinkat(parentFd, name.constData(), AT_REMOVEDIR) == 0;
}

bool removeOwnTree(const QString& path)
{
    const QFileInfo info(path);
    const OwnedFd parent(::open(QFile::encodeName(info.absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!parent.valid()) {
        return errno == ENOENT;
    }
    const QByteArray name = QFile::encodeName(info.fileName());
    struct stat entry {};
    if (::fstatat(parent.get(), name.constData(), &entry, AT_SYMLINK_NOFOLLOW) != 0) {
        return errno == ENOENT;
    }
    return removeOwnEntry(parent.get(), name, ::getuid());
}

} // namespace tarlo
