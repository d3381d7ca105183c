#include "common/saved_file.h"

#include "common/file_system_exception.h"

#include <QSaveFile>

#include <cerrno>

#include <unistd.h>

namespace tarlo {

void saveFileReplacing(const QString& path, const QByteArray& content, const SavedFileOptions& options)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        throw FileSystemException(QStringLiteral("Cannot open file for writing: ") + file.errorString(), path);
    }
    const auto fail = [&](const QString& what) {
        const QString reason = file.errorString();
        file.cancelWriting();
        throw FileSystemException(what + reason, path);
    };
    if (options.permissions && !file.setPermissions(*options.permissions)) {
        fail(QStringLiteral("Cannot set the file's permissions: "));
    }
    if (file.write(content) != content.size() || !file.flush()) {
        fail(QStringLiteral("Cannot write file: "));
    }
    if (options.syncToDisk && ::fsync(file.handle()) != 0) {
        const int code = errno;
        file.cancelWriting();
        throw FileSystemException(QStringLiteral("Cannot flush file to disk"), path, OsError::fromCode(code));
    }
    if (!file.commit()) {
        throw FileSystemException(QStringLiteral("Cannot replace file: ") + file.errorString(), path);
    }
}

} // namespace tarlo
