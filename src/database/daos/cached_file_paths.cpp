/*
 * Decides which stored audio paths may be deleted and whether an absent file is really gone.
 * Deletion compares real paths with links resolved, through resolveInsideRoots. The state check
 * falls back to comparing path text, because a file that is gone has no real path to resolve. The
 * functions keep no state between calls and report on the disk as it is at that moment.
 */
#include "database/daos/cached_file_paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

namespace tarlo {

namespace {

// The slash added to the root keeps siblings apart: "/music" holds "/music/a.mp3" but not
// "/music2/a.mp3". The root counts as within itself, so a caller that must exclude it has to check
// that separately.
bool isWithin(const QString& path, const QString& root)
{
    if (root.isEmpty()) {
        return false;
    }
    const QString prefix = root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');
    return path == root || path.startsWith(prefix);
}

// The stored root the path lies under by its text alone (the file may be gone).
std::optional<QString> lexicalRootOf(const QString& path, const QStringList& roots)
{
    // Cleaning folds "..", so "/music/../other/a.mp3" is not taken to lie under "/music".
    const QString cleaned = QDir::cleanPath(path);
    for (const QString& root : roots) {
        if (!root.trimmed().isEmpty() && isWithin(cleaned, QDir::cleanPath(root))) {
            return root;
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<QString> resolveInsideRoots(const QString& path, const QStringList& roots)
{
    if (path.trimmed().isEmpty()) {
        return std::nullopt;
    }
    // canonicalFilePath gives an empty string for a path that does not exist, a dangling link
    // included, so such paths end here with none.
    const QString real = QFileInfo(path).canonicalFilePath();
    if (real.isEmpty()) {
        return std::nullopt;
    }
    for (const QString& root : roots) {
        if (root.trimmed().isEmpty()) {
            continue;
        }
        const QString realRoot = QFileInfo(root).canonicalFilePath();
        // The root itself is never a file to delete.
        if (!realRoot.isEmpty() && real != realRoot && isWithin(real, realRoot)) {
            return real;
        }
    }
    return std::nullopt;
}

CachedFileDeletion deleteCachedFiles(const QStringList& paths, const QStringList& roots)
{
    CachedFileDeletion result;
    QSet<QString> seen;
    for (const QString& path : paths) {
        if (seen.contains(path)) {
            continue;
        }
        seen.insert(path);
        for (const QString& candidate : {path, path + QStringLiteral(".mime"), path + QStringLiteral(".part")}) {
            const QFileInfo info(candidate);
            // exists() follows links and is false for a dangling one. The isSymLink test keeps
            // that case going, so a stored path that is a broken link ends up in refused instead
            // of being skipped as missing.
            if (!info.exists() && !info.isSymLink()) {
                continue;
            }
            const std::optional<QString> real = resolveInsideRoots(candidate, roots);
            // A folder is refused too, even inside a root. Only the stored path itself is
            // reported; a companion that fails the check is passed over silently.
            if (!real || !QFileInfo(*real).isFile()) {
                if (candidate == path) {
                    result.refused.append(path);
                }
                continue;
            }
            // A removal that fails counts neither as deleted nor as refused, and removed
            // companions do not raise the count.
            if (QFile::remove(*real) && candidate == path) {
                ++result.deleted;
            }
        }
    }
    return result;
}

CachedFileState cachedFileState(const CachedTracksTableData& row, const QStringList& downloadRoots)
{
    const QFileInfo file(row.filePath);
    if (file.isFile()) {
        return CachedFileState::present;
    }
    // The file is absent here. If its root folder is still there, the file is missing; if the root
    // is gone too, nothing can be concluded.
    if (const std::optional<QString> root = lexicalRootOf(row.filePath, downloadRoots)) {
        return QFileInfo(*root).isDir() ? CachedFileState::missing : CachedFileState::rootUnavailable;
    }
    // Under no known root: only a folder that is still there tells that the
    // file itself is gone.
    return file.dir().exists() ? CachedFileState::missing : CachedFileState::rootUnavailable;
}

PermanentFileCheck checkPermanentFiles(const QList<CachedTracksTableData>& rows, const QStringList& downloadRoots)
{
    PermanentFileCheck check;
    for (const CachedTracksTableData& row : rows) {
        if (row.cacheType != CacheType::permanent) {
            continue;
        }
        switch (cachedFileState(row, downloadRoots)) {
        case CachedFileState::present:
            break;
        case CachedFileState::missing:
            check.missing.append(row);
            break;
        case CachedFileState::rootUnavailable:
            check.rootUnavailable.append(row);
            break;
        }
    }
    return check;
}

} // namespace tarlo
