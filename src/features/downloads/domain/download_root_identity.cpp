#include "features/downloads/domain/download_root_identity.h"

#include "common/file_moves.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

namespace tarlo {

namespace {

bool strictlyWithin(const QString& root, const QString& path)
{
    // No joined copy of the root: this runs for every file of a walk.
    if (root.endsWith(QLatin1Char('/'))) {
        return path.size() > root.size() && path.startsWith(root);
    }
    return path.size() > root.size() + 1 && path.startsWith(root) && path.at(root.size()) == QLatin1Char('/');
}

// True when cleaning the absolute path would leave it as it is, so that the
// walk of a large folder skips the work for each of its files.
bool isCleanAbsolute(const QString& path)
{
    if (!path.startsWith(QLatin1Char('/'))) {
        return false;
    }
    if (path.size() > 1 && path.endsWith(QLatin1Char('/'))) {
        return false;
    }
    return !path.contains(QLatin1String("//")) && !path.contains(QLatin1String("/./")) && !path.contains(QLatin1String("/../"))
           && !path.endsWith(QLatin1String("/.")) && !path.endsWith(QLatin1String("/.."));
}

} // namespace

DownloadRootIdentity DownloadRootIdentity::of(const QString& rootPath)
{
    DownloadRootIdentity identity;
    identity.absolutePath = QDir::cleanPath(QFileInfo(rootPath).absoluteFilePath());
    const QString canonical = QFileInfo(rootPath).canonicalFilePath();
    identity.resolvedPath = canonical.isEmpty() ? identity.absolutePath : QDir::cleanPath(canonical);
    return identity;
}

std::optional<QString> relativePathOf(const DownloadRootIdentity& identity, const QString& path)
{
    const QString normalized = isCleanAbsolute(path) ? path : QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    // Called for every file of a folder walk: no list of the two roots.
    for (const QString* root : {&identity.resolvedPath, &identity.absolutePath}) {
        if (strictlyWithin(*root, normalized)) {
            // Both are clean absolute paths: the rest after the root's
            // separator is the relative path as it stands.
            const qsizetype base = root->endsWith(QLatin1Char('/')) ? root->size() : root->size() + 1;
            return normalized.mid(base);
        }
    }
    return std::nullopt;
}

std::optional<QString> absolutePathOf(const DownloadRootIdentity& identity, const QString& relativePath)
{
    if (relativePath.isEmpty() || relativePath.startsWith(QLatin1Char('/'))) {
        return std::nullopt;
    }
    const QStringList segments = relativePath.split(QLatin1Char('/'));
    for (const QString& segment : segments) {
        if (segment.isEmpty() || segment == QLatin1String(".") || segment == QLatin1String("..")) {
            return std::nullopt;
        }
    }
    return identity.resolvedPath + QLatin1Char('/') + segments.join(QLatin1Char('/'));
}

bool pathsIgnoreCase(const DownloadRootIdentity& identity)
{
    return identity.ignoresCase;
}

QString pathKey(const DownloadRootIdentity& identity, const QString& relativePath)
{
    QString key = relativePath;
    if (key.contains(QLatin1Char('\\'))) {
        key.replace(QLatin1Char('\\'), QLatin1Char('/'));
    }
    if (key.startsWith(QLatin1String("./"))) {
        key.remove(0, 2);
    }
    return identity.ignoresCase ? key.toLower() : key;
}

bool isSameOrWithin(const QString& parent, const QString& path)
{
    return parent == path || strictlyWithin(QDir::cleanPath(parent), QDir::cleanPath(path));
}

bool repairMarkerExists(const QString& databaseFile)
{
    return !databaseFile.isEmpty() && QFileInfo::exists(repairMarkerFile(databaseFile));
}

} // namespace tarlo
