#pragma once

#include <QList>
#include <QVariantMap>

namespace tarlo {

// Transport notes that the source resolver and the engine share; the
// diagnostics copy them. Bounded, so that a long session keeps the newest.
class PlaybackTransportTrace {
public:
    static constexpr int kMaxEntries = 64;

    void record(QVariantMap entry)
    {
        entries_.append(std::move(entry));
        while (entries_.size() > kMaxEntries) {
            entries_.removeFirst();
        }
    }
    const QList<QVariantMap>& entries() const { return entries_; }

private:
    QList<QVariantMap> entries_;
};

} // namespace tarlo
