#pragma once

#include <QString>

#include <optional>

namespace tarlo {

struct PermanentDownloadRoots {
    // The application's own folder: available while it is a usable folder.
    QString application;
    // The chosen custom folder, or none. It, and any earlier custom folder a
    // download still points into, counts as available only while it holds
    // its download manifest: an empty mount point is a usable folder too.
    std::optional<QString> custom;
};

// A readable folder holding the download manifest.
bool holdsDownloadManifest(const QString& folder);

// Whether the folder a permanent file belongs to is the one that holds the
// downloads now, so that a missing file there is really gone. When it is
// not (a drive that is not mounted, say), the file's row must stay.
bool permanentDownloadFolderAvailable(const QString& filePath, const PermanentDownloadRoots& roots);

} // namespace tarlo
