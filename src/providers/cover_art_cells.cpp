/*
 * Builds two disk caches of cover images, a once-per-id metadata refresh for missing covers, the
 * artwork store of downloads, and the cells that watch network-usage totals. A request enters
 * through getFile, joins a running load of the same key or starts one; load answers from the
 * index, revalidates a stale image, or fetches and stores it. A cover missing from the main cache
 * goes to the recovery coordinator, which finds its album or artist in the database and hands it
 * to the library sync. The graph's rules reach the fetch service through policy callbacks, guarded
 * by live tokens where they touch the client or the integrations.
 */
#include "providers/cover_art_cells.h"

#include "api/subsonic_api_client.h"
#include "common/app_logger.h"
#include "common/application_support.h"
#include "common/credential_redaction.h"
#include "common/detached_task.h"
#include "common/error_description.h"
#include "common/network_usage_meter.h"
#include "common/private_cache_directory.h"
#include "common/uncaught_error_report.h"
#include "database/daos/network_usage_dao.h"
#include "database/tables/app_settings_table.h"
#include "features/downloads/data/permanent_artwork_store.h"
#include "features/integrations/domain/integration_policy.h"
#include "features/library/data/library_sync_controller.h"
#include "providers/app_graph.h"
#include "providers/integration_cells.h"
#include "providers/library_sync_cells.h"
#include "providers/settings_row_cell.h"
#include "providers/watched_stream_cell.h"

#include <QDir>
#include <QFileInfo>

