/*
 * Flips a song's stored like, lets the caller's step follow, and starts the feedback detached only
 * when that step returned true.
 */
#include "features/library/data/song_like_service.h"

#include "common/detached_task.h"
#include "database/daos/star_sync_dao.h"

namespace tarlo {

SongLikeService::SongLikeService(Deps deps)
    : deps_(std::move(deps))
{
}

QCoro::Task<std::optional<bool>> SongLikeService::toggle(QString songId, Follow follow)
{
    StarSyncDao& stars = deps_.database.starSyncDao();
    QCoro::Task<std::optional<bool>> stored = stars.toggleSongLike(songId);
    const std::optional<bool> liked = co_await std::move(stored);
    if (!liked) {
        co_return std::nullopt;
    }
    QCoro::Task<bool> followed = follow(songId, *liked);
    // A false result still returns the new like, because it is already stored; only the feedback
    // is skipped.
    if (!co_await std::move(followed)) {
        co_return liked;
    }
    launchDetached(deps_.submitFeedback(songId, *liked), QStringLiteral("Like feedback"));
    co_return liked;
}

} // namespace tarlo
