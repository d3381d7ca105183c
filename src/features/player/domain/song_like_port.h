#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace tarlo {

// The like of the playing song as the player's controls flip it. The
// library's song-like service is the one owner of that action and answers it.
class SongLikePort {
public:
    // The caller's step once the like is stored; false when the caller has
    // gone meanwhile, and then nobody else is told.
    using Follow = std::function<QCoro::Task<bool>(QString songId, bool liked)>;

    virtual ~SongLikePort() = default;
    // The new like, or none when nothing changed (a song from outside the
    // catalogue); then the caller's step does not run.
    virtual QCoro::Task<std::optional<bool>> toggle(QString songId, Follow follow) = 0;
};

} // namespace tarlo
