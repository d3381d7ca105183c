/*
 * Moves finished downloads between folders and gives other work exclusive use of the download
 * folder. runMaintenance stops the transfers, waits for them, runs one action and then lets the
 * queue go on. A folder change is such an action: it decides which files stay behind, relocates
 * the rest, and stores the new settings only when that has succeeded. In a relocation each file is
 * planned, moved, recorded in the database and entered in the manifest before the next; a failure
 * can move the finished ones back. Disk work in these loops goes mostly to a pool thread so the
 * interface stays responsive.
 */
#include "features/downloads/data/download_service.h"

#include "common/app_logger.h"
#include "common/error_description.h"
#include "common/file_system_exception.h"
#include "common/on_worker.h"
#include "database/daos/app_settings_dao.h"
#include "database/daos/cache_dao.h"
#include "database/daos/library_dao.h"
#include "database/rules/cached_tracks_rules.h"
#include "features/downloads/data/download_folder_relocation.h"
#include "features/downloads/data/download_transfer_worker.h"
#include "features/downloads/data/permanent_download_path_resolver.h"
#include "features/downloads/domain/download_service_helpers.h"

#include <QFileInfo>

#include <tuple>
#include <utility>

#include <qcoro/qcorotimer.h>

namespace tarlo {

namespace {

// Blank text counts as none, but text that passes is returned untrimmed.
std::optional<QString> nonBlank(const std::optional<QString>& text)
{
    if (!text || text->trimmed().isEmpty()) {
        return std::nullopt;
    }
    return text;
}

// Where one file of a relocation goes, worked out from the disk.
struct RelocationPlan {
    enum class Kind { missing, stays, move };
    Kind kind = Kind::missing;
    // The path the file holds afterwards (reserved for the next names).
    QString target;
};

// Decides in a fixed order: a missing file first, then the reasons to leave a file alone, and only
// then a new name. The reserved paths are those given out earlier in the same relocation.
RelocationPlan planRelocation(const QString& path, const std::optional<DownloadRootIdentity>& keepInside,
                              bool keepDeleted, const QString& format, const QSet<QString>& reserved,
                              const std::optional<SongsTableData>& song, const QString& songId, const QString& root)
{
    if (!QFileInfo::exists(path)) {
        return {};
    }
    if ((keepInside && rootContains(*keepInside, path)) || keepDeleted) {
        return {RelocationPlan::Kind::stays, path};
    }
    const QString target =
        PermanentDownloadPathResolver::pathForSong(format, reserved, song ? &*song : nullptr, songId, root, path);
    // The second test catches one file reached by two spellings of its path, which must not be
    // moved onto itself.
    if (target == path || isSameFile(path, target)) {
        return {RelocationPlan::Kind::stays, target};
    }
    return {RelocationPlan::Kind::move, target};
}

// A failed move comes back to the awaiting coroutine as an exception; relocation and rollback both
// rely on that.
QCoro::Task<void> movePermanentFileOnWorker(QString source, QString target)
{
    auto move = [source, target] {
        movePermanentFile(source, target);
        return true;
    };
    co_await onWorker(std::move(move));
}

} // namespace

QCoro::Task<void> DownloadService::waitForActiveTransfers()
{
    QPointer<DownloadService> self(this);
    // The map is read afresh each round because it can change during a wait. Key and completer are
    // copied for the same reason: an iterator might no longer be valid afterwards.
    while (self && !activeWorkers_.isEmpty()) {
        const Completer<Unit> active = activeWorkers_.begin().value();
        const qint64 key = activeWorkers_.begin().key();
        co_await active.wait();
        // A new transfer may have taken the same key meanwhile. Its entry stays and is waited for
        // in the next round.
        if (self && activeWorkers_.value(key) == active) {
            activeWorkers_.remove(key);
        }
    }
}

QCoro::Task<void> DownloadService::waitForTransfersToStop()
{
    QPointer<DownloadService> self(this);
    // A pump pass still running may yet start a transfer: it ends first.
    while (self) {
        co_await waitForActiveTransfers();
        // While the pump is still running, it is looked at again every 10 ms, and transfers it
        // started in between are waited for as well.
        if (!self || !worker_ || !worker_->isPumping()) {
            break;
        }
        co_await QCoro::sleepFor(std::chrono::milliseconds(10));
    }
    // Their manifest rows too: nothing writes into the folder afterwards.
    while (self && manifestWrites_) {
        const Completer<Unit> writes = *manifestWrites_;
        co_await writes.wait();
    }
}

QCoro::Task<void> DownloadService::runMaintenance(std::function<QCoro::Task<void>()> action)
{
    // A second request is refused, not queued, so two actions never work on the folder together.
    if (maintenanceRunning_) {
        throw DownloadMaintenanceBusyError();
    }
    QPointer<DownloadService> self(this);
    maintenanceRunning_ = true;
    // Remembered so that a queue that was not being watched before is not watched afterwards.
    const bool subscribed = queueSubscription_ != nullptr;
    queueSubscription_.reset();
    // The pump starts nothing while the flag is set, so once these have
    // ended no transfer touches the folder.
    cancelActiveTransfers(_CancelReason::requeue);
    // The failure is held back until the flag is cleared and the queue resumed; otherwise one
    // failed action would block all later maintenance.
    std::exception_ptr failure;
    try {
        co_await waitForTransfersToStop();
        if (self) {
            co_await action();
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (self) {
        maintenanceRunning_ = false;
        // stopAndWait may have run during the action, and a stopped service must not subscribe
        // again.
        if (subscribed && !stopped_) {
            subscribeToQueue();
            pumpSoon();
        }
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

QCoro::Task<void> DownloadService::setCustomFolder(bool enabled, std::optional<QString> path)
{
    // Checked before maintenance begins, so a blank path does not interrupt any transfer.
    if (enabled && !nonBlank(path)) {
        throw FileSystemException(QStringLiteral("A custom download folder path is required when enabling the feature."));
    }
    std::function<QCoro::Task<void>()> action = [this, enabled, path] { return changeCustomFolder(enabled, path); };
    co_await runMaintenance(std::move(action));
}

QCoro::Task<void> DownloadService::changeCustomFolder(bool enabled, std::optional<QString> path)
{
    QPointer<DownloadService> self(this);
    // Switching the feature off also discards the path, which is stored as empty further down.
    const std::optional<QString> newPath = enabled ? path : std::nullopt;
    // Creates and checks the new root before anything moves.
    const QString target = pathResolver_.resolveDownloadRoot(enabled, newPath);

    const bool currentEnabled = inputs_.customDownloadFolderEnabled();
    const std::optional<QString> currentPath =
        currentEnabled ? nonBlank(inputs_.customDownloadFolderPath()) : std::nullopt;
    // Songs in leave keep their files where they are; those in drop also lose their database row.
    QSet<QString> leave;
    QStringList drop;
    if (currentPath) {
        const DownloadRootIdentity current = DownloadRootIdentity::of(*currentPath);
        const std::optional<DownloadRootIdentity> kept =
            enabled ? std::optional<DownloadRootIdentity>(DownloadRootIdentity::of(target)) : std::nullopt;
        CacheDao& cache = database_.cacheDao();
        const QList<CachedTracksTableData> permanent = co_await cache.getPermanentTracks();
        if (!self) {
            co_return;
        }
        // If the current folder cannot be reached, nothing is dropped and the rows of its files
        // are kept. Only this one exception is tolerated; any other ends the change before a file
        // has moved.
        bool currentRootUsable = true;
        try {
            resolveDownloadRoot();
        } catch (const DownloadFolderUnavailableException&) {
            currentRootUsable = false;
        }
        // Resolving the paths reads the disk: on a pool thread, so that the
        // view of the move keeps moving over a library of downloads. Rows
        // are one per song: a left file still there is also dropped.
        auto sorting = [permanent, current, kept, currentRootUsable] {
            std::pair<QSet<QString>, QStringList> found;
            for (const auto& row : permanent) {
                // Say A lies in the old folder and exists, B belongs there but is missing, and C
                // is already inside the new one. A is left and dropped, B is left with its row
                // intact, and C is in neither list.
                if (!rootContains(current, row.filePath) || (kept && rootContains(*kept, row.filePath))) {
                    continue;
                }
                found.first.insert(row.songId);
                if (currentRootUsable && QFileInfo(row.filePath).isFile()) {
                    found.second << row.songId;
                }
            }
            return found;
        };
        std::tie(leave, drop) = co_await onWorker(std::move(sorting));
        if (!self) {
            co_return;
        }
    }

    PermanentRelocation relocation;
    relocation.customFolderEnabled = enabled;
    relocation.customFolderPath = newPath;
    // Switching on keeps files that already lie inside the new folder as they are. Switching off
    // considers only files in the application's own storage.
    relocation.keepInsideTarget = enabled;
    relocation.applicationStorageOnly = !enabled;
    relocation.targetRoot = target;
    relocation.leaveSongIds = leave;
    relocation.rollbackOnFailure = true;
    // A failure leaves through here as an exception, so neither the dropped rows nor the settings
    // below are touched.
    co_await relocatePermanentDownloads(relocation);
    if (!self) {
        co_return;
    }
    if (!drop.isEmpty()) {
        CacheDao& cache = database_.cacheDao();
        co_await cache.deleteCachedTracks(drop);
        if (!self) {
            co_return;
        }
    }
    // The three settings go into one transaction, so the enabled flag is never stored without its
    // path.
    auto store = [this, newPath, enabled](DatabaseTransaction& tx) -> QCoro::Task<void> {
        AppSettingsDao settings(database_, &tx);
        co_await settings.setCustomDownloadFolderPath(newPath);
        co_await settings.setCustomDownloadFolderStorageKind(QStringLiteral("filesystem"));
        co_await settings.setCustomDownloadFolderEnabled(enabled);
    };
    co_await database_.transaction(store);
    if (self) {
        setFolderProblem(std::nullopt);
    }
}

// Works through the permanent tracks one at a time, with the row rewritten right after its file
// has moved, so the two differ only briefly. A track that is missing or stays put is passed over
// without touching its row.
QCoro::Task<void> DownloadService::relocatePermanentDownloads(PermanentRelocation relocation)
{
    QPointer<DownloadService> self(this);
    // Only a relocation that carries a recovery generation can be cancelled this way. A folder
    // change carries none and runs on to its end or its first failure.
    const auto cancelled = [&] {
        return relocation.recoveryGeneration
               && (!self || stopped_ || disposed_ || runGeneration_ != *relocation.recoveryGeneration);
    };
    std::optional<QString> oldRoot;
    try {
        oldRoot = resolveDownloadRoot();
    } catch (const FileSystemException&) {
        // Without the old root nothing is pruned.
    }
    // Set only when files outside the application's storage are to be left out of the choice.
    std::optional<DownloadRootIdentity> storageOnly;
    if (relocation.applicationStorageOnly) {
        storageOnly = DownloadRootIdentity::of(pathResolver_.applicationStorageRoot());
    }
    CacheDao& cache = database_.cacheDao();
    const QList<CachedTracksTableData> permanent = co_await cache.getPermanentTracks();
    // A path outside the storage is resolved on the disk: on a pool thread,
    // as downloads kept elsewhere are one read each.
    auto choosing = [permanent, leave = relocation.leaveSongIds, storageOnly] {
        QList<CachedTracksTableData> chosen;
        for (const auto& row : permanent) {
            if (leave.contains(row.songId) || (storageOnly && !rootContains(*storageOnly, row.filePath))) {
                continue;
            }
            chosen << row;
        }
        return chosen;
    };
    const QList<CachedTracksTableData> candidates = co_await onWorker(std::move(choosing));
    if (!self || candidates.isEmpty()) {
        co_return;
    }
    const std::optional<DownloadRootIdentity> keepInside =
        relocation.keepInsideTarget ? std::optional<DownloadRootIdentity>(DownloadRootIdentity::of(relocation.targetRoot))
                                    : std::nullopt;
    QStringList ids;
    for (const auto& row : candidates) {
        ids << row.songId;
    }
    LibraryDao& library = database_.libraryDao();
    const QList<SongsTableData> songRows = co_await library.getSongsByIds(ids);
    // Indexed by id for the loop below. A track without a song row is still relocated, with no
    // song given to the path resolver.
    QHash<QString, SongsTableData> songs;
    for (const auto& song : songRows) {
        songs.insert(song.id, song);
    }
    if (!self) {
        co_return;
    }
    const QString fingerprint = importService_.currentProfileFingerprint();
    const PermanentDownloadMediaIdentity identity;
    QSet<QString> reserved;
    QList<RelocatedFile> moved;
    // The folder made for the file being moved when the failure came.
    std::optional<QString> pendingFolder;
    std::exception_ptr failure;
    try {
        const QString root = pathResolver_.resolveDownloadRoot(relocation.customFolderEnabled, relocation.customFolderPath);
        for (const auto& row : candidates) {
            if (cancelled()) {
                // Cancelling takes the same way out as an error, so it cleans up the pending
                // folder and, where asked for, rolls back.
                throw RelocationCancelled();
            }
            const QString path = row.filePath;
            const auto song = songs.constFind(row.songId);
            const std::optional<SongsTableData> songRow =
                song == songs.constEnd() ? std::nullopt : std::optional<SongsTableData>(song.value());
            // A song deleted on the server stays at its present path if the caller wishes,
            // wherever that is.
            const bool keepDeleted = relocation.keepServerDeleted && songRow && songRow->serverDeletedAt;
            const QString format = cachedTrackExtension(row, songRow ? &*songRow : nullptr);
            // Every step that touches the disk runs on a pool thread, so
            // the "Moving downloaded tracks..." view keeps moving.
            auto planning = [path, keepInside, keepDeleted, format, reserved, songRow, songId = row.songId, root] {
                return planRelocation(path, keepInside, keepDeleted, format, reserved, songRow, songId, root);
            };
            const RelocationPlan plan = co_await onWorker(std::move(planning));
            if (!self) {
                co_return;
            }
            if (plan.kind == RelocationPlan::Kind::missing) {
                AppLogger::warning(QStringLiteral("DownloadService: Skipping permanent relocation for %1 because the file is missing: %2")
                                       .arg(row.songId, path));
                continue;
            }
            // Paths of files that stay are reserved too, otherwise a later track could be given a
            // name that is already in use.
            reserved.insert(plan.target);
            if (plan.kind != RelocationPlan::Kind::move) {
                continue;
            }
            const QString target = plan.target;
            // Noted before the move, which may create the folder and then fail. It is cleared once
            // the file is in place, so it never names the folder of a finished move.
            pendingFolder = QFileInfo(target).absolutePath();
            co_await movePermanentFileOnWorker(path, target);
            if (!self) {
                co_return;
            }
            pendingFolder.reset();
            // Recorded before anything else can fail, so a rollback brings it back.
            moved << RelocatedFile{row, format, target};
            const CachedTracksTableData before = row;
            const QDateTime at = now();
            // The row follows the file before tags and manifest are dealt with, since it is what
            // says where the download is.
            auto rewrite = [before, target, format, at](Connection& connection) {
                relocateCachedTrack(connection, before, target, format, at);
            };
            co_await database_.write(rewrite);
            if (!self) {
                co_return;
            }
            // A file that could not be tagged is still moved and kept: it
            // must not undo the whole change.
            std::optional<QString> untagged;
            try {
                co_await identity.writeIdentityTags(target, fingerprint, row.songId);
            } catch (const FileSystemException& error) {
                untagged = describeError(error);
            }
            if (!self) {
                co_return;
            }
            if (untagged) {
                AppLogger::warning(
                    QStringLiteral("DownloadService: Identity tags not written for %1: %2").arg(row.songId, *untagged));
            }
            // Runs after tagging, so the size entered in the manifest is that of the finished
            // file. The folder the file came from is pruned up to the old root, if that root is
            // known.
            auto record = [targetRoot = relocation.targetRoot, target, songId = row.songId, format, fingerprint, oldRoot,
                           path] {
                recordDownloadInManifest(targetRoot, target, songId, QFileInfo(target).size(), format, fingerprint);
                if (oldRoot) {
                    pruneEmptyFolders(QFileInfo(path).absolutePath(), *oldRoot);
                }
                return true;
            };
            co_await onWorker(std::move(record));
            if (!self) {
                co_return;
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        co_return;
    }
    // Removes the folder left by the move that failed; that file is not in moved, so the rollback
    // would not reach it.
    if (pendingFolder) {
        auto prune = [folder = *pendingFolder, root = relocation.targetRoot] {
            pruneEmptyFolders(folder, root);
            return true;
        };
        co_await onWorker(std::move(prune));
    }
    if (self && relocation.rollbackOnFailure && !moved.isEmpty()) {
        co_await rollbackRelocation(moved, oldRoot, relocation.targetRoot);
    }
    // Passed on even after a complete rollback, because the caller must not store the new folder.
    std::rethrow_exception(failure);
}

QCoro::Task<void> DownloadService::rollbackRelocation(QList<RelocatedFile> moved, std::optional<QString> oldRoot,
                                                      QString targetRoot)
{
    QPointer<DownloadService> self(this);
    // Goes backwards, as a later file may have taken a place that an earlier one left. If A went
    // from x to y and then B from z to x, B must return to z before A can have x again.
    for (auto it = moved.crbegin(); it != moved.crend(); ++it) {
        const RelocatedFile entry = *it;
        bool back = true;
        try {
            co_await movePermanentFileOnWorker(entry.targetPath, entry.before.filePath);
        } catch (const FileSystemException& error) {
            // The file stays at its new place and its row says so.
            back = false;
            AppLogger::warning(QStringLiteral("DownloadService: Could not move a relocated download back: %1")
                                   .arg(describeError(error)));
        }
        const QDateTime at = now();
        // Either way the row ends up naming the place where the file really is. It is written file
        // by file, so an interruption leaves the entries already handled correct.
        auto restore = [entry, back, at](Connection& connection) {
            if (back) {
                // The old row, with the format the move settled on: a blank
                // format stays filled in.
                CachedTracksTableData restored = entry.before;
                restored.format = entry.storedFormat;
                writeCachedTrack(connection, restored);
            } else {
                relocateCachedTrack(connection, entry.before, entry.targetPath, entry.storedFormat, at);
            }
        };
        co_await database_.write(restore);
        if (!self) {
            co_return;
        }
        if (back) {
            // The folder at the target is pruned only when the file has left it; a file that could
            // not return still needs it.
            pruneEmptyFolders(QFileInfo(entry.targetPath).absolutePath(), targetRoot);
            if (oldRoot) {
                pruneEmptyFolders(QFileInfo(entry.before.filePath).absolutePath(), *oldRoot);
            }
        }
    }
}

QCoro::Task<PermanentDownloadImportPreview> DownloadService::previewCustomFolder(QString folder)
{
    co_return co_await worker_->preview(folder, false);
}

// Applies the preview as a maintenance action, so no transfer writes into the folder during the
// import. An import attempted while other maintenance runs fails with the busy error.
QCoro::Task<PermanentDownloadImportResult> DownloadService::importFromPreview(PermanentDownloadImportPreview preview,
                                                                              bool includeRecognized,
                                                                              QHash<QString, QString> manualSongIds)
{
    PermanentDownloadImportResult result;
    // The result is captured by reference. That holds because this coroutine keeps it in its own
    // frame and waits until the action has ended before returning it.
    std::function<QCoro::Task<void>()> action = [this, preview, includeRecognized, manualSongIds,
                                                 &result]() -> QCoro::Task<void> {
        result = co_await importService_.apply(preview, includeRecognized, manualSongIds);
    };
    co_await runMaintenance(std::move(action));
    co_return result;
}

} // namespace tarlo
