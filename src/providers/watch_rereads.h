#pragma once

#include "common/required_hook.h"

#include <QObject>

namespace tarlo {

class WatchQuery;

// Follows a watch for a holder that reads the rows itself. A commit of this
// process is told inside the commit (`outdated`, before the writer goes on):
// the holder drops any read begun before it, so nobody who follows the
// holder sees the old rows after their own write. One `reread` follows a
// burst of commits, begun after all of them; the watch run they bring has
// nothing newer to tell. Any other run (the first one starts the holder)
// asks for a reread too.
class WatchRereads : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        RequiredHook<void()> outdated;
        RequiredHook<void()> reread;
    };

    WatchRereads(WatchQuery& watch, Hooks hooks, QObject* parent = nullptr);

    // A reread is waiting for the event loop.
    bool rereadQueued() const { return rereadQueued_; }

private:
    Hooks hooks_;
    // A commit was told since the watch last ran; a read after it follows.
    bool touchedSinceRun_ = false;
    bool rereadQueued_ = false;
};

} // namespace tarlo
