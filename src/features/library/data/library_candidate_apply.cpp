// The one transaction that publishes a candidate generation: the changed
// staged rows into the library tables, local star and rating changes kept,
// absent rows deleted or preserved as provisional, identities reconciled,
// the sync state and the ledger written. Between the pages of staged rows
// it lets a waiting write (a like, say) go first: the attempt is rolled
// back and starts again, reading the local changes anew.

#include "features/library/data/catalog_candidate_pipeline.h"
#include "features/library/data/entity_identity_reconciler.h"

#include "common/app_logger.h"
#include "common/read_ahead.h"
#include "database/daos/library_dao.h"
#include "database/daos/library_sync_candidate_dao.h"
#include "database/daos/song_identity_dao.h"
#include "database/daos/star_sync_dao.h"
#include "database/rules/library_sync_state_rules.h"
#include "database/tables/column_codec.h"
#include "features/library/domain/catalog_diff.h"

namespace tarlo {

namespace {

// Page size of the walk over library songs missing from the candidate. Each page is resolved
// before the next one is read, so at most 48 such rows are held at once.
constexpr int kMissingSongsPage = 48;
// Retained song ids per user state lookup: 1200 ids are asked for as 500, 500 and 200.
constexpr int kReviewBatch = 500;

// An album that waited for its songs keeps waiting while it still holds
// external provisional songs.
constexpr char kKeepWaitingSql[] =
    "UPDATE albums SET songs_hydrated = 0 WHERE id = ? AND is_external = 0 AND is_provisional = 0 "
    "AND EXISTS (SELECT 1 FROM songs s WHERE s.album_id = albums.id AND s.is_external = 1 AND s.is_provisional = 1)";
// Stamps only albums whose songs were hydrated for this generation. A carried forward album keeps
// its earlier stamp, as its songs were not fetched anew. The values are bound in the order time,
// server id, generation.
constexpr char kVerifiedSql[] =
    "UPDATE albums SET songs_verified_at = ? WHERE id IN (SELECT id FROM library_sync_candidate_albums "
    "WHERE server_id = ? AND generation = ? AND songs_hydrated = 1 AND carried_forward = 0)";

using IdsByKind = QHash<QString, QSet<QString>>;

// Keeps the order of the page and does not drop duplicates. Works for any row type with an id
// member, so staged rows and library rows can both be passed.
template <typename Row>
QStringList idsOfRows(const QList<Row>& rows)
{
    QStringList ids;
    ids.reserve(rows.size());
    for (const Row& row : rows) {
        ids.append(row.id);
    }
    return ids;
}

// Turns a staged artist into a library change. A field that is not assigned stays out of the
// change, while one assigned an empty optional is written as null. The star relies on the first,
// the availability on the second.
ArtistsTableCompanion artistChange(const LibrarySyncCandidateDao::ArtistRow& row, qint64 generation,
                                   const IdsByKind& pendingStars)
{
    ArtistsTableCompanion change;
    change.id = row.id;
    change.name = row.name;
    change.albumCount = row.albumCount;
    change.coverArt = row.coverArt;
    change.artistMbid = row.artistMbid;
    // The staged star may be older than a local change to it, so it is left out while one is
    // pending. The sets are keyed by kind, and a kind without pending changes yields an empty set.
    if (!pendingStars.value(QStringLiteral("artist")).contains(row.id)) {
        change.starred = row.starred;
    }
    change.catalogAvailability = std::optional<QString>();
    change.catalogGeneration = std::optional<qint64>(generation);
    return change;
}

// As artistChange, with the rating guarded in the same way as the star. The caller must pass in
// knownArtists each artist id of the page that has a row, since an id left out of it loses its
// reference even if the artist exists.
AlbumsTableCompanion albumChange(const LibrarySyncCandidateDao::AlbumRow& row, qint64 generation,
                                 const IdsByKind& pendingStars, const IdsByKind& pendingRatings,
                                 const QSet<QString>& knownArtists)
{
    AlbumsTableCompanion change;
    change.id = row.id;
    change.name = row.name;
    // A dangling artist reference would fail the foreign key.
    if (row.artistId && knownArtists.contains(*row.artistId)) {
        change.artistId = row.artistId;
    } else {
        change.artistId = std::optional<QString>();
    }
    change.artistName = row.artistName;
    change.artists = row.artists;
    change.songCount = row.songCount;
    change.duration = row.duration;
    change.year = row.year;
    change.coverArt = row.coverArt;
    change.releaseMbid = row.releaseMbid;
    // Not final for an album that was waiting for its songs: kKeepWaitingSql may set it back to 0
    // after the upsert.
    change.songsHydrated = row.songsHydrated;
    change.playCount = row.playCount;
    change.serverCreatedAt = row.serverCreatedAt;
    change.recentlyAddedRank = row.recentlyAddedRank;
    if (!pendingStars.value(QStringLiteral("album")).contains(row.id)) {
        change.starred = row.starred;
    }
    if (!pendingRatings.value(QStringLiteral("album")).contains(row.id)) {
        change.userRating = row.userRating;
    }
    change.catalogAvailability = std::optional<QString>();
    change.catalogGeneration = std::optional<qint64>(generation);
    return change;
}

// Builds the change for one staged song under the same rules as albumChange: an artist without a
// row becomes null, and a star or rating with a pending local change is left out. The album id is
// taken over unchecked, so the album pages have to be written before the songs.
SongsTableCompanion songChange(const LibrarySyncCandidateDao::SongRow& row, qint64 generation,
                               const IdsByKind& pendingStars, const IdsByKind& pendingRatings,
                               const QSet<QString>& knownArtists)
{
    SongsTableCompanion change;
    change.id = row.id;
    change.title = row.title;
    change.albumId = row.albumId;
    if (row.artistId && knownArtists.contains(*row.artistId)) {
        change.artistId = row.artistId;
    } else {
        change.artistId = std::optional<QString>();
    }
    change.artistName = row.artistName;
    change.albumName = row.albumName;
    change.track = row.track;
    change.discNumber = row.discNumber;
    change.duration = row.duration;
    change.bitRate = row.bitRate;
    change.sampleRate = row.sampleRate;
    change.contentType = row.contentType;
    change.suffix = row.suffix;
    change.size = row.size;
    change.coverArt = row.coverArt;
    change.recordingMbid = row.recordingMbid;
    change.playCount = row.playCount;
    change.createdAt = row.createdAt;
    change.replayGainTrackGain = row.replayGainTrackGain;
    change.replayGainAlbumGain = row.replayGainAlbumGain;
    change.replayGainTrackPeak = row.replayGainTrackPeak;
    change.replayGainAlbumPeak = row.replayGainAlbumPeak;
    change.genres = row.genres;
    if (!pendingStars.value(QStringLiteral("song")).contains(row.id)) {
        change.starred = row.starred;
    }
    if (!pendingRatings.value(QStringLiteral("song")).contains(row.id)) {
        change.userRating = row.userRating;
    }
    // The song is part of the candidate, so an earlier mark of its deletion on the server is
    // cleared, and so is its availability mark below.
    change.serverDeletedAt = std::optional<QDateTime>();
    change.catalogAvailability = std::optional<QString>();
    change.catalogGeneration = std::optional<qint64>(generation);
    return change;
}

// Which artist rows exist, asked once per id: no artist row is written or
// removed between the artist pages and the end of the song pages, and the
// songs of a page mostly name artists seen on earlier pages.
struct ArtistPresence {
    // Three states per id: true for a row that exists, false for one that was looked up and not
    // found, and no entry for an id not asked about yet.
    QHash<QString, bool> known;

