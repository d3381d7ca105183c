/*
 * Moves download files without replacing another file, and tidies the folders left behind.
 * moveFileKeepingSource first tries a rename that refuses a taken target and otherwise copies,
 * verifies, publishes and only then deletes the source. movePermanentFile builds on it to keep a
 * file and its companion together. System errors are captured right after the failing call,
 * because later clean-up calls can overwrite errno.
 */
#include "features/downloads/data/download_folder_relocation.h"

#include "common/file_system_exception.h"
#include "features/downloads/data/permanent_download_path_resolver.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarlo {

namespace {

constexpr auto kCopySuffix = ".tarlo-part";
// 1 MiB, that is 1048576 bytes, for both the copy buffer and the read-back that checks it.
constexpr qint64 kCopyChunk = 1 << 20;

OsError osErrorNow()
{
    // Taken first, since building the message may itself change errno.
    const int code = errno;
    return OsError{code, QString::fromLocal8Bit(std::strerror(code))};
}

QByteArray native(const QString& path)
{
    return QFile::encodeName(path);
}

// A rename that fails with EEXIST when the target is taken (a plain rename
// would replace it). Where the file system cannot refuse atomically, a hard
// link gives the same guarantee.
int renameNoReplace(const QString& source, const QString& target)
{
    if (::renameat2(AT_FDCWD, native(source).constData(), AT_FDCWD, native(target).constData(), RENAME_NOREPLACE) == 0) {
        return 0;
    }
    // These two codes mean that the flag or the call is not supported. Others, such as EEXIST or
    // EXDEV, go straight to the caller with errno intact.
    if (errno != EINVAL && errno != ENOSYS) {
        return -1;
    }
    // link fails with EEXIST on a taken name. On success both names refer to one file, and
    // removing the source name completes the move.
    if (::link(native(source).constData(), native(target).constData()) != 0) {
        return -1;
    }
    if (::unlink(native(source).constData()) != 0) {
        // Saved because the unlink that takes the new name away again may overwrite errno, which
        // the caller reads.
        const int code = errno;
        ::unlink(native(target).constData());
        errno = code;
        return -1;
    }
    return 0;
}

QByteArray sha256Of(const QString& path, qint64* size)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw FileSystemException(QStringLiteral("Cannot read the file to check it."), path, osErrorNow());
    }
    QCryptographicHash hash(QCryptographicHash::Sha256);
    qint64 total = 0;
    while (!file.atEnd()) {
        const QByteArray chunk = file.read(kCopyChunk);
        if (chunk.isEmpty() && file.error() != QFileDevice::NoError) {
            throw FileSystemException(QStringLiteral("Cannot read the file to check it."), path, osErrorNow());
        }
        total += chunk.size();
        hash.addData(chunk);
    }
    *size = total;
    return hash.result();
}

// Copies into a fresh "<target>.tarlo-part" (never an existing one), flushes
// it and returns the source's digest; the part file is gone on failure.
QByteArray copyToPart(const QString& source, const QString& part)
{
    const int in = ::open(native(source).constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        throw FileSystemException(QStringLiteral("Cannot open the file to copy it."), source, osErrorNow());
    }
    // O_EXCL refuses a name that appeared after the check in copyThenRename, so the part file
    // removed on failure is one this call created.
    const int out = ::open(native(part).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (out < 0) {
        const OsError error = osErrorNow();
        ::close(in);
        if (error.code == EEXIST) {
            throw FileSystemException(QStringLiteral("The temporary copy name is occupied."), part, error);
        }
        throw FileSystemException(QStringLiteral("Cannot create the temporary copy."), part, error);
    }
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QByteArray buffer(kCopyChunk, Qt::Uninitialized);
    std::optional<OsError> failure;
    for (;;) {
        const ssize_t read = ::read(in, buffer.data(), size_t(buffer.size()));
        if (read < 0) {
            if (errno == EINTR) {
                continue;
            }
            failure = osErrorNow();
            break;
        }
        if (read == 0) {
            break;
        }
        // Hashes what was read, not what reaches the disk; copyThenRename reads the part file
        // again and compares the two digests.
        hash.addData(QByteArrayView(buffer.constData(), read));
        ssize_t written = 0;
        // write may take fewer bytes than offered: if it accepts 400000 of 1048576, the next round
        // offers the remaining 648576 from that offset.
        while (written < read) {
            const ssize_t step = ::write(out, buffer.constData() + written, size_t(read - written));
            if (step < 0) {
                if (errno == EINTR) {
                    continue;
                }
                failure = osErrorNow();
                break;
            }
            written += step;
        }
        // The break in the write loop leaves only that loop; this one ends the copy.
        if (failure) {
            break;
        }
    }
    // The data must be on disk before the source is deleted, or a crash could leave the target
    // name with incomplete content and no source.
    if (!failure && ::fsync(out) != 0) {
        failure = osErrorNow();
    }
    // Closing runs even after a failure, so the descriptor is released, and it can report a late
    // write error. The first failure is the one kept.
    if (::close(out) != 0 && !failure) {
        failure = osErrorNow();
    }
    ::close(in);
    if (failure) {
        ::unlink(native(part).constData());
        throw FileSystemException(QStringLiteral("Cannot copy the file."), part, failure);
    }
    return hash.result();
}

void copyThenRename(const QString& source, const QString& target)
{
    const QString part = target + QLatin1String(kCopySuffix);
    if (entryExists(part)) {
        throw FileSystemException(QStringLiteral("The temporary copy name is occupied."), part);
    }
    const QByteArray digest = copyToPart(source, part);
    try {
        qint64 copiedSize = 0;
        const QByteArray copied = sha256Of(part, &copiedSize);
        // The digests show whether the part file holds the bytes that were read; the size is
        // compared with the source as it is now, which catches a file that grew during the copy.
        if (copied != digest || copiedSize != QFileInfo(source).size()) {
            throw FileSystemException(QStringLiteral("The copied file differs from its source."), part);
        }
        // The part file lies beside the target, so this rename stays within one folder, and it
        // still refuses a name taken in the meantime.
        if (renameNoReplace(part, target) != 0) {
            throw FileSystemException(QStringLiteral("Cannot publish the copied file."), target, osErrorNow());
        }
    } catch (...) {
        ::unlink(native(part).constData());
        throw;
    }
    if (::unlink(native(source).constData()) != 0) {
        // Both copies would stay: the source is kept and the copy goes.
        const OsError error = osErrorNow();
        ::unlink(native(target).constData());
        throw FileSystemException(QStringLiteral("Cannot remove the moved file's source."), source, error);
    }
}

} // namespace

