/*
 * Writes content to a temporary file through QSaveFile and puts it in place of the old one on
 * commit. Permissions, write, flush and the optional fsync come before the commit, so a failure in
 * them leaves the target untouched. Each failure is thrown with the path and, where known, the
 * system error.
 */
#include "common/saved_file.h"

#include "common/file_system_exception.h"

#include <QSaveFile>

#include <cerrno>

#include <unistd.h>

namespace tarlo {

namespace {

// The error number of the call that just failed, when it left one: callers
// tell a full disk from other failures by it.
std::optional<OsError> lastOsError(int code)
{
    // Zero means no system call set errno, so no error number is reported.
    return code != 0 ? std::optional<OsError>(OsError::fromCode(code)) : std::nullopt;
}

} // namespace

void saveFileReplacing(const QString& path, const QByteArray& content, const SavedFileOptions& options)
{
    QSaveFile file(path);
    errno = 0;
    if (!file.open(QIODevice::WriteOnly)) {
        const int code = errno;
        throw FileSystemException(QStringLiteral("Cannot open file for writing: ") + file.errorString(), path,
                                  lastOsError(code));
    }
    const auto fail = [&](const QString& what, int code) {
        // The error text is read first, before cancelWriting can affect the file's state.
        const QString reason = file.errorString();
        file.cancelWriting();
        throw FileSystemException(what + reason, path, lastOsError(code));
    };
    if (options.permissions && !file.setPermissions(*options.permissions)) {
        fail(QStringLiteral("Cannot set the file's permissions: "), errno);
    }
    errno = 0;
    if (file.write(content) != content.size() || !file.flush()) {
        fail(QStringLiteral("Cannot write file: "), errno);
    }
    // fsync covers only what the kernel holds, so it must follow the flush of Qt's own buffer
    // above.
    if (options.syncToDisk && ::fsync(file.handle()) != 0) {
        const int code = errno;
        file.cancelWriting();
        throw FileSystemException(QStringLiteral("Cannot flush file to disk"), path, OsError::fromCode(code));
    }
    errno = 0;
    if (!file.commit()) {
        const int code = errno;
        throw FileSystemException(QStringLiteral("Cannot replace file: ") + file.errorString(), path,
                                  lastOsError(code));
    }
}

} // namespace tarlo
