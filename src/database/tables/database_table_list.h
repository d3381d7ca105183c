/*
 * Keeps the table list in one place as a macro that applies another macro to each pair, so that
 * declarations which must agree are generated from the same entries. Here the list expands to
 * forward declarations, which let a header name a table type without pulling in its columns.
 * database_tables.h expands it again into accessors, members and the specializations of of(), and
 * the constructor in database_tables.cpp expands it into member initializers. A new entry
 * therefore needs a class of that name, constructible from a TarloDatabase pointer, before
 * DatabaseTables compiles.
 */
#pragma once

// The tables of the schema as (type, accessor) pairs, in the order of
// creation. The database object holds one definition of each.
#define TARLO_DATABASE_TABLES(X)                                            \
    X(ServerConfigTable, serverConfigTable)                                 \
    X(AppSettingsTable, appSettingsTable)                                   \
    X(EqPresetsTable, eqPresetsTable)                                       \
    X(EqStateTable, eqStateTable)                                           \
    X(ArtistsTable, artistsTable)                                           \
    X(AlbumsTable, albumsTable)                                             \
    X(SongsTable, songsTable)                                               \
    X(SongSearchTextTable, songSearchTextTable)                             \
    X(AlbumArtistIndexTable, albumArtistIndexTable)                         \
    X(SongGenreIndexTable, songGenreIndexTable)                             \
    X(AlbumInfoCacheTable, albumInfoCacheTable)                             \
    X(ExternalLyricsCacheTable, externalLyricsCacheTable)                   \
    X(PlaylistsTable, playlistsTable)                                       \
    X(LocalRadioStationsTable, localRadioStationsTable)                     \
    X(PlaylistSongsTable, playlistSongsTable)                               \
    X(CachedTracksTable, cachedTracksTable)                                 \
    X(CacheSystemStateTable, cacheSystemStateTable)                         \
    X(DownloadQueueTable, downloadQueueTable)                               \
    X(PlayHistoryTable, playHistoryTable)                                   \
    X(RecentSearchesTable, recentSearchesTable)                             \
    X(PlayQueueTable, playQueueTable)                                       \
    X(PlayQueueItemsTable, playQueueItemsTable)                             \
    X(MatchFlowsTable, matchFlowsTable)                                     \
    X(MatchFlowSongsTable, matchFlowSongsTable)                             \
    X(ScrobbleQueueTable, scrobbleQueueTable)                               \
    X(StarSyncQueueTable, starSyncQueueTable)                               \
    X(AnnotationDispatchLeaseTable, annotationDispatchLeaseTable)           \
    X(ListenBrainzFeedbackQueueTable, listenBrainzFeedbackQueueTable)       \
    X(ListenBrainzWeeklyCacheTable, listenBrainzWeeklyCacheTable)           \
    X(NetworkUsageTable, networkUsageTable)                                 \
    X(LibrarySyncStateTable, librarySyncStateTable)                         \
    X(LibrarySyncWorkTable, librarySyncWorkTable)                           \
    X(LibrarySyncCandidateArtistsTable, librarySyncCandidateArtistsTable)   \
    X(LibrarySyncCandidateAlbumsTable, librarySyncCandidateAlbumsTable)     \
    X(LibrarySyncCandidateSongsTable, librarySyncCandidateSongsTable)       \
    X(LibrarySyncLocalMutationsTable, librarySyncLocalMutationsTable)       \
    X(StarredAbsenceCandidatesTable, starredAbsenceCandidatesTable)         \
    X(LibrarySyncOperationLedgerTable, librarySyncOperationLedgerTable)     \
    X(LibrarySyncExecutionLeaseTable, librarySyncExecutionLeaseTable)       \
    X(LibrarySyncRunRequestTable, librarySyncRunRequestTable)               \
    X(LibrarySyncRunAttemptTable, librarySyncRunAttemptTable)               \
    X(LibrarySyncRunOutcomeTable, librarySyncRunOutcomeTable)               \
    X(LibraryScanObservationTable, libraryScanObservationTable)             \
    X(LibraryRecoveryReviewTable, libraryRecoveryReviewTable)               \
    X(EntityIdentityAliasTable, entityIdentityAliasTable)

namespace tarlo {

// The list hands over two arguments for each entry, so this macro has to accept the accessor
// although a forward declaration has no use for it. The first entry, for instance, becomes class
// ServerConfigTable; and its serverConfigTable is dropped.
#define TARLO_FORWARD_TABLE(Type, accessor) class Type;
// The expansion takes place inside the namespace, which makes these tarlo::ServerConfigTable and
// so on; outside it they would declare unrelated global classes. The helper macro is removed right
// after use, while the list stays defined for the code that includes this header.
TARLO_DATABASE_TABLES(TARLO_FORWARD_TABLE)
#undef TARLO_FORWARD_TABLE

class DatabaseTables;

} // namespace tarlo
