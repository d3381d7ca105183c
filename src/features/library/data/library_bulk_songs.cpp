// The bulk song path of candidate hydration: paged song searches sorted
// into the pending albums instead of one request per album.

#include "features/library/data/catalog_candidate_pipeline.h"

#include "common/app_logger.h"
#include "common/error_description.h"
#include "database/daos/library_sync_candidate_dao.h"
#include "features/library/data/album_hydration_progress.h"
#include "utils/catalog_source.h"

#include <QTimer>

#include <algorithm>
#include <deque>

#include <qcoro/qcorotimer.h>

namespace tarlo {

namespace {

constexpr int kProbeThreshold = 96;
constexpr int kPageLimit = 200;

// A page request that went out ahead of the walk, with the offset it asked
// for.
struct PageAhead {
    qint64 offset = 0;
    QCoro::Task<QList<Song>> fetching;
};

// Page requests that went out ahead and are no longer wanted: they still
// report into the run's figures, so they end inside the pass; their results
// and failures are dropped.
QCoro::Task<void> endUnwantedPages(std::deque<PageAhead>& ahead)
{
    while (!ahead.empty()) {
        QCoro::Task<QList<Song>> fetching = std::move(ahead.front().fetching);
        ahead.pop_front();
        try {
            co_await std::move(fetching);
        } catch (...) {
        }
    }
}

QCoro::Task<QList<Song>> searchPage(DatabaseLibrarySyncEngine& engine, SyncRunMetrics& metrics, QString query,
                                    int offset, int count)
{
    SyncRequestScope* scope = metrics.handles.requestScope;
    std::function<QCoro::Task<SearchResult3>()> call = [&engine, scope, query, count, offset] {
        return engine.api().searchSongsPage(scope, query, count, offset);
    };
    const SearchResult3 result =
        co_await engine.budgetedRequest<SearchResult3>(metrics, QStringLiteral("searchSongsPage"), call);
    co_return result.songs;
}

QStringList distinctIds(const QStringList& ids)
{
    QStringList unique;
    QSet<QString> seen;
    for (const QString& id : ids) {
        if (!seen.contains(id)) {
            seen.insert(id);
            unique.append(id);
        }
    }
    return unique;
}

// The pass over one generation: what was collected per album so far.
struct SongIndexPass {
    DatabaseLibrarySyncEngine& engine;
    SyncRunMetrics& metrics;
    AlbumHydrationProgress& progress;
    qint64 serverId;
    qint64 generation;
    QHash<QString, std::optional<qint64>> expected;
    QSet<QString> knownArtistIds;
    QHash<QString, QHash<QString, Song>> collected;
    QHash<QString, QStringList> order;

    QStringList completeAmong(const QStringList& ids) const
    {
        QStringList complete;
        for (const QString& id : ids) {
            if (!progress.pendingIds().contains(id)) {
                continue;
            }
            const auto it = expected.constFind(id);
            if (it == expected.constEnd() || !it->has_value()) {
                continue;
            }
            const qint64 want = **it;
            if (want <= 0 || collected.value(id).size() >= want) {
                complete.append(id);
            }
        }
        return complete;
    }

    // Songs the pending albums still lack by their expected counts, or
    // nothing when an album has no count (it is only complete at the end).
    std::optional<qint64> missingSongs() const
    {
        qint64 missing = 0;
        for (const QString& id : progress.pendingIds()) {
            const auto it = expected.constFind(id);
            if (it == expected.constEnd() || !it->has_value()) {
                return std::nullopt;
            }
            missing += std::max<qint64>(0, **it - collected.value(id).size());
        }
        return missing;
    }

    QCoro::Task<void> markHydrated(QStringList ids)
    {
        ids = distinctIds(ids);
        if (ids.isEmpty()) {
            co_return;
        }
        LibrarySyncCandidateDao& candidates = engine.database().librarySyncCandidateDao();
        co_await candidates.markCandidateAlbumsHydrated(serverId, generation, ids, metrics.handles.writeScope);
        metrics.countWriteBatch();
        progress.publishProgress(ids);
    }

