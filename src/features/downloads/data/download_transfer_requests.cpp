/*
 * Turns requests for songs, albums, playlists and liked songs into queue rows, and removes
 * downloads again. Both downloadSong and enqueueSongs map remote ids, check the folder, then look
 * at the cache: a good enough permanent copy ends the request, a rolling one is copied into the
 * download folder, and the rest is queued for the workers that pumpQueue starts. Folder problem,
 * space reservations, claimed names and the free space required live in service_, shared with the
 * running transfers. Promotion therefore runs under the service's exclusive step, as the
 * transfers' space claims and finishes do. An unusable folder does not refuse a request: its row
 * waits with the reason.
 */
#include "features/downloads/data/download_transfer_worker.h"

#include "common/app_logger.h"
#include "common/desktop_links.h"
#include "common/error_description.h"
#include "common/file_system_exception.h"
#include "common/on_worker.h"
#include "database/daos/app_settings_dao.h"
#include "database/daos/cache_dao.h"
#include "database/daos/download_queue_dao.h"
#include "database/daos/library_dao.h"
#include "features/downloads/data/download_folder_relocation.h"
#include "features/downloads/data/download_service.h"
#include "features/downloads/data/permanent_download_path_resolver.h"
#include "features/downloads/data/rolling_cache_files.h"
#include "features/downloads/data/storage_capacity.h"
#include "features/downloads/domain/download_service_helpers.h"

#include <QDir>
#include <QFileInfo>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <optional>

namespace tarlo {

namespace {

// 16 MiB (16,777,216 bytes) that must stay free on top of what a file or batch is expected to
// take.
constexpr qint64 kSpaceMargin = 16 * 1024 * 1024;

// The file's bytes flushed through the service's flush; the error when
// that failed.
std::optional<OsError> syncFile(const QString& path, const std::function<int(int, const QString&)>& sync)
{
    // A read-only descriptor is enough for fsync, and O_CLOEXEC keeps it from leaking into child
    // processes.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return OsError::fromCode(errno);
    }
    std::optional<OsError> failure;
    // An injected flush must follow the contract of fsync: non-zero on failure, with errno set,
    // because errno is read straight after it and before close can change it.
    if ((sync ? sync(fd, path) : ::fsync(fd)) != 0) {
        failure = OsError::fromCode(errno);
    }
    ::close(fd);
    return failure;
}

QString orNull(const std::optional<QString>& value)
{
    return value.value_or(QStringLiteral("null"));
}

// Such a row already stands for the request, so downloadSong leaves it alone; a row in any other
// status is replaced.
bool isActive(const DownloadQueueTableData& row)
{
    return row.status == DownloadStatus::queued || row.status == DownloadStatus::downloading;
}

} // namespace

// An empty result means the free space is unknown, not zero. checkFreeSpace lets the work go on
// then, while an existing no-space hold stays until an explicit repair.
std::optional<qint64> DownloadTransferWorker::freeBytesOf(const QString& folder) const
{
    return service_.inputs().options.freeBytes(folder);
}

// Called once the folder itself has passed its check. The result tells whether work may go on, so
// false means the no-space hold stays.
bool DownloadTransferWorker::clearFolderProblemUnlessNoSpace(bool explicitRepair)
{
    const std::optional<DownloadFolderProblem> problem = service_.folderProblem();
    if (problem && *problem == DownloadFolderProblem::noSpace) {
        std::optional<qint64> free;
        try {
            free = freeBytesOf(service_.pathResolver().resolveDownloadRoot());
        } catch (const std::exception&) {
        }
        // With 126 MiB required, 120 MiB free keeps the hold even on an explicit repair, and 130
        // MiB lifts it. An unknown amount lifts it only when the user asked for the repair.
        if ((!free && !explicitRepair) || (free && *free < service_.requiredFreeBytes())) {
            service_.setFolderProblem(DownloadFolderProblem::noSpace, false);
            return false;
        }
    }
    if (service_.folderProblem()) {
        service_.setFolderProblem(std::nullopt, false, false);
    }
    return true;
}