namespace tarlo {

namespace {

// One row is enough: any album that carries the cover will do as the thing to sync.
constexpr char kAlbumByCoverSql[] = "SELECT id FROM albums WHERE cover_art = ? LIMIT 1;";
constexpr char kArtistByCoverSql[] = "SELECT id FROM artists WHERE cover_art = ? LIMIT 1;";
// Songs without an album are left out, because the answer becomes the id of an album target and a
// null could not name one.
constexpr char kSongAlbumByCoverSql[] = "SELECT album_id FROM songs WHERE cover_art = ? AND album_id IS NOT NULL LIMIT 1;";

} // namespace

QCoro::Task<std::optional<LibrarySyncTarget>> coverArtRecoveryTarget(TarloDatabase& database, QString coverArtId);

namespace {

// Looks up who owns the cover and passes the owner to the sync function; with no owner in the
// database, or no function set, it ends quietly. The function is taken by value, so one set later
// does not replace it in a recovery that is already waiting for the lookup.
QCoro::Task<void> recoverCover(TarloDatabase* database, QString coverArtId,
                               std::function<QCoro::Task<void>(LibrarySyncTarget)> sync)
{
    const std::optional<LibrarySyncTarget> target = co_await coverArtRecoveryTarget(*database, coverArtId);
    if (target && sync) {
        co_await sync(*target);
    }
}

// A missing cover's album or artist is synced by the library controller.
QCoro::Task<void> syncThroughController(AppGraph* graph, LibrarySyncTarget target)
{
    // The call comes after a database lookup, during which the graph may have been disposed; its
    // library sync is then not touched.
    if (graph->isDisposed()) {
        co_return;
    }
    co_await graph->librarySync().controller().syncTarget(std::move(target));
}

} // namespace

// ---- cache ----

CoverArtCache::CoverArtCache(QString cacheKey, Options options, qint64 maxObjects, CoverArtHttpPolicy policy,
                             std::shared_ptr<CoverArtLoadCoordinator> coordinator)
    : cacheKey_(std::move(cacheKey))
    , options_(std::move(options))
    , maxObjects_(maxObjects)
    , service_(std::make_unique<CoverArtHttpFileService>(std::move(policy), std::move(coordinator)))
{
    // The store is made after the service because it takes its clock from the policy the service
    // holds; the constructor's own policy argument has been moved from by now.
    CoverArtCacheStoreOptions store;
    store.name = cacheKey_;
    store.indexDirectory = options_.supportDirectory;
    // Passed as a function, so that the folder is not resolved here. It holds this, so the store
    // must not outlive the cache that owns it.
    store.fileDirectory = [this] { return directory(); };
    store.maxObjects = this->maxObjects();
    store.stalePeriod = kCoverArtStalePeriod;
    store.now = service_->policy().now;
    store_ = std::make_unique<CoverArtCacheStore>(std::move(store));
}

// Aborts running loads and flushes the index while service_ and store_ still exist. alive_ is
// released afterwards with the other members, and the weak copies of it then tell a suspended load
// that the cache is gone.
CoverArtCache::~CoverArtCache()
{
    close(true);
}

QString CoverArtCache::directory() const
{
    // The cache key names the subfolder, so emptying one cache does not touch the images of the
    // other.
    return privateSubdirectory(options_.root(), {cacheKey_});
}

void CoverArtCache::setMaxObjects(qint64 maxObjects)
{
    maxObjects_ = maxObjects;
    // The parameter hides the method of the same name, hence the this. The method turns a setting
    // of 0 or less into 999999, while 500 stays 500.
    store_->setMaxObjects(this->maxObjects());
}

// Loads of one stored key are shared: the first caller runs the load, and callers that come
// meanwhile get its path or its exception, so their own headers are not sent. A closed cache
// throws before it looks anything up, which means that images already on disk are refused too.
QCoro::Task<QString> CoverArtCache::getFile(QString url, QString key, QList<QPair<QByteArray, QByteArray>> headers)
{
    const QUrl address(url);
    if (closed_) {
        throw CoverArtBlockedException(address.host());
    }
    const QString storedKey = credentialFreeCoverArtCacheKey(address, key);
    if (const auto running = inFlight_.constFind(storedKey); running != inFlight_.cend()) {
        // Copied out of the hash, since the entry is removed while this caller is suspended and
        // the iterator would dangle.
        const Completer<QString> shared = *running;
        co_return co_await shared.wait();
    }
    const Completer<QString> done;
    // Entered before the load begins, so that a call arriving while it is suspended finds it and
    // does not fetch twice.
    inFlight_.insert(storedKey, done);
    const std::weak_ptr<bool> live = alive_;
    try {
        done.complete(co_await load(address, storedKey, std::move(headers)));
    } catch (...) {
        // The error goes through the completer so that the other waiters receive it; the last wait
        // below rethrows it for this caller.
        done.completeError(std::current_exception());
    }
    // The cache may have gone while the load waited.
    if (!live.expired()) {
        // Removed after failure as well as success, so the next call for the key can try again.
        inFlight_.remove(storedKey);
    }
    // The completer is a local, so this wait needs no member and works when the cache is gone.
    co_return co_await done.wait();
}

// Returns a fresh file without using the network, asks conditionally about a stale one, and stores
// a new image otherwise. Once the index is open, a stale file stands in for failed refreshes,
// except when the failure is missingCoverReference.
QCoro::Task<QString> CoverArtCache::load(QUrl url, QString key, QList<QPair<QByteArray, QByteArray>> headers)
{
    const std::weak_ptr<bool> live = alive_;
    // Called after the waits that are followed by more work on the store: a load that resumes
    // after the cache was destroyed must not reach store_.
    const auto ensureLive = [&live, &url] {
        if (live.expired()) {
            throw CoverArtBlockedException(url.host());
        }
    };
    co_await store_->open();
    ensureLive();
    const std::optional<CoverArtCacheEntry> existing = store_->entry(key);
    // A record alone does not count as a hit. When filePath gives none, the load goes on as for an
    // unknown key.
    const std::optional<QString> existingPath = existing ? store_->filePath(*existing) : std::nullopt;
    const QDateTime now = policy().now ? policy().now() : QDateTime::currentDateTimeUtc();
    // An image valid till 12:00 is served from disk at 11:59 and asked about again at 12:00 sharp.
    if (existingPath && existing->validTill > now) {
        store_->touch(key);
        co_return *existingPath;
    }
    // The tag is sent only when there is a file to return, because a 304 answer brings no image
    // with it.
    if (existingPath && existing->eTag) {
        headers.append({"If-None-Match", existing->eTag->toUtf8()});
    }
    try {
        std::unique_ptr<CoverArtHttpFileServiceResponse> response = co_await service_->fetch(url.toString(), headers);
        ensureLive();
        // Answers other than 200 and 202 drain on their own.
        if (response->status() == 304 && existingPath) {
            // The stored bytes are confirmed, so the record gets a new validity and tag while the
            // file stays as it is.
            store_->updateValidity(key, response->validUntil(), response->entityTag());
            co_return *existingPath;
        }
        // A 304 without a local file also ends here, and is thrown as a transport failure that
        // carries the status 304.
        if (response->status() != 200 && response->status() != 202) {
            throw CoverArtFetchException(CoverArtFailureCategory::transport, response->status());
        }
        const QByteArray bytes = co_await response->readImage();
        ensureLive();
        co_return co_await store_->put(key, credentialFreeCoverArtUrl(url), bytes,
                                       response->validUntil(), response->entityTag());
    } catch (const CoverArtFetchException& error) {
        // With a stale file, an answer of 500 falls through and returns that file; without one it
        // is thrown. missingCoverReference is thrown in both cases, so the caller learns that the
        // cover is gone.
        if (!existingPath || error.category() == CoverArtFailureCategory::missingCoverReference) {
            throw;
        }
    } catch (...) {
        // Other exceptions, the one from ensureLive among them, follow the same rule. The return
        // below uses a local only, so it holds for a destroyed cache too.
        if (!existingPath) {
            throw;
        }
    }
    co_return *existingPath;
}

// Clears the records before the files, so that the index does not go on naming images the loop has
// deleted. The loop then takes whatever lies in the folder, including files no record names.
// Nothing in here waits, so the work is done by the time the call returns its task.
QCoro::Task<void> CoverArtCache::emptyCache()
{
    store_->clear();
    store_->flush();
    const QString folder = directory();
    // Hidden and system entries have to be asked for; QDir lists links with a missing target only
    // when System is given.
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        // isDir() follows links and answers true for a link to a folder. The second test sends
        // such a link to the else branch, where the link is removed and its target keeps its
        // contents.
        if (entry.isDir() && !entry.isSymLink()) {
            QDir(entry.filePath()).removeRecursively();
        } else {
            QFile::remove(entry.filePath());
        }
    }
    co_return;
}

