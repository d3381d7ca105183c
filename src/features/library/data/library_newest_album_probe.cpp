/*
 * Pages through the server's newest-album list, compares what comes back with the local catalogue
 * and turns the differences into database writes. The probe itself requests the pages within the
 * plan's budget and returns changed albums, their artist ids, ranks and a debt streak. The write
 * step takes albums and ranks, works out which artists need a placeholder and which albums need
 * their songs again, and commits that in one transaction. Both steps rely on the same comparison
 * helpers: one decides whether a row differs at all, the other whether the difference is enough to
 * distrust the stored songs.
 */
#include "features/library/data/library_newest_album_probe.h"

#include "database/daos/library_dao.h"
#include "features/library/data/catalog_candidate_pipeline.h"
#include "features/library/domain/catalog_change_sets.h"
#include "utils/catalog_source.h"

namespace tarlo {

namespace {

constexpr int kPageSize = 100;
constexpr int kBoundedPageSize = 50;

// An absent artist id and one made of blanks both come out as an empty string, which the callers
// treat as no artist.
QString trimmedArtistId(const Album& album) { return album.artistId.value_or(QString()).trimmed(); }

struct ProbeWrite {
    TarloDatabase* database = nullptr;
    QList<ArtistsTableCompanion> artists;
    QList<AlbumsTableCompanion> albums;
    QStringList needSongs;
    QMap<QString, qint64> ranks;
    QDateTime snapshotStartedAt;
};

// The writer is bound to the transaction, so the steps commit or roll back together. Album rows go
// in before the flags and ranks, so an album new in this run already has its row when it is marked
// and ranked.
QCoro::Task<void> writeProbe(ProbeWrite& work, DatabaseTransaction& tx)
{
    LibraryDao writer(*work.database, tx);
    if (!work.artists.isEmpty()) {
        co_await writer.upsertArtistCompanions(work.artists, work.snapshotStartedAt);
    }
    co_await writer.upsertAlbumCompanions(work.albums, true, work.snapshotStartedAt);
    if (!work.needSongs.isEmpty()) {
        co_await writer.markAlbumsUnhydrated(work.needSongs);
    }
    co_await writer.applyRecentlyAddedRanks(work.ranks, false);
}

QMap<QString, qint64> rankMap(const QHash<QString, qint64>& ranks)
{
    QMap<QString, qint64> map;
    for (auto it = ranks.cbegin(); it != ranks.cend(); ++it) {
        map.insert(it.key(), it.value());
    }
    return map;
}

} // namespace

namespace newest_probe_detail {
QList<Album> uniqueById(const QList<Album>& albums)
{
    QList<Album> unique;
    // Maps an id to its index in the result, so a repeat overwrites in place: ids a, b, a give two
    // entries, with a at index 0 carrying the third album's values.
    QHash<QString, qsizetype> at;
    for (const Album& album : albums) {
        const auto found = at.constFind(album.id);
        if (found != at.cend()) {
            unique[*found] = album;
        } else {
            at.insert(album.id, unique.size());
            unique.append(album);
        }
    }
    return unique;
}
} // namespace newest_probe_detail

bool sameSecond(const std::optional<QDateTime>& a, const std::optional<QDateTime>& b)
{
    // Two absent times are equal; a time on one side only is a difference.
    if (!a || !b) {
        return !a && !b;
    }
    // Fractions are cut off, not rounded: 1500 ms and 1900 ms both give 1 and match, while 1999 ms
    // and 2000 ms differ.
    return a->toMSecsSinceEpoch() / 1000 == b->toMSecsSinceEpoch() / 1000;
}

bool sameArtistRefs(const QList<ArtistRef>& row, const QList<ArtistRef>& album)
{
    if (row.size() != album.size()) {
        return false;
    }
    // Order counts: the same artists listed in another sequence make the rows differ.
    for (qsizetype i = 0; i < row.size(); ++i) {
        if (row[i].id != album[i].id || row[i].name != album[i].name) {
            return false;
        }
    }
    return true;
}

bool albumNeedsWrite(const AlbumsTableData& row, const Album& album)
{
    // A creation time is compared only when the server sent one, so an answer without it does not
    // by itself cause a write. Every other field counts as changed when the server's value is
    // absent but the row has one.
    return row.name != album.name || row.artistId != album.artistId || row.artistName != album.artist ||
           row.songCount != album.songCount || row.duration != album.duration || row.year != album.year ||
           row.coverArt != album.coverArt || !sameSecond(row.starred, album.starred) ||
           row.userRating != album.userRating || row.playCount != album.playCount ||
           (album.created && !sameSecond(row.serverCreatedAt, album.created)) ||
           !sameArtistRefs(row.artists, album.artists);
}

bool albumNeedsSongVerification(const AlbumsTableData& row, const Album& album)
{
    if (!row.songsHydrated) {
        return true;
    }
    // Only the values in the fingerprint can send an album back for its songs. A new play count,
    // star, rating or year makes the album row stale but leaves its songs trusted.
    const std::optional<QString> rowName = row.name;
    const std::optional<QString> albumName = album.name;
    return albumFingerprint(rowName, row.artistId, row.artistName, row.songCount, row.duration, row.coverArt) !=
           albumFingerprint(albumName, album.artistId, album.artist, album.songCount, album.duration, album.coverArt);
}

QCoro::Task<NewestAlbumHealthProbe> runNewestAlbumHealthProbe(DatabaseLibrarySyncEngine& engine,
                                                              SyncRunMetrics& metrics,
                                                              std::optional<QString> capabilities,
                                                              bool manualDiscovery)
{
    QHash<QString, AlbumsTableData> catalog;
    std::optional<QDateTime> latestCreated;
    for (const AlbumsTableData& row : co_await engine.database().libraryDao().getCatalogAlbums()) {
        catalog.insert(row.id, row);
        // The newest stored creation time is the mark against which the paging loop later decides
        // whether an album is newer than the library.
        if (row.serverCreatedAt && (!latestCreated || *row.serverCreatedAt > *latestCreated)) {
            latestCreated = row.serverCreatedAt;
        }
    }
    const qint64 streak =
        readSyncMetadataInt(capabilities, QString::fromLatin1(sync_metadata_keys::kDiscoveryDebtStreak));
    const bool bounded = engine.isBoundedMeteredDiscovery(manualDiscovery);
    const std::optional<SyncExecutionPlan>& plan = engine.currentPlan();
    // Without a plan the budget is zero: no page is requested, nothing counts as debt and the
    // streak comes out as 0.
    const int pages = plan ? plan->budget.pageBudget : 0;
    const int size = bounded ? kBoundedPageSize : kPageSize;
    // Only a manual discovery that is not bounded reads on past albums the library already holds.
    const bool stopAtKnown = bounded || !manualDiscovery;

    QList<Album> fetched;
    qsizetype received = 0;
    QSet<QString> seen;
    int offset = 0;
    bool lastPageFull = false;
    bool exhausted = false;
    bool hitKnown = false;
    SubsonicLibrarySyncApi* api = &engine.api();
    SyncRequestScope* scope = metrics.handles.requestScope;
    for (int page = 1; page <= pages; ++page) {
        // The offset is captured by value, so the request keeps this page's position although the
        // loop advances the variable afterwards.
        std::function<QCoro::Task<QList<Album>>()> fetch = [api, scope, size, offset] {
            return api->getAlbumListPage(scope, QStringLiteral("newest"), size, offset);
        };
        const QList<Album> answer =
            co_await engine.budgetedRequest<QList<Album>>(metrics, QStringLiteral("getNewestAlbumList2"), fetch);
        if (answer.isEmpty()) {
            exhausted = true;
            break;
        }
        received += answer.size();
        lastPageFull = answer.size() >= size;
        // An album added between two page requests pushes the list on by
        // one, so the next page starts with an album already seen: that
        // repeat is skipped. A blank id or a repeat within one page is a
        // broken answer.
        QList<Album> fresh;
        QSet<QString> onPage;
        for (const Album& album : answer) {
            const QString id = album.id.trimmed();
            if (id.isEmpty() || onPage.contains(id)) {
                throw SubsonicIncompleteResponseException(
                    QStringLiteral("Newest feed repeated or returned invalid identities."), false);
            }
            onPage.insert(id);
            if (seen.contains(id)) {
                continue;
            }
            seen.insert(id);
            fresh.append(album);
        }
        co_await repairExplicitExternalEvidence(engine, metrics.handles.writeScope, answer);
        fetched += fresh;
        // Moves on by the whole answer, repeats included, because the server counts positions in
        // its own list. If one of 100 albums was a repeat, 99 are fresh but the next offset still
        // grows by 100.
        offset += static_cast<int>(answer.size());
        if (stopAtKnown) {
            bool allNew = true;
            for (const Album& album : fresh) {
                const auto row = catalog.constFind(album.id.trimmed());
                if (row == catalog.cend()) {
                    continue;
                }
                // An album without a creation time is not newer. One already stored album that is
                // not newer ends the paging, but its page was added to the fetched list before, so
                // the rest of that page is still compared.
                const bool newer = album.created && (!latestCreated || *album.created > *latestCreated);
                if (!newer) {
                    allNew = false;
                    break;
                }
            }
            if (!allNew) {
                hitKnown = true;
                break;
            }
        }
    }
    // Debt means the budget ran out before known ground was reached. With 3 pages of 100, 300
    // albums and no known one is debt; 250 albums is not, since the list ended.
    const bool debt = received == static_cast<qsizetype>(pages) * size && lastPageFull && !hitKnown;

    NewestAlbumHealthProbe probe;
    // Anything but another run in debt sets the streak back to 0, and so does an unbounded manual
    // discovery.
    probe.discoveryDebtStreak = stopAtKnown && debt && !exhausted ? streak + 1 : 0;
    const QList<Album> unique = newest_probe_detail::uniqueById(fetched);
    QSet<QString> artistSeen;
    for (qsizetype j = 0; j < unique.size(); ++j) {
        const Album& album = unique[j];
        const QString id = album.id.trimmed();
        if (!id.isEmpty()) {
            // The rank is taken before unchanged albums are skipped, so they keep their place: if
            // the second of three is unchanged, ranks 0, 1 and 2 are stored but two albums are
            // returned.
            probe.newestRanks.insert(id, j);
        }
        const auto row = catalog.constFind(album.id);
        if (row != catalog.cend() && !albumNeedsWrite(*row, album)) {
            continue;
        }
        probe.albums.append(album);
        const QString artistId = trimmedArtistId(album);
        if (!artistId.isEmpty() && !artistSeen.contains(artistId)) {
            artistSeen.insert(artistId);
            probe.artistIds.append(artistId);
        }
    }
    co_return probe;
}

QCoro::Task<void> writeProbeAlbums(DatabaseLibrarySyncEngine& engine, QList<Album> albums, SyncRunMetrics& metrics,
                                   QHash<QString, qint64> newestRanks, QDateTime snapshotStartedAt)
{
    QList<Album> writable;
    for (const Album& album : albums) {
        if (!album.id.trimmed().isEmpty() && !isExternalCatalogId(album.id, album.isExternal)) {
            writable.append(album);
        }
    }
    LibraryDao library(engine.database(), metrics.handles.writeScope);
    // Even with no album to write, the order of the newest albums may have moved, so the ranks are
    // stored. This path counts no write batch and reports no metadata change.
    if (writable.isEmpty()) {
        co_await library.applyRecentlyAddedRanks(rankMap(newestRanks), false);
        co_return;
    }
    ProbeWrite work;
    work.database = &engine.database();
    work.snapshotStartedAt = snapshotStartedAt;
    work.ranks = rankMap(newestRanks);
    QSet<QString> known = co_await engine.database().libraryDao().getAllArtistIds();
    QStringList ids;
    for (const Album& album : writable) {
        ids.append(album.id);
        const QString artistId = trimmedArtistId(album);
        // Artists already stored are left alone, so a placeholder cannot replace their details.
        // Adding the id to the known set below keeps two new albums by one artist from creating
        // two placeholders.
        if (artistId.isEmpty() || known.contains(artistId)) {
            continue;
        }
        known.insert(artistId);
        const QString name = album.artist.value_or(QString()).trimmed();
        ArtistsTableCompanion artist;
        artist.id = artistId;
        artist.name = name.isEmpty() ? QStringLiteral("Unknown Artist") : name;
        work.artists.append(artist);
    }
    // The old rows must be read before the write, which would replace the values that the song
    // check compares.
    QHash<QString, AlbumsTableData> rows;
    for (const AlbumsTableData& row : co_await engine.database().libraryDao().getAlbumsByIds(ids)) {
        rows.insert(row.id, row);
    }
    QSet<QString> needSongs;
    for (const Album& album : writable) {
        const auto row = rows.constFind(album.id);
        if (row == rows.cend() || albumNeedsSongVerification(*row, album)) {
            needSongs.insert(album.id);
            work.needSongs.append(album.id);
        }
    }
    AlbumChangeSetOptions options;
    options.newestRanks = newestRanks;
    work.albums = toAlbumCompanions(writable, needSongs, options);
    // The lambda refers to the work held in this coroutine's frame, which stays alive because the
    // transaction is awaited here.
    std::function<QCoro::Task<void>(DatabaseTransaction&)> write = [&work](DatabaseTransaction& tx) {
        return writeProbe(work, tx);
    };
    co_await engine.database().transaction(write, metrics.handles.writeScope);
    // Reached only when the transaction succeeded; an exception leaves both metrics as they were.
    metrics.metadataChanged = true;
    metrics.countWriteBatch();
}

} // namespace tarlo
