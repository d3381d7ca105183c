#pragma once

#include "common/application_support.h"
#include "common/completer.h"
#include "common/private_cache_directory.h"
#include "common/network_usage_category.h"
#include "database/rules/library_sync_run_rules.h"
#include "features/cover_art/data/cover_art_cache_key.h"
#include "features/cover_art/data/cover_art_cache_store.h"
#include "features/cover_art/data/cover_art_http_file_service.h"
#include "database/rules/network_usage_rules.h"
#include "common/cell_family.h"
#include "providers/library_cells.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace tarlo {

class AppGraph;
class PermanentArtworkStore;

inline constexpr char kMainCoverArtCacheKey[] = "tarlo_cover_art_cache_v2";
inline constexpr char kSystemArtworkCacheKey[] = "tarlo_system_artwork_cache_v2";
inline constexpr qint64 kUncappedCoverArtObjects = 999999;
inline constexpr std::chrono::seconds kCoverArtStalePeriod{2592000}; // 30 days

// One cover-art cache: an index of credential-free keys in the support
// directory, image files in a folder of the per-user private cache (0700,
// never a link; the names are predictable, so not the shared temporary
// directory), and the artwork fetch that fills it.
class CoverArtCache {
public:
    struct Options {
        // Where the folder of images lies.
        std::function<QString()> root = [] { return privateCacheDirectory(); };
        // Where the index lies.
        std::function<QString()> supportDirectory = [] { return applicationSupportDirectory(); };
    };

    CoverArtCache(QString cacheKey, Options options, qint64 maxObjects, CoverArtHttpPolicy policy,
                  std::shared_ptr<CoverArtLoadCoordinator> coordinator);
    ~CoverArtCache();

    const QString& cacheKey() const { return cacheKey_; }
    // Created on first use; FileSystemException when the private cache
    // cannot be had safely.
    QString directory() const;
    // The cap as set; 0 or less means no cap.
    qint64 maxObjectsSetting() const { return maxObjects_; }
    qint64 maxObjects() const { return maxObjects_ > 0 ? maxObjects_ : kUncappedCoverArtObjects; }
    void setMaxObjects(qint64 maxObjects);
    std::chrono::seconds stalePeriod() const { return kCoverArtStalePeriod; }
    const CoverArtHttpPolicy& policy() const { return service_->policy(); }
    CoverArtLoadCoordinator& loadCoordinator() { return service_->loadCoordinator(); }
    CoverArtHttpFileService& fileService() { return *service_; }
    CoverArtCacheStore& store() { return *store_; }

    // The local file of the image at `url`, fetched when it is missing or
    // out of date (a stale file is kept when the refresh fails for any
    // reason but the server no longer having it). The URL may be signed;
    // only its credential-free form and `key` (the URL when empty) are kept.
    // `headers` go with the fetch (the artwork feature header among them).
    QCoro::Task<QString> getFile(QString url, QString key = {}, QList<QPair<QByteArray, QByteArray>> headers = {});

    // Removes every cached file and record; links are removed, never followed.
    QCoro::Task<void> emptyCache();
    // Later loads are refused; with force, loads under way are aborted.
    void close(bool force);
    bool isClosed() const { return closed_; }

private:
    QCoro::Task<QString> load(QUrl url, QString key, QList<QPair<QByteArray, QByteArray>> headers);

    QString cacheKey_;
    Options options_;
    qint64 maxObjects_;
    std::unique_ptr<CoverArtHttpFileService> service_;
    std::unique_ptr<CoverArtCacheStore> store_;
    QHash<QString, Completer<QString>> inFlight_;
    bool closed_ = false;
    // Loads that resume after the cache went check this first.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Re-reads the album or artist of a missing cover from the server, each
// cover id at most once per process.
class CoverArtRecoveryCoordinator {
public:
    using Recover = std::function<QCoro::Task<void>(QString coverArtId)>;

    explicit CoverArtRecoveryCoordinator(Recover recover);

    // Completes when the recovery of the id ended; never fails.
    QCoro::Task<void> requestRecovery(QString coverArtId);
    bool wasAttempted(const QString& coverArtId) const { return attempted_.contains(coverArtId); }
    int inFlightCount() const { return int(inFlight_.size()); }

    // A cached image that cannot be decoded: only the first time a key comes
    // in this coordinator's life, removes the key's entry and file from the
    // cache and answers true, so that the view fetches it once more; every
    // later call for the key answers false.
    bool evictOnce(const QString& imageCacheKey, CoverArtCache& cache, const QString& file);

private:
    QCoro::Task<void> run(QString coverArtId, Completer<Unit> done);

    Recover recover_;
    QHash<QString, Completer<Unit>> inFlight_;
    QSet<QString> attempted_;
    QSet<QString> evicted_;
};

// The album or artist whose cover this is: its album, else its artist,
// else the album of a song that has it. None when nothing has it.
QCoro::Task<std::optional<LibrarySyncTarget>> coverArtRecoveryTarget(TarloDatabase& database, QString coverArtId);

// The start of a usage-totals period of `days`: `days` × 24 h ago for more
// than one day, else local midnight of today.
QDateTime networkUsagePeriodStart(int days, const QDateTime& now);

// The cover-art caches, their recovery, the artwork store of downloads and
// the usage totals.
class CoverArtCells {
public:
    using CategoryTotalsCell = StreamCell<QList<NetworkUsageCategoryTotal>>;
    using TotalCell = StreamCell<NetworkUsageTotals>;

    explicit CoverArtCells(AppGraph& graph);
    ~CoverArtCells();

    StreamCell<qint64>& coverArtMaxObjects() { return *maxObjects_; }
    CoverArtLoadCoordinator& coverArtLoadCoordinator() { return *coordinator_; }
    CoverArtCache& coverArtCacheManager() { return *mainCache_; }
    CoverArtCache& systemArtworkCacheManager() { return *systemCache_; }
    CoverArtRecoveryCoordinator& coverArtRecovery() { return *recovery_; }
    PermanentArtworkStore& permanentArtworkStore() { return *artworkStore_; }
    std::shared_ptr<CategoryTotalsCell> networkUsageCategoryTotals(int days);
    std::shared_ptr<TotalCell> networkUsageTotal(int days);

    // Empties both caches at once; completes when both are empty.
    QCoro::Task<void> clearCoverArtCaches();

    // Hands a found album or artist to the library sync; the graph's sync
    // controller by default.
    void setSyncTarget(std::function<QCoro::Task<void>(LibrarySyncTarget)> sync) { syncTarget_ = std::move(sync); }

    // Members go with the graph.
    void disposeFamilies();

private:
    CoverArtHttpPolicy basePolicy(const std::weak_ptr<void>& live);
    AppGraph& graph_;
    std::shared_ptr<CoverArtLoadCoordinator> coordinator_ = std::make_shared<CoverArtLoadCoordinator>();
    StreamCell<qint64>* maxObjects_ = nullptr;
    StateCell* mainCacheCell_ = nullptr;
    StateCell* systemCacheCell_ = nullptr;
    std::unique_ptr<CoverArtCache> mainCache_;
    std::unique_ptr<CoverArtCache> systemCache_;
    std::unique_ptr<CoverArtRecoveryCoordinator> recovery_;
    std::unique_ptr<PermanentArtworkStore> artworkStore_;
    std::function<QCoro::Task<void>(LibrarySyncTarget)> syncTarget_;
    CellFamily<int, CategoryTotalsCell> categoryTotals_;
    CellFamily<int, TotalCell> totals_;
};

} // namespace tarlo