// Compares only and reserves nothing. A caller that acts on the answer must run inside
// runExclusive, as promotion and a transfer's claim do, or two of them could count the same free
// bytes. For enqueueSongs it is just a forecast.
bool DownloadTransferWorker::checkFreeSpace(qint64 bytes, bool notice)
{
    qint64 reserved = 0;
    for (const qint64 held : service_.spaceReservations()) {
        reserved += held;
    }
    std::optional<qint64> free;
    try {
        free = freeBytesOf(service_.pathResolver().resolveDownloadRoot());
    } catch (const std::exception&) {
        // An unusable folder is the folder check's to report.
        return true;
    }
    if (!free) {
        return true;
    }
    // A tenth is added because sizes may be estimates; transfers reserve with the same tenth. For
    // 100 MiB with 50 MiB already reserved, 110 + 50 + 16 = 176 MiB must be free.
    const qint64 wanted = bytes + bytes / 10;
    if (*free >= wanted + reserved + kSpaceMargin) {
        return true;
    }
    // A batch (notice set) need not fit as a whole: its hold can end once 16 MiB and one byte are
    // free, and each transfer then checks its own size. A single file asks for its full size, a
    // tenth more and the margin.
    service_.setRequiredFreeBytes((notice ? 1 : wanted) + kSpaceMargin);
    service_.setFolderProblem(DownloadFolderProblem::noSpace, false);
    if (notice) {
        service_.announceFolderNotice(DownloadFolderProblem::noSpace);
    }
    return false;
}

// False is no error for the callers; they fall back to an ordinary download. Must not be called
// from inside runExclusive, since it enters that step itself.
QCoro::Task<bool> DownloadTransferWorker::promoteRollingCopy(QString songId)
{
    if (service_.maintenanceRunning() || service_.recoveryPending() || service_.isStopped()) {
        co_return false;
    }
    bool promoted = false;
    // The step writes to promoted by reference, which holds because this coroutine's frame waits
    // for runExclusive. If the step never gets to its end, the result stays false.
    auto step = [this, songId, &promoted]() -> QCoro::Task<void> { promoted = co_await promoteUnderLock(songId); };
    const std::function<QCoro::Task<void>()> locked = step;
    co_await service_.runExclusive(locked);
    co_return promoted;
}

