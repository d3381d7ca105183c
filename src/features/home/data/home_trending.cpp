/*
 * Carries out one refresh of the trending list, from the checks on the account and catalogue to
 * the published rows. It waits for the idle gate unless the screen is open, fetches the chart,
 * turns its tracks into ranked seeds and lets the resolver deliver lists through a callback. Since
 * the cell may be rebuilt during an await, the run tests for staleness before it publishes
 * anything after one. A run that reaches its end while still current records its counts and
 * duration.
 */
#include "features/home/data/home_trending.h"

#include "api/models/deezer_models.h"
#include "common/app_logger.h"
#include "common/error_description.h"
#include "database/daos/library_dao.h"
#include "features/integrations/data/deezer_catalog.h"
#include "features/integrations/data/integration_call_recorder.h"
#include "features/library/data/artist_top_track_resolver.h"
#include "utils/catalog_source.h"

#include <QElapsedTimer>
#include <QMap>

#include <exception>
#include <memory>

namespace tarlo {

namespace {

// What the fetch gave: the chart, or its failure.
struct ChartOutcome {
    QList<DeezerTrack> tracks;
    std::exception_ptr failure;
};

// Turns a throw into a value. C++ forbids co_await inside a catch handler, and the caller has to
// await the idle gate after a failure.
QCoro::Task<ChartOutcome> fetchChart(DeezerCatalog* catalog, bool background, CancellationToken cancel)
{
    ChartOutcome outcome;
    try {
        outcome.tracks = co_await catalog->chart(background, cancel);
    } catch (...) {
        outcome.failure = std::current_exception();
    }
    co_return outcome;
}

// Counts come from the last list published; remote is a part of playable. Three rows, two with a
// song and one of those external, give playable 2 and remote 1.
void recordSpan(const HomeTrendingContext& context, qsizetype chart, const QList<ResolvedArtistTopTrack>& last,
                bool manual, const QElapsedTimer& elapsed)
{
    if (!context.recorder) {
        return;
    }
    qint64 playable = 0;
    qint64 remote = 0;
    for (const ResolvedArtistTopTrack& row : last) {
        if (row.song) {
            ++playable;
            remote += isExternalCatalogId(row.song->id, row.song->isExternal) ? 1 : 0;
        }
    }
    QMap<QString, qint64> counts;
    counts.insert(QStringLiteral("chart"), chart);
    counts.insert(QStringLiteral("playable"), playable);
    counts.insert(QStringLiteral("remote"), remote);
    counts.insert(QStringLiteral("manual"), manual ? 1 : 0);
    // Nanoseconds are cut to whole microseconds: 1,234,567 ns is recorded as 1234.
    context.recorder->record(QStringLiteral("home.trending"), counts,
                             std::chrono::microseconds(elapsed.nsecsElapsed() / 1000));
}

} // namespace

ArtistTopTrackSeed trendingSeed(const DeezerTrack& track, qint64 rank)
{
    ArtistTopTrackSeed seed;
    seed.rank = rank;
    seed.title = track.title;
    seed.artist = track.artist.name;
    seed.source = ArtistTopTrackSource::deezer;
    // Two different ranks meet here: seed.rank is the place in the chart given by the caller,
    // while the track's own rank field becomes the popularity.
    seed.popularity = track.rank;
    if (track.album) {
        seed.album = track.album->title;
    }
    seed.durationSeconds = track.duration;
    seed.deezerTrackId = track.id;
    return seed;
}

QCoro::Task<void> runHomeTrending(HomeTrendingContext context)
{
    const CancellationToken cancel = context.cancel;
    // Capturing context by reference works because the parameter lives in the coroutine frame for
    // the whole run. Both conditions are read anew at each call.
    auto stale = [&context, &cancel] { return cancel.isCancelled() || !context.isCurrent(); };
    if (!context.enabled) {
        context.publish({});
        co_return;
    }
    const qint64 artists = co_await context.library->countCatalogArtists();
    if (stale()) {
        co_return;
    }
    // Without catalogue artists there is nothing to match, so the list is cleared before the chart
    // is requested.
    if (artists == 0) {
        context.publish({});
        co_return;
    }
    // Read once and kept: this value decides the gate, the fetch mode and whether a failure is
    // thrown, even if the screen opens or closes meanwhile.
    const bool screenOpen = context.screenOpen();
    if (!screenOpen) {
        context.setWaitingForIdle(true);
        QCoro::Task<bool> waiting = context.waitIdle();
        const bool open = co_await std::move(waiting);
        if (!open || stale()) {
            co_return;
        }
    }
    context.setWaitingForIdle(false);
    // Consumed only after the gate, so a run that ends while waiting leaves the manual request to
    // a later one. The clock below also starts here and leaves that wait out.
    const bool manual = context.consumeManualRequest();
    QElapsedTimer elapsed;
    elapsed.start();

    ChartOutcome chart = co_await fetchChart(context.catalog, !screenOpen, cancel);
    if (chart.failure) {
        // Tested before the rethrow, so that a cancelled or replaced run ends quietly instead of
        // putting an error in the cell.
        if (stale()) {
            co_return;
        }
        if (!screenOpen) {
            std::rethrow_exception(chart.failure);
        }
        // The screen asked in the foreground: once more, quietly, when idle.
        AppLogger::debug(QStringLiteral("Trending: foreground chart failed, retrying when idle: ")
                         + errorText(chart.failure));
        QCoro::Task<bool> waiting = context.waitIdle();
        const bool open = co_await std::move(waiting);
        if (!open || stale()) {
            co_return;
        }
        chart = co_await fetchChart(context.catalog, true, cancel);
        if (chart.failure) {
            if (stale()) {
                co_return;
            }
            AppLogger::debug(QStringLiteral("Trending: idle chart retry failed: ") + errorText(chart.failure));
            // A second failure is not thrown; the empty list reaches the check below and is
            // published as an empty chart.
            chart.tracks.clear();
        }
    }
    if (stale()) {
        co_return;
    }
    if (chart.tracks.isEmpty()) {
        context.publish({});
        co_return;
    }

    QList<ArtistTopTrackSeed> seeds;
    seeds.reserve(chart.tracks.size());
    for (qsizetype i = 0; i < chart.tracks.size(); ++i) {
        seeds.append(trendingSeed(chart.tracks.at(i), i + 1));
    }
    ArtistTopTrackResolveOptions options;
    options.yieldPendingRows = true;
    options.spanPrefix = QStringLiteral("trending");
    // A manual refresh also researches unmatched rows, reports progress and uses six search
    // workers instead of two.
    options.researchUnmatched = manual;
    if (manual) {
        options.progressEvery = kTrendingManualProgressEvery;
    }
    options.searchWorkers = manual ? kTrendingManualSearchWorkers : kTrendingBackgroundSearchWorkers;
    // Shared between the callback, which overwrites it with each accepted list, and the final
    // span, which needs just the last one.
    auto last = std::make_shared<QList<ResolvedArtistTopTrack>>();
    std::function<bool()> isCurrent = context.isCurrent;
    std::function<void(QList<ResolvedArtistTopTrack>)> publish = context.publish;
    // Owns copies of all it uses, so it does not depend on references into this frame. Once the
    // run is stale it answers false and neither stores nor publishes the rows.
    ArtistTopTrackResolver::Emit onList = [last, cancel, isCurrent, publish](const QList<ResolvedArtistTopTrack>& rows) {
        if (cancel.isCancelled() || !isCurrent()) {
            return false;
        }
        *last = rows;
        publish(rows);
        return true;
    };
    QCoro::Task<void> resolving =
        context.resolver->resolve(QStringLiteral("deezer-chart"), cancel, std::move(seeds), onList, options);
    co_await std::move(resolving);
    if (stale()) {
        co_return;
    }
    recordSpan(context, chart.tracks.size(), *last, manual, elapsed);
}

} // namespace tarlo