DownloadMaintenanceBusyError::DownloadMaintenanceBusyError()
    : std::logic_error("Download maintenance is already in progress.")
{
}

RelocationCancelled::RelocationCancelled()
    : std::runtime_error("Download relocation stopped.")
{
}

void moveFileKeepingSource(const QString& source, const QString& target, bool missingIsOk)
{
    const QFileInfo info(source);
    // exists() follows links and is false for a dangling one; the second test keeps such a link
    // from counting as missing.
    if (!info.exists() && !info.isSymLink()) {
        if (missingIsOk) {
            return;
        }
        throw FileSystemException(QStringLiteral("Source file does not exist."), source);
    }
    if (entryExists(target)) {
        if (isSameFile(source, target)) {
            return;
        }
        // Another file has the name: it is never deleted for this one.
        throw FileSystemException(QStringLiteral("The target name is taken by another file."), target,
                                  OsError{EEXIST, QString::fromLocal8Bit(std::strerror(EEXIST))});
    }
    if (renameNoReplace(source, target) == 0) {
        return;
    }
    const OsError error = osErrorNow();
    // The target was free a moment ago, so EEXIST means another file has just taken it. Every
    // other error, such as EXDEV between file systems, leads to the copy.
    if (error.code == EEXIST) {
        throw FileSystemException(QStringLiteral("The target name is taken by another file."), target, error);
    }
    copyThenRename(source, target);
}

void movePermanentFile(const QString& source, const QString& target)
{
    const QString folder = QFileInfo(target).absolutePath();
    if (!QDir().mkpath(folder)) {
        throw FileSystemException(QStringLiteral("Cannot create the download folder."), folder, osErrorNow());
    }
    // The main file goes first: for "a.flac" the companion is "a.flac.mime", and if that move
    // fails only the main file has to return.
    moveFileKeepingSource(source, target);
    try {
        moveFileKeepingSource(source + QStringLiteral(".mime"), target + QStringLiteral(".mime"), true);
    } catch (...) {
        try {
            moveFileKeepingSource(target, source);
        } catch (const FileSystemException&) {
            // The file stays at its new name; the caller's rollback knows it.
        }
        // Rethrows the companion's error, even when moving the file back failed as well.
        throw;
    }
}

void pruneEmptyFolders(const QString& start, const QString& root)
{
    // Makes both paths absolute and removes "." and ".." parts without resolving links, so the
    // comparisons below work on plain text.
    const QString from = QDir::cleanPath(QFileInfo(start).absoluteFilePath());
    const QString top = QDir::cleanPath(QFileInfo(root).absoluteFilePath());
    if (from == top || !isSameOrWithin(top, from)) {
        return;
    }
    QString folder = from;
    // With root "/m" and start "/m/a/b", b goes first, then a, and the loop ends at "/m".
    while (folder != top && isSameOrWithin(top, folder)) {
        const QFileInfo info(folder);
        if (info.isSymLink() || !info.isDir()) {
            return;
        }
        // Hidden and system entries count as content, so a folder holding just a dot file stays.
        if (!QDir(folder).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
            return;
        }
        // rmdir itself refuses a folder that is not empty, so a file arriving after the check
        // above is not lost.
        if (::rmdir(native(folder).constData()) != 0) {
            return;
        }
        const QString parent = QFileInfo(folder).absolutePath();
        if (parent == folder) {
            return;
        }
        folder = parent;
    }
}

bool rootContains(const DownloadRootIdentity& root, const QString& path)
{
    if (relativePathOf(root, path)) {
        return true;
    }
    // Links are resolved only when the path as given does not match; a path that cannot be
    // resolved counts as outside.
    const std::optional<QString> resolved = canonicalPathOf(path);
    return resolved && relativePathOf(root, *resolved).has_value();
}

} // namespace tarlo