QCoro::Task<bool> DownloadTransferWorker::promoteUnderLock(QString songId)
{
    // The row is read again under the lock, since the caller's copy may be old by now. If another
    // request has promoted the song meanwhile, that counts as success.
    CacheDao& cache = service_.database().cacheDao();
    const std::optional<CachedTracksTableData> track = co_await cache.getCachedTrack(songId);
    if (!track) {
        co_return false;
    }
    if (track->cacheType == CacheType::permanent) {
        co_return true;
    }
    const QFileInfo source(track->filePath);
    if (!source.isFile()) {
        co_return false;
    }
    // Old and new copy exist side by side until the end, so the full size must be free even though
    // the song is already on the disk.
    if (!checkFreeSpace(source.size())) {
        co_return false;
    }
    LibraryDao& library = service_.database().libraryDao();
    const QStringList ids{songId};
    const QList<SongsTableData> songs = co_await library.getSongsByIds(ids);
    // Points into songs, which must stay alive and unchanged while it is used. Null when the
    // library does not know the song.
    const SongsTableData* song = songs.isEmpty() ? nullptr : &songs.first();
    QString destination;
    try {
        const QString root = service_.pathResolver().resolveDownloadRoot();
        const QString extension = cachedTrackExtension(*track, song);
        destination = PermanentDownloadPathResolver::pathForSong(extension, service_.claimedPaths(), song, songId, root);
        // The copy of a whole song runs on a pool thread.
        auto copy = [from = source.filePath(), size = source.size(), destination,
                     sync = service_.inputs().options.syncPartFile] {
            QDir().mkpath(QFileInfo(destination).absolutePath());
            const QFileInfo existing(destination);
            // A file of this size under the chosen name is taken as the finished copy, as after a
            // promotion that ended between the rename and the registration, and the copying is
            // skipped.
            if (existing.isFile() && existing.size() == size) {
                return true;
            }
            // Copy, then rename: a name that is taken is never overwritten.
            const QString part = destination + QStringLiteral(".tarlo-part");
            // Running transfers use the same suffix, so an occupied name may be a file still being
            // written. It is reported and never removed here; the removals below touch only a part
            // file this copy made.
            if (entryExists(part)) {
                throw FileSystemException(QStringLiteral("The temporary copy name is occupied."), part);
            }
            if (!QFile::copy(from, part)) {
                QFile::remove(part);
                throw FileSystemException(QStringLiteral("Could not copy the cached file."), part);
            }
            // On the disk before it takes its name and is registered: a power
            // cut must not leave an empty or cut file counted as downloaded.
            if (const std::optional<OsError> failure = syncFile(part, sync)) {
                QFile::remove(part);
                throw FileSystemException(QStringLiteral("Could not flush the copied file."), part, *failure);
            }
            if (!QFile::rename(part, destination)) {
                QFile::remove(part);
                throw FileSystemException(QStringLiteral("Could not publish the copied file."), destination);
            }
            return true;
        };
        co_await onWorker(std::move(copy));
    } catch (const FileSystemException& error) {
        if (isNoSpace(error)) {
            // The size is exact here, so no tenth is added, unlike in checkFreeSpace.
            service_.setRequiredFreeBytes(source.size() + kSpaceMargin);
            service_.setFolderProblem(DownloadFolderProblem::noSpace, false);
        }
        AppLogger::warning(QStringLiteral("DownloadService: Failed to copy to permanent: %1").arg(typeNameOf(std::current_exception())));
        co_return false;
    }
    // The rolling file goes only after the permanent copy is flushed and has its final name. Each
    // failure above returns with the old file and its row still in place.
    deleteFileWithSidecars(track->filePath);
    CachedTracksTableCompanion change = CachedTracksTableCompanion::insert(
        songId, destination, track->fileSize, track->format, QDateTime::currentDateTime(), CacheType::permanent,
        DownloadStatus::complete);
    // The bytes are the same, so the rate carries over like size and format; without it, later
    // quality checks would judge the copy without a known rate.
    change.bitRate = track->bitRate;
    co_await cache.upsertCachedTrack(change);
    if (!songs.isEmpty()) {
        startOfflineExtras(songs.first());
    }
    co_return true;
}

// The answer decides only whether promotion is tried; both callers queue their rows either way.
// The disposed check comes after the wait because the service may have been shut down during it.
QCoro::Task<bool> DownloadTransferWorker::checkFolderForRequest()
{
    const bool usable = co_await ensureCustomFolderAvailable(false);
    if (!usable && !service_.isDisposed() && service_.folderProblem()) {
        service_.announceFolderNotice(*service_.folderProblem());
    }
    co_return usable;
}

// Keeps length and order: for a, r1, r2 with only r1 mapped to b, the result is a, b, r2. Two ids
// may become the same one, so enqueueSongs removes duplicates afterwards. If the mapping fails,
// the ids come back unchanged.
QCoro::Task<QStringList> DownloadTransferWorker::mapRemoteCopies(QStringList songIds)
{
    QStringList remote;
    for (const QString& id : songIds) {
        if (!isLibrarySongId(id)) {
            remote << id;
        }
    }
    if (remote.isEmpty()) {
        co_return songIds;
    }
    try {
        const QHash<QString, QString> mapped = co_await service_.inputs().relinkRemoteCopies(remote);
        QStringList result;
        for (const QString& id : songIds) {
            result << mapped.value(id, id);
        }
        co_return result;
    } catch (const std::exception& error) {
        AppLogger::warning(QStringLiteral("DownloadService: remote copy mapping skipped: ") + describeError(error));
    }
    co_return songIds;
}

