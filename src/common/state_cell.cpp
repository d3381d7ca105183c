/*
 * Runs the registered undo actions once, last registered first, on dispose() or at the latest on
 * destruction.
 */
#include "common/state_cell.h"

namespace tarlo {

StateCell::StateCell(QString name, QObject* parent)
    : QObject(parent)
    , name_(std::move(name))
{
    setObjectName(name_);
}

StateCell::~StateCell()
{
    dispose();
}

void StateCell::onDispose(std::function<void()> action)
{
    if (disposed_) {
        action();
        return;
    }
    disposals_.push_back(std::move(action));
}

void StateCell::dispose()
{
    if (disposed_) {
        return;
    }
    // Set before the actions run, so a nested dispose() returns and a nested onDispose() runs its
    // action immediately.
    disposed_ = true;
    live_.reset();
    auto actions = std::move(disposals_);
    for (auto it = actions.rbegin(); it != actions.rend(); ++it) {
        (*it)();
    }
    if (disposedHook) {
        disposedHook(name_);
    }
}

} // namespace tarlo
