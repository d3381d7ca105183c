/*
 * Holds the state behind the storage settings: the two limits, the measured cover art size and the
 * busy and pre-cache progress. Construction starts a load that reads the stored limits and then
 * measures the cover folders on a worker, while rolling cache figures are read live from cells
 * whose changes are passed on as changed. Moving a slider alters only the value held here;
 * releasing it saves. Saves, clears and pre-caching start through settingsWrites with copied
 * dependencies and a guarded pointer, because the work can outlast this object.
 */
#include "features/settings/presentation/cache_settings_view_model.h"

#include "api/subsonic_api_client.h"
#include "common/app_logger.h"
#include "common/error_description.h"
#include "common/on_worker.h"
#include "database/daos/app_settings_dao.h"
#include "database/daos/cache_dao.h"
#include "database/daos/library_dao.h"
#include "features/cover_art/data/cover_art_cache_key.h"
#include "features/settings/domain/rolling_cache_control.h"
#include "features/player/data/tarlo_playback_handler_contract.h"
#include "features/settings/presentation/appearance_looks_controller.h"
#include "common/tracked_tasks.h"
#include "providers/cover_art_cells.h"
#include "providers/rolling_cache_cells.h"
#include "utils/format_bytes.h"
#include "utils/number_format.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QSet>

#include <cmath>

