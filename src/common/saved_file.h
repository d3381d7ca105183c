#pragma once

#include <QByteArray>
#include <QFileDevice>
#include <QString>

#include <optional>

namespace tarlo {

struct SavedFileOptions {
    // Set on the new file before any content reaches it.
    std::optional<QFileDevice::Permissions> permissions;
    // fsync before the rename, for files that must survive a power cut.
    bool syncToDisk = false;
};

// Replaces the file at path with content in one step: written beside it,
// every write and the flush checked, then renamed over the old one. On any
// failure the old file stays as it was and FileSystemException is thrown.
// QSaveFile::commit() alone is not enough: it reports success after a flush
// that failed on a full disk, leaving an empty file in place of the old one.
void saveFileReplacing(const QString& path, const QByteArray& content, const SavedFileOptions& options = {});

} // namespace tarlo
