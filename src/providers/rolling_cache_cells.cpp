/*
 * Feeds the cache screens and the playback engine with live values about cached audio: usage
 * totals, cached song ids, the storage budget and the streaming quality to ask for. Database watch
 * queries drive the cells; each result is reduced to a small value, and the reducing helper drops
 * repeats. The free functions hold the rules as plain computations, and the constructor ties them
 * to settings, network type and cache rows. The cells are added to the graph and kept here as
 * plain pointers, while the cache manager is owned directly.
 */
#include "providers/rolling_cache_cells.h"

#include "common/local_audio_file.h"
#include "database/daos/app_settings_dao.h"
#include "database/daos/cache_dao.h"
#include "database/database_errors.h"
#include "database/tarlo_database.h"
#include "features/downloads/data/rolling_cache_manager.h"
#include "features/settings/domain/app_settings.h"
#include "providers/app_graph.h"
#include "providers/download_cells.h"

namespace tarlo {

namespace {

// Follows a watch query; the reduced value is published only when it
// differs from the one before. Closing the query is the cell's disposal.
template <typename T, typename Row, typename Reduce>
StreamCell<T>* addReducedWatch(AppGraph& graph, const char* name, std::unique_ptr<Watch<Row>> watch, Reduce reduce)
{
    auto* cell = graph.add(std::make_unique<StreamCell<T>>(QString::fromLatin1(name)));
    // Once this function returns, the dispose callback holds the query, so it runs until the cell
    // is disposed. The connections below capture the raw pointer, because a shared one stored in
    // the query's own connection would keep it alive for good.
    std::shared_ptr<Watch<Row>> held(watch.release());
    Watch<Row>* source = held.get();
    QObject::connect(source, &WatchQuery::updated, cell, [cell, source, reduce] {
        if (!source->value()) {
            return;
        }
        T next = reduce(*source->value());
        // The first result is published even when it is empty, since the cell holds no value yet;
        // that is how "no rows" differs from "not read yet".
        if (!cell->state().value || !(*cell->state().value == next)) {
            cell->publish(std::move(next));
        }
    });
    QObject::connect(source, &WatchQuery::failed, cell, [cell, source] {
        cell->fail(std::make_exception_ptr(DatabaseException(source->errorText())));
    });
    cell->onDispose([held]() mutable { held.reset(); });
    return cell;
}

// Blank text counts as unset: " opus " gives "opus", while "   " gives none.
std::optional<QString> trimmedOrNone(const std::optional<QString>& text)
{
    if (!text) {
        return std::nullopt;
    }
    const QString trimmed = text->trimmed();
    return trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
}

} // namespace

RollingCacheActivityController::RollingCacheActivityController(QObject* parent)
    : StateCell(QStringLiteral("rollingCacheActivityProvider"), parent)
{
}

// An equal report emits nothing, so repeated progress with the same song and fraction does not
// wake the listeners. After disposal reports are dropped.
void RollingCacheActivityController::setState(RollingCacheActivity activity)
{
    if (isDisposed() || activity == state_) {
        return;
    }
    state_ = std::move(activity);
    emit changed();
}

// Counts rows, not distinct songs: two rows of one song with 3 and 5 bytes give count 2 and
// totalBytes 8. No rows give zeros.
CacheStats cacheStatsOf(const QList<CachedTracksTableData>& rows)
{
    CacheStats stats;
    stats.count = rows.size();
    for (const CachedTracksTableData& row : rows) {
        stats.totalBytes += row.fileSize;
    }
    return stats;
}

// The product needs 64 bits: the default 2048 gives 2147483648 bytes, one more than a signed
// 32-bit integer holds.
qint64 rollingCacheBudgetBytesOf(std::optional<qint64> megabytes)
{
    return megabytes.value_or(kDefaultRollingCacheBudgetMb) * 1048576;
}

StreamingQuality streamingQualityFor(NetworkType type, const AppSettingsModel& settings)
{
    // A plain equality test, so offline also lands in the "nonwifi" profile.
    const bool wifi = type == NetworkType::wifi;
    const QString prefix = wifi ? QStringLiteral("wifi") : QStringLiteral("nonwifi");
    const std::optional<qint64> bitRate = wifi ? settings.wifiMaxBitRate() : settings.cellularMaxBitRate();
    const std::optional<QString> format = trimmedOrNone(wifi ? settings.wifiFormat() : settings.cellularFormat());
    if (!bitRate && !format) {
        return StreamingQuality{prefix + QStringLiteral("-original"), std::nullopt, std::nullopt};
    }
    // Reached when at least one limit is set; the missing half gets a placeholder. Wi-Fi at 320
    // without a format gives "wifi-320-original", and cellular with only opus gives
    // "nonwifi-orig-opus". Different limits thus yield different keys.
    const QString key = prefix + QLatin1Char('-') + (bitRate ? QString::number(*bitRate) : QStringLiteral("orig"))
                        + QLatin1Char('-') + format.value_or(QStringLiteral("original"));
    return StreamingQuality{key, bitRate ? std::optional<int>(int(*bitRate)) : std::nullopt, format};
}

bool canStreamWith(NetworkType type, ServerReachabilityStatus reachability)
{
    // Offline with an online server still gives true, which covers a server that answers although
    // the device reports no network. Offline with any other reachability status gives false.
    return type != NetworkType::offline || reachability == ServerReachabilityStatus::online;
}

RollingCacheCells::RollingCacheCells(AppGraph& graph)
    : graph_(graph)
{
    TarloDatabase& database = graph_.database();

    auto managerCell = std::make_unique<StateCell>(QStringLiteral("rollingCacheManagerProvider"));
    // The rolling directory is the private cache directory's (0700, ours,
    // not a link), never the shared temporary directory.
    AppGraph* clockOwner = &graph_;
    // An empty file is no cached copy: its row goes like a missing one's.
    // A download on a drive that is not mounted now is kept, not pruned.
    RollingCacheManager::FileExists usable = [](QString path,
                                                StoredName<AudioStorageKind> storageKind) -> QCoro::Task<bool> {
        co_return isUsableLocalAudioFile(path, storageKind);
    };
    // The clock and the download roots are passed as functions, so a changed setting or a later
    // time is seen at each call instead of being frozen at construction.
    manager_ = std::make_unique<RollingCacheManager>(
        database, std::nullopt, std::move(usable), [clockOwner] { return clockOwner->now(); },
        [clockOwner] { return DownloadCells::permanentDownloadRoots(clockOwner->appSettings().model()); });
    graph_.add(std::move(managerCell));

    // Every settings row, equal values included; none read yet: the default.
    budgetMb_ = graph_.add(std::make_unique<ValueCell<qint64>>(QStringLiteral("_rollingCacheBudgetMbStreamProvider"),
                                                               kDefaultRollingCacheBudgetMb));
    {
        AppSettingsDao& dao = database.appSettingsDao();
        std::shared_ptr<Watch<std::optional<AppSettingsTableData>>> watch(dao.watchSettingsRow().release());
        auto* source = watch.get();
        ValueCell<qint64>* cell = budgetMb_;
        QObject::connect(source, &WatchQuery::updated, cell, [cell, source] {
            // Two levels of "nothing": the outer value is empty before the first result, which
            // leaves the cell as it is, while an empty row means no settings are stored and gives
            // the default.
            if (source->value()) {
                const std::optional<AppSettingsTableData>& row = *source->value();
                cell->setValue(row ? row->rollingCacheBudgetMb : kDefaultRollingCacheBudgetMb);
            }
        });
        budgetMb_->onDispose([watch]() mutable { watch.reset(); });
    }
    budgetBytes_ = graph_.add(std::make_unique<ValueCell<qint64>>(QStringLiteral("rollingCacheBudgetBytesProvider"),
                                                                  rollingCacheBudgetBytesOf(std::nullopt)));
    // Bound to the megabyte cell, so no separate watch is needed: a stored 512 becomes 536870912
    // here.
    budgetBytes_->setBinding([mb = budgetMb_] { return rollingCacheBudgetBytesOf(mb->bindable().value()); });

    activity_ = graph_.add(std::make_unique<RollingCacheActivityController>());

    CacheDao& cache = database.cacheDao();
    rollingStats_ = addReducedWatch<CacheStats>(graph_, "rollingCacheStatsProvider",
                                                cache.watchCachedTracksByType(CacheType::rolling), cacheStatsOf);
    permanentStats_ = addReducedWatch<CacheStats>(graph_, "permanentCacheStatsProvider",
                                                  cache.watchCachedTracksByType(CacheType::permanent), cacheStatsOf);
    // A set collapses several rows of one song, so a change that touches only file sizes leaves it
    // equal and publishes nothing.
    cachedSongIds_ = addReducedWatch<QSet<QString>>(graph_, "cachedSongIdsProvider", cache.watchCachedTracks(),
                                                    [](const QList<CachedTracksTableData>& rows) {
                                                        QSet<QString> ids;
                                                        for (const CachedTracksTableData& row : rows) {
                                                            ids.insert(row.songId);
                                                        }
                                                        return ids;
                                                    });
    cachedSongTypes_ = addReducedWatch<QHash<QString, CacheType>>(
        graph_, "cachedSongTypesProvider", cache.watchCachedTracks(), [](const QList<CachedTracksTableData>& rows) {
            // Several rows of one song: the last in the watch's order counts.
            QHash<QString, CacheType> types;
            // insert() replaces the earlier entry of the same key, so the order of the rows
            // decides the type.
            for (const CachedTracksTableData& row : rows) {
                types.insert(row.songId, row.cacheType);
            }
            return types;
        });

    AppSettingsCell* settings = &graph_.appSettings();
    ValueCell<NetworkType>* type = &graph_.networkType();
    // Starts from the default settings and the current network type, so the cell holds a usable
    // quality even before the binding below is in place.
    streamingQuality_ = graph_.add(std::make_unique<ValueCell<StreamingQuality>>(
        QStringLiteral("activeStreamingQualityProvider"),
        streamingQualityFor(type->value(), AppSettingsModel::defaults())));
    streamingQuality_->setBinding([settings, type] {
        // Before the first snapshot the settings cell holds the defaults.
        return streamingQualityFor(type->bindable().value(), settings->property().value());
    });

    // Carries no value of its own; its live token tells the function from canStream() whether the
    // graph's cells still exist.
    canStreamCell_ = graph_.add(std::make_unique<StateCell>(QStringLiteral("canStreamProvider")));
}

// Defined here because destroying the unique_ptr needs the full manager type, which the header
// only forward-declares.
RollingCacheCells::~RollingCacheCells() = default;

RollingCacheControl& RollingCacheCells::control()
{
    return *manager_;
}

// The returned function captures the graph pointer and a weak token, not this object. The token is
// tested first, so the graph pointer is not followed once the cell is gone. Network type and
// reachability are read at call time, so a kept copy does not go stale.
std::function<bool()> RollingCacheCells::canStream() const
{
    AppGraph* graph = &graph_;
    const std::weak_ptr<void> live = canStreamCell_->liveToken();
    return [graph, live] {
        if (live.expired() || graph->isDisposed()) {
            return true;
        }
        return canStreamWith(graph->networkType().value(), graph->serverReachability().state().status);
    };
}

} // namespace tarlo
