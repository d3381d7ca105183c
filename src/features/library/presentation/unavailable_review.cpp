/*
 * Turns review rows for items missing from the server into a sectioned list and carries out what
 * the user decides about them. Loading fetches the library rows behind the old ids once; the list,
 * the liked checks and the removal wording are then worked out from that snapshot without further
 * queries. Removing and relinking re-read database state inside a transaction of their own and
 * record the review row's disposition there, in the same unit as the change itself. Cached files
 * are deleted only after such a transaction has ended.
 */
#include "features/library/presentation/unavailable_review.h"

#include "common/app_logger.h"
#include "common/credential_redaction.h"
#include "common/error_description.h"
#include "database/daos/cached_file_paths.h"
#include "database/daos/library_dao.h"
#include "database/daos/library_sync_dao.h"
#include "database/daos/song_identity_dao.h"
#include "database/daos/star_sync_dao.h"
#include "database/tarlo_database.h"
#include "utils/catalog_source.h"


#include <algorithm>
#include <map>
#include <memory>

namespace tarlo {

namespace {

// A missing title sorts as an empty string, so its card, shown as "Unknown Item", comes before the
// titled ones and not under U.
QString lowerTitle(const ReviewRow& row) { return row.savedTitle.value_or(QString()).toLower(); }

void sortByTitle(QList<ReviewRow>& rows)
{
    // Stable, so rows whose titles differ only in case, or are equal, keep the order they arrived
    // in.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const ReviewRow& a, const ReviewRow& b) { return lowerTitle(a) < lowerTitle(b); });
}

ReviewEntry heading(QString title, QString subtitle = {})
{
    ReviewEntry entry;
    entry.kind = ReviewEntry::Kind::heading;
    entry.title = std::move(title);
    entry.subtitle = std::move(subtitle);
    return entry;
}

ReviewEntry card(const UnavailableReviewData& data, const ReviewRow& row)
{
    ReviewEntry entry;
    entry.kind = ReviewEntry::Kind::card;
    entry.title = row.savedTitle.value_or(QStringLiteral("Unknown Item"));
    entry.subtitle = row.savedSubtitle.value_or(QString());
    entry.row = row;
    entry.reason = reviewReasonText(row.reason);
    entry.liked = isLikedReviewItem(data, row);
    // Tells the view whether there is anything to pick from; the candidate ids themselves stay in
    // the row's JSON.
    entry.hasCandidates = !reviewCandidateIds(row.candidateJson).isEmpty();
    return entry;
}

// A song absent from the snapshot passes no flag instead of false, which leaves
// isExternalCatalogItem to judge by the id and an unknown flag.
bool isExternalSong(const UnavailableReviewData& data, const ReviewRow& row)
{
    const auto song = data.songsById.constFind(row.oldId);
    const std::optional<bool> flag =
        song == data.songsById.cend() ? std::nullopt : std::optional<bool>(song->isExternal);
    return isExternalCatalogItem(row.oldId, flag);
}

} // namespace

QString reviewReasonText(const QString& reason)
{
    if (reason == QStringLiteral("ambiguousMatch"))
        return QStringLiteral("More than one replacement could fit. Pick the right one before anything is relinked.");
    if (reason == QStringLiteral("conflictingMbid"))
        return QStringLiteral("The library shows conflicting details for this item. Check before anything is relinked.");
    // The default for each reason other than the two above, including an empty or unfamiliar one.
    return QStringLiteral("No longer on your server. It stays in your likes, ratings and playlists until you decide.");
}

// Rows come in by value because the coroutine suspends during the queries and must own what it
// reads afterwards. A row of a kind other than album, artist or song triggers no lookup but still
// ends up in the result's items.
QCoro::Task<UnavailableReviewData> loadUnavailableReviewData(TarloDatabase& database, QList<ReviewRow> rows)
{
    UnavailableReviewData data;
    QStringList songIds;
    QStringList albumIds;
    QStringList artistIds;
    for (const auto& row : rows) {
        if (row.entityType == IdentityKind::album)
            albumIds.append(row.oldId);
        else if (row.entityType == IdentityKind::artist)
            artistIds.append(row.oldId);
        else if (row.entityType == IdentityKind::song)
            songIds.append(row.oldId);
    }
    // Each lookup is skipped when no row needs it. Songs are kept whole, since grouping needs
    // their album and artist names; for albums and artists only the liked state matters, so a key
    // is enough.
    LibraryDao& library = database.libraryDao();
    if (!songIds.isEmpty()) {
        for (auto& song : co_await library.getSongsByIds(songIds))
            data.songsById.insert(song.id, song);
    }
    if (!albumIds.isEmpty()) {
        for (const auto& album : co_await library.getAlbumsByIds(albumIds)) {
            // The key is the kind's word, a colon and the id: a starred album 42 becomes
            // "album:42". The prefix keeps an album and an artist with the same id apart, and
            // isLikedReviewItem has to build the key the same way.
            if (album.starred)
                data.likedKeys.insert(QStringLiteral("album:") + album.id);
        }
    }
    if (!artistIds.isEmpty()) {
        for (const auto& artist : co_await library.getArtistsByIds(artistIds)) {
            if (artist.starred)
                data.likedKeys.insert(QStringLiteral("artist:") + artist.id);
        }
    }
    // Moved last, after the loop above has finished reading the rows.
    data.items = std::move(rows);
    co_return data;
}

// A song counts as liked when its library row was found, has a star and isn't external. Albums and
// artists are looked up among the keys gathered while loading, so one whose library row is gone
// counts as not liked.
bool isLikedReviewItem(const UnavailableReviewData& data, const ReviewRow& row)
{
    if (row.entityType == IdentityKind::song) {
        const auto song = data.songsById.constFind(row.oldId);
        return song != data.songsById.cend() && song->starred.has_value()
               && !isExternalCatalogItem(row.oldId, song->isExternal);
    }
    return data.likedKeys.contains(row.entityType.text() + QLatin1Char(':') + row.oldId);
}

QList<ReviewEntry> buildReviewEntries(const UnavailableReviewData& data)
{
    QList<ReviewRow> albums;
    QList<ReviewRow> artists;
    QList<ReviewRow> songs;
    bool anyLiked = false;
    // Splits the rows by kind, with anything that is neither album nor artist going to the songs
    // so that no row drops out of the list.
    for (const auto& row : data.items) {
        if (row.entityType == IdentityKind::album)
            albums.append(row);
        else if (row.entityType == IdentityKind::artist)
            artists.append(row);
        else
            songs.append(row);
        anyLiked = anyLiked || isLikedReviewItem(data, row);
    }
    // Sorting comes before the grouping below: groups are filled by appending, so each one
    // inherits the title order without a sort of its own.
    sortByTitle(albums);
    sortByTitle(artists);
    sortByTitle(songs);

    struct Group {
        QString album;
        QString artist;
        QList<ReviewRow> songs;
    };
    // Keyed by lower-cased album and artist for the order, then the exact
    // names, so names differing in case stay apart but sit together.
    std::map<std::tuple<QString, QString, QString, QString>, Group> groups;
    QList<ReviewRow> otherSongs;
    for (const auto& row : songs) {
        const auto song = data.songsById.constFind(row.oldId);
        // An unknown song, a missing album name and a name of spaces alone all become empty here
        // and go to the other songs. That check also guards the song iterator, which is
        // dereferenced below and would be the end iterator for an unknown song.
        const QString album = song == data.songsById.cend() ? QString() : song->albumName.value_or(QString()).trimmed();
        if (album.isEmpty()) {
            otherSongs.append(row);
            continue;
        }
        const QString artist = song->artistName.value_or(QString()).trimmed();
        // Songs from "Blue" and "blue" by the same artist share the first two key parts and differ
        // in the third, giving two neighbouring groups. Names are trimmed beforehand, so "Blue "
        // joins "Blue".
        Group& group = groups[{album.toLower(), artist.toLower(), album, artist}];
        group.album = album;
        group.artist = artist;
        group.songs.append(row);
    }

    QList<ReviewEntry> entries;
    ReviewEntry intro;
    intro.kind = ReviewEntry::Kind::introduction;
    intro.title = QStringLiteral(
        "These items are no longer on your server. Your likes, ratings and playlists still keep them, and nothing is "
        "deleted unless you choose.");
    // True as soon as one row is liked, so a list with nothing to unlike doesn't offer the bulk
    // action.
    intro.offersRemoveAll = anyLiked;
    entries.append(intro);
    if (!albums.isEmpty()) {
        entries.append(heading(QStringLiteral("Albums")));
        for (const auto& row : albums)
            entries.append(card(data, row));
    }
    if (!artists.isEmpty()) {
        entries.append(heading(QStringLiteral("Artists")));
        for (const auto& row : artists)
            entries.append(card(data, row));
    }
    // The map iterates in key order, so the groups come out by album and then artist, ignoring
    // case first.
    for (const auto& [key, group] : groups) {
        entries.append(heading(group.album, group.artist));
        for (const auto& row : group.songs)
            entries.append(card(data, row));
    }
    if (!otherSongs.isEmpty()) {
        entries.append(heading(QStringLiteral("Other Songs")));
        for (const auto& row : otherSongs)
            entries.append(card(data, row));
    }
    return entries;
}

// Keeps the chosen rows that are liked and not external songs, in the order they were chosen.
QList<ReviewRow> removableReviewItems(const UnavailableReviewData& data, const QList<ReviewRow>& chosen)
{
    QList<ReviewRow> result;
    for (const auto& row : chosen) {
        if (isLikedReviewItem(data, row) && !(row.entityType == IdentityKind::song && isExternalSong(data, row)))
            result.append(row);
    }
    return result;
}

// The wording counts the removable rows, not the chosen ones: with five chosen and two of them
// liked albums it speaks of 2 albums. None means there is nothing to confirm.
std::optional<QString> removeFromLikedMessage(const UnavailableReviewData& data, const QList<ReviewRow>& chosen)
{
    const QList<ReviewRow> removable = removableReviewItems(data, chosen);
    if (removable.isEmpty())
        return std::nullopt;
    // A set of the kinds present decides the noun. Two albums give "These 2 albums leave"; an
    // album and a song give "These 2 items leave". Kinds other than album and artist are worded as
    // songs.
    QSet<QString> kinds;
    for (const auto& row : removable)
        kinds.insert(row.entityType == IdentityKind::album || row.entityType == IdentityKind::artist
                         ? row.entityType.text()
                         : QStringLiteral("song"));
    const QString kind = kinds.size() == 1 ? *kinds.cbegin() : QStringLiteral("item");
    if (removable.size() == 1) {
        return QStringLiteral("This %1 leaves your Liked list. Downloads and playlists keep it.").arg(kind);
    }
    return QStringLiteral("These %1 %2s leave your Liked list. Downloads and playlists keep them.")
        .arg(removable.size())
        .arg(kind);
}

QCoro::Task<int> removeReviewItemsFromLiked(TarloDatabase& database, QList<ReviewRow> items)
{
    // The closure is a named local because a coroutine lambda reads its captures through the
    // closure object, which must stay alive until the awaited transaction has finished. It holds
    // its own copy of the items but only a reference to the database.
    auto remove = [&database, items](DatabaseTransaction& tx) -> QCoro::Task<int> {
        LibraryDao library(database, tx);
        StarSyncDao stars(database, tx);
        LibrarySyncDao sync(database, tx);
        QStringList songIds;
        for (const auto& row : items) {
            if (row.entityType != IdentityKind::album && row.entityType != IdentityKind::artist)
                songIds.append(row.oldId);
        }
        // Read again within the transaction, so the choice between the two ways of unstarring
        // below rests on the current row and not on what the list was built from.
        QHash<QString, SongsTableData> songs;
        if (!songIds.isEmpty()) {
            for (auto& song : co_await library.getSongsByIds(songIds))
                songs.insert(song.id, song);
        }
        QStringList clearSongs;
        std::map<QString, QStringList> clearOthers;
        int decided = 0;
        for (const auto& row : items) {
            if (row.entityType == IdentityKind::album || row.entityType == IdentityKind::artist) {
                clearOthers[row.entityType.text()].append(row.oldId);
            } else {
                const auto song = songs.constFind(row.oldId);
                const std::optional<bool> flag =
                    song == songs.cend() ? std::nullopt : std::optional<bool>(song->isExternal);
                // An external song is passed over entirely: its star stays, its review row keeps
                // its disposition and it isn't counted in the result.
                if (isExternalCatalogItem(row.oldId, flag))
                    continue;
                // A song marked as deleted on the server has its star cleared locally, in one
                // batch after the loop; one the server still has goes through setStarred. A song
                // with no library row has no star to change, yet its review row is still settled
                // and counted.
                if (song != songs.cend()) {
                    if (song->serverDeletedAt)
                        clearSongs.append(row.oldId);
                    else
                        co_await stars.setStarred(row.oldId, AnnotatedItemType::song, false);
                }
            }
            co_await sync.setRecoveryReviewDisposition(row.id, QStringLiteral("removedFromLiked"));
            ++decided;
        }
        if (!clearSongs.isEmpty())
            co_await stars.clearLocalStars(clearSongs, AnnotatedItemType::song);
        // The map's keys are stored words, so each is turned back into its enum value before the
        // call; a word without a match is skipped.
        for (const auto& [type, ids] : clearOthers) {
            // Only the album and artist words are gathered here.
            if (const std::optional<AnnotatedItemType> kind = valueOfStoredWord<AnnotatedItemType>(type))
                co_await stars.clearLocalStars(ids, *kind);
        }
        co_return decided;
    };
    co_return co_await database.transaction(remove);
}

// Counts of zero are left out, so 2 playlist entries and nothing else give the single line
// "Playlist entries: 2". The fallback line keeps the result from being empty.
QStringList ReviewReferenceSummary::lines() const
{
    QStringList result;
    const std::pair<qint64, const char*> counts[] = {
        {cachedCopies, "Downloads and cached copies: %1"},
        {playlistEntries, "Playlist entries: %1"},
        {playHistoryEntries, "Played before: %1"},
        {queueEntries, "Play queue entries: %1"},
        {pendingAnnotations, "Pending like or rating actions: %1"},
        {followingItems, "Songs that follow this item: %1"},
    };
    for (const auto& [count, text] : counts) {
        if (count > 0)
            result.append(QString::fromLatin1(text).arg(count));
    }
    if (result.isEmpty())
        result.append(QStringLiteral("No local references to carry over."));
    return result;
}

namespace {

// Pairs a query with the summary field its count is added to, so one loop can serve each kind of
// item.
struct ReferenceQuery {
    const char* sql;
    qint64 ReviewReferenceSummary::*into;
};

// One count per table that can hold the old id; built outside the coroutine.
QList<ReferenceQuery> referenceQueriesFor(const StoredName<IdentityKind>& entityType)
{
    using R = ReviewReferenceSummary;
    if (entityType == IdentityKind::album) {
        return {{"SELECT COUNT(*) AS amount FROM songs WHERE album_id = ?", &R::followingItems},
                {"SELECT COUNT(*) AS amount FROM star_sync_queue WHERE item_type = 'album' AND item_id = ?",
                 &R::pendingAnnotations}};
    }
    // Two queries feed the same field: an artist with 3 songs and 2 albums ends up with 5
    // following items.
    if (entityType == IdentityKind::artist) {
        return {{"SELECT COUNT(*) AS amount FROM songs WHERE artist_id = ?", &R::followingItems},
                {"SELECT COUNT(*) AS amount FROM albums WHERE artist_id = ?", &R::followingItems},
                {"SELECT COUNT(*) AS amount FROM star_sync_queue WHERE item_type = 'artist' AND item_id = ?",
                 &R::pendingAnnotations}};
    }
    // Reached for songs and for any kind that isn't album or artist. Only complete downloads count
    // as cached copies, so one still under way isn't reported.
    return {{"SELECT COUNT(*) AS amount FROM cached_tracks WHERE song_id = ? AND download_status = 'complete'",
             &R::cachedCopies},
            {"SELECT COUNT(*) AS amount FROM playlist_songs WHERE song_id = ?", &R::playlistEntries},
            {"SELECT COUNT(*) AS amount FROM play_history WHERE song_id = ?", &R::playHistoryEntries},
            {"SELECT COUNT(*) AS amount FROM play_queue_items WHERE song_id = ?", &R::queueEntries},
            {"SELECT COUNT(*) AS amount FROM star_sync_queue WHERE item_type = 'song' AND item_id = ?",
             &R::pendingAnnotations}};
}

} // namespace

QCoro::Task<ReviewReferenceSummary> countReviewReferences(TarloDatabase& database, ReviewRow row)
{
    // Reads the count by position, so each query has to return it as its first column.
    const RowMapper<qint64> amount = [](const Statement& s) { return s.columnInt64(0); };
    ReviewReferenceSummary summary;
    const QList<ReferenceQuery> queries = referenceQueriesFor(row.entityType);
    for (const ReferenceQuery& query : queries) {
        // Each query has exactly one placeholder, filled with the old id; a query added to the
        // table must keep to that.
        SqlParams params;
        params.push_back(SqlValue(row.oldId));
        const auto rows = co_await database.select<qint64>(QString::fromLatin1(query.sql), params, amount);
        // Adds instead of assigning, because several queries may share a field; assigning would
        // leave an artist with the album count alone.
        summary.*query.into += rows.empty() ? 0 : rows.front();
    }
    co_return summary;
}

// No notice means there is nothing to tell the user, which covers both a successful relink and
// picking the item itself.
std::optional<QString> relinkOutcomeNotice(RelinkOutcome outcome)
{
    switch (outcome) {
    case RelinkOutcome::relinked:
    case RelinkOutcome::unchanged: return std::nullopt;
    case RelinkOutcome::alreadyResolved: return QStringLiteral("This entry was already resolved.");
    case RelinkOutcome::selectionGone:
        return QStringLiteral("This selection is no longer current. Nothing was changed; the list was refreshed.");
    case RelinkOutcome::failed: return QStringLiteral("Couldn\u2019t relink this item. Try again.");
    }
    return std::nullopt;
}

// Moves what refers to the old id over to the chosen one and settles the review row. The checks
// run before the first change, so a row already decided or a vanished target ends the transaction
// without altering anything.
QCoro::Task<RelinkOutcome> relinkReviewItem(TarloDatabase& database, ReviewRow row, QString newId,
                                            QStringList cacheRoots)
{
    // Choosing the same id returns before any transaction starts, so the review row stays as it
    // was.
    if (newId == row.oldId)
        co_return RelinkOutcome::unchanged;
    // Shared between this coroutine and the transaction body: remapSong receives the list inside,
    // and the paths in it are read here after the transaction has ended.
    auto deferred = std::make_shared<QStringList>();
    auto relink = [&database, row, newId, deferred](DatabaseTransaction& tx) -> QCoro::Task<RelinkOutcome> {
        // Checked inside the same transaction as the update, so a decision made since the list was
        // shown is noticed. A review row that no longer exists counts as not pending too, and is
        // reported as already resolved.
        auto stillPending = [id = row.id](Connection& c) {
            Statement read = c.prepare(QStringLiteral("SELECT disposition FROM library_recovery_review WHERE id = ?"));
            read.bindInt64(1, id);
            return read.step() == StepResult::Row && read.columnText(0) == QStringLiteral("pending");
        };
        const bool pending = co_await tx.write(stillPending);
        if (!pending)
            co_return RelinkOutcome::alreadyResolved;
        LibraryDao library(database, tx);
        // The target was picked from a list that may be out of date, so it's looked up again in
        // the table of the row's kind before anything is linked to it.
        bool exists = false;
        if (row.entityType == IdentityKind::album)
            exists = (co_await library.getAlbumById(newId)).has_value();
        else if (row.entityType == IdentityKind::artist)
            exists = (co_await library.getArtistById(newId)).has_value();
        else
            exists = (co_await library.getSongById(newId)).has_value();
        if (!exists)
            co_return RelinkOutcome::selectionGone;
        // Albums and artists get an alias recorded, while a song is remapped and may leave files
        // behind, which is why only that call takes the deferred list. The new id goes first and
        // the old id last in all three calls; swapping them would reverse the link.
        SongIdentityDao identity(database, tx);
        const QString reason = QStringLiteral("manualReview");
        if (row.entityType == IdentityKind::album)
            co_await identity.recordAlbumAlias(newId, reason, row.oldId);
        else if (row.entityType == IdentityKind::artist)
            co_await identity.recordArtistAlias(newId, reason, row.oldId);
        else
            co_await identity.remapSong(newId, reason, row.oldId, deferred);
        LibrarySyncDao sync(database, tx);
        // Comes after the identity change, so an exception there leaves the row pending and the
        // user can try again.
        co_await sync.setRecoveryReviewDisposition(row.id, QStringLiteral("relinked"));
        co_return RelinkOutcome::relinked;
    };
    // The exception is kept and dealt with after the handler. Callers therefore get the failed
    // outcome for an error in the transaction, not an exception.
    std::exception_ptr failure;
    RelinkOutcome outcome = RelinkOutcome::failed;
    try {
        outcome = co_await database.transaction(relink);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // The error text may carry connection details, so the whole message goes through redaction
        // before it's logged.
        AppLogger::warning(redactCredentials(
            QStringLiteral("Manual relink failed for %1: %2").arg(row.oldId, errorText(failure))));
        co_return RelinkOutcome::failed;
    }
    // Files the old song gave up go once the move is committed; a path read
    // back from a row is never trusted to lie where the cache keeps files.
    if (!deferred->isEmpty())
        deleteCachedFiles(*deferred, cacheRoots);
    // Also reached when the entry was already resolved or the selection was gone; both return
    // before remapSong is given the list, so no file is deleted for them.
    co_return outcome;
}

} // namespace tarlo