// Refuses new loads before the service shuts down, so none slips in between. It runs both from the
// cell's disposal and from the destructor, so its steps must bear repetition.
void CoverArtCache::close(bool force)
{
    closed_ = true;
    service_->close(force);
    store_->flush();
}

// ---- recovery ----

CoverArtRecoveryCoordinator::CoverArtRecoveryCoordinator(Recover recover)
    : recover_(std::move(recover))
{
}

// Joins a running recovery, returns at once for an id tried before, or starts a new one. Ids are
// trimmed first, so " al-1 " and "al-1" count as the same cover, and a blank id does nothing.
QCoro::Task<void> CoverArtRecoveryCoordinator::requestRecovery(QString coverArtId)
{
    const QString id = coverArtId.trimmed();
    if (id.isEmpty()) {
        co_return;
    }
    // Checked before attempted_, which holds the running ids too: in the other order a second
    // caller would return before the recovery had ended.
    if (inFlight_.contains(id)) {
        const Completer<Unit> running = inFlight_.value(id);
        co_await running.wait();
        co_return;
    }
    if (attempted_.contains(id)) {
        co_return;
    }
    // Marked before the run and not unmarked afterwards, so a failed recovery is not repeated
    // either.
    attempted_.insert(id);
    const Completer<Unit> done;
    // Must be entered before the launch. A run that never suspends removes the entry before
    // launchDetached returns, and an entry made after that would stay for good.
    inFlight_.insert(id, done);
    launchDetached(run(id, done), QStringLiteral("Cover art recovery"));
    co_await done.wait();
}

QCoro::Task<void> CoverArtRecoveryCoordinator::run(QString coverArtId, Completer<Unit> done)
{
    try {
        if (recover_) {
            co_await recover_(coverArtId);
        }
    } catch (...) {
        // The logger redacts every level; the error text may hold a URL.
        AppLogger::info(QStringLiteral("Cover art metadata refresh failed for ") + coverArtId + QStringLiteral(": ")
                        + errorTextWithStackTrace(std::current_exception()));
    }
    // Taken out before the waiters are woken, so one that asks again at once is answered by
    // attempted_ and does not find a finished run.
    inFlight_.remove(coverArtId);
    done.complete();
}

