#pragma once

#include "common/required_hook.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace tarlo {

class TarloDatabase;

// The like of one song, as a song row and the playing song's controls flip
// it: stored first, then the caller's own copy follows, then the listening
// service hears of it without being waited for.
class SongLikeService {
public:
    struct Deps {
        TarloDatabase& database;
        // The listening service's feedback; queued only while it is connected.
        RequiredHook<QCoro::Task<void>(QString songId, bool liked)> submitFeedback;
    };

    // The caller's step once the like is stored; false when the caller has
    // gone meanwhile, and then nobody else is told.
    using Follow = std::function<QCoro::Task<bool>(QString songId, bool liked)>;

    explicit SongLikeService(Deps deps);

    // The new like, or none when nothing changed (a song from outside the
    // catalogue); then neither the caller's step nor the feedback runs.
    QCoro::Task<std::optional<bool>> toggle(QString songId, Follow follow);

private:
    Deps deps_;
};

} // namespace tarlo
