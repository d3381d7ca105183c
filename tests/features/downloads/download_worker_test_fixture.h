#pragma once

#include "common/app_logger.h"
#include "database/dao_test_fixture.h"
#include "features/downloads/data/download_service.h"
#include "features/downloads/data/download_transfer_worker.h"
#include "features/library/data/local_track_matcher.h"
#include "features/player/data/lyrics_resolver.h"

#include <QDateTime>

#include <memory>

namespace tarlo::test {

// Inputs of a service with no server and the network down, on the given
// database file and support directory; callers change what they need.
inline DownloadServiceInputs offlineDownloadInputs(const QString& databaseFile, const QString& supportDirectory)
{
    return {
        .apiClient = []() -> std::shared_ptr<SubsonicApiClient> { return nullptr; },
        .networkAvailable = [] { return false; },
        .unmeteredNetwork = [] { return true; },
        .wifiOnlyDownloads = [] { return false; },
        .customDownloadFolderEnabled = [] { return false; },
        .customDownloadFolderPath = [] { return std::optional<QString>(); },
        .useLrclib = [] { return false; },
        .lrclibClient = []() -> LrclibClient* { return nullptr; },
        .deezerClient = []() -> DeezerApiClient* { return nullptr; },
        .integrationPolicy = [] { return IntegrationPolicy::closed(); },
        .serverHosts = [] { return QSet<QString>(); },
        .lrclibRateLimitedUntil = [] { return std::optional<QDateTime>(); },
        .databaseFile = [databaseFile] { return databaseFile; },
        .supportDirectory = [supportDirectory] { return supportDirectory; },
        .serverIdentity = [] { return std::optional<QString>(); },
        .reportNetworkUsage = [](qint64, NetworkUsageCategory, QString) {},
        .relinkRemoteCopies = [](QStringList) -> QCoro::Task<QHash<QString, QString>> { co_return {}; },
        .trackMatcher = outsideTrackMatcher(),
        .resolveLyrics = prefetchSongLyrics,
        .cacheCoverImage = [](QUrl, QString) -> QCoro::Task<void> { co_return; },
    };
}

// A download service with its transfer worker on the test's database and
// folder. By default no server is set and the network is down, so nothing
// is fetched; tests change the inputs before createService.
class DownloadWorkerTest : public DaoTest {
protected:
    DownloadServiceInputs baseInputs()
    {
        return offlineDownloadInputs(databasePath(), dir_.filePath(QStringLiteral("support")));
    }
    void createService(DownloadServiceInputs inputs)
    {
        service_ = std::make_unique<DownloadService>(*db_, std::move(inputs));
        worker_ = std::make_unique<DownloadTransferWorker>(*service_);
        service_->setWorker(worker_.get());
    }
    void TearDown() override
    {
        if (service_) {
            runTask(service_->dispose());
        }
        service_.reset();
        DaoTest::TearDown();
    }

    QString root() const { return service_->pathResolver().resolveDownloadRoot(); }
    void addPermanentTrack(const QString& songId, const QString& path, const QString& format = QStringLiteral("flac"),
                           std::optional<qint64> bitRate = std::nullopt, qint64 size = 5)
    {
        exec(QStringLiteral("INSERT INTO cached_tracks (song_id, file_path, file_size, format, bit_rate, last_accessed_at, "
                            "cache_type, download_status) VALUES (?, ?, ?, ?, ?, 1, 'permanent', 'complete')"),
             {songId, path, size, format, bitRate ? SqlValue(*bitRate) : SqlValue()});
    }
    // A column of the song's queue row as text; "<gone>" without a row.
    QString rowText(const QString& column, const QString& songId)
    {
        const auto values =
            texts(QStringLiteral("SELECT COALESCE(%1, '') FROM download_queue WHERE song_id = ?").arg(column), {songId});
        return values.isEmpty() ? QStringLiteral("<gone>") : values.first();
    }

    std::unique_ptr<DownloadService> service_;
    std::unique_ptr<DownloadTransferWorker> worker_;
};

} // namespace tarlo::test
