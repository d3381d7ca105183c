/*
 * Fills the home showcase by trying sources in a fixed order and returning from the first that
 * gives enough albums. Unless a filter or offline mode keeps it local, it first follows songs
 * similar to liked ones, then asks for the server's random albums. When both fall short, or were
 * not allowed, it shuffles rows of the local catalogue. Ordinary exceptions from the two server
 * sources are absorbed here and lead to the next source, whereas those from the catalogue and
 * starred hooks reach the caller. Catalogue rows are indexed by album id once, and the later steps
 * match against that index.
 */
#include "features/home/data/home_random_showcase.h"

#include "api/subsonic_api_client.h"
#include "api/subsonic_exception.h"
#include "common/app_logger.h"
#include "common/cancellation_token.h"
#include "common/error_description.h"
#include "common/operation_cancelled_exception.h"
#include "common/task_timeout.h"
#include "common/timeout_exception.h"

#include <QSet>

#include <random>
#include <vector>

namespace tarlo {

QCoro::Task<QList<Song>> similarSongsForShowcaseSeed(std::shared_ptr<SubsonicApiClient> client, QString songId)
{
    // One token goes to both the request and the time-out wrapper, so cancelling it in the
    // time-out handler can end a request whose answer nobody awaits any more.
    CancellationToken cancel;
    SubsonicCallOptions options;
    options.cancelToken = cancel;
    try {
        QCoro::Task<QList<Song>> similar = client->similarSongsOf(songId, options);
        co_return co_await withTimeout(std::move(similar), kShowcaseSimilarSongsLimit, cancel,
                                       QStringLiteral("Home liked-song discovery timed out for seed ") + songId);
    } catch (const TimeoutException&) {
        cancel.cancel(QStringLiteral("Home liked-song discovery timed out"));
        AppLogger::debug(QStringLiteral("Home liked-song discovery seed skipped after %1ms.")
                             .arg(kShowcaseSimilarSongsLimit.count()));
    } catch (const OperationCancelledException&) {
    } catch (const SubsonicApiException& error) {
        AppLogger::debug(QStringLiteral("Home liked-song discovery seed skipped: %1.")
                             .arg(error.httpStatus() ? QString::number(*error.httpStatus())
                                                     : QString::fromLatin1(error.typeName())));
    } catch (const SubsonicException& error) {
        AppLogger::debug(
            QStringLiteral("Home liked-song discovery seed skipped: %1.").arg(QString::fromLatin1(error.typeName())));
    } catch (const std::exception& error) {
        AppLogger::debug(QStringLiteral("Home liked-song discovery seed skipped: %1.")
                             .arg(errorText(std::current_exception())));
    }
    // Each handler above falls through to here, so a failed seed counts as one without similar
    // songs and the other seeds still contribute.
    co_return QList<Song>();
}

// The containers are taken by value: the shuffle reorders likedSongs, and the coroutine must own
// its data across the awaits.
QCoro::Task<QList<HomeRandomShowcaseAlbum>> discoverLikedSongAlbums(std::shared_ptr<SubsonicApiClient> client,
                                                                    QList<SongsTableData> likedSongs,
                                                                    QHash<QString, AlbumsTableData> localAlbums,
                                                                    int seed)
{
    // Collected from all liked songs, not just the three asked about, so an album liked through an
    // unpicked song still sorts behind the new ones.
    QSet<QString> likedAlbumIds;
    for (const SongsTableData& song : std::as_const(likedSongs)) {
        const QString albumId = song.albumId.value_or(QString()).trimmed();
        if (!albumId.isEmpty()) {
            likedAlbumIds.insert(albumId);
        }
    }
    if (likedAlbumIds.isEmpty()) {
        co_return QList<HomeRandomShowcaseAlbum>();
    }
    // The engine depends on seed alone, so the same seed and the same input order pick the same
    // songs again on a recompute.
    std::mt19937 random(quint32(seed) ^ 0x1F123BB5u);
    std::shuffle(likedSongs.begin(), likedSongs.end(), random);
    std::vector<QCoro::Task<QList<Song>>> asked;
    for (const SongsTableData& song : std::as_const(likedSongs)) {
        if (asked.size() >= 3) {
            break;
        }
        if (!song.id.trimmed().isEmpty()) {
            // A QCoro::Task starts running when it is created, so the requests overlap: three slow
            // seeds cost about one limit of 1200 ms, not three. Awaiting here instead would run
            // them one by one.
            asked.push_back(similarSongsForShowcaseSeed(client, song.id.trimmed()));
        }
    }
    QList<HomeRandomShowcaseAlbum> fresh;
    QList<HomeRandomShowcaseAlbum> alreadyLiked;
    QSet<QString> taken;
    // Answers are read in the order asked, not the order they arrive, which keeps the result
    // independent of network timing.
    for (QCoro::Task<QList<Song>>& answer : asked) {
        const QList<Song> songs = co_await std::move(answer);
        for (const Song& song : songs) {
            const QString albumId = song.albumId.value_or(QString()).trimmed();
            // The set spans all answers, so the first sighting of an album wins. If the answers
            // hold A, B and then B, C, and B is already liked, fresh is A, C and the result is A,
            // C, B.
            if (albumId.isEmpty() || taken.contains(albumId)) {
                continue;
            }
            taken.insert(albumId);
            const auto local = localAlbums.constFind(albumId);
            // An album known locally is built from its catalogue row; only an unknown one is made
            // from the fields of the similar song.
            HomeRandomShowcaseAlbum item = local != localAlbums.cend()
                ? HomeRandomShowcaseAlbum::fromLocal(*local, HomeRandomShowcaseSource::likedDiscovery)
                : HomeRandomShowcaseAlbum::fromSimilarSong(song);
            (likedAlbumIds.contains(albumId) ? alreadyLiked : fresh).append(std::move(item));
        }
    }
    fresh.append(alreadyLiked);
    co_return fresh;
}

QCoro::Task<QList<HomeRandomShowcaseAlbum>> buildHomeRandomAlbumShowcase(HomeRandomShowcaseInputs inputs)
{
    const bool localOnly = inputs.downloadedOnly || inputs.likedOnly || inputs.offline;
    QList<AlbumsTableData> albums = co_await inputs.catalogAlbums();
    if (inputs.downloadedOnly) {
        QList<AlbumsTableData> kept;
        for (const AlbumsTableData& album : std::as_const(albums)) {
            if (inputs.downloadedAlbumIds && inputs.downloadedAlbumIds->contains(album.id)) {
                kept.append(album);
            }
        }
        albums = std::move(kept);
    }
    // Built after the downloaded filter, so each later lookup applies that filter too: a starred
    // album that is not downloaded is not found here and drops out.
    QHash<QString, AlbumsTableData> byId;
    for (const AlbumsTableData& album : std::as_const(albums)) {
        byId.insert(album.id, album);
    }
    if (!localOnly && inputs.client) {
        QList<SongsTableData> seeds;
        for (const SongsTableData& song : std::as_const(inputs.likedSongs)) {
            if (!song.id.trimmed().isEmpty()) {
                seeds.append(song);
            }
        }
        if (seeds.size() >= kShowcaseLikedSongsNeeded) {
            QList<HomeRandomShowcaseAlbum> discovered =
                co_await discoverLikedSongAlbums(inputs.client, seeds, byId, inputs.seed);
            // Six albums let discovery stand alone. With five or fewer the result is dropped
            // whole, not topped up from the next source.
            if (discovered.size() >= 6) {
                co_return finishHomeShowcase(discovered);
            }
        }
        // An exception or an empty answer both continue to the local pool below, so the server is
        // never required for a showcase.
        try {
            QCoro::Task<QList<Album>> random = inputs.serverRandomAlbums();
            const QList<Album> server = co_await std::move(random);
            if (!server.isEmpty()) {
                QList<HomeRandomShowcaseAlbum> items;
                for (const Album& album : server) {
                    // The server's album is paired with the cover revision of the local row, or 0
                    // when there is no row or it has no revision.
                    const auto local = byId.constFind(album.id);
                    items.append(HomeRandomShowcaseAlbum::fromServer(
                        album, local != byId.cend() ? local->coverArtRevision.value_or(0) : 0));
                }
                co_return finishHomeShowcase(items);
            }
        } catch (const std::exception& error) {
            AppLogger::debug(QStringLiteral("Home showcase: server random albums failed: %1")
                                 .arg(errorText(std::current_exception())));
        }
    }
    QList<AlbumsTableData> pool;
    if (inputs.likedOnly) {
        QSet<QString> seen;
        const QList<AlbumsTableData> starred = co_await inputs.starredAlbums();
        for (const AlbumsTableData& album : starred) {
            // Starred rows only supply ids and order; the row put in the pool is the catalogue's
            // own.
            if (byId.contains(album.id) && !seen.contains(album.id)) {
                seen.insert(album.id);
                pool.append(byId.value(album.id));
            }
        }
        // The size is tested once, before the loop, so liked songs may take the pool past the
        // limit; the shuffle below then draws from all of them.
        if (pool.size() < kHomeShowcaseLimit) {
            for (const SongsTableData& song : std::as_const(inputs.likedSongs)) {
                const QString albumId = song.albumId.value_or(QString()).trimmed();
                if (albumId.isEmpty() || !byId.contains(albumId) || seen.contains(albumId)) {
                    continue;
                }
                // The album passed the downloaded filter through byId, but the liked song itself
                // must be downloaded as well. An unknown song set lets none through.
                if (inputs.downloadedOnly && !(inputs.downloadedSongIds && inputs.downloadedSongIds->contains(song.id))) {
                    continue;
                }
                seen.insert(albumId);
                pool.append(byId.value(albumId));
            }
        }
    } else {
        pool = albums;
    }
    QList<HomeRandomShowcaseAlbum> items;
    for (const AlbumsTableData& album : shuffledShowcaseAlbums(pool, inputs.seed, inputs.downloadedOnly, inputs.likedOnly)) {
        items.append(HomeRandomShowcaseAlbum::fromLocal(album));
    }
    co_return finishHomeShowcase(items);
}

} // namespace tarlo
