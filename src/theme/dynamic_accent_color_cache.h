#pragma once

#include "common/completer.h"
#include "theme/hct.h"
#include "utils/bounded_lru_map.h"

#include <QHash>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace tarlo {

// Seed colours taken from artwork, one per source key ("id:<cover>",
// "id:<cover>@<size>", "url:<station art>"). Loads of one key are shared;
// a load that finds no seed is tried again on the next request. The seeds
// are held in a bounded LRU map so a long run of new covers cannot grow it
// without end.
class DynamicAccentColorCache {
public:
    static constexpr qsizetype kCapacity = 512;
    // Fetches the artwork of a key and derives its seed (none when there is
    // no image or no scheme could be made from it).
    using SeedLoad = std::function<QCoro::Task<std::optional<Argb>>(QString key)>;

    explicit DynamicAccentColorCache(SeedLoad load, qsizetype capacity = kCapacity);

    std::optional<Argb> valueFor(const QString& key);
    // The seed of "id:<cover>", else of "id:<cover>@<size>"; never loads.
    std::optional<Argb> cachedSeedForArtwork(const QString& coverArtId, int size);
    QCoro::Task<std::optional<Argb>> seedFor(QString key);
    bool inFlight(const QString& key) const { return inFlight_.contains(key); }
    qsizetype size() const { return values_.size(); }
    // Forgets every seed; a load still running answers its callers but
    // stores nothing (a new session's artwork is another server's).
    void clear();

private:
    QCoro::Task<void> runLoad(QString key, Completer<std::optional<Argb>> done, quint64 generation);

    SeedLoad load_;
    BoundedLruMap<QString, Argb> values_;
    QHash<QString, Completer<std::optional<Argb>>> inFlight_;
    quint64 generation_ = 0;
};

QString artworkSourceKey(const QString& coverArtId, int size);

// The cover id and size an "id:" key names: a trailing "@<integer>" is the
// size, else the size is 128 and the whole text is the id. None for other keys.
struct CoverArtKey {
    QString id;
    int size = 128;
    bool operator==(const CoverArtKey&) const = default;
};
std::optional<CoverArtKey> coverArtKeyOf(const QString& sourceKey);

// "feature:<feature>:<url without user info and credential parameters>": the
// image cache key of outside artwork, so no credential reaches the cache.
QString artworkFeatureCacheKey(const QString& feature, const QString& url);

} // namespace tarlo
