/*
 * Collects the table descriptions of the schema into one ordered list that other code can walk.
 * The list stores the addresses that the info() methods of the table classes return and copies
 * nothing, so a description reached through it is the very object that its class hands out.
 */
#include "database/tables/all_tables.h"

#include "database/tables/tables.h"

namespace tarlo {

// The position in the list matters: a table stands behind the one it belongs to, as
// PlaylistSongsTable follows PlaylistsTable and MatchFlowSongsTable follows MatchFlowsTable.
// Nothing registers itself, so a new table has to be entered by hand at a fitting place.
const std::vector<const TableInfo*>& allTables()
{
    // Built on the first call, which also runs info() of each entry; later calls return the same
    // vector. The pointers stay valid only as long as info() returns an object of static lifetime.
    static const std::vector<const TableInfo*> tables{
        &ServerConfigTable::info(),
        &AppSettingsTable::info(),
        &EqPresetsTable::info(),
        &EqStateTable::info(),
        &ArtistsTable::info(),
        &AlbumsTable::info(),
        &SongsTable::info(),
        &SongSearchTextTable::info(),
        &AlbumArtistIndexTable::info(),
        &SongGenreIndexTable::info(),
        &AlbumInfoCacheTable::info(),
        &ExternalLyricsCacheTable::info(),
        &PlaylistsTable::info(),
        &LocalRadioStationsTable::info(),
        &PlaylistSongsTable::info(),
        &CachedTracksTable::info(),
        &CacheSystemStateTable::info(),
        &DownloadQueueTable::info(),
        &PlayHistoryTable::info(),
        &RecentSearchesTable::info(),
        &PlayQueueTable::info(),
        &PlayQueueItemsTable::info(),
        &MatchFlowsTable::info(),
        &MatchFlowSongsTable::info(),
        &ScrobbleQueueTable::info(),
        &StarSyncQueueTable::info(),
        &AnnotationDispatchLeaseTable::info(),
        &ListenBrainzFeedbackQueueTable::info(),
        &ListenBrainzWeeklyCacheTable::info(),
        &NetworkUsageTable::info(),
        &LibrarySyncStateTable::info(),
        &LibrarySyncWorkTable::info(),
        &LibrarySyncCandidateArtistsTable::info(),
        &LibrarySyncCandidateAlbumsTable::info(),
        &LibrarySyncCandidateSongsTable::info(),
        &LibrarySyncLocalMutationsTable::info(),
        &StarredAbsenceCandidatesTable::info(),
        &LibrarySyncOperationLedgerTable::info(),
        &LibrarySyncExecutionLeaseTable::info(),
        &LibrarySyncRunRequestTable::info(),
        &LibrarySyncRunAttemptTable::info(),
        &LibrarySyncRunOutcomeTable::info(),
        &LibraryScanObservationTable::info(),
        &LibraryRecoveryReviewTable::info(),
        &EntityIdentityAliasTable::info(),
    };
    return tables;
}

} // namespace tarlo
