/*
 * Keeps the rolling cache's database rows and its files on disk in step. Finished files are
 * registered as rows; pruning drops rows whose file is gone or holds a server error, the sweep
 * deletes files no row names, and the budget, clear and evict methods remove both. Deletion of
 * audio goes through deleteRollingFile(), which checks the path's text and then the file's type.
 * Files go before their rows, and a file that could not be deleted still loses its row, which
 * leaves it to a later sweep. The three cleanup passes first stop if the stored paths are
 * unverified.
 */
#include "features/downloads/data/rolling_cache_files.h"
#include "features/downloads/data/rolling_cache_manager.h"

#include "common/app_logger.h"
#include "common/error_description.h"
#include "common/uncaught_error_report.h"
#include "database/daos/cache_dao.h"
#include "database/rules/cached_tracks_rules.h"
#include "database/daos/song_identity_dao.h"
#include "utils/subsonic_error_payload.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace tarlo {

// Every path here comes from a row or a directory listing: nothing outside
// the rolling directory is read or deleted, and only regular files are
// (a link planted in the directory is never followed).

namespace {

// Younger files may still be in the middle of being written or not have their row yet, so the
// sweep leaves them alone for two hours.
constexpr qint64 kOrphanAgeSeconds = 2 * 60 * 60;

struct RegularFile {
    qint64 size = 0;
    QDateTime modified;
};

// lstat() describes a link itself and not its target, so a link fails the regular-file test and
// gives none, just like a missing file. Times are in UTC.
std::optional<RegularFile> regularFile(const QString& path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return std::nullopt;
    }
    return RegularFile{qint64(info.st_size), QDateTime::fromSecsSinceEpoch(qint64(info.st_mtime), Qt::UTC)};
}

QString mimeCompanion(const QString& path) { return path + QStringLiteral(".mime"); }

} // namespace

QString RollingCacheManager::directory() const { return rollingCacheDirectory(cacheRoot_); }

// Cleaning resolves ".." in the text before the parent is compared, so "<dir>/a/../x.mp3" passes
// as "<dir>/x.mp3" while "<dir>/sub/x.mp3" is refused. The file need not exist; callers that need
// a real file also ask regularFile().
bool RollingCacheManager::isRollingFilePath(const QString& path) const
{
    if (path.isEmpty() || !QDir::isAbsolutePath(path)) {
        return false;
    }
    const QString clean = QDir::cleanPath(path);
    const QFileInfo info(clean);
    const QString name = info.fileName();
    return !name.isEmpty() && name != QLatin1String("..") && name != QLatin1String(".")
        && info.path() == directory();
}

// An injected check decides alone. Otherwise a row of another storage kind is reported as present,
// so pruning does not drop a row whose path cannot be looked up on disk.
QCoro::Task<bool> RollingCacheManager::fileExists(QString path, StoredName<AudioStorageKind> storageKind)
{
    if (fileExists_) {
        co_return co_await fileExists_(path, storageKind);
    }
    if (storageKind != AudioStorageKind::filesystem) {
        co_return true;
    }
    co_return QFileInfo::exists(path);
}

// True means the caller must return at once: judging files missing or orphaned by paths that are
// not verified could delete good rows and files.
QCoro::Task<bool> RollingCacheManager::skipIfPathsUnverified(QString name)
{
    const bool unverified = co_await database_.ensureOpenedForCleanup();
    if (unverified) {
        AppLogger::warning(QStringLiteral("Cache %1 skipped: stored paths are unverified.").arg(name));
    }
    co_return unverified;
}

// Gives 0 for a refused path, a missing file and an empty one alike, so the result alone does not
// tell whether something was deleted. A failed unlink is logged and adds nothing.
qint64 RollingCacheManager::deleteRollingFile(const QString& path)
{
    if (!isRollingFilePath(path)) {
        AppLogger::warning(QStringLiteral("Refused to delete \"%1\": it is not a file of the rolling cache.").arg(path));
        return 0;
    }
    qint64 freed = 0;
    // The companion is tried even when the audio file is already gone, so it does not stay behind.
    for (const QString& candidate : {QDir::cleanPath(path), mimeCompanion(QDir::cleanPath(path))}) {
        const auto file = regularFile(candidate);
        if (!file) {
            continue;
        }
        if (::unlink(QFile::encodeName(candidate).constData()) == 0) {
            freed += file->size;
        } else {
            AppLogger::warning(QStringLiteral("Failed to delete rolling cache file \"%1\": %2")
                                   .arg(candidate, withStackTrace(QString::fromLocal8Bit(std::strerror(errno)))));
        }
    }
    return freed;
}