bool CoverArtRecoveryCoordinator::evictOnce(const QString& imageCacheKey, CoverArtCache& cache, const QString& file)
{
    if (evicted_.contains(imageCacheKey)) {
        return false;
    }
    // Marked before the removal, so a removal that throws still uses up the key's one turn and the
    // answer is still true.
    evicted_.insert(imageCacheKey);
    try {
        cache.store().remove(imageCacheKey);
        // An entry renamed or dropped meanwhile still leaves the bad file.
        if (!file.isEmpty() && QFileInfo(file).absolutePath() == QFileInfo(cache.directory()).absoluteFilePath()) {
            // Only a file lying directly in this cache's folder is deleted; a path elsewhere or in
            // a subfolder is left alone.
            QFile::remove(file);
        }
    } catch (...) {
        AppLogger::warning(QStringLiteral("Cover art eviction failed for ") + imageCacheKey + QStringLiteral(": ")
                           + errorText(std::current_exception()));
    }
    AppLogger::info(QStringLiteral("Cover art cache entry evicted for one bounded refetch: ") + imageCacheKey);
    return true;
}

// The database is held by reference across the waits, so it must outlive the task.
QCoro::Task<std::optional<LibrarySyncTarget>> coverArtRecoveryTarget(TarloDatabase& database, QString coverArtId)
{
    // In this order: an album's own cover, an artist's, then the album of a song carrying it.
    struct Lookup {
        const char* sql;
        LibrarySyncTargetKind kind;
    };
    static const Lookup lookups[] = {{kAlbumByCoverSql, LibrarySyncTargetKind::album},
                                     {kArtistByCoverSql, LibrarySyncTargetKind::artist},
                                     {kSongAlbumByCoverSql, LibrarySyncTargetKind::album}};
    const RowMapper<QString> text = [](const Statement& s) { return s.columnText(0); };
    const SqlParams params{SqlValue(coverArtId)};
    // Stops at the first hit. For a cover that only a song carries, the first two queries give no
    // rows and the third gives the song's album, so the target is that album and not the song.
    for (const Lookup& lookup : lookups) {
        const QString sql = QString::fromLatin1(lookup.sql);
        const auto ids = co_await database.select<QString>(sql, params, text);
        if (!ids.empty()) {
            LibrarySyncTarget target;
            target.kind = lookup.kind;
            target.id = ids.front();
            co_return target;
        }
    }
    co_return std::nullopt;
}

QDateTime networkUsagePeriodStart(int days, const QDateTime& now)
{
    // For 7 days, 604800 seconds are taken off now; 1, 0 and negative numbers all give today's
    // midnight.
    if (days > 1) {
        // Widened before multiplying: as a 32-bit int the product would overflow from 24856 days
        // on.
        return now.addSecs(-qint64(days) * 24 * 3600);
    }
    const QDateTime local = now.toLocalTime();
    return QDateTime(local.date(), QTime(0, 0), Qt::LocalTime);
}

// ---- cells ----

