#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

namespace tarlo {

// A stream that hands its latest value to each new listener at once, then
// every later one; nothing after it is closed.
class ReplayingMapStream {
public:
    using Listener = std::function<void(const QVariantMap&)>;

    explicit ReplayingMapStream(QVariantMap initial = {});

    // Gives a handle for cancel(); a closed stream replays nothing.
    int listen(Listener listener);
    void cancel(int handle);
    void add(const QVariantMap& value);
    void close();
    bool isClosed() const { return closed_; }
    const QVariantMap& latest() const { return latest_; }

private:
    QVariantMap latest_;
    QList<std::pair<int, Listener>> listeners_;
    int nextHandle_ = 0;
    bool closed_ = false;
};

// Tells car-display browse subscribers that a node's children changed. On
// this desktop nobody subscribes; the engine still calls it.
class AndroidAutoBrowseNotifier {
public:
    // "root", "root/recent", "recent".
    static const QStringList& nodeIds();

    AndroidAutoBrowseNotifier();

    // The node's stream, or null for another id.
    ReplayingMapStream* stream(const QString& nodeId);
    void notifyAll();
    QCoro::Task<void> closeAll();

private:
    QHash<QString, std::shared_ptr<ReplayingMapStream>> streams_;
};

} // namespace tarlo