QCoro::Task<void> RollingCacheManager::cleanUpProvisional()
{
    SongIdentityDao& identities = database_.songIdentityDao();
    const auto result = co_await identities.collectProvisionalGarbage();
    if (result.deletedSongs > 0 || result.deletedAlbums > 0 || result.deletedArtists > 0) {
        AppLogger::info(QStringLiteral("Provisional cache cleanup: songs=%1 albums=%2 artists=%3.")
                            .arg(result.deletedSongs)
                            .arg(result.deletedAlbums)
                            .arg(result.deletedArtists));
    }
}

// Walks the rows once, collects the ids to drop and deletes those rows in one call at the end. A
// row goes when its file is missing or when the file turns out to be an error response; in the
// second case the file goes too.
QCoro::Task<void> RollingCacheManager::pruneRollingEntries()
{
    if (co_await skipIfPathsUnverified(QStringLiteral("rolling prune"))) {
        co_return;
    }
    CacheDao& cache = database_.cacheDao();
    const auto rows = co_await cache.getRollingTracksLeastRecentFirst();
    QStringList dropped;
    int deleted = 0;
    for (const auto& row : rows) {
        if (!co_await fileExists(row.filePath, row.storageKind)) {
            dropped << row.songId;
            continue;
        }
        // A row naming a file elsewhere is never opened.
        if (!isRollingFilePath(row.filePath) || !regularFile(row.filePath)) {
            continue;
        }
        if (isErrorResponseFile(row.filePath, row.fileSize)) {
            deleteRollingFile(row.filePath);
            dropped << row.songId;
            ++deleted;
        }
    }
    if (!dropped.isEmpty()) {
        co_await cache.deleteCachedTracks(dropped, true);
    }
    co_await cleanUpProvisional();
    if (deleted > 0) {
        AppLogger::info(
            QStringLiteral("Removed %1 rolling cache entries holding a server error response instead of audio.").arg(deleted));
    }
}

// A missing file alone is not enough: its folder must also be available, or unplugging a drive
// would wipe the rows of its downloads. Without a roots getter both roots are empty, and the check
// falls back to looking for a manifest in the folders above the file.
QCoro::Task<void> RollingCacheManager::prunePermanentMissing()
{
    if (co_await skipIfPathsUnverified(QStringLiteral("permanent prune"))) {
        co_return;
    }
    CacheDao& cache = database_.cacheDao();
    const auto rows = co_await cache.getPermanentTracks();
    const PermanentDownloadRoots roots = downloadRoots_ ? downloadRoots_() : PermanentDownloadRoots{};
    QStringList missing;
    for (const auto& row : rows) {
        const bool present = co_await fileExists(row.filePath, row.storageKind);
        if (!present && permanentDownloadFolderAvailable(row.filePath, roots)) {
            AppLogger::info(QStringLiteral("Pruning stale permanent cache entry for %1 — file missing: %2")
                                .arg(row.songId, row.filePath));
            missing << row.songId;
        }
    }
    if (!missing.isEmpty()) {
        co_await cache.deleteCachedTracks(missing);
    }
    co_await cleanUpProvisional();
    AppLogger::info(QStringLiteral("Pruned %1 permanent cache entries with missing files.").arg(missing.size()));
}

