/*
 * Keeps a single list of the data-access classes with their accessor names, to be expanded by
 * passing a macro as X. The one expansion here forward-declares each class, so code that includes
 * this header can name the types without their full definitions. Since the list gives the field
 * order, moving an entry also changes the order in which fields expanded from it are constructed
 * and destroyed.
 */
#pragma once

// The data-access objects the database object holds, as (type, accessor)
// pairs in field order.
#define TARLO_DATABASE_DAOS(X)                          \
    X(AppSettingsDao, appSettingsDao)                   \
    X(EqDao, eqDao)                                     \
    X(ServerDao, serverDao)                             \
    X(LibraryDao, libraryDao)                           \
    X(PlaylistDao, playlistDao)                         \
    X(LocalRadioStationDao, localRadioStationDao)       \
    X(CacheDao, cacheDao)                               \
    X(CacheSystemStateDao, cacheSystemStateDao)         \
    X(DownloadQueueDao, downloadQueueDao)               \
    X(HistoryDao, historyDao)                           \
    X(PlayQueueDao, playQueueDao)                       \
    X(MatchFlowDao, matchFlowDao)                       \
    X(ScrobbleDao, scrobbleDao)                         \
    X(StarSyncDao, starSyncDao)                         \
    X(ListenBrainzFeedbackDao, listenBrainzFeedbackDao) \
    X(NetworkUsageDao, networkUsageDao)                 \
    X(SongIdentityDao, songIdentityDao)                 \
    X(LibrarySyncDao, librarySyncDao)                   \
    X(LibrarySyncCandidateDao, librarySyncCandidateDao)

namespace tarlo {

// The accessor goes unused in this expansion.
#define TARLO_FORWARD_DAO(Type, accessor) class Type;
TARLO_DATABASE_DAOS(TARLO_FORWARD_DAO)
#undef TARLO_FORWARD_DAO

} // namespace tarlo
