/*
 * Sorts a stored path into one of four states, testing the storage kind before touching the disk.
 */
#include "common/local_audio_file.h"

#include <QDir>
#include <QFileInfo>

namespace tarlo {

LocalAudioFileState localAudioFileState(const QString& path, const StoredName<AudioStorageKind>& storageKind)
{
    if (storageKind == AudioStorageKind::androidSaf || path.startsWith(QLatin1String("content://"))) {
        return LocalAudioFileState::notLocal;
    }
    if (path.trimmed().isEmpty()) {
        return LocalAudioFileState::missing;
    }
    const QFileInfo file(path);
    if (file.exists()) {
        // A directory at the path, or a file of 0 bytes, counts as missing.
        return file.isFile() && file.size() > 0 ? LocalAudioFileState::usable : LocalAudioFileState::missing;
    }
    // With /mnt/a/x.flac gone, an existing /mnt/a means missing; otherwise the storage is
    // unavailable.
    return file.absoluteDir().exists() ? LocalAudioFileState::missing : LocalAudioFileState::storageUnavailable;
}

bool isUsableLocalAudioFile(const QString& path, const StoredName<AudioStorageKind>& storageKind)
{
    return localAudioFileState(path, storageKind) == LocalAudioFileState::usable;
}

} // namespace tarlo