// Works from the directory towards the rows, the reverse of pruning. An exception after the path
// check ends the sweep with a warning and does not reach the caller; files deleted before it stay
// deleted.
QCoro::Task<void> RollingCacheManager::sweepOrphans()
{
    if (co_await skipIfPathsUnverified(QStringLiteral("orphan sweep"))) {
        co_return;
    }
    std::exception_ptr failure;
    try {
        const QString root = directory();
        const QDateTime now = this->now();
        CacheDao& cache = database_.cacheDao();
        // Paths are cleaned so that they compare equal to the root, a slash and the name built
        // below. Rows are read before the listing, so a file registered in between is unknown
        // here; its young age is what protects it.
        QSet<QString> known;
        for (const auto& row : co_await cache.getRollingTracksLeastRecentFirst()) {
            known.insert(QDir::cleanPath(row.filePath));
        }
        // Matches the part files of the sidecar downloader, which end in process id and
        // generation, such as "x.mp3.part.4242.3".
        static const QRegularExpression downloadTemporary(QStringLiteral("\\.part\\.[0-9]+\\.[0-9]+$"));
        int count = 0;
        // Sorting by name puts "x.mp3" before "x.mp3.mime". When the audio is deleted its
        // companion goes with it, and the companion's own turn then finds no file and is skipped,
        // so the pair counts once.
        const auto names = QDir(root).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                                QDir::Name);
        for (const QString& name : names) {
            const QString path = root + QLatin1Char('/') + name;
            const auto file = regularFile(path);
            if (!file) {
                continue; // links, directories, devices: not ours to delete
            }
            // A modification time in the future gives a negative age, so such a file is not old.
            const bool old = file->modified.secsTo(now) >= kOrphanAgeSeconds;
            bool remove = false;
            QString what;
            // Part files are judged by age alone, whatever the rows say: a download that is still
            // writing keeps renewing the time.
            if (name.endsWith(QLatin1String(".part")) || downloadTemporary.match(name).hasMatch()) {
                remove = old;
                what = QStringLiteral("Failed to delete stale .part file ");
            } else if (name.endsWith(QLatin1String(".mime"))) {
                // Cuts off the five characters of ".mime" to get the audio path. No age is needed
                // here, but a companion stays as long as its audio has either a row or a file.
                const QString audio = path.chopped(5);
                remove = !known.contains(audio) && !QFileInfo::exists(audio);
                what = QStringLiteral("Failed to delete orphaned MIME sidecar ");
            } else if (!known.contains(path) && old) {
                // An empty file frees 0 bytes even when it is deleted, so the file is looked up
                // again to count it.
                count += deleteRollingFile(path) > 0 || !regularFile(path) ? 1 : 0;
                continue;
            }
            if (!remove) {
                continue;
            }
            if (::unlink(QFile::encodeName(path).constData()) == 0) {
                ++count;
            } else {
                AppLogger::warning(what + QStringLiteral("\"%1\": %2")
                                              .arg(path, withStackTrace(QString::fromLocal8Bit(std::strerror(errno)))));
            }
        }
        if (count > 0) {
            AppLogger::info(QStringLiteral("Pruned %1 orphaned rolling cache file(s).").arg(count));
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        AppLogger::warning(QStringLiteral("Orphaned rolling cache cleanup failed: ") + errorTextWithStackTrace(failure));
    }
}

// Files that cannot be deleted do not stop the loop, and their rows are dropped all the same. Only
// the plain ".part" name is handled here; the numbered part files are left to the sweep.
QCoro::Task<void> RollingCacheManager::clearRollingCache()
{
    CacheDao& cache = database_.cacheDao();
    const auto rows = co_await cache.getRollingTracksLeastRecentFirst();
    QStringList cleared;
    for (const auto& row : rows) {
        // A row naming a file outside the directory loses its row only.
        if (isRollingFilePath(row.filePath)) {
            deleteRollingFile(row.filePath);
            const QString part = QDir::cleanPath(row.filePath) + QStringLiteral(".part");
            if (regularFile(part) && ::unlink(QFile::encodeName(part).constData()) != 0) {
                AppLogger::warning(QStringLiteral("Failed to delete rolling cache file \"%1\": %2")
                                       .arg(part, withStackTrace(QString::fromLocal8Bit(std::strerror(errno)))));
            }
        }
        cleared << row.songId;
    }
    if (!cleared.isEmpty()) {
        co_await cache.deleteCachedTracks(cleared, true);
    }
}

