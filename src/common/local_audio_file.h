#pragma once

#include <QString>

namespace tarlo {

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
LocalAudioFileState localAudioFileState(const QString& path, const QString& storageKind);

// True for a local file that exists and is not empty; false for
// storage-access documents ("androidSaf", "content://") and on errors.
bool isUsableLocalAudioFile(const QString& path, const QString& storageKind);

} // namespace tarlo
