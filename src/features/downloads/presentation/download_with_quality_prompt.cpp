/*
 * Runs a user-started download in three steps shared by songs, albums, song lists and playlists:
 * ask for the quality, queue in that quality, then show a notice. Each public function wraps its
 * worker call in a closure that takes the choice and returns the notice text, and hands it to the
 * shared coroutine. The worker is held by reference across suspensions, so it must outlive the
 * whole flow.
 */
#include "features/downloads/presentation/download_with_quality_prompt.h"

#include "common/app_localizations.h"
#include "common/app_logger.h"
#include "common/error_description.h"
#include "features/downloads/data/download_transfer_worker.h"

namespace tarlo {

namespace {

// The quality step, then the queueing in the chosen quality, then its
// notice: each step only while the screen is still there.
QCoro::Task<void> queueWithQualityPrompt(DownloadQualitySettings settings, DownloadQualityDialogs dialogs,
                                         std::function<QCoro::Task<QString>(DownloadQualityChoice)> queue,
                                         std::function<void(const QString&)> successNotice)
{
    // Copied out first, because dialogs is moved into the prompt on the next statement and the
    // check is needed twice afterwards.
    const std::function<bool()> screenAlive = dialogs.screenAlive;
    const std::optional<DownloadQualityChoice> choice =
        co_await promptDownloadQuality(std::move(settings), std::move(dialogs));
    if (!choice || !screenAlive()) {
        co_return;
    }
    // From here the download goes ahead even if the screen closes; only the notice depends on the
    // second check. An exception from the queueing leaves through this co_await, so no success
    // notice follows a failure.
    const QString notice = co_await queue(*choice);
    if (screenAlive()) {
        successNotice(withDownloadQualitySuffix(notice, *choice));
    }
}

} // namespace

QCoro::Task<void> downloadSongWithQualityPrompt(DownloadQualitySettings settings, DownloadQualityDialogs dialogs,
                                                DownloadTransferWorker& worker, QString songId,
                                                std::optional<QString> albumId,
                                                std::function<void(const QString&)> successNotice)
{
    // The captures live in the closure, not in the coroutine it starts. The shared coroutine keeps
    // the closure in its queue parameter until the co_await on it is done, so songId and albumId
    // stay valid throughout.
    auto queue = [&worker, songId, albumId](DownloadQualityChoice choice) -> QCoro::Task<QString> {
        co_await worker.downloadSong(songId, choice.format, choice.maxBitRate, albumId);
        co_return QStringLiteral("Download queued.");
    };
    co_await queueWithQualityPrompt(std::move(settings), std::move(dialogs), queue, std::move(successNotice));
}

QCoro::Task<void> downloadAlbumWithQualityPrompt(DownloadQualitySettings settings, DownloadQualityDialogs dialogs,
                                                 DownloadWorker& worker, QString albumId,
                                                 std::function<void(const QString&)> successNotice)
{
    // The count comes from the worker and not from the album's size, so the notice reports what
    // was really queued.
    auto queue = [&worker, albumId](DownloadQualityChoice choice) -> QCoro::Task<QString> {
        const int queued = co_await worker.downloadAlbum(albumId, choice.format, choice.maxBitRate);
        co_return appLocalizationsEn().tracksQueuedForDownload(queued);
    };
    co_await queueWithQualityPrompt(std::move(settings), std::move(dialogs), queue, std::move(successNotice));
}

QCoro::Task<void> downloadSongsWithQualityPrompt(DownloadQualitySettings settings, DownloadQualityDialogs dialogs,
                                                 DownloadWorker& worker, QStringList songIds,
                                                 std::function<void(const QString&)> successNotice)
{
    // Each id goes to the worker as a list of its own, so an exception costs that song only. With
    // three ids where the second throws and the others return 1, queued ends at 2 and the notice
    // says two tracks. An empty list leaves it at 0.
    auto queue = [&worker, songIds](DownloadQualityChoice choice) -> QCoro::Task<QString> {
        int queued = 0;
        for (const QString& id : songIds) {
            QStringList one;
            one.append(id);
            try {
                queued += co_await worker.downloadSongs(one, choice.format, choice.maxBitRate);
            } catch (...) {
                // One song that cannot be queued leaves the others to go.
                AppLogger::warning(QStringLiteral("Queueing a download failed. ") + errorText(std::current_exception()));
            }
        }
        co_return appLocalizationsEn().tracksQueuedForDownload(queued);
    };
    std::function<QCoro::Task<QString>(DownloadQualityChoice)> queueing = queue;
    co_await queueWithQualityPrompt(std::move(settings), std::move(dialogs), std::move(queueing),
                                    std::move(successNotice));
}

QCoro::Task<void> downloadPlaylistWithQualityPrompt(DownloadQualitySettings settings, DownloadQualityDialogs dialogs,
                                                    DownloadTransferWorker& worker, QString playlistId,
                                                    QStringList songIds,
                                                    std::function<void(const QString&)> successNotice)
{
    // The whole list goes to the worker in one call together with the playlist id. Unlike the song
    // list above, an exception here ends the flow without a notice.
    auto queue = [&worker, playlistId, songIds](DownloadQualityChoice choice) -> QCoro::Task<QString> {
        const int queued = co_await worker.downloadPlaylist(playlistId, songIds, choice.format, choice.maxBitRate);
        co_return appLocalizationsEn().tracksQueuedForDownload(queued);
    };
    std::function<QCoro::Task<QString>(DownloadQualityChoice)> queueing = queue;
    co_await queueWithQualityPrompt(std::move(settings), std::move(dialogs), std::move(queueing),
                                    std::move(successNotice));
}

} // namespace tarlo
