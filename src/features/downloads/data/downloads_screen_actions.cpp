/*
 * Consent texts, the check of a chosen folder, the search for missing covers and lyrics, and the
 * handlers behind the downloads screen's buttons. The free functions keep no state and hand back a
 * result for the view. The handlers pass deletions, re-downloads and cancels on to the transfer
 * worker and the database, and several report through the notice callback. Opening a folder first
 * compares the stored path with the download roots.
 */
#include "features/downloads/data/downloads_screen_actions.h"

#include "common/desktop_links.h"
#include "database/daos/download_queue_dao.h"
#include "features/downloads/data/download_service.h"
#include "features/downloads/data/download_transfer_worker.h"
#include "features/downloads/data/permanent_download_path_resolver.h"
#include "features/downloads/domain/download_root_identity.h"
#include "features/downloads/data/permanent_artwork_store.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QUrl>

#include <exception>

namespace tarlo {

namespace {

constexpr auto kMobileDataText =
    "Your liked library can use a large amount of storage and mobile data when Wi-Fi-only downloads are off.";

} // namespace

// The unit is chosen from the whole byte count before rounding: 1536 gives "1.5 KB", while 1048575
// is still below the MB limit and gives "1024.0 KB". A negative count takes the first branch and
// prints as plain bytes.
QString formatByteSize(qint64 bytes)
{
    constexpr double kKiB = 1024.0;
    if (bytes < 1024) {
        return QString::number(bytes) + QStringLiteral(" B");
    }
    if (bytes < 1024 * 1024) {
        return QString::number(double(bytes) / kKiB, 'f', 1) + QStringLiteral(" KB");
    }
    if (bytes < 1024LL * 1024 * 1024) {
        return QString::number(double(bytes) / (kKiB * kKiB), 'f', 1) + QStringLiteral(" MB");
    }
    return QString::number(double(bytes) / (kKiB * kKiB * kKiB), 'f', 2) + QStringLiteral(" GB");
}

DownloadConsentDialog likedDownloadConsent(int count, qint64 bytes, bool wifiOnlyDownloads)
{
    DownloadConsentDialog dialog;
    dialog.title = count == 1 ? QStringLiteral("Download 1 liked song?")
                              : QStringLiteral("Download %1 liked songs?").arg(QLocale().toString(count));
    dialog.message = bytes < 1 ? QStringLiteral("Your liked songs will be downloaded to this device. Songs you have "
                                                "already downloaded are skipped.")
                               : QStringLiteral("About %1 will be downloaded to this device. Songs you have already "
                                                "downloaded are skipped.")
                                     .arg(formatByteSize(bytes));
    if (!wifiOnlyDownloads) {
        dialog.message += QStringLiteral("\n\n") + QString::fromLatin1(kMobileDataText);
    }
    dialog.confirmLabel = QStringLiteral("Download");
    return dialog;
}

DownloadConsentDialog likedOnMobileDataConsent()
{
    return {QStringLiteral("Allow Liked Downloads on Mobile Data?"), QString::fromLatin1(kMobileDataText),
            QStringLiteral("Continue")};
}

std::optional<QString> chosenDownloadFolder(const QString& answer)
{
    const QString trimmed = answer.trimmed();
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    QString path = trimmed;
    const QUrl url(trimmed);
    // A one-letter scheme counts as a plain path, because QUrl reads the drive in "C:/Music" as
    // the scheme "c". A path such as "/srv/music" has no scheme and also passes unchanged.
    if (!url.scheme().isEmpty() && url.scheme().size() > 1) {
        // Only local files: a "content://" tree or a remote URI is no folder here.
        if (!url.isLocalFile()) {
            return std::nullopt;
        }
        path = url.toLocalFile();
    }
    // A relative path would depend on the process's working directory, so it is turned down
    // instead of resolved.
    if (!QDir::isAbsolutePath(path)) {
        return std::nullopt;
    }
    const QFileInfo info(path);
    if (!info.isDir()) {
        return std::nullopt;
    }
    return QDir::cleanPath(info.absoluteFilePath());
}

QCoro::Task<DownloadMetadataGaps> loadDownloadMetadataGaps(CacheDao cache, PermanentArtworkStore& artwork)
{
    const QList<DownloadedTrackSummary> summaries = co_await cache.getDownloadedTrackSummaries();
    // Remembers for each cover id whether its file is stored, so tracks that share a cover cost
    // one lookup. It is complete before the second loop, which then runs without suspending.
    QHash<QString, bool> stored;
    auto coverOf = [](const DownloadedTrackSummary& summary) -> std::optional<QString> {
        const QString cover = summary.coverArt.value_or(QString()).trimmed();
        return cover.isEmpty() ? std::nullopt : std::optional<QString>(cover);
    };
    for (const DownloadedTrackSummary& summary : summaries) {
        if (const auto cover = coverOf(summary); cover && !stored.contains(*cover)) {
            const std::optional<QString> file = co_await artwork.fileFor(*cover);
            stored.insert(*cover, file.has_value());
        }
    }
    DownloadMetadataGaps gaps;
    QSet<QString> seen;
    for (const DownloadedTrackSummary& summary : summaries) {
        const bool instrumental = summary.lyricsCache && summary.lyricsCache->instrumental;
        if (!summary.hasPlainLyrics && !summary.hasSyncedLyrics && !instrumental) {
            gaps.songsMissingLyrics << summary;
        }
        const auto cover = coverOf(summary);
        // Without an album id, the album's name and artist tell albums apart.
        const QString key = QStringList{summary.albumId.value_or(QString()), cover.value_or(QString()),
                                        summary.albumId ? QString() : summary.album.value_or(QString()),
                                        summary.albumId ? QString() : summary.artist.value_or(QString())}
                                .join(QChar(0x1f));
        // Only the first track with a given key is looked at, and it supplies the entry's details.
        // Tracks of album "a1" with covers "c1" and "c2" have two keys, so each cover is checked
        // by itself.
        if (seen.contains(key)) {
            continue;
        }
        seen.insert(key);
        if (cover && stored.value(*cover)) {
            continue;
        }
        const QString album = summary.album.value_or(QString());
        gaps.albumsMissingArtwork << MissingArtworkAlbum{summary.albumId, summary.artist.value_or(QString()), cover,
                                                         album.trimmed().isEmpty() ? summary.title : album};
    }
    co_return gaps;
}

// Database and worker are held by reference and must outlive this object and its running tasks.
// The notice callback is called without a test for emptiness, so it must be set.
DownloadsScreenActions::DownloadsScreenActions(TarloDatabase& database, DownloadTransferWorker& worker, Notice notice)
    : database_(database)
    , worker_(worker)
    , notice_(std::move(notice))
    , openFolder_(openDirectoryInFileManager)
{
}

QCoro::Task<void> DownloadsScreenActions::removeAllDownloads()
{
    removing_ = true;
    std::exception_ptr failure;
    try {
        CacheDao& cache = database_.cacheDao();
        const QSet<QString> ids = co_await cache.getPermanentSongIds();
        co_await worker_.deleteSongDownloads(QStringList(ids.begin(), ids.end()));
        notice_(QStringLiteral("Cache cleared."), DownloadsNoticeKind::successReplacing);
    } catch (...) {
        // The exception is kept until the flag is down again, then rethrown to the awaiting
        // caller. The success notice is skipped when the deletion throws.
        failure = std::current_exception();
    }
    removing_ = false;
    if (failure) {
        std::rethrow_exception(failure);
    }
}

QCoro::Task<void> DownloadsScreenActions::clearQueue()
{
    co_await worker_.clearQueue();
}

QCoro::Task<void> DownloadsScreenActions::removeDownload(QString songId)
{
    const QStringList ids{songId};
    co_await worker_.deleteSongDownloads(ids);
}

// The last argument forces the request, since a copy that already satisfies the wanted quality
// would otherwise end it. The notice follows once the request has returned, and is skipped when it
// throws.
QCoro::Task<void> DownloadsScreenActions::changeQuality(QString songId, DownloadQualityChoice choice)
{
    // The copy on disk stays until the new one is complete: the transfer
    // replaces it then.
    co_await worker_.downloadSong(songId, choice.format, choice.maxBitRate, std::nullopt, true);
    notice_(QStringLiteral("Queued for re-download"), DownloadsNoticeKind::success);
}

QCoro::Task<void> DownloadsScreenActions::cancelDownload(qint64 rowId)
{
    // The transfer is told to stop before its row is deleted, so it is not left working for a row
    // that has gone.
    worker_.service().cancelTransfer(rowId, _CancelReason::remove);
    DownloadQueueDao& queue = database_.downloadQueueDao();
    co_await queue.deleteEntry(rowId);
}

bool DownloadsScreenActions::openDownloadedFolder(const QString& filePath)
{
    const QString trimmed = filePath.trimmed();
    // The stored path is reduced to its parent folder in canonical form. A blank or relative path
    // gives no folder and ends in the error notice.
    const std::optional<QString> folder =
        trimmed.isEmpty() || !QDir::isAbsolutePath(trimmed) ? std::nullopt
                                                            : canonicalPathOf(QFileInfo(trimmed).absolutePath());
    bool inside = false;
    if (folder && QFileInfo(*folder).isDir()) {
        DownloadService& service = worker_.service();
        QStringList roots;
        // Each root is resolved in its own try block: one that throws is left out and the other
        // still counts. With neither, inside stays false and nothing is opened.
        try {
            roots << service.pathResolver().applicationStorageRoot();
        } catch (const std::exception&) {
        }
        try {
            roots << service.pathResolver().resolveDownloadRoot();
        } catch (const std::exception&) {
        }
        for (const QString& root : roots) {
            const std::optional<QString> canonicalRoot = canonicalPathOf(root);
            inside = inside || (canonicalRoot && isSameOrWithin(*canonicalRoot, *folder));
        }
    }
    // The order matters: the opener runs only for a folder inside a root, and an empty one is
    // caught first because calling it would throw std::bad_function_call.
    if (!inside || !openFolder_ || !openFolder_(*folder)) {
        notice_(QStringLiteral("Could not open the downloaded folder."), DownloadsNoticeKind::error);
        return false;
    }
    return true;
}

} // namespace tarlo
