/*
 * Removes files that earlier runs or releases left on disk: an interrupted update's backup and
 * work directories, and old cover-art caches. Both jobs open the directory first and then check
 * and delete entries relative to that descriptor, limited to the current user's. They differ on
 * failure: the update clean-up gives up quietly, while the cache purge throws and leaves its
 * marker unwritten.
 */
#include "app/startup/startup_cleanup.h"

#include "features/settings/data/update_installer.h"

#include "common/app_logger.h"
#include "common/file_system_exception.h"
#include "common/own_entry_removal.h"
#include "common/saved_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarlo {
namespace {

OsError lastOsError()
{
    return OsError::fromCode(errno);
}

// The entry is a directory (not a link to one) of this user.
bool isOwnDirectory(int parentFd, const QByteArray& name, uid_t uid)
{
    struct stat info {};
    return ::fstatat(parentFd, name.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode)
           && info.st_uid == uid;
}

OwnedFd openDirectory(const QString& path)
{
    // O_DIRECTORY makes the open fail on anything but a directory. Callers work through the
    // descriptor, so renaming the path meanwhile does not send a deletion elsewhere.
    return OwnedFd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

// Serves log and error texts only; the deletions use the descriptor and the bare name.
QString joined(const QString& directory, const QByteArray& name)
{
    return QDir(directory).filePath(QFile::decodeName(name));
}

// Matches for example tarlo_cover_art_cache.json.tmp and
// tarlo_system_artwork_cache_0123456789abcdef.db-wal, but not tarlo_cover_art_cache.db.tmp: the
// .tmp ending goes with json alone.
const QRegularExpression& supportFilePattern()
{
    static const QRegularExpression pattern(QStringLiteral(
        "^tarlo_(?:cover_art|system_artwork)_cache(?:_[a-f0-9]{16})?\\.(?:json(?:\\.tmp)?|db(?:-wal|-shm|-journal)?)$"));
    return pattern;
}

// The same names without an extension; the optional suffix is exactly 16 lowercase hex digits.
const QRegularExpression& temporaryEntryPattern()
{
    static const QRegularExpression pattern(QStringLiteral("^tarlo_(?:cover_art|system_artwork)_cache(?:_[a-f0-9]{16})?$"));
    return pattern;
}

// Removes the user's entries of the directory whose name matches and whose
// kind is accepted. Throws FileSystemException when one cannot go.
void purgeMatching(const QString& directory, bool (*matches)(const QString&), bool (*accepted)(mode_t))
{
    const uid_t uid = ::getuid();
    const OwnedFd fd = openDirectory(directory);
    // Stays false when the directory did not open, so a failed open and a failed listing end in
    // the same exception.
    bool ok = fd.valid();
    const QList<QByteArray> names = ok ? directoryEntryNames(fd.get(), &ok) : QList<QByteArray>{};
    if (!ok) {
        throw FileSystemException(QStringLiteral("Directory listing failed"), directory, lastOsError());
    }
    for (const QByteArray& name : names) {
        struct stat info {};
        // The name is tested first, which spares a stat for unrelated entries. An entry whose stat
        // fails, or that belongs to another user, is passed over and does not fail the purge.
        if (!matches(QFile::decodeName(name)) || ::fstatat(fd.get(), name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0
            || !accepted(info.st_mode) || info.st_uid != uid) {
            continue;
        }
        if (!removeOwnEntry(fd.get(), name, uid)) {
            // Stops at the first entry that cannot go; the ones after it are left for a later run.
            throw FileSystemException(QStringLiteral("Deletion failed"), joined(directory, name), lastOsError());
        }
    }
}

} // namespace

QString selfUpdateBackupPath(const QString& executablePath)
{
    // The backup lies beside the install root, not in it: /home/u/tarlo/tarlo gives
    // /home/u/tarlo.backup.
    const QString installRoot = QFileInfo(executablePath).absolutePath();
    return QDir::cleanPath(installRoot) + QStringLiteral(".backup");
}

void removeLeftoverBackupDirectories(const QString& executablePath)
{
    if (executablePath.isEmpty()) {
        return;
    }
    const QFileInfo backup(selfUpdateBackupPath(executablePath));
    const QString parent = backup.absolutePath();
    const uid_t uid = ::getuid();
    const OwnedFd parentFd = openDirectory(parent);
    struct stat parentInfo {};
    // Never in a directory that is not the user's (a system-wide install).
    if (!parentFd.valid() || ::fstat(parentFd.get(), &parentInfo) != 0 || parentInfo.st_uid != uid) {
        return;
    }
    const QByteArray name = QFile::encodeName(backup.fileName());
    if (!isOwnDirectory(parentFd.get(), name, uid)) {
        return;
    }
    AppLogger::info(QStringLiteral("Removing leftover backup dir: ") + backup.absoluteFilePath());
    // The result is not looked at, since a leftover that stays must not hold up the start.
    removeOwnEntry(parentFd.get(), name, uid);
}

void removeLeftoverUpdateDirectories(const QString& temporaryDirectory)
{
    if (temporaryDirectory.isEmpty()) {
        return;
    }
    const OwnedFd directory = openDirectory(temporaryDirectory);
    if (!directory.valid()) {
        return;
    }
    const uid_t uid = ::getuid();
    bool ok = true;
    const QList<QByteArray> names = directoryEntryNames(directory.get(), &ok);
    if (!ok) {
        return;
    }
    for (const QByteArray& name : names) {
        // The temporary directory may be shared and owned by another user, so ownership is checked
        // per entry here and not on the directory, as it is for the backup. A plain file or a link
        // with this prefix stays.
        if (!name.startsWith("tarlo_update_") || !isOwnDirectory(directory.get(), name, uid)) {
            continue;
        }
        AppLogger::info(QStringLiteral("Removing leftover update dir: ") + joined(temporaryDirectory, name));
        removeOwnEntry(directory.get(), name, uid);
    }
}

void cleanUpLeftovers(const QString& executablePath, const QString& temporaryDirectory)
{
    // A build the updater just started: the backup and the update's work
    // directory are the updater's until this build reports its start (it
    // rolls back to the backup otherwise).
    if (qEnvironmentVariableIsSet(kUpdateHandshakeVariable)) {
        AppLogger::info(QStringLiteral("Started by the updater: leftover update files stay for now"));
        return;
    }
    // The two steps are independent: an early return in the first does not keep the second from
    // running.
    removeLeftoverBackupDirectories(executablePath);
    removeLeftoverUpdateDirectories(temporaryDirectory);
}

bool isLegacyCoverArtSupportFile(const QString& baseName)
{
    return supportFilePattern().match(baseName).hasMatch();
}

bool isLegacyCoverArtTemporaryEntry(const QString& baseName)
{
    return temporaryEntryPattern().match(baseName).hasMatch();
}

void purgeLegacyCoverArtCaches(const QString& supportDirectory, const QString& temporaryDirectory)
{
    if (supportDirectory.isEmpty()) {
        throw FileSystemException(QStringLiteral("No application support directory"));
    }
    // The marker's leading dot keeps it from matching the support file pattern, so the purge
    // cannot delete it.
    const QString marker = QDir(supportDirectory).filePath(QString::fromLatin1(kLegacyCoverArtPurgeMarker));
    if (QFileInfo::exists(marker)) {
        return;
    }
    // The listing below throws for a directory that does not exist, and the marker needs a place
    // too. On a first start the new directory is simply empty.
    if (!QDir().mkpath(supportDirectory)) {
        throw FileSystemException(QStringLiteral("Creation failed"), supportDirectory);
    }
    // Plain files only in the support directory; in the temporary directory
    // directories too (with what they hold), never links.
    purgeMatching(supportDirectory, isLegacyCoverArtSupportFile, [](mode_t mode) { return S_ISREG(mode); });
    if (!temporaryDirectory.isEmpty()) {
        purgeMatching(temporaryDirectory, isLegacyCoverArtTemporaryEntry, [](mode_t mode) { return !S_ISLNK(mode); });
    }
    // Comes last, so that a throw above leaves the purge to be repeated. Repeating it does no
    // harm: entries already deleted are no longer listed.
    saveFileReplacing(marker, QByteArrayLiteral("3"));
}

} // namespace tarlo