// forceRedownload skips the cache tests only; a song deleted on the server or an active row still
// ends the request.
QCoro::Task<void> DownloadTransferWorker::downloadSong(QString songId, std::optional<QString> format,
                                                       std::optional<QString> quality, std::optional<QString> albumId,
                                                       bool forceRedownload)
{
    const QStringList requested{songId};
    const QStringList mapped = co_await mapRemoteCopies(requested);
    const QString id = mapped.value(0, songId);
    const bool folderUsable = co_await checkFolderForRequest();
    LibraryDao& library = service_.database().libraryDao();
    const QStringList ids{id};
    const QList<SongsTableData> songs = co_await library.getSongsByIds(ids);
    const SongsTableData* song = songs.isEmpty() ? nullptr : &songs.first();
    // A song the library does not know passes this test. transferBody removes its row if the song
    // is still unknown when its turn comes.
    if (song && song->serverDeletedAt) {
        AppLogger::info(QStringLiteral("DownloadService: Skipping local-only deleted song %1.").arg(id));
        co_return;
    }
    DownloadQueueDao& queue = service_.database().downloadQueueDao();
    const std::optional<DownloadQueueTableData> existing = co_await queue.getEntry(id);
    if (existing && isActive(*existing)) {
        co_return;
    }
    if (!forceRedownload) {
        CacheDao& cache = service_.database().cacheDao();
        const auto cached = co_await cache.getCachedTrack(id);
        // A permanent copy in too low a quality falls through and is queued again. Its file stays
        // until finishTransfer has registered the new one.
        if (cached && cached->cacheType == CacheType::permanent
            && satisfiesRequestedQuality(*cached, quality, format, song)) {
            co_return;
        }
        if (folderUsable && cached && cached->cacheType == CacheType::rolling
            && satisfiesRequestedQuality(*cached, quality, format, song)) {
            const bool promoted = co_await promoteRollingCopy(id);
            if (promoted) {
                AppLogger::info(QStringLiteral("DownloadService: Promoted rolling-cached track %1 to permanent (saved bandwidth).").arg(id));
                co_return;
            }
        }
    }
    AppLogger::info(QStringLiteral("DownloadService: Enqueuing song %1 (albumId=%2, quality=%3, format=%4).")
                        .arg(id, orNull(albumId), orNull(quality), orNull(format)));
    // A row of any other status gives way to the new one; the enqueue
    // checks again for an active row inside its transaction.
    if (existing) {
        co_await queue.deleteEntry(existing->id);
    }
    DownloadRequest request{id, quality, format};
    request.albumId = albumId;
    const QList<DownloadRequest> requests{request};
    const QList<qint64> added = co_await queue.enqueueDownloads(requests);
    // Rows added while the folder has a problem get its reason at once, so they do not look like
    // rows about to start. An empty list means that nothing was added.
    if (!added.isEmpty() && service_.folderProblem()) {
        co_await markQueuedRowsWithFolderProblem();
    }
}

// Returns the number of rows added, not of songs served: of ten songs with two already downloaded,
// three promoted and five queued, the result is at most 5.
QCoro::Task<int> DownloadTransferWorker::enqueueSongs(QStringList songIds, std::optional<QString> format,
                                                      std::optional<QString> quality, std::optional<QString> albumId,
                                                      std::optional<QString> playlistId)
{
    const bool folderUsable = co_await checkFolderForRequest();
    QStringList ids;
    for (const QString& id : co_await mapRemoteCopies(songIds)) {
        // Done after the mapping, because a remote copy and its library song can end up as the
        // same id. The first occurrence keeps its place.
        if (!id.isEmpty() && !ids.contains(id)) {
            ids << id;
        }
    }
    DownloadQueueDao& queue = service_.database().downloadQueueDao();
    CacheDao& cache = service_.database().cacheDao();
    LibraryDao& library = service_.database().libraryDao();
    // These three lookups are one snapshot for the whole batch and may age while promotions are
    // awaited. That is tolerable because promoteUnderLock reads its row again and the enqueue
    // checks again for active rows.
    const QSet<QString> active = co_await queue.getActiveSongIds();
    const QHash<QString, CachedTracksTableData> cached = co_await cache.getCachedTracksBySongIds(ids);
    QHash<QString, SongsTableData> songs;
    for (const SongsTableData& song : co_await library.getSongsByIds(ids)) {
        songs.insert(song.id, song);
    }
    QList<DownloadRequest> requests;
    qint64 estimate = 0;
    int promoted = 0;
    for (const QString& id : ids) {
        // The pointers into songs and cached stay valid across the awaits below only because
        // neither hash is changed inside the loop.
        const auto song = songs.constFind(id);
        const SongsTableData* row = song == songs.constEnd() ? nullptr : &*song;
        if (active.contains(id) || (row && row->serverDeletedAt)) {
            continue;
        }
        const auto copy = cached.constFind(id);
        if (copy != cached.constEnd() && copy->cacheType == CacheType::permanent
            && satisfiesRequestedQuality(*copy, quality, format, row)) {
            continue;
        }
        if (folderUsable && copy != cached.constEnd() && copy->cacheType == CacheType::rolling
            && satisfiesRequestedQuality(*copy, quality, format, row)) {
            // Each promotion takes the lock on its own, so transfers can claim space or finish
            // between two songs of a long batch.
            const bool done = co_await promoteRollingCopy(id);
            if (done) {
                ++promoted;
                continue;
            }
        }
        DownloadRequest request{id, quality, format};
        request.albumId = albumId;
        request.playlistId = playlistId;
        requests << request;
        // Unknown songs add nothing, so the estimate can be too low; when it stays at zero, the
        // space check is skipped.
        estimate += row ? estimateDownloadBytes(row, quality) : 0;
    }
    // Captures the count by value, so it has to be created after the loop.
    const auto logPromoted = [promoted] {
        if (promoted > 0) {
            AppLogger::info(QStringLiteral("DownloadService: Promoted %1 rolling-cached tracks to permanent (saved bandwidth).").arg(promoted));
        }
    };
    if (requests.isEmpty()) {
        logPromoted();
        co_return 0;
    }
    if (folderUsable && estimate > 0) {
        // A short disk does not refuse the request: the rows wait with the
        // problem's reason.
        checkFreeSpace(estimate, true);
    }
    const QList<qint64> added = co_await queue.enqueueDownloads(requests);
    if (service_.folderProblem()) {
        co_await markQueuedRowsWithFolderProblem();
    }
    logPromoted();
    co_return int(added.size());
}

