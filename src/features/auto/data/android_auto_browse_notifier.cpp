/*
 * Keeps one replaying stream per fixed node id and pushes an empty map through each of them when
 * the browse tree changes. The constructor fills the table from nodeIds(), and notifyAll() and
 * closeAll() walk the same list, so their unchecked lookups find a stream. Closing is final: a
 * closed stream drops its listeners and ignores later values.
 */
#include "features/auto/data/android_auto_browse_notifier.h"

namespace tarlo {

ReplayingMapStream::ReplayingMapStream(QVariantMap initial)
    : latest_(std::move(initial))
{
}

int ReplayingMapStream::listen(Listener listener)
{
    const int handle = ++nextHandle_;
    if (closed_) {
        return handle;
    }
    // Registered before the replay, so the entry is already in the list while the listener runs,
    // although the caller gets the handle only afterwards.
    listeners_.append({handle, listener});
    listener(latest_);
    return handle;
}

void ReplayingMapStream::cancel(int handle)
{
    listeners_.removeIf([handle](const auto& entry) { return entry.first == handle; });
}

void ReplayingMapStream::add(const QVariantMap& value)
{
    if (closed_) {
        return;
    }
    latest_ = value;
    // A listener may cancel itself while it is told.
    const auto listeners = listeners_;
    for (const auto& [handle, listener] : listeners) {
        listener(latest_);
    }
}

void ReplayingMapStream::close()
{
    closed_ = true;
    listeners_.clear();
}

const QStringList& AndroidAutoBrowseNotifier::nodeIds()
{
    static const QStringList ids{QStringLiteral("root"), QStringLiteral("root/recent"), QStringLiteral("recent")};
    return ids;
}

AndroidAutoBrowseNotifier::AndroidAutoBrowseNotifier()
{
    for (const auto& id : nodeIds()) {
        streams_.insert(id, std::make_shared<ReplayingMapStream>());
    }
}

ReplayingMapStream* AndroidAutoBrowseNotifier::stream(const QString& nodeId)
{
    const auto it = streams_.constFind(nodeId);
    return it == streams_.constEnd() ? nullptr : it->get();
}

void AndroidAutoBrowseNotifier::notifyAll()
{
    for (const auto& id : nodeIds()) {
        streams_.value(id)->add(QVariantMap{});
    }
}

QCoro::Task<void> AndroidAutoBrowseNotifier::closeAll()
{
    for (const auto& id : nodeIds()) {
        streams_.value(id)->close();
    }
    co_return;
}

} // namespace tarlo
