/*
 * Turns each commit signal into an immediate outdated call and one queued reread per burst, and
 * lets the next watch update pass without a second one.
 */
#include "providers/watch_rereads.h"

#include "database/tarlo_database.h"

#include <utility>

namespace tarlo {

WatchRereads::WatchRereads(WatchQuery& watch, Hooks hooks, QObject* parent)
    : QObject(parent)
    , hooks_(std::move(hooks))
{
    connect(&watch, &WatchQuery::tablesTouched, this, [this] {
        touchedSinceRun_ = true;
        hooks_.outdated();
        if (!std::exchange(rereadQueued_, true)) {
            QMetaObject::invokeMethod(
                this,
                [this] {
                    // Cleared before the hook, so a commit told during the reread queues another.
                    rereadQueued_ = false;
                    hooks_.reread();
                },
                Qt::QueuedConnection);
        }
    });
    connect(&watch, &WatchQuery::updated, this, [this] {
        if (!std::exchange(touchedSinceRun_, false)) {
            hooks_.reread();
        }
    });
}

} // namespace tarlo