QCoro::Task<int> DownloadTransferWorker::downloadSongs(QStringList songIds, std::optional<QString> format,
                                                       std::optional<QString> quality)
{
    co_return co_await enqueueSongs(std::move(songIds), std::move(format), std::move(quality));
}

QCoro::Task<int> DownloadTransferWorker::downloadAlbum(QString albumId, std::optional<QString> format,
                                                       std::optional<QString> quality)
{
    LibraryDao& library = service_.database().libraryDao();
    const QList<SongsTableData> songs = co_await library.getAlbumSongs(albumId);
    // An unknown or empty album ends here, before enqueueSongs could check the folder and show a
    // notice for nothing. The playlist and liked-songs requests do the same with an empty list.
    if (songs.isEmpty()) {
        co_return 0;
    }
    AppLogger::info(QStringLiteral("DownloadService: Enqueuing album %1 (%2 songs, quality=%3, format=%4).")
                        .arg(albumId, QString::number(songs.size()), orNull(quality), orNull(format)));
    QStringList ids;
    for (const SongsTableData& song : songs) {
        ids << song.id;
    }
    co_return co_await enqueueSongs(ids, format, quality, albumId);
}

QCoro::Task<int> DownloadTransferWorker::downloadPlaylist(QString playlistId, QStringList songIds,
                                                          std::optional<QString> format, std::optional<QString> quality)
{
    if (songIds.isEmpty()) {
        co_return 0;
    }
    co_return co_await enqueueSongs(songIds, format, quality, std::nullopt, playlistId);
}

QCoro::Task<int> DownloadTransferWorker::downloadLikedSongs(QStringList songIds, std::optional<QString> format,
                                                            std::optional<QString> quality)
{
    if (songIds.isEmpty()) {
        co_return 0;
    }
    co_return co_await enqueueSongs(songIds, format, quality);
}

