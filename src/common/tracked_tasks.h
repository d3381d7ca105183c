#pragma once

#include "common/completer.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace tarlo {

// The work an owner has started and must see end before it goes away: tasks
// started here run detached (a failure is logged as by launchDetached), and
// coroutines that callers await count while they hold a Hold. waitForAll()
// completes once nothing is left, work started during the wait included, so
// an owner's dispose can await it and no continuation outlives the objects
// it uses. The shared state lets late endings run safely after the owner.
class TrackedTasks {
public:
    class Hold {
    public:
        Hold(Hold&& other) noexcept;
        Hold& operator=(Hold&&) = delete;
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
        ~Hold();

    private:
        friend class TrackedTasks;
        struct State;
        explicit Hold(std::shared_ptr<State> state);
        std::shared_ptr<State> state_;
    };

    TrackedTasks();
    TrackedTasks(const TrackedTasks&) = delete;
    TrackedTasks& operator=(const TrackedTasks&) = delete;

    // Starts `task` at once; it counts until it ends, whatever its outcome.
    // The completer tells that end (and its failure) to one who waits.
    Completer<Unit> start(QCoro::Task<void> task, QString what);
    // Starts the coroutine that `work` makes and keeps `work` alive until it
    // ends: the captures of a lambda coroutine live in the lambda, not in
    // its frame.
    Completer<Unit> start(std::function<QCoro::Task<void>()> work, QString what);
    // Counts the calling coroutine until the hold is destroyed.
    Hold hold();
    int count() const;

    // Ends when nothing is tracked; fails with the first failure of a task
    // that ended while it waited.
    QCoro::Task<void> waitForAll();

private:
    std::shared_ptr<Hold::State> state_;
};

} // namespace tarlo
