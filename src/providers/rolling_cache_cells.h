#pragma once

#include "common/network_type.h"
#include "database/tables/cached_tracks_table.h"
#include "features/player/data/playback_source_resolver.h"
#include "features/server/domain/server_reachability_controller.h"
#include "providers/library_cells.h"
#include "common/value_cell.h"

#include <QHash>
#include <QSet>

#include <functional>
#include <memory>
#include <optional>

namespace tarlo {

class AppGraph;
class AppSettingsModel;
class RollingCacheControl;
class RollingCacheManager;

namespace rolling_cache_enums {
Q_NAMESPACE
enum class RollingCacheActivityStatus { idle, caching };
Q_ENUM_NS(RollingCacheActivityStatus)
} // namespace rolling_cache_enums

using rolling_cache_enums::RollingCacheActivityStatus;

// What the engine reports the rolling cache doing: while caching, the song
// and the fraction cached so far (0 to 1).
struct RollingCacheActivity {
    RollingCacheActivityStatus status = RollingCacheActivityStatus::idle;
    std::optional<QString> songId;
    double fraction = 0.0;
    bool operator==(const RollingCacheActivity&) const = default;
};

// The engine's last reported caching activity; idle after start.
class RollingCacheActivityController : public StateCell {
    Q_OBJECT
public:
    explicit RollingCacheActivityController(QObject* parent = nullptr);

    const RollingCacheActivity& state() const { return state_; }
    // Replaces the whole state.
    void setState(RollingCacheActivity activity);

private:
    RollingCacheActivity state_;
};

struct CacheStats {
    qint64 count = 0;
    qint64 totalBytes = 0;
    bool operator==(const CacheStats&) const = default;
};

CacheStats cacheStatsOf(const QList<CachedTracksTableData>& rows);

inline constexpr qint64 kDefaultRollingCacheBudgetMb = 2048;
// Megabytes (the default while unset) as bytes.
qint64 rollingCacheBudgetBytesOf(std::optional<qint64> megabytes);

// Wi-Fi (Ethernet included) uses the Wi-Fi profile; every other network
// the cellular one. Keys: "wifi-original", "nonwifi-192-opus", ...
StreamingQuality streamingQualityFor(NetworkType type, const AppSettingsModel& settings);

// False only while the device reports no network and the server is not
// known to answer.
bool canStreamWith(NetworkType type, ServerReachabilityStatus reachability);

// The rolling cache and the streaming rules the engine and the cache
// screens read. Kept for the life of the graph.
class RollingCacheCells {
public:
    using StatsCell = StreamCell<CacheStats>;
    using SongIdsCell = StreamCell<QSet<QString>>;
    using SongTypesCell = StreamCell<QHash<QString, CacheType>>;

    explicit RollingCacheCells(AppGraph& graph);
    ~RollingCacheCells();

    RollingCacheManager& manager() { return *manager_; }
    // The manager as the storage page drives it.
    RollingCacheControl& control();
    ValueCell<qint64>& budgetMegabytes() { return *budgetMb_; }
    ValueCell<qint64>& budgetBytes() { return *budgetBytes_; }
    RollingCacheActivityController& activity() { return *activity_; }
    StatsCell& rollingStats() { return *rollingStats_; }
    StatsCell& permanentStats() { return *permanentStats_; }
    SongIdsCell& cachedSongIds() { return *cachedSongIds_; }
    SongTypesCell& cachedSongTypes() { return *cachedSongTypes_; }
    ValueCell<StreamingQuality>& activeStreamingQuality() { return *streamingQuality_; }
    // The function handed to the source resolver: evaluated at each call,
    // neutral (true) once the graph is gone.
    std::function<bool()> canStream() const;

private:
    AppGraph& graph_;
    std::unique_ptr<RollingCacheManager> manager_;
    ValueCell<qint64>* budgetMb_ = nullptr;
    ValueCell<qint64>* budgetBytes_ = nullptr;
    RollingCacheActivityController* activity_ = nullptr;
    StatsCell* rollingStats_ = nullptr;
    StatsCell* permanentStats_ = nullptr;
    SongIdsCell* cachedSongIds_ = nullptr;
    SongTypesCell* cachedSongTypes_ = nullptr;
    ValueCell<StreamingQuality>* streamingQuality_ = nullptr;
    StateCell* canStreamCell_ = nullptr;
};

} // namespace tarlo
