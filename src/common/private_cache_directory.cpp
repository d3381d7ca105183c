/*
 * Makes and checks directories that only the current user may enter. privateCacheDirectory finds
 * the cache location from Qt and privateSubdirectory extends a given base, and both pass each
 * level they are responsible for to ensurePrivateDirectory. Failures leave as FileSystemException,
 * so a returned path has passed the checks.
 */
#include "common/private_cache_directory.h"

#include "common/file_system_exception.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace tarlo {

namespace {

// One level: made when missing, then checked with lstat so a planted link
// is never followed.
void ensurePrivateDirectory(const QString& path, bool checkMode)
{
    const QByteArray native = QFile::encodeName(path);
    // EEXIST is no failure here: whatever already has the name is judged by the lstat below.
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
        throw FileSystemException(QStringLiteral("Could not create the private directory: %1")
                                      .arg(QString::fromLocal8Bit(std::strerror(errno))),
                                  path);
    }
    struct stat info {};
    if (::lstat(native.constData(), &info) != 0) {
        throw FileSystemException(QStringLiteral("Could not inspect the private directory."), path);
    }
    if (S_ISLNK(info.st_mode) || !S_ISDIR(info.st_mode)) {
        throw FileSystemException(QStringLiteral("The private directory is not a plain directory."), path);
    }
    if (info.st_uid != ::geteuid()) {
        throw FileSystemException(QStringLiteral("The private directory belongs to another user."), path);
    }
    // Only the group and other bits count: 0755 & 0077 is 0055, so the mode is narrowed, while
    // 0700 gives 0 and chmod is skipped.
    if (checkMode && (info.st_mode & 0077) != 0 && ::chmod(native.constData(), 0700) != 0) {
        throw FileSystemException(QStringLiteral("Could not restrict the private directory."), path);
    }
}

} // namespace

QString privateCacheDirectory()
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    if (base.isEmpty()) {
        throw FileSystemException(QStringLiteral("No cache location is known."));
    }
    base = QDir::cleanPath(base);
    const QString parent = QFileInfo(base).absolutePath();
    // Only the parent goes through mkpath; the last level is left to mkdir, which gives it mode
    // 0700 from the start.
    if (!QDir().mkpath(parent)) {
        throw FileSystemException(QStringLiteral("Could not create the cache location."), parent);
    }
    ensurePrivateDirectory(base, true);
    return base;
}

QString privateSubdirectory(const QString& base, const QStringList& segments)
{
    QString path = QDir::cleanPath(base);
    for (const QString& segment : segments) {
        // Each segment must be one plain name, so the path can only go down, one checked level at
        // a time. The base itself is not checked here.
        if (segment.isEmpty() || segment == QLatin1String(".") || segment == QLatin1String("..")
            || segment.contains(QLatin1Char('/'))) {
            throw FileSystemException(QStringLiteral("Invalid private directory name."), segment);
        }
        path += QLatin1Char('/') + segment;
        ensurePrivateDirectory(path, true);
    }
    return path;
}

} // namespace tarlo