CoverArtCells::CoverArtCells(AppGraph& graph)
    : graph_(graph)
    , categoryTotals_(
          [this](const int& days) {
              NetworkUsageDao& dao = graph_.database().networkUsageDao();
              // The start is worked out when the cell is made and does not move with the clock
              // while the cell lives.
              return watchedStreamCell<QList<NetworkUsageCategoryTotal>>(
                  QStringLiteral("networkUsageCategoryTotalsProvider"),
                  dao.watchCategoryTotals(networkUsagePeriodStart(days, graph_.now())),
                  [](const QList<NetworkUsageCategoryTotal>& rows) { return rows; });
          },
          [&graph](StateCell& cell) { graph.adoptMember(cell); })
    , totals_(
          [this](const int& days) {
              NetworkUsageDao& dao = graph_.database().networkUsageDao();
              return watchedStreamCell<NetworkUsageTotals>(
                  QStringLiteral("networkUsageTotalProvider"),
                  dao.watchTotal(networkUsagePeriodStart(days, graph_.now())),
                  [](const NetworkUsageTotals& totals) { return totals; });
          },
          [&graph](StateCell& cell) { graph.adoptMember(cell); })
{
    maxObjects_ = graph_.add(settingsRowCell<qint64>(
        QStringLiteral("_coverArtMaxObjectsProvider"), graph_.database(),
        [](const std::optional<AppSettingsTableData>& row) { return row ? row->coverArtCacheMaxObjects : qint64(0); }));

    // Only a named cell for the graph; the coordinator itself is the member coordinator_.
    graph_.add(std::make_unique<StateCell>(QStringLiteral("coverArtLoadCoordinatorProvider")));

    // The recovery is made first: the main cache's missing-cover callback
    // reads it.
    auto recoveryCell = std::make_unique<StateCell>(QStringLiteral("coverArtRecoveryProvider"));
    AppGraph* graphRef = &graph_;
    syncTarget_ = [graphRef](LibrarySyncTarget target) { return syncThroughController(graphRef, std::move(target)); };
    TarloDatabase* database = &graph_.database();
    // syncTarget_ is read when a recovery runs, so a function given to setSyncTarget later is used
    // by the recoveries that start after it.
    recovery_ = std::make_unique<CoverArtRecoveryCoordinator>([this, database](QString id) -> QCoro::Task<void> {
        return recoverCover(database, id, syncTarget_);
    });
    graph_.add(std::move(recoveryCell));

    auto mainCell = std::make_unique<StateCell>(QStringLiteral("coverArtCacheManagerProvider"));
    mainCacheCell_ = mainCell.get();
    CoverArtHttpPolicy mainPolicy = basePolicy(mainCell->liveToken());
    {
        std::weak_ptr<void> live = mainCell->liveToken();
        AppGraph* owner = &graph_;
        // The token is tested first, so an expired one refuses the address before the graph is
        // touched.
        mainPolicy.allowAddress = [live, owner](const QUrl& url) {
            return !live.expired()
                   && owner->integrations().policy().value().allowsUrlInGroup(url, owner->serverHosts().value());
        };
        mainPolicy.allowFeatureUri = [live, owner](const QUrl& url, const QString& featureKey) {
            return !live.expired()
                   && owner->integrations().policy().value().allowsCoverUrl(url, featureKey,
                                                                            owner->serverHosts().value());
        };
        CoverArtRecoveryCoordinator* recovery = recovery_.get();
        mainPolicy.onMissingCover = [live, recovery](const QString& coverArtId) {
            if (!live.expired()) {
                // Launched detached so that the fetch reporting the missing cover does not wait
                // for a library sync. Repeated reports of one id are folded by requestRecovery.
                launchDetached(recovery->requestRecovery(coverArtId), QStringLiteral("Cover art recovery"));
            }
        };
    }
    // The setting is usually not read yet: the cache starts without a cap
    // and takes the setting's cap as soon as it arrives.
    const qint64 initialCap = maxObjects_->state().value.value_or(0);
    mainCache_ = std::make_unique<CoverArtCache>(QString::fromLatin1(kMainCoverArtCacheKey), CoverArtCache::Options{},
                                                 initialCap, std::move(mainPolicy), coordinator_);
    CoverArtCache* main = mainCache_.get();
    StreamCell<qint64>* cap = maxObjects_;
    // The cell is the connection's context, so the connection ends with it. A state without a
    // value leaves the cap as it was.
    QObject::connect(maxObjects_, &StateCell::changed, mainCell.get(), [main, cap] {
        if (cap->state().value) {
            main->setMaxObjects(*cap->state().value);
        }
    });
    mainCell->onDispose([main] { main->close(true); });
    graph_.add(std::move(mainCell));

    auto systemCell = std::make_unique<StateCell>(QStringLiteral("systemArtworkCacheManagerProvider"));
    systemCacheCell_ = systemCell.get();
    CoverArtHttpPolicy systemPolicy = basePolicy(systemCell->liveToken());
    {
        std::weak_ptr<void> live = systemCell->liveToken();
        AppGraph* owner = &graph_;
        // No missing-cover callback is set for this cache, so a cover it lacks starts no recovery
        // here.
        systemPolicy.allowAddress = [live, owner](const QUrl& url) {
            return !live.expired()
                   && owner->integrations().policy().value().allowsArtworkUrl(url, owner->serverHosts().value());
        };
    }
    // Its own coordinator: the two caches do not compete for slots.
    systemCache_ = std::make_unique<CoverArtCache>(QString::fromLatin1(kSystemArtworkCacheKey), CoverArtCache::Options{},
                                                   kUncappedCoverArtObjects, std::move(systemPolicy),
                                                   std::make_shared<CoverArtLoadCoordinator>());
    CoverArtCache* system = systemCache_.get();
    systemCell->onDispose([system] { system->close(true); });
    graph_.add(std::move(systemCell));

    auto storeCell = std::make_unique<StateCell>(QStringLiteral("permanentArtworkStoreProvider"));
    PermanentArtworkStoreOptions options;
    options.supportDirectory = [] { return applicationSupportDirectory(); };
    NetworkUsageMeter* meter = &graph_.networkUsageMeter();
    ValueCell<NetworkType>* type = &graph_.networkType();
    options.reportNetworkUsage = [meter, type](qint64 bytes, NetworkUsageCategory category, QString operation) {
        meter->record(category, bytes, type->value(),
                      operation.isEmpty() ? std::nullopt : std::optional<QString>(operation));
    };
    // No stand-in image is common to every server: each server's own is
    // learnt once, so that it is never stored as a song's cover.
    options.learnServerPlaceholder = true;
    artworkStore_ = std::make_unique<PermanentArtworkStore>(std::move(options));
    graph_.add(std::move(storeCell));
}

