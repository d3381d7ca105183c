#pragma once

#include "common/completer.h"
#include "features/library/domain/artist_top_tracks.h"

#include <QDateTime>
#include <QHash>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace tarlo {

class OutsideServiceCache;

// What the top-track resolver decided per outside track of one list (an
// artist's top tracks, or the chart), kept as one versioned cache entry per
// (account scope, scope key). Saves for one scope key run one after another
// and merge with what is stored; an invalidation drops the saves handed in
// before it.
class ArtistTopTrackMatchStore {
public:
    using Clock = std::function<QDateTime()>;
    using Entries = QHash<QString, ArtistTopTrackMatchEntry>;

    ArtistTopTrackMatchStore(QString accountScope, OutsideServiceCache& cache,
                             QString nameSpace = QStringLiteral("top-songs.matches"),
                             std::chrono::seconds keepFor = std::chrono::seconds(86400), Clock clock = {});

    static QString seedKey(const ArtistTopTrackSeed& seed) { return artistTopTrackSeedKey(seed); }

    Entries load(const QString& scopeKey) const;
    QCoro::Task<void> save(QString scopeKey, Entries entries, qint64 generation);
    qint64 invalidate() { return generation_++; }
    // Forgets every stored match: writes handed in before are dropped, the
    // ones running are awaited, then the namespace goes.
    QCoro::Task<void> clear();
    void setNamespaceClearer(std::function<void(const QString&)> clearer) { clearNamespace_ = std::move(clearer); }
    qint64 generation() const { return generation_; }

private:
    QString cacheKey(const QString& scopeKey) const;
    QDateTime now() const;
    QCoro::Task<void> write(QString scopeKey, Entries entries, qint64 generation,
                            std::optional<Completer<Unit>> previous, Completer<Unit> done);

    QString accountScope_;
    OutsideServiceCache& cache_;
    QString nameSpace_;
    std::chrono::seconds keepFor_;
    Clock clock_;
    QHash<QString, Completer<Unit>> inFlight_;
    qint64 generation_ = 0;
    std::function<void(const QString&)> clearNamespace_;
    // Saves are often left to run on their own: one that resumes after the
    // store is gone only completes its waiters.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

} // namespace tarlo