// Evicts the least recently used songs first until the total fits. With a total of 500, a budget
// of 300 and rows of 100 (protected), 150 and 120, the first is skipped, the total falls to 350
// and then 230, and the loop stops. A budget of zero or less evicts nothing. Protected songs can
// keep the cache above its budget.
QCoro::Task<void> RollingCacheManager::enforceBudget(QSet<QString> protectedSongIds, qint64 budgetBytes)
{
    if (budgetBytes <= 0) {
        co_return;
    }
    CacheDao& cache = database_.cacheDao();
    qint64 total = co_await cache.getRollingCacheBytes();
    if (total <= budgetBytes) {
        co_return;
    }
    const auto rows = co_await cache.getRollingTracksLeastRecentFirst();
    QStringList evicted;
    qint64 freed = 0;
    for (const auto& row : rows) {
        if (total <= budgetBytes) {
            break;
        }
        // Compared with the id as the row stores it; no alias is followed here, so the caller must
        // pass current ids.
        if (protectedSongIds.contains(row.songId)) {
            continue;
        }
        // A row naming a file outside the directory loses its row only.
        if (isRollingFilePath(row.filePath)) {
            freed += deleteRollingFile(row.filePath);
        }
        evicted << row.songId;
        // The size recorded in the row is subtracted, not the bytes freed, so a file that is
        // missing or cannot be deleted still moves the loop towards its end.
        total -= row.fileSize;
    }
    if (!evicted.isEmpty()) {
        co_await cache.deleteCachedTracks(evicted, true);
        co_await cleanUpProvisional();
        AppLogger::debug(QStringLiteral("Rolling cache eviction: removed %1 track(s), freed %2 bytes")
                             .arg(evicted.size())
                             .arg(freed));
    }
}

QCoro::Task<void> RollingCacheManager::evictRollingSong(QString songId)
{
    SongIdentityDao& identities = database_.songIdentityDao();
    QString current = co_await identities.resolveCurrentSongId(songId);
    // An id the identity table gives nothing for is used as it stands.
    if (current.isEmpty()) {
        current = songId;
    }
    CacheDao& cache = database_.cacheDao();
    const auto row = co_await cache.getCachedTrack(current);
    // The type check is what keeps a permanent download of the same song, file and row, out of the
    // deletion below.
    if (!row || row->cacheType != CacheType::rolling) {
        co_return;
    }
    // A row naming a file outside the directory loses its row only.
    if (isRollingFilePath(row->filePath)) {
        deleteRollingFile(row->filePath);
    }
    const QStringList rows{current};
    co_await cache.deleteCachedTracks(rows, true);
}

// The checks come before any write to the database: the path must lie in the cache, the file must
// be a regular one, and its content must not be an error response. Only then is the row stored,
// under the song's current id, with the size taken from disk.
QCoro::Task<void> RollingCacheManager::registerRollingFile(std::optional<qint64> bitRate, QString path,
                                                           std::optional<QString> format, QString songId)
{
    if (!isRollingFilePath(path)) {
        AppLogger::warning(QStringLiteral("Not registering \"%1\" for song=%2: it is not a file of the rolling cache.")
                               .arg(path, songId));
        co_return;
    }
    path = QDir::cleanPath(path);
    const auto file = regularFile(path);
    if (!file) {
        co_return;
    }
    if (isErrorResponseFile(path, file->size)) {
        deleteRollingFile(path);
        AppLogger::warning(QStringLiteral("Discarded a server error response cached as audio for song=%1.").arg(songId));
        co_return;
    }
    SongIdentityDao& identities = database_.songIdentityDao();
    QString current = co_await identities.resolveCurrentSongId(songId);
    if (current.isEmpty()) {
        current = songId;
    }
    const QString kind = cachedFileFormat(format, path);
    CachedTracksTableCompanion change = CachedTracksTableCompanion::insert(
        current, path, file->size, kind, now(), CacheType::rolling, DownloadStatus::complete);
    if (bitRate) {
        change.bitRate = bitRate;
    }
    CacheDao& cache = database_.cacheDao();
    co_await cache.upsertRollingTrack(change);
}

} // namespace tarlo