CoverArtCells::~CoverArtCells() = default;

// Makes the callbacks both caches share; the address rules are added by the constructor. They hold
// plain pointers into the graph. Once the token has expired, a request is passed on unchanged, no
// address counts as the server's, and there is no call recorder.
CoverArtHttpPolicy CoverArtCells::basePolicy(const std::weak_ptr<void>& live)
{
    CoverArtHttpPolicy policy;
    AppGraph* owner = &graph_;
    policy.rewriteRequest = [live, owner](const QUrl& request) {
        if (live.expired()) {
            return request;
        }
        const std::shared_ptr<SubsonicApiClient> client = owner->subsonicApi();
        return client ? client->coverArtRequestUri(request) : request;
    };
    policy.isServerAddress = [live, owner](const QUrl& url) {
        // An address that belongs to no integration counts as the server's own.
        return !live.expired() && !integrationFeatureForUrl(url, owner->serverHosts().value()).has_value();
    };
    policy.now = [owner] { return owner->now(); };
    policy.callRecorder = [live, owner]() -> IntegrationCallRecorder* {
        return live.expired() ? nullptr : &owner->integrations().callRecorder();
    };
    NetworkUsageMeter* meter = &owner->networkUsageMeter();
    ValueCell<NetworkType>* type = &owner->networkType();
    policy.reportUsage = [meter, type](qint64 bytes, NetworkUsageCategory category, std::optional<QString> operation) {
        meter->record(category, bytes, type->value(), std::move(operation));
    };
    return policy;
}

std::shared_ptr<CoverArtCells::CategoryTotalsCell> CoverArtCells::networkUsageCategoryTotals(int days)
{
    categoryTotals_.keep(days);
    return categoryTotals_.get(days);
}

std::shared_ptr<CoverArtCells::TotalCell> CoverArtCells::networkUsageTotal(int days)
{
    totals_.keep(days);
    return totals_.get(days);
}

QCoro::Task<void> CoverArtCells::clearCoverArtCaches()
{
    // Both tasks are made before the first wait. A QCoro task runs from the call on and not from
    // the co_await, so the second cache does not wait for the first.
    auto main = mainCache_->emptyCache();
    auto system = systemCache_->emptyCache();
    co_await main;
    co_await system;
}

void CoverArtCells::disposeFamilies()
{
    categoryTotals_.disposeAll();
    totals_.disposeAll();
}

} // namespace tarlo