    // Returns those of the given ids that have an artist row and queries only the ones not seen
    // before. With a already known as present, the ids a, b, a lead to a query for b alone; if b
    // has no row, the result is just a, and b is not asked for again.
    QCoro::Task<QSet<QString>> existing(LibraryDao& library, const QStringList& ids)
    {
        QStringList unknown;
        for (const QString& id : ids) {
            if (!known.contains(id) && !unknown.contains(id)) {
                unknown.append(id);
            }
        }
        if (!unknown.isEmpty()) {
            // Every unknown id is first put down as absent, and the rows found then turn theirs to
            // true. Without this an id with no row would be queried again on each page that names
            // it.
            for (const QString& id : unknown) {
                known.insert(id, false);
            }
            for (const ArtistsTableData& row : co_await library.getArtistsByIds(unknown)) {
                known.insert(row.id, true);
            }
        }
        QSet<QString> present;
        for (const QString& id : ids) {
            if (known.value(id)) {
                present.insert(id);
            }
        }
        co_return present;
    }
};

// One page of changed staged songs into the library, with the ids whose
// cover the change moves.
QCoro::Task<void> applySongPage(LibraryDao& library, ArtistPresence& artistPresence, const CandidateApply& apply,
                                const QList<LibrarySyncCandidateDao::SongRow>& page, qint64 generation,
                                const IdsByKind& pendingStars, const IdsByKind& pendingRatings,
                                bool libraryEmpty, QStringList& coverChanged)
{
    // Into a library that held no song, a staged song has no stored row to
    // look up: each id is written once, and nothing else writes songs while
    // the transaction is open.
    QHash<QString, SongsTableData> stored;
    if (!libraryEmpty) {
        for (const SongsTableData& row : co_await library.getSongsByIds(idsOfRows(page))) {
            stored.insert(row.id, row);
        }
    }
    QStringList artistIds;
    for (const auto& row : page) {
        if (row.artistId) {
            artistIds.append(*row.artistId);
        }
    }
    const QSet<QString> knownArtists = co_await artistPresence.existing(library, artistIds);
    QList<SongsTableCompanion> changes;
    for (const auto& row : page) {
        const auto it = stored.constFind(row.id);
        // Empty for a song new to the library, and for every song when the lookup above was
        // skipped.
        const std::optional<SongsTableData> live =
            it == stored.constEnd() ? std::nullopt : std::optional<SongsTableData>(*it);
        // A repair counts each song that songNeedsApply reports as a moved cover. Otherwise only a
        // stored song whose cover art id differs counts, so a song new to the library adds nothing
        // to the list.
        if (apply.isRepair) {
            if (songNeedsApply(row, live)) {
                coverChanged.append(row.id);
            }
        } else if (live && live->coverArt != row.coverArt) {
            coverChanged.append(row.id);
        }
        changes.append(songChange(row, generation, pendingStars, pendingRatings, knownArtists));
    }
    co_await library.upsertSongCompanions(changes);
}

OrderedJson countsJson(const LibraryCatalogCounts& counts)
{
    OrderedJson json = OrderedJson::object();
    json["artists"] = counts.artistRows;
    json["albums"] = counts.albumRows;
    json["songs"] = counts.songRows;
    return json;
}

// Hands every staged song of the generation to the session, then lets it
// settle its claims; ambiguous claims become reviews.
QCoro::Task<void> finishSongIdentitySession(DatabaseLibrarySyncEngine& engine, DatabaseTransaction& tx,
                                            SongIdentityReconciliationSession& session, qint64 generation,
                                            SyncRunMetrics& metrics, qint64 serverId, QStringList& filesToDelete)
{
    // The session can hold ambiguities from before this call. Only those added from here on are
    // filed as reviews below: with 3 at this point and 5 at the end, the entries at index 3 and 4
    // are used.
    const qsizetype ambiguitiesBefore = session.summary().ambiguities.size();
    // Both objects work on the open transaction, so they see the songs it has written but not yet
    // committed.
    LibrarySyncCandidateDao candidates(engine.database(), tx);
    LibraryDao library(engine.database(), tx);
    QString after;
    while (true) {
        const QList<LibrarySyncCandidateDao::SongRow> page = co_await candidates.getCandidatePage(serverId, generation, after);
        if (page.isEmpty()) {
            break;
        }
        // The next page starts after this id, so the walk needs no offset and ends with the first
        // empty page.
        after = page.last().id;
        // The session gets the rows as they now stand in the library, not the staged ones, so it
        // sees local stars and ratings that were kept.
        co_await session.observeServerSongs(co_await library.getSongsByIds(idsOfRows(page)));
    }
    SongIdentityDao identities(engine.database(), tx);
    // Has to wait until the last page is observed: before that, the session does not know all
    // server songs that could lay claim to a local one.
    co_await session.settleClaims(identities);
    // Files are only collected for the caller here. A rollback restores rows but could not bring
    // back a deleted file.
    filesToDelete.append(session.takeDeferredFileDeletions());
    const SongIdentityReconciliationSummary summary = session.summary();
    // A review is about a local song the server may hold under another id:
    // it is filed under that song, and the server songs that could be it are
    // its candidates (a relink moves the local song's references to the one
    // the user picks).
    struct SongReview {
        SongIdentityMatchReason reason;
        QStringList serverSongIds;
    };
    // Keeps the order in which local songs first turn up, since a QHash has no fixed order to walk
    // in.
    QStringList reviewed;
    QHash<QString, SongReview> reviews;
    for (qsizetype i = ambiguitiesBefore; i < summary.ambiguities.size(); ++i) {
        const SongIdentityAmbiguous& ambiguity = summary.ambiguities.at(i);
        // Turns the result around, from local candidates per server song to server candidates per
        // local song. If s1 could be l1 or l2 and s2 could be l1, the reviews are l1 with s1 and
        // s2, and l2 with s1.
        for (const QString& localId : ambiguity.candidateIds) {
            auto it = reviews.find(localId);
            if (it == reviews.end()) {
                reviewed.append(localId);
                // A local song named by several ambiguities keeps the reason of the first one;
                // later ones only add their server songs.
                it = reviews.insert(localId, SongReview{ambiguity.reason, {}});
            }
            if (ambiguity.serverSongId && !it->serverSongIds.contains(*ambiguity.serverSongId)) {
                it->serverSongIds.append(*ambiguity.serverSongId);
            }
        }
    }
    LibrarySyncDao sync(engine.database(), tx);
    for (const QString& localId : reviewed) {
        const SongReview found = reviews.value(localId);
        // Created as an array explicitly, so a review without any server song id still holds an
        // empty list and not null.
        OrderedJson candidateIds = OrderedJson::array();
        for (const QString& id : found.serverSongIds) {
            candidateIds.push_back(id.toStdString());
        }
        OrderedJson details = OrderedJson::object();
        details["candidateIds"] = candidateIds;
        details["matchReason"] = songIdentityMatchReasonName(found.reason).toStdString();
        RecoveryReviewInput review;
        review.serverId = serverId;
        review.entityType = IdentityKind::song;
        review.oldId = localId;
        review.reason = QStringLiteral("ambiguousMatch");
        review.evidenceGeneration = generation;
        review.candidateJson = dumpOrderedJson(details);
        co_await sync.upsertRecoveryReview(review);
    }
    // Added and not assigned, because this function can run twice in one publication: for the
    // session that came with the candidate and for the one opened over newly provisional songs.
    metrics.canonicalizedSongCount += summary.canonicalizedCount;
    metrics.ambiguousMatchCount += summary.ambiguousCount;
    if (!summary.aliases.isEmpty() || summary.ambiguousCount > 0 || summary.retainedProvisionalCount > 0) {
        AppLogger::info(QStringLiteral("Song identity reconciliation: canonicalized=%1 ambiguous=%2 "
                                       "retainedProvisional=%3.")
                            .arg(summary.canonicalizedCount)
                            .arg(summary.ambiguousCount)
                            .arg(summary.retainedProvisionalCount));
    }
}

} // namespace

// The order of the steps matters. Artists come first because album and song changes drop
// references to artists without a row. Identities are settled while absent albums and artists
// still have their rows, and those are deleted only after the preserved tree is known. The counts,
// the sync state and the ledger come last, so they describe the finished result. The function does
// not commit; that is up to the owner of the transaction.
QCoro::Task<void> applyCatalogCandidate(DatabaseLibrarySyncEngine& engine, DatabaseTransaction& tx,
                                        CandidateApply& apply, SyncRunMetrics& metrics)
{
    TarloDatabase& database = engine.database();
    LibraryDao library(database, tx);
    LibrarySyncCandidateDao candidates(database, tx);
    LibrarySyncDao sync(database, tx);
    const qint64 serverId = apply.serverId;
    const qint64 generation = apply.generation;

    // Has to be read before the first write. Besides the ledger entry, it decides whether stored
    // albums are looked up at all and whether songs missing from the candidate are searched for.
    const LibraryCatalogCounts before = co_await library.getCatalogCounts();

    const QHash<QString, qint64> rankHash = co_await candidates.getCandidateRecentlyAddedRanks(serverId, generation);
    QMap<QString, qint64> ranks;
    for (auto it = rankHash.cbegin(); it != rankHash.cend(); ++it) {
        ranks.insert(it.key(), it.value());
    }
    co_await library.applyRecentlyAddedRanks(ranks, true);

    // Stars and ratings changed locally since the collection began may be missing from the staged
    // rows, which can have been fetched earlier than the change.
    IdsByKind pendingStars = co_await sync.getLocalMutationIds(apply.collectionStart, QStringLiteral("star"));
    IdsByKind pendingRatings = co_await sync.getLocalMutationIds(apply.collectionStart, QStringLiteral("rating"));
    StarSyncDao stars(database, tx);
    // Operations still in the queue count as well, whatever their age. A star set before the
    // collection began but not yet sent is unknown to the server, and the staged row would undo
    // it. Everything in the queue that is not a rating is treated as a star.
    const QList<StarSyncQueueTableData> queue = co_await stars.getQueuedOperations();
    for (const StarSyncQueueTableData& queued : queue) {
        if (queued.operation == QStringLiteral("rating")) {
            pendingRatings[queued.itemType.text()].insert(queued.itemId);
        } else {
            pendingStars[queued.itemType.text()].insert(queued.itemId);
        }
    }

    // Artists.
    QStringList writtenArtistIds;
    std::optional<QString> after;
    while (true) {
        tx.yieldToWaitingWrites();
        const QList<LibrarySyncCandidateDao::ArtistRow> page =
            co_await candidates.getCandidateArtistsPage(serverId, generation, after);
        if (page.isEmpty()) {
            break;
        }
        after = page.last().id;
        QList<ArtistsTableCompanion> changes;
        for (const auto& row : page) {
            // Collected on every run but used only by a repair, which bumps the cover revisions of
            // all written artists.
            writtenArtistIds.append(row.id);
            changes.append(artistChange(row, generation, pendingStars));
        }
        co_await library.upsertArtistCompanions(changes);
    }

    // Albums.
    ArtistPresence artistPresence;
    // Read before the album pages are written, since the upsert overwrites the hydrated flag and
    // the albums that were waiting could no longer be told apart.
    const QStringList unhydratedList = co_await library.getUnhydratedAlbumIds();
    const QSet<QString> unhydratedBefore(unhydratedList.cbegin(), unhydratedList.cend());
    QSet<QString> newAlbumIds;
    // The same ids in the order found, for the entity identity pass.
    QStringList newAlbumOrder;
    QStringList writtenAlbumIds;
    // As the songs below: the next staged page is read on a reader, and
    // into a library that held no album nothing is looked up.
    const bool noStoredAlbums = before.albumRows == 0;
    // Not bound to the transaction, unlike the candidates object above, so its reads can overlap
    // with the writes.
    LibrarySyncCandidateDao& staged = database.librarySyncCandidateDao();
    // A QCoro task starts running when it is created, so the first page is already being read
    // before the loop awaits it.
    QCoro::Task<QList<LibrarySyncCandidateDao::AlbumRow>> readingAlbums =
        staged.getCandidateAlbumsPage(serverId, generation, std::nullopt);
    while (true) {
        const QList<LibrarySyncCandidateDao::AlbumRow> page = co_await std::move(readingAlbums);
        if (page.isEmpty()) {
            break;
        }
        // Starts the next read before this page is written. From here until the next await a read
        // is in flight, so no exception may leave the loop without ending it first.
        readingAlbums = staged.getCandidateAlbumsPage(serverId, generation, page.last().id);
        // C++ does not allow co_await inside a catch block, so the exception is carried out of it
        // and dealt with below. The yield to waiting writes is inside the try too, so an attempt
        // that ends there also takes this path.
        std::exception_ptr failure;
        try {
            tx.yieldToWaitingWrites();
            const QStringList ids = idsOfRows(page);
            writtenAlbumIds.append(ids);
            QSet<QString> existing;
            // When the lookup is skipped, existing stays empty and every album of the page counts
            // as new, which is right for a library without albums.
            if (!noStoredAlbums) {
                for (const AlbumsTableData& row : co_await library.getAlbumsByIds(ids)) {
                    existing.insert(row.id);
                }
            }
            QStringList artistIds;
            for (const auto& row : page) {
                if (!existing.contains(row.id)) {
                    newAlbumIds.insert(row.id);
                    newAlbumOrder.append(row.id);
                }
                if (row.artistId) {
                    artistIds.append(*row.artistId);
                }
            }
            const QSet<QString> knownArtists = co_await artistPresence.existing(library, artistIds);
            QList<AlbumsTableCompanion> changes;
            for (const auto& row : page) {
                changes.append(albumChange(row, generation, pendingStars, pendingRatings, knownArtists));
            }
            co_await library.upsertAlbumCompanions(changes, false);
            // Must follow the upsert, which has just written the staged hydrated flag. An album
            // that was waiting and is staged as hydrated goes back to 0 if it still holds an
            // external provisional song; the others keep the staged value.
            for (const QString& id : ids) {
                if (!unhydratedBefore.contains(id)) {
                    continue;
                }
                SqlParams params;
                params.push_back(id);
                co_await tx.execute(QString::fromLatin1(kKeepWaitingSql), params);
            }
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            QCoro::Task<void> ending = endReadAheadThenRethrow(std::move(readingAlbums), failure);
            co_await std::move(ending);
        }
    }

    // Songs. Into an empty library they go without the song indexes, which
    // are built once from the written rows: less work than keeping each
    // index up row by row. The staged rows do not change while the
    // candidate is published, so their next page is read on a reader while
    // the writer writes this one.
    QStringList coverChanged;
    // The result has two uses: it tells applySongPage to skip the lookup of stored songs, and it
    // makes the rebuild after the loop necessary.
    const bool songIndexesDropped = co_await library.dropSongIndexesIfEmpty();
    QCoro::Task<QList<LibrarySyncCandidateDao::SongRow>> reading =
        staged.getCandidateSongsPage(serverId, generation, std::nullopt);
    while (true) {
        const QList<LibrarySyncCandidateDao::SongRow> page = co_await std::move(reading);
        if (page.isEmpty()) {
            break;
        }
        // Same pattern as for the albums: the loop is left normally only after an empty page has
        // been awaited, so no read is still running then.
        reading = staged.getCandidateSongsPage(serverId, generation, page.last().id);
        std::exception_ptr failure;
        try {
            tx.yieldToWaitingWrites();
            co_await applySongPage(library, artistPresence, apply, page, generation, pendingStars, pendingRatings,
                                   songIndexesDropped, coverChanged);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            QCoro::Task<void> ending = endReadAheadThenRethrow(std::move(reading), failure);
            co_await std::move(ending);
        }
    }
    // Done right after the last page, so the indexes are back before the steps below search the
    // songs.
    if (songIndexesDropped) {
        co_await library.rebuildSongIndexes();
    }

    QStringList bumpedAlbums;
    QStringList bumpedArtists;
    // Outside a repair both lists stay empty, and only the songs gathered in coverChanged get a
    // new cover revision.
    if (apply.isRepair) {
        bumpedAlbums = writtenAlbumIds;
        bumpedArtists = writtenArtistIds;
    }
    // The last point to give way: the identity sessions below act outside
    // the database (the playing song's remap, say).
    tx.yieldToWaitingWrites();
    co_await library.bumpCoverArtRevisions(bumpedAlbums, bumpedArtists, coverChanged);
    SqlParams verified;
    // The stamp is the start of the collection and not the time of publishing, so a change made on
    // the server in between does not count as verified.
    verified.push_back(dateTimeToSeconds(apply.collectionStart));
    verified.push_back(serverId);
    verified.push_back(generation);
    co_await tx.execute(QString::fromLatin1(kVerifiedSql), verified);

    qint64 aliases = 0;
    QList<SongIdentityAlias> songAliases;
    // Starts with the provisional songs known to the candidate and grows by those that become
    // provisional below. The album and artist pass near the end gets both.
    QList<SongsTableData> identitySongs = apply.provisionalSongs;
    if (apply.songSession) {
        // The first step that changes the metrics and the list of files to delete. It comes after
        // the last yield, so an attempt that gave way to a waiting write has not added to either.
        co_await finishSongIdentitySession(engine, tx, *apply.songSession, generation, metrics, serverId,
                                           apply.filesToDelete);
        aliases += apply.songSession->summary().aliases.size();
        songAliases.append(apply.songSession->summary().aliases);
    }

    // Absent entities: keep what the user still holds.
    const std::optional<QString> userName = apply.userName;
    const QSet<QString> keptAlbums =
        co_await sync.getIdsWithUserState(IdentityKind::album, apply.albumDeletions, userName, true);
    const QSet<QString> keptArtists =
        co_await sync.getIdsWithUserState(IdentityKind::artist, apply.artistDeletions, userName, true);
    QStringList protectedSongs;
    // The callback is optional; without it no song is protected beyond what the kept albums and
    // artists cover.
    if (engine.options().readProtectedSongIds) {
        const QSet<QString> ids = engine.options().readProtectedSongIds();
        protectedSongs = QStringList(ids.cbegin(), ids.cend());
    }
    // Has to run before anything absent is deleted. The returned tree names what was kept, and the
    // deletion lists below leave out its albums and artists.
    const PreservedProvisionalTree tree = co_await library.preserveProvisionalTree(
        keptAlbums, keptArtists, protectedSongs, apply.albumDeletions, apply.artistDeletions);

    qint64 removedSongs = 0;
    qint64 retainedUnavailable = 0;
    QStringList retainedIds;
    QString lastSong;
    // A library that held no song before holds only the candidate's now:
    // none of them is missing from it.
    while (before.songRows > 0) {
        const QList<SongsTableData> missing =
            co_await candidates.getSongsWithCandidates(serverId, generation, lastSong, kMissingSongsPage);
        if (missing.isEmpty()) {
            break;
        }
        // Moves past retained songs too, so the walk ends even if they would still be found as
        // missing.
        lastSong = missing.last().id;
        const RetainedServerSongsResult result = co_await library.resolveRemovedServerSongs(missing);
        // Each missing song is either removed or retained: a page of 48 with 5 retained adds 43 to
        // the first count and 5 to the second.
        removedSongs += missing.size() - result.retainedSongIds.size();
        retainedUnavailable += result.retainedSongIds.size();
        apply.filesToDelete.append(result.deferredCacheFiles);
        retainedIds.append(result.retainedSongIds);
    }

    // Songs that became provisional just now get their own identity pass.
    if (!tree.songIds.isEmpty() || retainedUnavailable > 0) {
        // Songs the candidate already listed as provisional are left out, so the second session is
        // opened only if there are others.
        QSet<QString> known;
        for (const SongsTableData& song : apply.provisionalSongs) {
            known.insert(song.id);
        }
        SongIdentityDao identities(database, tx);
        QList<SongsTableData> newProvisional;
        for (const SongsTableData& song : co_await identities.getProvisionalSongs()) {
            if (!known.contains(song.id)) {
                newProvisional.append(song);
                // Added even when no second session can be opened, so the album and artist pass
                // still sees these songs.
                identitySongs.append(song);
            }
        }
        if (!newProvisional.isEmpty() && engine.options().openSongIdentitySession) {
            // Named first: a braced temporary inside co_await is destroyed twice by g++ 12.
            SongIdentitySessionCallbacks callbacks{engine.options().onBeforeSongIdentityRemap,
                                                   engine.options().readActiveSongId};
            const std::shared_ptr<SongIdentityReconciliationSession> second =
                co_await engine.options().openSongIdentitySession(identities, std::move(callbacks));
            // Opening a session may yield none; the songs then simply go without this pass.
            if (second) {
                co_await finishSongIdentitySession(engine, tx, *second, generation, metrics, serverId,
                                                   apply.filesToDelete);
                aliases += second->summary().aliases.size();
                songAliases.append(second->summary().aliases);
            }
        }
    }

    for (qsizetype start = 0; start < retainedIds.size(); start += kReviewBatch) {
        const QStringList chunk = retainedIds.mid(start, kReviewBatch);
        // Only retained songs that carry user state get a review. A chunk without any is skipped.
        const QSet<QString> withState = co_await sync.getIdsWithUserState(IdentityKind::song, chunk, userName);
        if (withState.isEmpty()) {
            continue;
        }
        const QList<SongsTableData> rows =
            co_await library.getSongsByIds(QStringList(withState.cbegin(), withState.cend()));
        co_await sync.recordMissingFromCatalogReviews(serverId, generation, rows);
    }

    EntityIdentityReconcilerOptions entityOptions;
    entityOptions.userName = userName;
    // Makes the reconciler work within this transaction, where it sees the new rows and is rolled
    // back with them.
    entityOptions.transaction = &tx;
    EntityIdentityReconciler entities(database, entityOptions);
    // Runs after both song passes because it takes their aliases, and before the deletions, while
    // the absent albums and artists still have rows to compare.
    const EntityIdentityReconciliationSummary entitySummary =
        co_await entities.reconcile(generation, newAlbumOrder, identitySongs, serverId, songAliases);
    if (entitySummary.albumAliases > 0 || entitySummary.artistAliases > 0 || entitySummary.review > 0) {
        AppLogger::info(QStringLiteral("Album/artist identity reconciliation: albumAliases=%1 artistAliases=%2 "
                                       "review=%3.")
                            .arg(entitySummary.albumAliases)
                            .arg(entitySummary.artistAliases)
                            .arg(entitySummary.review));
    }

    QStringList albumsToDelete;
    // With 10 absent albums, 3 of them in the preserved tree, 7 are deleted.
    for (const QString& id : apply.albumDeletions) {
        if (!tree.albumIds.contains(id)) {
            albumsToDelete.append(id);
        }
    }
    QStringList artistsToDelete;
    for (const QString& id : apply.artistDeletions) {
        if (!tree.artistIds.contains(id)) {
            artistsToDelete.append(id);
        }
    }
    // Albums go before artists because album rows refer to artists.
    if (!albumsToDelete.isEmpty()) {
        apply.filesToDelete.append(co_await library.deleteAlbums(albumsToDelete));
    }
    co_await library.deleteArtists(artistsToDelete);
    co_await sync.pruneResolvedRecoveryReviews(serverId, generation, userName);

    // Read after the last deletion, so the ledger shows the net effect of the whole publication.
    const LibraryCatalogCounts afterCounts = co_await library.getCatalogCounts();

    LibraryPromotionDiagnostics diagnostics;
    diagnostics.analysisDurationMs = apply.analysisMs;
    // The elapsed time of a stopwatch that was never started has no meaning, so 0 is recorded.
    diagnostics.applyDurationMs = apply.stopwatch.isValid() ? apply.stopwatch.elapsed() : 0;
    diagnostics.unchanged = apply.unchanged;
    diagnostics.artistChanged = apply.artistChanged;
    diagnostics.albumChanged = apply.albumChanged;
    diagnostics.songChanged = apply.songChanged;
    diagnostics.removedSongs = removedSongs;
    diagnostics.pages = apply.pages;
    diagnostics.maximumPageSize = apply.maximumPageSize;
    diagnostics.maximumPageLatencyMs = apply.maximumPageLatencyMs;
    diagnostics.rssGrowthBytes = apply.rssGrowthBytes;
    diagnostics.aliases = aliases;
    diagnostics.albumAliases = entitySummary.albumAliases;
    diagnostics.artistAliases = entitySummary.artistAliases;
    // Written in the same transaction as the rows, so the state cannot report a generation as
    // published when its rows were rolled back.
    co_await sync.upsertSyncState(promotionCompletedChange(serverId, generation, diagnostics));
    co_await sync.completeRunningCatalogWork(serverId);

    OrderedJson details = OrderedJson::object();
    details["generation"] = generation;
    details["before"] = countsJson(before);
    details["after"] = countsJson(afterCounts);
    details["changed"] = apply.changed;
    details["unchanged"] = apply.unchanged;
    OrderedJson removed = OrderedJson::object();
    removed["artists"] = artistsToDelete.size();
    removed["albums"] = albumsToDelete.size();
    removed["songs"] = removedSongs;
    details["removed"] = removed;
    OrderedJson retained = OrderedJson::object();
    retained["artists"] = tree.artistIds.size();
    retained["albums"] = tree.albumIds.size();
    retained["songs"] = tree.songIds.size();
    details["retained"] = retained;
    // Kept apart from the retained songs above: those belong to the preserved tree, while this
    // counts songs missing from the candidate that were not removed.
    details["retainedUnavailable"] = retainedUnavailable;
    details["aliases"] = aliases;
    details["albumAliases"] = entitySummary.albumAliases;
    details["artistAliases"] = entitySummary.artistAliases;
    details["reviewEntries"] = entitySummary.review;
    co_await sync.appendLedgerEntry(serverId, QStringLiteral("catalogPromotion"),
                                    QStringLiteral("validatedFullCandidate"), details);
}

} // namespace tarlo
