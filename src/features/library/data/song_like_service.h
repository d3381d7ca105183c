#pragma once

#include "common/required_hook.h"
#include "features/player/domain/song_like_port.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace tarlo {

class TarloDatabase;

// The like of one song, as a song row and the playing song's controls flip
// it: stored first, then the caller's own copy follows, then the listening
// service hears of it without being waited for.
class SongLikeService : public SongLikePort {
public:
    struct Deps {
        TarloDatabase& database;
        // The listening service's feedback; queued only while it is connected.
        RequiredHook<QCoro::Task<void>(QString songId, bool liked)> submitFeedback;
    };

    using Follow = SongLikePort::Follow;

    explicit SongLikeService(Deps deps);

    // The new like, or none when nothing changed (a song from outside the
    // catalogue); then neither the caller's step nor the feedback runs.
    QCoro::Task<std::optional<bool>> toggle(QString songId, Follow follow) override;

private:
    Deps deps_;
};

} // namespace tarlo
