#pragma once

#include "common/required_hook.h"
#include "common/serial_lane.h"

#include <QHash>
#include <QList>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace tarlo {

struct SongIdentityAlias;
class TarloPlaybackHandler;

// relinkExternalCopiesProvider: replaces queued device copies of outside
// tracks by the library's own songs. Calls run one after another; a call
// never fails (its error is logged at debug level and gives no aliases).
class ExternalCopyRelinker {
public:
    struct Inputs {
        // The library's identity reconciler over these ids: the aliases of
        // the outside copies that have a library song now. The playing song
        // (read when asked) keeps its cached file. Every alias, stored ones
        // of the ids included, goes to beforeRemap before the database moves
        // a reference.
        RequiredHook<QCoro::Task<QList<SongIdentityAlias>>(
            QStringList songIds, std::function<std::optional<QString>()> readActiveSongId,
            std::function<QCoro::Task<void>(QHash<QString, QString> moved)> beforeRemap)>
            relinkExternalCopies;
        RequiredHook<std::shared_ptr<TarloPlaybackHandler>()> readHandler;
        // Song ids are about to move (stored aliases included): what is
        // cached under the old ids is stale.
        RequiredHook<void()> beforeIdentitiesMove;
    };

    explicit ExternalCopyRelinker(Inputs inputs);
    ~ExternalCopyRelinker();

    // Old song id to library song id.
    QCoro::Task<QHash<QString, QString>> relink(QStringList songIds);

private:
    std::shared_ptr<const Inputs> inputs_;
    SerialLane lane_;
};

} // namespace tarlo
