#pragma once

#include <QString>

#include <optional>

namespace tarlo {

// The two paths of a download root (as given, and with links resolved) and
// the stable keys of the files below it.
struct DownloadRootIdentity {
    QString absolutePath;
    QString resolvedPath;
    // Letter case never matters for keys on this platform.
    bool ignoresCase = false;

    // Never fails: when the links cannot be resolved the absolute path is used.
    static DownloadRootIdentity of(const QString& rootPath);
    bool operator==(const DownloadRootIdentity&) const = default;
};

// The path relative to the root ("/"-joined), trying the resolved root
// first; none when the path lies in neither (or is the root itself).
std::optional<QString> relativePathOf(const DownloadRootIdentity& identity, const QString& path);
// The path under the resolved root; none for a relative path that could
// leave it (absolute, empty, "." or ".." segments).
std::optional<QString> absolutePathOf(const DownloadRootIdentity& identity, const QString& relativePath);
bool pathsIgnoreCase(const DownloadRootIdentity& identity);
// "\" -> "/", a leading "./" removed, lower case only where case is ignored.
QString pathKey(const DownloadRootIdentity& identity, const QString& relativePath);
bool isSameOrWithin(const QString& parent, const QString& path);

// The marker beside the library database that asks for re-adoption.
bool repairMarkerExists(const QString& databaseFile);

} // namespace tarlo
