// The bulk song path of candidate hydration: paged song searches sorted
// into the pending albums instead of one request per album.

#include "features/library/data/catalog_candidate_pipeline.h"

#include "common/app_logger.h"
#include "common/error_description.h"
#include "database/daos/library_sync_candidate_dao.h"
#include "features/library/data/album_hydration_progress.h"
#include "utils/catalog_source.h"

#include <QTimer>

#include <qcoro/qcorotimer.h>

namespace tarlo {

namespace {

constexpr int kProbeThreshold = 96;
constexpr int kPageLimit = 200;

// A page request that went out ahead and is no longer wanted: it still
// reports into the run's figures, so it ends inside the pass; its result and
// its failure are dropped.
QCoro::Task<void> endUnwantedPage(std::optional<QCoro::Task<QList<Song>>>& nextPage)
{
    if (!nextPage) {
        co_return;
    }
    QCoro::Task<QList<Song>> fetching = std::move(*nextPage);
    nextPage.reset();
    try {
        co_await std::move(fetching);
    } catch (...) {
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

    QCoro::Task<void> markHydrated(QStringList ids)
    {
        ids = distinctIds(ids);
        if (ids.isEmpty()) {
            co_return;
        }
        LibrarySyncCandidateDao candidates(engine.database());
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
        LibrarySyncCandidateDao candidates(engine.database());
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
                                       AlbumHydrationProgress& progress, QString query, QSet<QString> knownArtistIds)
{
    SongIndexPass pass{engine, metrics, progress, serverId, generation, std::move(expectedCounts),
                       std::move(knownArtistIds), {}, {}};
    const QStringList pending(progress.pendingIds().cbegin(), progress.pendingIds().cend());
    co_await pass.reconcileAndMarkHydrated(pass.completeAmong(pending));

    const int pageSize = engine.options().songSearchPageSize;
    qint64 scanned = 0;
    std::optional<QString> previousSignature;
    // The request of the next page goes out as soon as this page shows that
    // albums will still be pending, and runs while this page is written: the
    // requests and their order stay those of a page-by-page walk.
    std::optional<QCoro::Task<QList<Song>>> nextPage;
    for (int step = 0; step < kPageLimit && !progress.pendingIds().isEmpty(); ++step) {
        QList<Song> page;
        if (nextPage) {
            QCoro::Task<QList<Song>> fetching = std::move(*nextPage);
            nextPage.reset();
            page = co_await std::move(fetching);
        } else {
            page = co_await searchPage(engine, metrics, query, static_cast<int>(scanned), pageSize);
        }
        co_await repairExplicitExternalEvidence(engine, metrics.handles.writeScope, QList<Album>(), QList<Artist>(), page);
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
        bool prefetch = progress.pendingIds().size() > complete.size() && step + 1 < kPageLimit;
        if (prefetch) {
            // The checkpoint the page's progress passes after the write: when
            // it would stop the run, no request goes out before it does.
            try {
                engine.ensureNetworkAllowed(metrics);
            } catch (...) {
                prefetch = false;
            }
        }
        if (prefetch) {
            nextPage.emplace(searchPage(engine, metrics, query, static_cast<int>(scanned + page.size()), pageSize));
        }
        std::exception_ptr failure;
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
            co_await endUnwantedPage(nextPage);
            std::rethrow_exception(failure);
        }
        previousSignature = signature;
    }
    // Only when the pending set emptied in another way: nothing is left for
    // the page.
    co_await endUnwantedPage(nextPage);
    if (!pass.collected.isEmpty()) {
        const QStringList left(progress.pendingIds().cbegin(), progress.pendingIds().cend());
        co_await pass.reconcileAndMarkHydrated(pass.completeAmong(left));
    }
}

} // namespace tarlo