namespace tarlo {

QString cacheBudgetText(qint64 megabytes)
{
    // Counts 1024 megabytes to the gigabyte, with one decimal: 1536 reads as 1.5 GB and 500 as 0.5
    // GB.
    return QString::number(double(megabytes) / 1024.0, 'f', 1) + QStringLiteral(" GB");
}

QString coverLimitText(qint64 images)
{
    return images == 1 ? QStringLiteral("1 image") : formatGroupedInteger(images) + QStringLiteral(" images");
}

QString cachedTracksText(qint64 count)
{
    if (count == 0) {
        return QStringLiteral("No cached tracks");
    }
    return count == 1 ? QStringLiteral("1 cached track") : QString::number(count) + QStringLiteral(" cached tracks");
}

QString rollingCacheActivityText(std::optional<double> progress)
{
    if (!progress) {
        return QStringLiteral("Caching current track\u2026");
    }
    // Clamped before rounding, so a fraction outside 0 to 1 cannot show as less than 0% or more
    // than 100%. 0.456 reads as 46%.
    const int percent = int(std::lround(std::clamp(*progress, 0.0, 1.0) * 100.0));
    return QStringLiteral("Caching current track\u2026 %1%").arg(percent);
}

qint64 regularFileBytesUnder(const QStringList& folders)
{
    qint64 total = 0;
    for (const QString& folder : folders) {
        const QFileInfo root(folder);
        // The folder itself must be a real directory: a link put in its
        // place would measure whatever it points at.
        if (folder.isEmpty() || root.isSymLink() || !root.isDir()) {
            continue;
        }
        // Hidden and system entries are asked for so that they count too. Links are not followed,
        // so the walk does not leave the folder through a linked directory.
        QDirIterator it(folder, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            const QFileInfo info = it.fileInfo();
            // isFile looks through a link at its target, so links need their own test. Directories
            // are listed as well and are dropped here.
            if (info.isSymLink() || !info.isFile()) {
                continue;
            }
            total += std::max<qint64>(info.size(), 0);
        }
    }
    return total;
}

// Shared between the view model, the load task and those waiting in loaded, so the completer
// outlives whichever of them goes first.
struct CacheSettingsLoad {
    Completer<Unit> done;
};

// Borrowed pointers, set once in the constructor; the rolling cache cells must outlive the view
// model.
struct CacheSettingsViewModel::Cells {
    RollingCacheCells::StatsCell* stats = nullptr;
    RollingCacheActivityController* activity = nullptr;
    ValueCell<qint64>* budgetBytes = nullptr;
};

namespace {

// Clears the notice on screen before showing the next one, as the page's
// results replace each other.
constexpr auto kSuccess = "success";
constexpr auto kError = "error";

// Whole steps of a slider value.
qint64 rounded(double value)
{
    // Halves round away from zero, so 512.5 becomes 513.
    return qint64(std::llround(value));
}

} // namespace

CacheSettingsViewModel::Inputs CacheSettingsViewModel::inputsOf(CoverArtCells& coverArt)
{
    // The closure keeps a bare pointer and runs later, from measure, so the cover art cells must
    // still exist then.
    CoverArtCells* g = &coverArt;
    return {.coverArtFolders = [g] {
        QStringList folders;
        // Each directory is asked for in its own try, so a cache that fails does not hide the
        // folder of the other.
        for (CoverArtCache* cache : {&g->coverArtCacheManager(), &g->systemArtworkCacheManager()}) {
            try {
                folders << cache->directory();
            } catch (...) {
                // A private cache that cannot be had holds nothing.
            }
        }
        return folders;
    }};
}

// Takes the folders from the cover art cells; the constructor below lets a caller supply its own
// source of folders.
CacheSettingsViewModel::CacheSettingsViewModel(Deps deps, QObject* parent)
    : CacheSettingsViewModel(deps, inputsOf(deps.coverArt), parent)
{
}

CacheSettingsViewModel::CacheSettingsViewModel(Deps deps, Inputs inputs, QObject* parent)
    : QObject(parent)
    , deps_(std::move(deps))
    , inputs_(std::move(inputs))
    , cells_(std::make_unique<Cells>())
    , load_(std::make_shared<CacheSettingsLoad>())
{
    RollingCacheCells& rolling = deps_.rollingCache;
    cells_->stats = &rolling.rollingStats();
    cells_->activity = &rolling.activity();
    cells_->budgetBytes = &rolling.budgetBytes();
    // The three cells share one signal, so a listener reads all texts again whichever figure
    // moved.
    for (StateCell* cell : {static_cast<StateCell*>(cells_->stats), static_cast<StateCell*>(cells_->activity),
                            static_cast<StateCell*>(cells_->budgetBytes)}) {
        connect(cell, &StateCell::changed, this, &CacheSettingsViewModel::changed);
    }
    // Captures the bare object, which is why the wrapper below checks the alive token before it
    // calls this.
    std::function<QCoro::Task<void>()> work = [this]() -> QCoro::Task<void> { co_await load(); };
    const std::weak_ptr<bool> alive = alive_;
    const std::shared_ptr<CacheSettingsLoad> state = load_;
    std::function<QCoro::Task<void>()> guarded = [work, alive, state]() -> QCoro::Task<void> {
        try {
            if (!alive.expired()) {
                co_await work();
            }
        } catch (...) {
            // Completed on failure too, and before the rethrow; otherwise anyone waiting in loaded
            // would never resume. The normal path below also covers an object destroyed before its
            // turn.
            state->done.complete(Unit{});
            throw;
        }
        state->done.complete(Unit{});
    };
    deps_.settingsWrites.start(std::move(guarded), QStringLiteral("Storage page load"));
}

CacheSettingsViewModel::~CacheSettingsViewModel()
{
    *alive_ = false;
    // Dropping the only strong reference is what stops the coroutines: after an await they test
    // whether the token has expired, not the value it held.
    alive_.reset();
}

QCoro::Task<void> CacheSettingsViewModel::loaded()
{
    // The local copy keeps the completer alive during the wait, and nothing of this object is
    // touched after it.
    const std::shared_ptr<CacheSettingsLoad> state = load_;
    co_await state->done.wait();
}

QCoro::Task<void> CacheSettingsViewModel::load()
{
    const std::weak_ptr<bool> alive = alive_;
    AppSettingsDao& dao = deps_.database.appSettingsDao();
    const std::optional<AppSettingsTableData> row = co_await dao.getSettings();
    if (alive.expired()) {
        co_return;
    }
    // Without a stored row the budget takes its default and the cover limit is 0, which means no
    // limit.
    budgetMb_ = row ? row->rollingCacheBudgetMb : kDefaultBudgetMb;
    coverLimit_ = row ? row->coverArtCacheMaxObjects : 0;
    // Sent before measuring, so the limits show without waiting for the walk through the folders.
    emit changed();
    co_await measure();
}

QCoro::Task<void> CacheSettingsViewModel::measure()
{
    const std::weak_ptr<bool> alive = alive_;
    qint64 bytes = 0;
    try {
        // The folders are collected here and only the list goes to the worker, so the worker
        // touches neither the cells nor this object.
        const QStringList folders = inputs_.coverArtFolders();
        auto sum = [folders] { return regularFileBytesUnder(folders); };
        bytes = co_await onWorker(sum);
    } catch (...) {
        AppLogger::warning(QStringLiteral("Cover art storage could not be measured: %1")
                               .arg(errorText(std::current_exception())));
        // A failed measurement is logged and shown as zero, and the page loads on.
        bytes = 0;
    }
    // The object may have gone while the worker ran, so no field is written before this check.
    if (alive.expired()) {
        co_return;
    }
    coverStorage_ = bytes;
    emit changed();
}

CacheStatsState CacheSettingsViewModel::statsState() const
{
    const auto& state = cells_->stats->state();
    // A settled result decides first, value before error. During a reload an earlier value stays
    // on show, and only a reload with no value reads as loading, even after an error.
    if (state.hasValue() && !state.loading) {
        return CacheStatsState::value;
    }
    if (state.hasError() && !state.loading) {
        return CacheStatsState::error;
    }
    return state.hasValue() ? CacheStatsState::value : CacheStatsState::loading;
}

QString CacheSettingsViewModel::statsUsageText() const
{
    // Until the first figures arrive, a default CacheStats takes their place, so the text can be
    // built in any state.
    const CacheStats stats = cells_->stats->state().value.value_or(CacheStats{});
    return formatBytes(stats.totalBytes) + QStringLiteral(" / ") + formatBytes(cells_->budgetBytes->value());
}

double CacheSettingsViewModel::statsFraction() const
{
    const CacheStats stats = cells_->stats->state().value.value_or(CacheStats{});
    const qint64 budget = cells_->budgetBytes->value();
    // A budget below one byte gives 0 instead of a division by zero. Usage above the budget, as
    // can happen just after it is lowered, stays at a full bar.
    return budget < 1 ? 0.0 : std::clamp(double(stats.totalBytes) / double(budget), 0.0, 1.0);
}

QString CacheSettingsViewModel::statsTracksText() const
{
    return cachedTracksText(cells_->stats->state().value.value_or(CacheStats{}).count);
}

bool CacheSettingsViewModel::caching() const
{
    return cells_->activity->state().status == RollingCacheActivityStatus::caching;
}

double CacheSettingsViewModel::cachingProgress() const
{
    const double fraction = cells_->activity->state().fraction;
    // -1 stands for progress that cannot be shown. Exactly 0 and exactly 1 count as such too, and
    // cachingText then leaves the percentage out, while 0.4 reads as 40%.
    return fraction > 0.0 && fraction < 1.0 ? fraction : -1.0;
}

QString CacheSettingsViewModel::cachingText() const
{
    const double progress = cachingProgress();
    return rollingCacheActivityText(progress < 0 ? std::nullopt : std::optional<double>(progress));
}

QString CacheSettingsViewModel::coverStorageText() const
{
    // A size not yet measured reads the same as an empty cache.
    return formatBytes(coverStorage_.value_or(0));
}

QString CacheSettingsViewModel::preCacheText() const
{
    return QStringLiteral("Caching %1 of %2...").arg(preCacheDone_).arg(preCacheTotal_);
}

double CacheSettingsViewModel::preCacheFraction() const
{
    // -1 until a run has set its total, which also avoids dividing by zero.
    return preCacheTotal_ < 1 ? -1.0 : double(preCacheDone_) / double(preCacheTotal_);
}

void CacheSettingsViewModel::notice(const QString& message, const QString& level)
{
    emit noticeRequested(message, level);
}

// ---- budget and limit ----

void CacheSettingsViewModel::moveBudget(double megabytes)
{
    // Rounded first, then held to the range: 499.6 becomes 500 and 12000 becomes 10240. Nothing is
    // stored until releaseBudget, so a drag does not write at each step.
    const qint64 value = std::clamp<qint64>(rounded(megabytes), 500, 10240);
    if (budgetMb_ != value) {
        budgetMb_ = value;
        emit changed();
    }
}

void CacheSettingsViewModel::releaseBudget()
{
    // Before the load has finished there is no value, so a release then saves nothing.
    if (budgetMb_) {
        saveBudget(*budgetMb_);
    }
}

void CacheSettingsViewModel::saveBudget(qint64 megabytes)
{
    // Copied into the work, which must not reach through this object: the save goes on after the
    // page has closed, and only the notice needs it.
    const Deps deps = deps_;
    const QPointer<CacheSettingsViewModel> self(this);
    std::function<QCoro::Task<void>()> work = [deps, self, megabytes]() -> QCoro::Task<void> {
        AppSettingsDao& dao = deps.database.appSettingsDao();
        // Stored before the cache is trimmed. If either step throws, the notice below is not
        // reached.
        co_await dao.setRollingCacheBudgetMb(megabytes);
        const std::shared_ptr<TarloPlaybackHandler> handler = deps.audioHandler();
        // Songs the player protects are passed along to be spared by the trimming; without a
        // player the set is empty.
        const QSet<QString> spared = handler ? handler->protectedCacheSongIds() : QSet<QString>{};
        // Passed straight to enforceBudget, so trimming uses this number and need not wait for the
        // budget cell. 500 becomes 524,288,000 bytes.
        const qint64 bytes = megabytes * 1'048'576LL;
        co_await deps.rollingCache.control().enforceBudget(spared, bytes);
        if (self) {
            self->notice(QStringLiteral("Cache budget updated."), QLatin1String(kSuccess));
        }
    };
    deps_.settingsWrites.start(std::move(work), QStringLiteral("Streaming cache budget"));
}

void CacheSettingsViewModel::setNoCoverLimit(bool on)
{
    // 0 means no limit. Switching the limit back on starts from a fixed count, not from the value
    // the slider had before, and is saved at once.
    coverLimit_ = on ? 0 : kNoLimitOffImages;
    emit changed();
    saveCoverLimit(*coverLimit_);
}

void CacheSettingsViewModel::moveCoverLimit(double images)
{
    // The lower bound keeps the slider away from 0, so only the switch can choose no limit.
    const qint64 value = std::clamp<qint64>(rounded(images), 500, 20000);
    if (coverLimit_ != value) {
        coverLimit_ = value;
        emit changed();
    }
}

void CacheSettingsViewModel::releaseCoverLimit()
{
    if (coverLimit_) {
        saveCoverLimit(*coverLimit_);
    }
}

void CacheSettingsViewModel::saveCoverLimit(qint64 images)
{
    const Deps deps = deps_;
    const QPointer<CacheSettingsViewModel> self(this);
    std::function<QCoro::Task<void>()> work = [deps, self, images]() -> QCoro::Task<void> {
        // The caches follow the stored cap through their cell.
        AppSettingsDao& dao = deps.database.appSettingsDao();
        co_await dao.setCoverArtCacheMaxObjects(images);
        if (self) {
            self->notice(QStringLiteral("Cover art cache limit updated."), QLatin1String(kSuccess));
        }
    };
    deps_.settingsWrites.start(std::move(work), QStringLiteral("Cover art cache limit"));
}

// ---- clears, presets, pre-cache ----

QCoro::Task<void> CacheSettingsViewModel::runBusy(std::function<QCoro::Task<void>()> work, QString failureText)
{
    // Work and failure text are taken by value, because both are still needed after the await,
    // when the caller's copies may be gone.
    const QPointer<CacheSettingsViewModel> self(this);
    busy_ = true;
    emit changed();
    std::exception_ptr failure;
    try {
        co_await work();
    } catch (...) {
        // Held back so that busy_ is cleared before the failure goes on to the caller; left set,
        // it would block the clears and the preset deletion.
        failure = std::current_exception();
    }
    if (failure) {
        AppLogger::warning(QStringLiteral("%1 failed: %2").arg(failureText, errorText(failure)));
    }
    if (self) {
        self->busy_ = false;
        emit self->changed();
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

void CacheSettingsViewModel::clearStreamingCache()
{
    // One flag covers both clears and the preset deletion, so none of them is queued while another
    // is running.
    if (busy_) {
        return;
    }
    const Deps deps = deps_;
    const QPointer<CacheSettingsViewModel> self(this);
    // Captures the dependencies only, so a clear that has begun can finish without the view model.
    std::function<QCoro::Task<void>()> clear = [deps]() -> QCoro::Task<void> {
        co_await deps.rollingCache.control().clearRollingCache();
    };
    std::function<QCoro::Task<void>()> work = [self, clear]() -> QCoro::Task<void> {
        // If the page has closed before the work gets its turn, the clear is not started.
        if (!self) {
            co_return;
        }
        bool failed = false;
        try {
            const QString what = QStringLiteral("Streaming cache clear");
            co_await self->runBusy(clear, what);
        } catch (...) {
            // Logged by runBusy; a failed clear shows no notice.
            failed = true;
        }
        if (self && !failed) {
            self->notice(QStringLiteral("Cache cleared."), QLatin1String(kSuccess));
        }
    };
    deps_.settingsWrites.start(std::move(work), QStringLiteral("Streaming cache clear"));
}

void CacheSettingsViewModel::clearCoverArtCache()
{
    if (busy_) {
        return;
    }
    const Deps deps = deps_;
    const QPointer<CacheSettingsViewModel> self(this);
    std::function<QCoro::Task<void>()> clear = [deps]() -> QCoro::Task<void> {
        co_await deps.coverArt.clearCoverArtCaches();
    };
    std::function<QCoro::Task<void>()> work = [self, clear]() -> QCoro::Task<void> {
        if (!self) {
            co_return;
        }
        bool failed = false;
        try {
            const QString what = QStringLiteral("Cover art cache clear");
            co_await self->runBusy(clear, what);
        } catch (...) {
            // Logged by runBusy; a failed clear shows no notice.
            failed = true;
        }
        if (!self || failed) {
            co_return;
        }
        // Set directly, as the caches have just been emptied; no new walk through the folders is
        // made.
        self->coverStorage_ = 0;
        emit self->changed();
        self->notice(QStringLiteral("Cache cleared."), QLatin1String(kSuccess));
    };
    deps_.settingsWrites.start(std::move(work), QStringLiteral("Cover art cache clear"));
}

void CacheSettingsViewModel::deleteAllPresets()
{
    if (busy_) {
        return;
    }
    const Deps deps = deps_;
    const QPointer<CacheSettingsViewModel> self(this);
    std::function<QCoro::Task<void>()> wipe = [deps]() -> QCoro::Task<void> {
        co_await deps.looks().deleteAllPresets();
    };
    std::function<QCoro::Task<void>()> work = [self, wipe]() -> QCoro::Task<void> {
        if (!self) {
            co_return;
        }
        bool failed = false;
        try {
            const QString what = QStringLiteral("Preset deletion");
            co_await self->runBusy(wipe, what);
        } catch (...) {
            // Unlike the clears, a failed deletion is also told to the user, so the flag picks the
            // notice text and its level.
            failed = true;
        }
        if (self) {
            self->notice(failed ? QStringLiteral("Could not delete presets. Try again.")
                                : QStringLiteral("All presets deleted. Your current values are unchanged."),
                         QLatin1String(failed ? kError : kSuccess));
        }
    };
    deps_.settingsWrites.start(std::move(work), QStringLiteral("Preset deletion"));
}

void CacheSettingsViewModel::preCacheAllCoverArt()
{
    // Fetched once and held for the whole run, so the addresses all come from the same client even
    // if the current one is replaced.
    const std::shared_ptr<SubsonicApiClient> client = deps_.subsonicApi();
    if (!client || preCaching_) {
        return;
    }
    const Deps deps = deps_;
    const QPointer<CacheSettingsViewModel> self(this);
    std::function<QCoro::Task<void>()> work = [deps, self, client]() -> QCoro::Task<void> {
        LibraryDao& library = deps.database.libraryDao();
        const QList<AlbumsTableData> albums = co_await library.getCatalogAlbums();
        QStringList ids;
        // Albums can share a cover id. The set drops repeats while the list keeps the order, so A,
        // A, B becomes A, B and the total counts images, not albums.
        QSet<QString> seen;
        for (const AlbumsTableData& album : albums) {
            if (album.coverArt && !album.coverArt->isEmpty() && !seen.contains(*album.coverArt)) {
                seen.insert(*album.coverArt);
                ids << *album.coverArt;
            }
        }
        // With no cover ids the run ends before any progress is shown.
        if (ids.isEmpty() || !self) {
            co_return;
        }
        self->preCaching_ = true;
        self->preCacheDone_ = 0;
        self->preCacheTotal_ = ids.size();
        emit self->changed();
        CoverArtCache& cache = deps.coverArt.coverArtCacheManager();
        for (const QString& id : ids) {
            // Closing the page ends the run before the next image; those already fetched stay in
            // the cache.
            if (!self) {
                co_return;
            }
            const QString url = client->coverArtUrl(id, 300).toString();
            // The size must match the one in the address, so that the entry is found under the key
            // for that size.
            const QString key = coverArtImageCacheKey(id.trimmed(), 300);
            try {
                co_await cache.getFile(url, key);
            } catch (...) {
                // A failed image is skipped; the rest go on.
            }
            if (!self) {
                co_return;
            }
            // Also advances after a failed image, so the bar reaches its end.
            ++self->preCacheDone_;
            emit self->changed();
        }
        // Cleared before measuring, so the progress display does not linger during the folder
        // walk.
        self->preCaching_ = false;
        emit self->changed();
        co_await self->measure();
        // measure returns normally even if the object has gone, so the pointer is checked again
        // before the notice.
        if (!self) {
            co_return;
        }
        const qint64 count = self->preCacheDone_;
        self->notice(QStringLiteral("Done \u2014 cached ")
                         + (count == 1 ? QStringLiteral("1 album art image")
                                       : QStringLiteral("%1 album art images").arg(count))
                         + QStringLiteral("."),
                     QLatin1String(kSuccess));
    };
    deps_.settingsWrites.start(std::move(work), QStringLiteral("Album art pre-cache"));
}

} // namespace tarlo
