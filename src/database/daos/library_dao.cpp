/*
 * Sets up the data-access object for songs, albums and artists, and holds the small helpers its
 * operations share. An object is bound either to the database with an optional scope or to an open
 * transaction, and that choice is fixed at construction. Kind words arriving as text are turned
 * into an enum first, and table names come from that enum, so caller text does not become a table
 * name here. The id helpers are separate steps (clean, drop repeats, slice, encode as JSON) that a
 * caller combines as needed. Table definitions are fetched from the database object on each call.
 */
#include "database/daos/library_dao.h"

#include "common/ordered_json.h"
#include "database/daos/library_artist_name_index_cache.h"
#include "database/daos/library_dao_internal.h"
#include "database/rules/rule_support.h"

#include <algorithm>

namespace tarlo {

// The base class is initialised before the members, so the message is built while both strings are
// still intact; only then are they moved. The two-argument arg() fills both places in one pass, so
// a value that itself contains "%1" is kept literally.
LibraryArgumentException::LibraryArgumentException(QString argumentName, QString value)
    : std::invalid_argument(QStringLiteral("Invalid argument (%1): \"%2\"").arg(argumentName, value).toStdString())
    , argumentName_(std::move(argumentName))
    , value_(std::move(value))
{
}

// A shared holder around the pointer, so that copies of the object taken before the index exists
// still see it once one of them creates it.
struct LibraryDao::ArtistNameIndexSlot {
    std::unique_ptr<LibraryArtistNameIndexCache> cache;
};

LibraryDao::LibraryDao(TarloDatabase& database, std::shared_ptr<const OperationScope> scope)
    : database_(database)
    , scope_(std::move(scope))
    , artistNameIndex_(std::make_shared<ArtistNameIndexSlot>())
{
}

// scope_ stays empty here. The transaction is kept as a plain pointer, so it must outlive every
// use of this object and its copies.
LibraryDao::LibraryDao(TarloDatabase& database, DatabaseTransaction& transaction)
    : database_(database)
    , transaction_(&transaction)
    , artistNameIndex_(std::make_shared<ArtistNameIndexSlot>())
{
}

LibraryArtistNameIndexCache& LibraryDao::artistNameIndex()
{
    if (!artistNameIndex_->cache) {
        // Loads on the database, whatever this object was made on: the
        // index outlives any one transaction.
        TarloDatabase* database = &database_;
        artistNameIndex_->cache = std::make_unique<LibraryArtistNameIndexCache>(
            [database] {
                // The database pointer is passed as a parameter because parameters are copied into
                // the coroutine frame. A capture would live in this temporary lambda, which is
                // gone by the time a suspended load resumes.
                return [](TarloDatabase* db) -> QCoro::Task<QList<ArtistsTableData>> {
                    LibraryDao& dao = db->libraryDao();
                    co_return co_await dao.getAllArtists();
                }(database);
            },
            database);
    }
    return *artistNameIndex_->cache;
}

CatalogKind LibraryDao::entityTableFor(const QString& kind)
{
    // Matching is exact and case-sensitive: "song" is accepted, while "Song" and "songs" reach the
    // throw.
    if (kind == QLatin1String("song")) {
        return CatalogKind::song;
    }
    if (kind == QLatin1String("album")) {
        return CatalogKind::album;
    }
    if (kind == QLatin1String("artist")) {
        return CatalogKind::artist;
    }
    throw LibraryArgumentException(QStringLiteral("type"), kind);
}

QString LibraryDao::tableName(CatalogKind kind)
{
    switch (kind) {
    case CatalogKind::song:
        return QStringLiteral("songs");
    case CatalogKind::album:
        return QStringLiteral("albums");
    case CatalogKind::artist:
        return QStringLiteral("artists");
    }
    // Without a default case the compiler can warn when a new kind is not handled. Reaching this
    // point is undefined behaviour.
    Q_UNREACHABLE();
}

QString LibraryDao::kindWord(CatalogKind kind)
{
    switch (kind) {
    case CatalogKind::song:
        return QStringLiteral("song");
    case CatalogKind::album:
        return QStringLiteral("album");
    case CatalogKind::artist:
        return QStringLiteral("artist");
    }
    Q_UNREACHABLE();
}

namespace library_dao_detail {

// Keeps order and repeats: " a ", "", "a" gives "a", "a".
QStringList trimmedIds(const QStringList& ids)
{
    QStringList result;
    result.reserve(ids.size());
    for (const QString& id : ids) {
        const QString trimmed = id.trimmed();
        if (!trimmed.isEmpty()) {
            result.append(trimmed);
        }
    }
    return result;
}

// Trims only to test for blanks; the id kept is the untrimmed one, so " a " stays " a ".
QStringList nonBlankIds(const QStringList& ids)
{
    QStringList result;
    result.reserve(ids.size());
    for (const QString& id : ids) {
        if (!id.trimmed().isEmpty()) {
            result.append(id);
        }
    }
    return result;
}

// The first occurrence decides the position. Comparison is exact, so " a" and "a" count as
// different unless trimmed beforehand.
QStringList distinctIds(const QStringList& ids)
{
    QStringList result;
    QSet<QString> seen;
    for (const QString& id : ids) {
        if (!seen.contains(id)) {
            seen.insert(id);
            result.append(id);
        }
    }
    return result;
}

// 1200 ids with size 500 start at 0, 500 and 1000 and give slices of 500, 500 and 200, as mid()
// stops at the end. No ids give no slices. The size must be positive, or the loop would not
// advance.
QList<QStringList> slices(const QStringList& ids, int size)
{
    QList<QStringList> result;
    for (qsizetype start = 0; start < ids.size(); start += size) {
        result.append(ids.mid(start, size));
    }
    return result;
}

QString jsonIdList(const QStringList& ids)
{
    return rule_sql::jsonTextArray(ids);
}

} // namespace library_dao_detail

// Like the accessors below, returns a reference obtained from the database object, not a copy held
// here.
const ArtistsTable& LibraryDao::artistsTable() const
{
    return database_.artistsTable();
}

const AlbumsTable& LibraryDao::albumsTable() const
{
    return database_.albumsTable();
}

const SongsTable& LibraryDao::songsTable() const
{
    return database_.songsTable();
}

const SongSearchTextTable& LibraryDao::songSearchTextTable() const
{
    return database_.songSearchTextTable();
}

const AlbumArtistIndexTable& LibraryDao::albumArtistIndexTable() const
{
    return database_.albumArtistIndexTable();
}

const SongGenreIndexTable& LibraryDao::songGenreIndexTable() const
{
    return database_.songGenreIndexTable();
}

const AlbumInfoCacheTable& LibraryDao::albumInfoCacheTable() const
{
    return database_.albumInfoCacheTable();
}

const CachedTracksTable& LibraryDao::cachedTracksTable() const
{
    return database_.cachedTracksTable();
}

const DownloadQueueTable& LibraryDao::downloadQueueTable() const
{
    return database_.downloadQueueTable();
}

const ExternalLyricsCacheTable& LibraryDao::externalLyricsCacheTable() const
{
    return database_.externalLyricsCacheTable();
}

const LibraryRecoveryReviewTable& LibraryDao::libraryRecoveryReviewTable() const
{
    return database_.libraryRecoveryReviewTable();
}

const LibrarySyncLocalMutationsTable& LibraryDao::librarySyncLocalMutationsTable() const
{
    return database_.librarySyncLocalMutationsTable();
}

const ListenBrainzFeedbackQueueTable& LibraryDao::listenBrainzFeedbackQueueTable() const
{
    return database_.listenBrainzFeedbackQueueTable();
}

const MatchFlowSongsTable& LibraryDao::matchFlowSongsTable() const
{
    return database_.matchFlowSongsTable();
}

const PlayHistoryTable& LibraryDao::playHistoryTable() const
{
    return database_.playHistoryTable();
}

const PlayQueueItemsTable& LibraryDao::playQueueItemsTable() const
{
    return database_.playQueueItemsTable();
}

const PlaylistSongsTable& LibraryDao::playlistSongsTable() const
{
    return database_.playlistSongsTable();
}

const PlaylistsTable& LibraryDao::playlistsTable() const
{
    return database_.playlistsTable();
}

const ScrobbleQueueTable& LibraryDao::scrobbleQueueTable() const
{
    return database_.scrobbleQueueTable();
}

const StarSyncQueueTable& LibraryDao::starSyncQueueTable() const
{
    return database_.starSyncQueueTable();
}

} // namespace tarlo