// True means that no file is left at the path, also when there was none before; false means
// something was left in place. Callers may drop their row in either case.
bool DownloadTransferWorker::deletePermanentFile(const QString& path)
{
    const QFileInfo info(path);
    // exists() follows links and is false for a dangling one, so the link test is needed to send
    // that case to the refusal below.
    if (!info.exists() && !info.isSymLink()) {
        return true;
    }
    // A link in the last place would delete what it points to elsewhere.
    if (info.isSymLink() || !info.isFile()) {
        AppLogger::warning(QStringLiteral("DownloadService: Stored download is not a regular file; left in place."));
        return false;
    }
    // Both sides are compared with links resolved, so a linked folder in the middle of the path
    // cannot make an outside file look like one of ours. A path that cannot be resolved matches no
    // root and is left alone.
    const std::optional<QString> canonical = canonicalPathOf(path);
    QStringList roots;
    try {
        // A root that cannot be resolved, such as a folder on a drive that is away, is skipped and
        // the others still count.
        roots << service_.pathResolver().applicationStorageRoot();
    } catch (const std::exception&) {
    }
    try {
        roots << service_.pathResolver().resolveDownloadRoot();
    } catch (const std::exception&) {
    }
    roots << rollingCacheDirectory();
    QString owner;
    for (const QString& root : roots) {
        const std::optional<QString> canonicalRoot = canonicalPathOf(root);
        // The root itself never qualifies. With the root /m/music, /m/music/A/b.flac is accepted
        // and /m/other/b.flac is not. The first match wins and also sets where the pruning of
        // empty folders stops.
        if (canonical && canonicalRoot && *canonical != *canonicalRoot && isSameOrWithin(*canonicalRoot, *canonical)) {
            owner = *canonicalRoot;
            break;
        }
    }
    if (owner.isEmpty()) {
        AppLogger::warning(QStringLiteral("DownloadService: Stored download lies outside the download folders; left in place."));
        return false;
    }
    deleteFileWithSidecars(*canonical);
    // Folders left empty go too, up to the root itself.
    pruneEmptyFolders(QFileInfo(*canonical).absolutePath(), owner);
    return true;
}

QCoro::Task<void> DownloadTransferWorker::deleteSongDownloads(QStringList songIds)
{
    CacheDao& cache = service_.database().cacheDao();
    LibraryDao& library = service_.database().libraryDao();
    // The delete call stands before the || below on purpose: the other way round, the first
    // success would skip the deletion of each later file.
    bool removedFile = false;
    for (const QString& id : songIds) {
        const auto cached = co_await cache.getCachedTrack(id);
        // Songs without a permanent copy lose their cache row but do not set removedFile, so they
        // alone never start the artwork prune.
        if (!cached || cached->cacheType != CacheType::permanent) {
            const QStringList ids{id};
            co_await cache.deleteCachedTracks(ids);
            continue;
        }
        // A row whose path is not ours is dropped; its file is left alone.
        removedFile = deletePermanentFile(cached->filePath) || removedFile;
        co_await cache.deleteCachedTrack(id);
        co_await library.purgeServerDeletedSong(id);
    }
    if (!removedFile) {
        co_return;
    }
    // Covers that no download shows any more go with the last of them; the
    // removal itself has succeeded either way.
    try {
        const std::optional<QSet<QString>> covers = co_await permanentCoverArtIds();
        // No set means that the covers in use are unknown. Pruning against an empty set instead
        // would treat each cover as stale.
        if (covers) {
            co_await pruneStaleArtwork(*covers);
        }
    } catch (...) {
        AppLogger::warning(QStringLiteral("DownloadService: Artwork prune failed: %1")
                               .arg(describeError(std::current_exception())));
    }
}

QCoro::Task<void> DownloadTransferWorker::clearQueue()
{
    service_.retryNotBefore().clear();
    // Cancelled before the rows go, with the remove reason: a running transfer then drops its part
    // file and deletes its own row instead of putting it back in the queue.
    service_.cancelActiveTransfers(_CancelReason::remove);
    DownloadQueueDao& queue = service_.database().downloadQueueDao();
    co_await queue.clearQueue();
}

QCoro::Task<void> DownloadTransferWorker::setMaxConcurrentDownloads(std::optional<qint64> count)
{
    // The clamped value is both applied and stored, so the saved setting never differs from the
    // limit in use.
    const int limit = DownloadService::clampConcurrency(count);
    service_.setMaxConcurrent(limit);
    AppSettingsDao& settings = service_.database().appSettingsDao();
    co_await settings.setMaxConcurrentDownloads(limit);
    // A higher limit fills its new slots now. After a lower one, the pump merely starts no more
    // rows until enough running transfers have ended.
    co_await pumpQueue();
}

} // namespace tarlo
