#include "features/downloads/data/permanent_download_roots.h"

#include "features/downloads/data/download_manifest.h"

#include <QDir>
#include <QFileInfo>

namespace tarlo {

namespace {

bool usableFolder(const QString& path)
{
    const QFileInfo info(path);
    return info.isDir() && info.isReadable() && info.isExecutable();
}

bool within(const QString& path, const QString& root)
{
    const QString base = QDir::cleanPath(root);
    return !root.isEmpty() && path.startsWith(base + QLatin1Char('/'));
}

} // namespace

bool holdsDownloadManifest(const QString& folder)
{
    return usableFolder(folder) && QFileInfo(QDir(folder).filePath(QLatin1String(kManifestFileName))).isFile();
}

// The application's folder is judged by being a usable folder; a custom one
// by its manifest. A file outside both (an earlier custom folder) counts as
// in an available folder only when a folder above it holds a manifest.
bool permanentDownloadFolderAvailable(const QString& filePath, const PermanentDownloadRoots& roots)
{
    const QString path = QDir::cleanPath(filePath);
    if (roots.custom && within(path, *roots.custom)) {
        return holdsDownloadManifest(QDir::cleanPath(*roots.custom));
    }
    if (within(path, roots.application)) {
        return usableFolder(QDir::cleanPath(roots.application));
    }
    for (QString folder = QFileInfo(path).path();; folder = QFileInfo(folder).path()) {
        if (holdsDownloadManifest(folder)) {
            return true;
        }
        if (QFileInfo(folder).isRoot() || folder == QFileInfo(folder).path()) {
            return false;
        }
    }
}

} // namespace tarlo
