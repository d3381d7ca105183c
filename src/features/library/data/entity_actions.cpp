/*
 * Writes song ratings, clamped first, and album likes through the star sync DAO.
 */
#include "features/library/data/entity_actions.h"

#include "features/library/domain/entity_context_action.h"
#include "database/daos/star_sync_dao.h"

namespace tarlo {

QCoro::Task<void> setSongRating(TarloDatabase& database, QString songId, int rating)
{
    co_await database.starSyncDao().setRating(std::move(songId), AnnotatedItemType::song, clampSongRating(rating));
}

QCoro::Task<void> setAlbumLikeFromMenu(TarloDatabase& database, QString albumId, bool liked)
{
    // liked is the state the menu shows, so true stores the album as not starred.
    co_await database.starSyncDao().setStarred(std::move(albumId), AnnotatedItemType::album, !liked);
}

} // namespace tarlo
