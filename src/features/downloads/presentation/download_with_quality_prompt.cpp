#include "features/downloads/presentation/download_with_quality_prompt.h"

#include "common/app_localizations.h"
#include "features/downloads/data/download_transfer_worker.h"

namespace tarlo {

QCoro::Task<void> downloadSongWithQualityPrompt(DownloadQualitySettings settings, DownloadQualityDialogs dialogs,
                                                DownloadTransferWorker& worker, QString songId,
                                                std::optional<QString> albumId,
                                                std::function<void(const QString&)> successNotice)
{
    const std::function<bool()> screenAlive = dialogs.screenAlive;
    const std::optional<DownloadQualityChoice> choice =
        co_await promptDownloadQuality(std::move(settings), std::move(dialogs));
    if (!choice || !screenAlive()) {
        co_return;
    }
    co_await worker.downloadSong(songId, choice->format, choice->maxBitRate, albumId);
    if (screenAlive()) {
        successNotice(withDownloadQualitySuffix(QStringLiteral("Download queued."), *choice));
    }
}

QCoro::Task<void> downloadAlbumWithQualityPrompt(DownloadQualitySettings settings, DownloadQualityDialogs dialogs,
                                                 DownloadWorker& worker, QString albumId,
                                                 std::function<void(const QString&)> successNotice)
{
    const std::function<bool()> screenAlive = dialogs.screenAlive;
    const std::optional<DownloadQualityChoice> choice =
        co_await promptDownloadQuality(std::move(settings), std::move(dialogs));
    if (!choice || !screenAlive()) {
        co_return;
    }
    const int queued = co_await worker.downloadAlbum(albumId, choice->format, choice->maxBitRate);
    if (screenAlive()) {
        successNotice(withDownloadQualitySuffix(appLocalizationsEn().tracksQueuedForDownload(queued), *choice));
    }
}

} // namespace tarlo
