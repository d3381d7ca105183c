/*
 * Gathers recent releases by artists picked from the library. loadHomeNewReleases chooses the
 * artists, passes the idle gate if one is set, then starts a few workers that share one
 * NewReleasesRun and claim artists from it by index. A worker resolves an artist to a catalogue
 * id, fetches the recent albums and stores them with the library's own albums in that artist's
 * slot. Once the workers have ended, the filled slots go in artist order to selectHomeNewReleases.
 * Cancellation is checked between the steps and leads to an empty list.
 */
#include "features/home/data/home_new_releases.h"

#include "common/app_logger.h"
#include "database/daos/library_dao.h"
#include "features/integrations/data/deezer_artist_resolver.h"
#include "features/integrations/data/deezer_catalog.h"
#include "features/integrations/data/integration_call_recorder.h"

#include <QElapsedTimer>
#include <QSet>

#include <exception>
#include <memory>
#include <vector>

namespace tarlo {

// True is given only when no sync runs at the end of the start-up delay. With a 250 ms poll and a
// 3000 ms delay, a sync that ends after 600 ms is noticed at about 750 ms and the answer comes at
// about 3750 ms. If a sync is running at that moment, polling resumes and the full delay is waited
// again afterwards.
QCoro::Task<bool> waitUntilIdleForCatalogue(std::function<bool()> syncRunning, CatalogueDelay delay,
                                            std::chrono::milliseconds startupDelay, CancellationToken alive)
{
    while (true) {
        while (!alive.isCancelled() && syncRunning()) {
            QCoro::Task<bool> polled = delay(kCatalogueIdlePoll, alive);
            if (!co_await std::move(polled)) {
                co_return false;
            }
        }
        // A zero or negative delay skips the quiet wait, so with no sync running the answer comes
        // without any delay call.
        if (!alive.isCancelled() && startupDelay > std::chrono::milliseconds::zero()) {
            QCoro::Task<bool> quiet = delay(startupDelay, alive);
            if (!co_await std::move(quiet)) {
                co_return false;
            }
        }
        // Needed for a token that was cancelled before any delay was requested, when no delay call
        // could report it.
        if (alive.isCancelled()) {
            co_return false;
        }
        if (!syncRunning()) {
            co_return true;
        }
    }
}

namespace {

// Held through a shared_ptr by each worker, so it outlives any suspension. found has one slot per
// artist at the same index, and next is the first index not yet claimed.
struct NewReleasesRun {
    HomeNewReleasesContext context;
    QList<ArtistsTableData> artists;
    std::vector<std::optional<HomeArtistReleases>> found;
    qsizetype next = 0;
    qint64 resolved = 0;
    qint64 failed = 0;
};

// The first call fills memo and later ones copy from it, so title matching and the final pairing
// can share one library read. An artist without albums is remembered too, because an empty list
// still sets the optional.
QCoro::Task<QList<AlbumsTableData>> libraryAlbumsOnce(std::shared_ptr<NewReleasesRun> run, QString artistId,
                                                      std::shared_ptr<std::optional<QList<AlbumsTableData>>> memo)
{
    if (!*memo) {
        QStringList ids;
        ids.append(artistId);
        *memo = co_await run->context.library->getAlbumsByArtistIds(std::move(ids));
    }
    co_return QList<AlbumsTableData>(**memo);
}

QCoro::Task<QStringList> libraryAlbumTitles(std::shared_ptr<NewReleasesRun> run, QString artistId,
                                           std::shared_ptr<std::optional<QList<AlbumsTableData>>> memo)
{
    QCoro::Task<QList<AlbumsTableData>> reading = libraryAlbumsOnce(run, artistId, memo);
    const QList<AlbumsTableData> albums = co_await std::move(reading);
    QStringList names;
    for (const AlbumsTableData& album : albums) {
        names.append(album.name);
    }
    co_return names;
}

QCoro::Task<void> newReleasesArtistWorker(std::shared_ptr<NewReleasesRun> run)
{
    const CancellationToken& cancel = run->context.cancel;
    while (run->next < run->artists.size() && !cancel.isCancelled()) {
        // Nothing suspends between the bound check and this increment, so workers running on one
        // thread cannot claim the same artist.
        const qsizetype index = run->next++;
        const ArtistsTableData artist = run->artists.at(index);
        // Shared by the title loader and the read further down: if the resolver never asks for
        // titles, that later read is the one that fills it.
        auto memo = std::make_shared<std::optional<QList<AlbumsTableData>>>();
        try {
            // Read once per artist and kept for its slot.
            DeezerArtistResolver::AlbumTitleLoader titles = [run, id = artist.id, memo] {
                return libraryAlbumTitles(run, id, memo);
            };
            QCoro::Task<DeezerArtistResolution> resolving =
                run->context.resolver->resolveArtist(artist.id, true, cancel, artist.name, std::move(titles));
            const DeezerArtistResolution resolution = co_await std::move(resolving);
            if (!resolution.id) {
                // Known not to be in the catalogue: neither resolved nor failed.
                run->failed += resolution.conclusive ? 0 : 1;
                continue;
            }
            // Counted before the album request, so an artist whose request throws adds to both
            // resolved and failed.
            ++run->resolved;
            QList<DeezerAlbum> albums = co_await run->context.catalog->recentArtistAlbums(*resolution.id, cancel);
            // An artist without recent albums keeps an empty slot and needs no library read here.
            if (albums.isEmpty()) {
                continue;
            }
            QCoro::Task<QList<AlbumsTableData>> reading = libraryAlbumsOnce(run, artist.id, memo);
            QList<AlbumsTableData> own = co_await std::move(reading);
            // Writing by index keeps the artists' order, whichever worker finishes first.
            run->found[size_t(index)] = HomeArtistReleases{artist, std::move(own), std::move(albums)};
        } catch (const std::exception& error) {
            // An error that arrives after cancellation ends this worker and is not counted as a
            // failure.
            if (cancel.isCancelled()) {
                co_return;
            }
            ++run->failed;
            AppLogger::debug(QStringLiteral("New releases: skipped an artist: ") + QString::fromUtf8(error.what()));
        }
    }
}

} // namespace

QCoro::Task<QList<HomeNewRelease>> loadHomeNewReleases(HomeNewReleasesContext context)
{
    auto run = std::make_shared<NewReleasesRun>();
    run->context = context;
    LibraryDao& library = *context.library;
    run->artists = co_await library.getMostPlayedArtists();
    if (run->artists.size() > kHomeNewReleasesArtistLimit) {
        run->artists.resize(kHomeNewReleasesArtistLimit);
    }
    // Fills up a short list: with 12 most played artists, 18 more are requested and the 12 ids go
    // along as already chosen.
    if (!context.cancel.isCancelled() && run->artists.size() < kHomeNewReleasesArtistLimit) {
        QSet<QString> chosen;
        for (const ArtistsTableData& artist : std::as_const(run->artists)) {
            chosen.insert(artist.id);
        }
        run->artists.append(co_await library.getRankedLibraryArtists(
            std::move(chosen), kHomeNewReleasesArtistLimit - int(run->artists.size())));
    }
    if (context.cancel.isCancelled() || run->artists.isEmpty()) {
        co_return {};
    }
    if (context.waitIdle) {
        QCoro::Task<bool> waiting = context.waitIdle();
        if (!co_await std::move(waiting)) {
            co_return {};
        }
    }
    // Started after the idle wait, so the recorded time covers the catalogue work and the
    // selection but not the waiting.
    QElapsedTimer elapsed;
    elapsed.start();
    // Must have its full size before the first worker starts, since workers assign to slots by
    // index.
    run->found.resize(size_t(run->artists.size()));
    // Tasks start at once: the workers run side by side, sharing `next`.
    std::vector<QCoro::Task<void>> workers;
    const int count = std::min<int>(int(run->artists.size()), kHomeNewReleasesWorkers);
    for (int i = 0; i < count; ++i) {
        workers.push_back(newReleasesArtistWorker(run));
    }
    // The slots are read and moved out below, so every worker has to be finished first.
    for (QCoro::Task<void>& worker : workers) {
        co_await std::move(worker);
    }
    if (context.cancel.isCancelled()) {
        co_return {};
    }
    QList<HomeArtistReleases> results;
    for (std::optional<HomeArtistReleases>& slot : run->found) {
        if (slot) {
            results.append(std::move(*slot));
        }
    }
    const QDateTime now = context.clock ? context.clock() : QDateTime::currentDateTime();
    QList<HomeNewRelease> releases = selectHomeNewReleases(results, now);
    if (context.recorder) {
        qint64 inLibrary = 0;
        for (const HomeNewRelease& release : std::as_const(releases)) {
            inLibrary += release.libraryAlbum ? 1 : 0;
        }
        QMap<QString, qint64> counts;
        counts.insert(QStringLiteral("artists"), run->artists.size());
        counts.insert(QStringLiteral("resolved"), run->resolved);
        counts.insert(QStringLiteral("failed"), run->failed);
        counts.insert(QStringLiteral("releases"), releases.size());
        counts.insert(QStringLiteral("inLibrary"), inLibrary);
        context.recorder->record(QStringLiteral("home.newReleases"), counts,
                                 std::chrono::microseconds(elapsed.nsecsElapsed() / 1000));
    }
    co_return releases;
}

} // namespace tarlo
