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
// walk of a large folder skips the work for each of its files. One pass from
// separator to separator: no "//", "/./", "/../", nor a trailing "/", "/."
// or "/..".
bool isCleanAbsolute(QStringView path)
{
    const qsizetype size = path.size();
    if (size == 0 || path.front() != QLatin1Char('/')) {
        return false;
    }
    if (size == 1) {
        return true;
    }
    for (qsizetype slash = 0; slash >= 0; slash = path.indexOf(QLatin1Char('/'), slash + 1)) {
        const qsizetype next = slash + 1;
        if (next == size || path[next] == QLatin1Char('/')) {
            return false;
        }
        if (path[next] == QLatin1Char('.')) {
            if (next + 1 == size || path[next + 1] == QLatin1Char('/')) {
                return false;
            }
            if (path[next + 1] == QLatin1Char('.') && (next + 2 == size || path[next + 2] == QLatin1Char('/'))) {
                return false;
            }
        }
    }
    return true;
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
