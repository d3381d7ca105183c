#include "features/downloads/data/download_transfer_worker.h"

#include "common/app_logger.h"
#include "common/desktop_links.h"
#include "common/error_description.h"
#include "common/file_system_exception.h"
#include "common/on_worker.h"
#include "common/uncaught_error_report.h"
#include "database/daos/cache_dao.h"
#include "database/daos/download_queue_dao.h"
#include "database/database_errors.h"
#include "database/rules/download_queue_rules.h"
#include "database/sqlite/connection.h"
#include "features/downloads/data/download_folder_relocation.h"
#include "features/downloads/data/download_manifest.h"
#include "features/downloads/data/download_service.h"
#include "features/downloads/data/permanent_download_media_identity.h"
#include "features/downloads/domain/download_root_identity.h"
#include "features/downloads/domain/download_service_helpers.h"
#include "features/downloads/domain/permanent_download_import.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <qcoro/qcorotimer.h>

namespace tarlo {

namespace {

constexpr auto kPartSuffix = ".tarlo-part";

bool isManifestName(const QString& path)
{
    // ".tarlo-downloads.sqlite" and every companion of it (-journal, -wal, -shm).
    // The last segment as a view: this runs for every file of a walk.
    return QStringView(path).mid(path.lastIndexOf(QLatin1Char('/')) + 1).startsWith(QLatin1String(kManifestFileName));
}

constexpr int kDeletionsBetweenYields = 64;

// Regular files below the root: links are neither followed nor listed, so
// nothing outside the root and no link is ever deleted.
QDirIterator filesBelow(const QString& root)
{
    return QDirIterator(root, QDir::Files | QDir::Hidden | QDir::NoSymLinks | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
}

// The manifest's keys of files recorded for this account.
QSet<QString> manifestKeys(const DownloadRootIdentity& identity, const QString& fingerprint)
{
    QSet<QString> keys;
    const QString file = QDir(identity.absolutePath).filePath(QLatin1String(kManifestFileName));
    if (!QFileInfo(file).isFile()) {
        return keys;
    }
    try {
        const auto manifest = openManifestFile(file);
        for (const ManifestRecord& record : readManifest(*manifest)) {
            if (record.profileFingerprint == fingerprint) {
                keys.insert(pathKey(identity, record.relativePath));
            }
        }
    } catch (const std::exception& error) {
        AppLogger::warning(QStringLiteral("DownloadService: Download folder index unreadable: ") + describeError(error));
    }
    return keys;
}

} // namespace

bool DownloadTransferWorker::recoveryCancelled(quint64 generation) const
{
    return service_.isStopped() || service_.isDisposed() || service_.runGeneration() != generation;
}

QCoro::Task<bool> DownloadTransferWorker::storedPathsUnverified(bool warn)
{
    const bool unverified = co_await service_.database().ensureOpenedForCleanup();
    if (unverified && warn) {
        AppLogger::warning(QStringLiteral("Download recovery skipped: stored paths are unverified."));
    }
    co_return unverified;
}

QCoro::Task<void> DownloadTransferWorker::runRecoveryStep(DownloadRecoveryStep step)
{
    const quint64 generation = service_.runGeneration();
    switch (step) {
    case DownloadRecoveryStep::removePartFiles:
        co_await cleanStalePartFiles(generation);
        break;
    case DownloadRecoveryStep::settleFinishJournals:
        co_await recoverFinishJournals(generation);
        break;
    case DownloadRecoveryStep::verifyCompletedDownloads:
        co_await requeueMissingPermanentFiles(generation);
        break;
    case DownloadRecoveryStep::requeueInterrupted: {
        const bool unverified = co_await storedPathsUnverified(false);
        if (!recoveryCancelled(generation)) {
            DownloadQueueDao& queue = service_.database().downloadQueueDao();
            co_await queue.requeueInterrupted(unverified);
        }
        break;
    }
    case DownloadRecoveryStep::sweepOrphans:
        co_await sweepOrphanedFiles(generation);
        break;
    case DownloadRecoveryStep::normalizeLayout:
        co_await normalizePermanentDownloads(generation);
        break;
    }
}

QCoro::Task<void> DownloadTransferWorker::cleanStalePartFiles(quint64 generation)
{
    try {
        const QString root = service_.pathResolver().resolveDownloadRoot();
        const DownloadRootIdentity identity = DownloadRootIdentity::of(root);
        const bool custom = service_.inputs().customDownloadFolderEnabled();
        QSet<QString> live;
        DownloadQueueDao& queue = service_.database().downloadQueueDao();
        for (const auto& row : co_await queue.getAllEntries()) {
            if (!row.finishJournal) {
                continue;
            }
            const auto journal = DownloadFinishJournal::parse(*row.finishJournal);
            if (journal && !journal->partPath.isEmpty()) {
                if (const auto relative = relativePathOf(identity, journal->partPath)) {
                    live.insert(pathKey(identity, *relative));
                }
            }
        }
        if (recoveryCancelled(generation)) {
            co_return;
        }
        // The walk of a large folder runs on a pool thread; the few leftovers
        // it finds are removed here, between the cancellation checks.
        auto walk = [root] {
            QStringList found;
            for (QDirIterator it = filesBelow(root); it.hasNext();) {
                const QString file = it.next();
                if (file.endsWith(QLatin1String(kPartSuffix)) && !isManifestName(file)) {
                    found << file;
                }
            }
            return found;
        };
        const QStringList leftovers = co_await onWorker(std::move(walk));
        for (const QString& file : leftovers) {
            if (recoveryCancelled(generation)) {
                co_return;
            }
            if (!custom) {
                QFile::remove(file);
                continue;
            }
            // Someone else's folder: only what our own journals name.
            const auto relative = relativePathOf(identity, file);
            const auto canonical = canonicalPathOf(file);
            if (relative && live.contains(pathKey(identity, *relative)) && canonical
                && isSameOrWithin(identity.resolvedPath, *canonical)) {
                QFile::remove(file);
            } else {
                AppLogger::warning(QStringLiteral("Leaving an unowned temporary file in the download folder."));
            }
        }
    } catch (const std::exception& error) {
        AppLogger::warning(QStringLiteral("DownloadService: Partial download cleanup failed: ") + describeError(error));
    }
}

QCoro::Task<void> DownloadTransferWorker::recoverFinishJournals(quint64 generation)
{
    if (co_await storedPathsUnverified(true) || recoveryCancelled(generation)) {
        co_return;
    }
    const bool usable = co_await ensureCustomFolderAvailable(false);
    if (!usable || recoveryCancelled(generation)) {
        co_return;
    }
    DownloadQueueDao& queue = service_.database().downloadQueueDao();
    const QList<DownloadQueueTableData> rows = co_await queue.getAllEntries();
    for (const DownloadQueueTableData& row : rows) {
        if (!row.finishJournal || !row.songId || row.songId->isEmpty()) {
            continue;
        }
        if (recoveryCancelled(generation)) {
            co_return;
        }
        std::optional<FileSystemException> fileError;
        try {
            co_await recoverFinishJournal(row, generation);
        } catch (const FileSystemException& error) {
            fileError = error;
        }
        if (fileError && !recoveryCancelled(generation)) {
            co_await classifyFileSystemError(*fileError);
        }
    }
}

namespace {

// A finished file as recovery read it: when it was read, and what it holds.
struct HashedFile {
    FileStamp stamp;
    QString sha256;
};

// Read on a pool thread: a large file never holds the event loop, and no
// transaction is open meanwhile. None for something that is no regular file
// or that changed while it was read; throws when it cannot be read.
std::optional<HashedFile> hashFile(const QString& path)
{
    const std::optional<FileStamp> stamp = fileStampOf(path);
    if (!stamp) {
        return std::nullopt;
    }
    const std::optional<QString> sha = fileSha256(path);
    if (!sha) {
        throw FileSystemException(QStringLiteral("Could not read the finished download."), path,
                                  OsError::fromCode(errno != 0 ? errno : EIO));
    }
    if (fileStampOf(path) != stamp) {
        return std::nullopt;
    }
    return HashedFile{*stamp, *sha};
}

} // namespace

QCoro::Task<void> DownloadTransferWorker::recoverFinishJournal(DownloadQueueTableData row, quint64 generation)
{
    DownloadQueueDao& queue = service_.database().downloadQueueDao();
    const std::optional<DownloadFinishJournal> journal = DownloadFinishJournal::parse(*row.finishJournal);
    if (journal && journal->phase == DownloadJournalPhase::conflict) {
        co_return;
    }
    if (!journal || journal->phase == DownloadJournalPhase::transferring) {
        co_await queue.retryEntry(row.id);
        co_return;
    }
    const QString path = journal->path;
    const QString songId = *row.songId;
    const bool present = !path.isEmpty() && localFileExists(path);
    // Named, not built inside the awaits: g++ 12 mishandles temporaries there.
    auto hash = [path] { return hashFile(path); };
    std::optional<HashedFile> hashed;
    if (present && (!journal->publicationLocator || *journal->publicationLocator == path) && journal->size > 0) {
        hashed = co_await onWorker(hash);
    }
    const bool verified = hashed && hashed->stamp.size == journal->size
                          && hashed->sha256.compare(journal->sha256, Qt::CaseInsensitive) == 0;
    if (recoveryCancelled(generation)) {
        co_return;
    }
    if (!verified) {
        if (present) {
            AppLogger::warning(QStringLiteral("Leaving mismatching finish destination unchanged."));
            co_await queue.markFinishConflict(row.id, *row.finishJournal);
        } else {
            co_await queue.retryEntry(row.id);
        }
        co_return;
    }

    // The tags once more (they may be missing, or name another profile).
    // A rewrite changes the file, so what is published and registered is
    // measured and hashed again.
    const QString fingerprint = service_.importService().currentProfileFingerprint();
    try {
        const PermanentDownloadMediaIdentity identity;
        co_await identity.writeIdentityTags(path, fingerprint, songId);
    } catch (...) {
        AppLogger::warning(QStringLiteral("Recovered download tags could not be written: ")
                           + typeNameOf(std::current_exception()));
    }
    if (recoveryCancelled(generation)) {
        co_return;
    }
    if (fileStampOf(path) != hashed->stamp) {
        hashed = co_await onWorker(hash);
    }
    if (recoveryCancelled(generation)) {
        co_return;
    }
    if (!hashed) {
        // Changing under our hands: someone else's file now, left alone.
        AppLogger::warning(QStringLiteral("Leaving mismatching finish destination unchanged."));
        co_await queue.markFinishConflict(row.id, *row.finishJournal);
        co_return;
    }
    const DownloadFinishJournal published = journal->publishedAs(hashed->stamp.size, hashed->sha256);
    co_await queue.setFinishJournal(row.id, published);
    if (recoveryCancelled(generation)) {
        co_return;
    }
    const bool registered = co_await queue.completeCheckedDownload(row.id, songId, published, hashed->stamp);
    if (!registered) {
        // Changed since it was read: someone else's file now, left alone.
        AppLogger::warning(QStringLiteral("Leaving mismatching finish destination unchanged."));
        co_await queue.markFinishConflict(row.id, published.toJson());
        co_return;
    }
    if (recoveryCancelled(generation)) {
        co_return;
    }
    const QString root = service_.pathResolver().resolveDownloadRoot();
    auto record = [root, path, songId, size = hashed->stamp.size, format = published.format, fingerprint] {
        recordDownloadInManifest(root, path, songId, size, format, fingerprint);
        return true;
    };
    co_await onWorker(std::move(record));
}

QCoro::Task<void> DownloadTransferWorker::requeueMissingPermanentFiles(quint64 generation)
{
    if (co_await storedPathsUnverified(true) || recoveryCancelled(generation)) {
        co_return;
    }
    // An unmounted custom folder is a folder problem, not a set of lost files.
    const bool usable = co_await ensureCustomFolderAvailable(false);
    if (!usable || recoveryCancelled(generation)) {
        co_return;
    }
    const bool custom = service_.inputs().customDownloadFolderEnabled();
    const DownloadRootIdentity appRoot = DownloadRootIdentity::of(service_.pathResolver().applicationStorageRoot());
    const PermanentDownloadRoots roots = service_.permanentDownloadRoots();
    CacheDao& cache = service_.database().cacheDao();
    DownloadQueueDao& queue = service_.database().downloadQueueDao();
    const QList<CachedTracksTableData> tracks = co_await cache.getPermanentTracks();
    for (const CachedTracksTableData& track : tracks) {
        if (recoveryCancelled(generation)) {
            co_return;
        }
        if (!custom && !relativePathOf(appRoot, track.filePath)) {
            continue;
        }
        // A file that cannot be checked is not a lost file: its row stays,
        // and the error may stand for a folder problem.
        bool exists = false;
        std::optional<FileSystemException> unchecked;
        try {
            exists = localFileExists(track.filePath);
        } catch (const FileSystemException& error) {
            unchecked = error;
        }
        if (unchecked) {
            if (recoveryCancelled(generation)) {
                co_return;
            }
            co_await classifyFileSystemError(*unchecked);
            continue;
        }
        const QFileInfo file(track.filePath);
        // A file is gone only from a folder that holds the downloads: an
        // earlier folder on a drive that is not mounted keeps its rows.
        if (!exists && !permanentDownloadFolderAvailable(track.filePath, roots)) {
            continue;
        }
        // Empty, or shorter than registered in Tarlo's own folder: a write
        // that a power cut or a crash left unfinished. Nothing but Tarlo
        // writes there; in a custom folder a tag editor may shrink the file,
        // which then stays the listener's download. Longer may be a tag edit.
        const bool ownFolder = relativePathOf(appRoot, track.filePath).has_value();
        const bool cut = file.isFile() && (file.size() == 0 || (ownFolder && file.size() < track.fileSize));
        if (file.isFile() && !cut) {
            continue;
        }
        const bool queued = co_await queue.requeueMissingPermanentFile(track.songId, track.format, track.bitRate);
        if (cut && ownFolder) {
            // Tarlo's own folder: the stump goes, so the new copy takes its
            // name. In a custom folder the file is the user's and stays.
            QFile::remove(track.filePath);
        }
        AppLogger::info(QStringLiteral("DownloadService: Permanent file of %1 is %2%3.")
                            .arg(track.songId, cut ? QStringLiteral("incomplete") : QStringLiteral("gone"),
                                 queued ? QStringLiteral(", queued again") : QString()));
    }
}

QCoro::Task<void> DownloadTransferWorker::sweepOrphanedFiles(quint64 generation)
{
    if (co_await storedPathsUnverified(true) || recoveryCancelled(generation)) {
        co_return;
    }
    if (repairPending()) {
        AppLogger::info(QStringLiteral("DownloadService: Orphan sweep off until re-adoption."));
        co_return;
    }
    try {
        const QString root = service_.pathResolver().resolveDownloadRoot();
        if (!QFileInfo(root).isDir()) {
            co_return;
        }
        const DownloadRootIdentity identity = DownloadRootIdentity::of(root);
        CacheDao& cache = service_.database().cacheDao();
        const bool anyPermanent = co_await cache.hasPermanentTracks();
        if (recoveryCancelled(generation)) {
            co_return;
        }
        if (!anyPermanent) {
            // A database that knows no download next to audio files is a new
            // or rebuilt one, not a verdict on the files: they wait for
            // re-adoption or an import.
            for (QDirIterator it = filesBelow(root); it.hasNext();) {
                const QString file = it.next();
                if (isReadoptionAudioExtension(QFileInfo(file).suffix())) {
                    AppLogger::info(QStringLiteral("DownloadService: Orphan sweep skipped: no download is registered."));
                    co_return;
                }
            }
        }
        auto audioOf = [](QString file) {
            if (file.endsWith(QLatin1String(".mime"))) {
                file.chop(5);
            }
            return file;
        };
        // The walk and the manifest read run on a pool thread, while the
        // database gives its paths: a large folder never holds the event
        // loop. A file registered meanwhile is known, not an orphan.
        struct Walked {
            // Each file with its key (none outside the root).
            QList<QPair<QString, std::optional<QString>>> files;
            QSet<QString> manifest;
        };
        auto walk = [root, identity, audioOf, fingerprint = service_.importService().currentProfileFingerprint()] {
            Walked walked;
            for (QDirIterator it = filesBelow(root); it.hasNext();) {
                const QString file = it.next();
                if (isManifestName(file)) {
                    continue;
                }
                const auto relative = relativePathOf(identity, audioOf(file));
                walked.files.append({file, relative ? std::optional<QString>(pathKey(identity, *relative)) : std::nullopt});
            }
            walked.manifest = manifestKeys(identity, fingerprint);
            return walked;
        };
        QCoro::Task<Walked> walking = onWorker(std::move(walk));
        QSet<QString> known = co_await service_.importService().knownPathKeys(identity);
        Walked walked = co_await std::move(walking);
        known.unite(walked.manifest);
        if (recoveryCancelled(generation)) {
            co_return;
        }
        auto pick = [files = std::move(walked.files), known = std::move(known)] {
            QStringList orphans;
            for (const auto& [file, key] : files) {
                if (key && !known.contains(*key)) {
                    orphans.append(file);
                }
            }
            return orphans;
        };
        const QStringList orphans = co_await onWorker(std::move(pick));
        int deleted = 0;
        for (const QString& file : orphans) {
            // Many deletions let the event loop (and a stop) in now and then.
            if (++deleted % kDeletionsBetweenYields == 0) {
                co_await QCoro::sleepFor(std::chrono::milliseconds(0));
            }
            if (recoveryCancelled(generation)) {
                co_return;
            }
            AppLogger::info(QStringLiteral("DownloadService: Removing orphaned file ") + file);
            deleteFileWithSidecars(audioOf(file));
        }
    } catch (const std::exception& error) {
        AppLogger::warning(QStringLiteral("DownloadService: Orphaned file cleanup error: ") + describeError(error));
    }
}

QCoro::Task<void> DownloadTransferWorker::normalizePermanentDownloads(quint64 generation)
{
    try {
        const bool custom = service_.inputs().customDownloadFolderEnabled();
        PermanentRelocation relocation;
        relocation.customFolderEnabled = custom;
        relocation.customFolderPath = service_.inputs().customDownloadFolderPath();
        relocation.keepInsideTarget = custom;
        relocation.applicationStorageOnly = !custom;
        relocation.targetRoot = service_.pathResolver().resolveDownloadRoot();
        relocation.keepServerDeleted = true;
        relocation.recoveryGeneration = generation;
        co_await service_.relocatePermanentDownloads(relocation);
    } catch (const RelocationCancelled&) {
    } catch (const DatabaseException&) {
        throw;
    } catch (const std::exception& error) {
        AppLogger::warning(QStringLiteral("DownloadService: Permanent download normalization failed: %1")
                               .arg(withStackTrace(describeError(error))));
    }
}

} // namespace tarlo
