#include "database/tables/all_tables.h"

#include "database/tables/album_artist_index_table.h"
#include "database/tables/album_info_cache_table.h"
#include "database/tables/albums_table.h"
#include "database/tables/annotation_dispatch_lease_table.h"
#include "database/tables/app_settings_table.h"
#include "database/tables/artists_table.h"
#include "database/tables/cache_system_state_table.h"
#include "database/tables/cached_tracks_table.h"
#include "database/tables/download_queue_table.h"
#include "database/tables/entity_identity_aliases_table.h"
#include "database/tables/eq_tables.h"
#include "database/tables/external_lyrics_cache_table.h"
#include "database/tables/library_recovery_review_table.h"
#include "database/tables/library_scan_observation_table.h"
#include "database/tables/library_sync_candidate_albums_table.h"
#include "database/tables/library_sync_candidate_artists_table.h"
#include "database/tables/library_sync_candidate_songs_table.h"
#include "database/tables/library_sync_execution_lease_table.h"
#include "database/tables/library_sync_local_mutations_table.h"
#include "database/tables/library_sync_operation_ledger_table.h"
#include "database/tables/library_sync_run_attempt_table.h"
#include "database/tables/library_sync_run_outcome_table.h"
#include "database/tables/library_sync_run_request_table.h"
#include "database/tables/library_sync_state_table.h"
#include "database/tables/library_sync_work_table.h"
#include "database/tables/listenbrainz_feedback_queue_table.h"
#include "database/tables/listenbrainz_weekly_cache_table.h"
#include "database/tables/local_radio_stations_table.h"
#include "database/tables/match_flow_songs_table.h"
#include "database/tables/match_flows_table.h"
#include "database/tables/network_usage_table.h"
#include "database/tables/play_history_table.h"
#include "database/tables/play_queue_items_table.h"
#include "database/tables/play_queue_table.h"
#include "database/tables/playlist_songs_table.h"
#include "database/tables/playlists_table.h"
#include "database/tables/recent_searches_table.h"
#include "database/tables/scrobble_queue_table.h"
#include "database/tables/server_config_table.h"
#include "database/tables/song_genre_index_table.h"
#include "database/tables/song_search_text_table.h"
#include "database/tables/songs_table.h"
#include "database/tables/star_sync_queue_table.h"
#include "database/tables/starred_absence_candidates_table.h"

namespace tarlo {

const std::vector<const TableInfo*>& allTables()
{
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