    QCoro::Task<void> reconcileAndMarkHydrated(QStringList ids)
    {
        ids = distinctIds(ids);
        if (ids.isEmpty()) {
            co_return;
        }
        QList<CatalogAlbumSongs> byAlbum;
        for (const QString& id : ids) {
            QList<Song> songs;
            const QHash<QString, Song> found = collected.value(id);
            for (const QString& songId : order.value(id)) {
                songs.append(found.value(songId));
            }
            SongChangeSetOptions options;
            options.defaultAlbumId = id;
            options.catalogGeneration = generation;
            byAlbum.append({id, toSongCompanions(songs, knownArtistIds, options)});
        }
        LibrarySyncCandidateDao& candidates = engine.database().librarySyncCandidateDao();
        co_await candidates.upsertAlbumSongs(serverId, generation, byAlbum, metrics.handles.writeScope);
        metrics.countWriteBatch();
        co_await markHydrated(ids);
        for (const QString& id : ids) {
            collected.remove(id);
            order.remove(id);
        }
    }
};

} // namespace

QCoro::Task<std::optional<QString>> chooseBulkSongQuery(DatabaseLibrarySyncEngine& engine, SyncRunMetrics& metrics,
                                                        qint64 pendingCount, std::optional<QString> remembered)
{
    if (!remembered && pendingCount < kProbeThreshold) {
        co_return std::nullopt;
    }
    QStringList queries;
    if (remembered) {
        queries.append(*remembered);
    }
    if (!queries.contains(QString())) {
        queries.append(QString());
    }
    for (const QString& query : queries) {
        QList<Song> songs;
        try {
            songs = co_await searchPage(engine, metrics, query, 0, 1);
        } catch (...) {
            AppLogger::debug(QStringLiteral("Bulk song probe query \"%1\" unavailable: %2")
                                 .arg(query, errorText(std::current_exception())));
            continue;
        }
        for (const Song& song : songs) {
            if (!song.albumId.value_or(QString()).trimmed().isEmpty()) {
                co_return query;
            }
        }
    }
    co_return std::nullopt;
}

QCoro::Task<void> hydrateFromSongIndex(DatabaseLibrarySyncEngine& engine, qint64 serverId, qint64 generation,
                                       QHash<QString, std::optional<qint64>> expectedCounts, SyncRunMetrics& metrics,
                                       AlbumHydrationProgress& progress, QString query, QSet<QString> knownArtistIds,
                                       bool serverSideBySide)
{
    SongIndexPass pass{engine, metrics, progress, serverId, generation, std::move(expectedCounts),
                       std::move(knownArtistIds), {}, {}};
    const QStringList pending(progress.pendingIds().cbegin(), progress.pendingIds().cend());
    co_await pass.reconcileAndMarkHydrated(pass.completeAmong(pending));

    const int pageSize = engine.options().songSearchPageSize;
    qint64 scanned = 0;
    std::optional<QString> previousSignature;
    // The request of the next page goes out as soon as a page shows that
    // the pending albums still lack songs, and runs while it is written; on
    // a server that answers requests side by side as many run with it as
    // the run may send at once (one that answers them in turn only gets
    // slower). The pages asked for stay those of a page-by-page walk: no
    // more go out ahead than the missing songs fill when every page is
    // full, and a page that comes back short drops the ones asked for past
    // it.
    const std::optional<SyncExecutionPlan>& plan = engine.currentPlan();
    const int depth =
        !serverSideBySide || (plan && plan->budget.maxConcurrentRequests < 3) ? 1 : sideBySidePageWidth(engine);
    std::deque<PageAhead> ahead;
    for (int step = 0; step < kPageLimit && !progress.pendingIds().isEmpty(); ++step) {
        QList<Song> page;
        if (!ahead.empty() && ahead.front().offset != scanned) {
            co_await endUnwantedPages(ahead);
        }
        if (!ahead.empty()) {
            QCoro::Task<QList<Song>> fetching = std::move(ahead.front().fetching);
            ahead.pop_front();
            std::exception_ptr failure;
            try {
                page = co_await std::move(fetching);
            } catch (...) {
                failure = std::current_exception();
            }
            if (failure) {
                co_await endUnwantedPages(ahead);
                std::rethrow_exception(failure);
            }
        } else {
            page = co_await searchPage(engine, metrics, query, static_cast<int>(scanned), pageSize);
        }
        std::exception_ptr failure;
        try {
            co_await repairExplicitExternalEvidence(engine, metrics.handles.writeScope, QList<Album>(), QList<Artist>(),
                                                    page);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            co_await endUnwantedPages(ahead);
            std::rethrow_exception(failure);
        }
        if (page.isEmpty()) {
            break;
        }
        const QString signature =
            QStringLiteral("%1:%2:%3").arg(page.first().id, page.last().id).arg(page.size());
        if (signature == previousSignature) {
            break;
        }
        QStringList touched;
        for (const Song& song : page) {
            if (catalogSourceFor(song.isExternal, song.id) == CatalogSource::external) {
                continue;
            }
            const QString albumId = song.albumId.value_or(QString()).trimmed();
            if (!progress.pendingIds().contains(albumId)) {
                continue;
            }
            QHash<QString, Song>& songs = pass.collected[albumId];
            if (!songs.contains(song.id)) {
                pass.order[albumId].append(song.id);
            }
            songs.insert(song.id, song);
            touched.append(albumId);
        }
        const QStringList complete = pass.completeAmong(distinctIds(touched));
        int wanted = 0;
        if (progress.pendingIds().size() > complete.size() && step + 1 < kPageLimit) {
            wanted = 1;
            const std::optional<qint64> missing = pass.missingSongs();
            if (missing && page.size() == pageSize) {
                wanted = static_cast<int>(std::clamp<qint64>((*missing + pageSize - 1) / pageSize, 1, depth));
            }
            wanted = std::min(wanted, kPageLimit - step - 1);
            // The checkpoint the page's progress passes after the write: when
            // it would stop the run, no request goes out before it does.
            try {
                engine.ensureNetworkAllowed(metrics);
            } catch (...) {
                wanted = 0;
            }
        }
        qint64 nextOffset = ahead.empty() ? scanned + page.size() : ahead.back().offset + pageSize;
        while (static_cast<int>(ahead.size()) < wanted) {
            ahead.push_back({nextOffset, searchPage(engine, metrics, query, static_cast<int>(nextOffset), pageSize)});
            nextOffset += pageSize;
        }
        try {
            co_await pass.reconcileAndMarkHydrated(complete);
            scanned += page.size();
            progress.publishSongIndexProgress(scanned);
            QTimer yield;
            yield.setSingleShot(true);
            yield.start(0);
            co_await yield;
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            // Before the run unwinds.
            co_await endUnwantedPages(ahead);
            std::rethrow_exception(failure);
        }
        previousSignature = signature;
    }
    // Only when the pending set emptied in another way: nothing is left for
    // the pages.
    co_await endUnwantedPages(ahead);
    if (!pass.collected.isEmpty()) {
        const QStringList left(progress.pendingIds().cbegin(), progress.pendingIds().cend());
        co_await pass.reconcileAndMarkHydrated(pass.completeAmong(left));
    }
}

} // namespace tarlo
