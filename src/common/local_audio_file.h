#pragma once

#include "common/stored_name.h"

#include <QObject>
#include <QString>

namespace tarlo {

namespace audio_storage {
Q_NAMESPACE

// Where a stored audio file lives: a path on this machine's file system, or
// a document of a phone's storage-access framework.
enum class AudioStorageKind { filesystem, androidSaf };
Q_ENUM_NS(AudioStorageKind)

} // namespace audio_storage

using audio_storage::AudioStorageKind;

// What a stored local audio path points at.
enum class LocalAudioFileState {
    // A local file that exists and is not empty.
    usable,
    // The file is gone (or empty) while its folder is there.
    missing,
    // Neither the file nor its folder is there: a drive that is not mounted,
    // say. The file may come back, so nothing should be deleted for it.
    storageUnavailable,
    // A storage-access document, which cannot be tested from here.
    notLocal,
};

// File-system errors count as missing, never as usable.
LocalAudioFileState localAudioFileState(const QString& path, const StoredName<AudioStorageKind>& storageKind);

// True for a local file that exists and is not empty; false for
// storage-access documents (androidSaf, "content://") and on errors.
bool isUsableLocalAudioFile(const QString& path, const StoredName<AudioStorageKind>& storageKind);

} // namespace tarlo
