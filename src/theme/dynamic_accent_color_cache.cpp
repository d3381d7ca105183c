/*
 * Hands out artwork seeds by key, from the bounded store, from a load already running, or from a
 * new one. A load runs detached and reports through a completer that all its callers await, so one
 * caller going away does not stop it. Clearing raises a generation number that keeps older loads
 * from writing to the emptied maps.
 */
#include "theme/dynamic_accent_color_cache.h"

#include "common/credential_redaction.h"
#include "common/detached_task.h"

#include <QUrl>

namespace tarlo {

DynamicAccentColorCache::DynamicAccentColorCache(SeedLoad load, qsizetype capacity)
    : load_(std::move(load))
    , values_(capacity)
{
}

std::optional<Argb> DynamicAccentColorCache::valueFor(const QString& key)
{
    return values_.lookup(key);
}

std::optional<Argb> DynamicAccentColorCache::cachedSeedForArtwork(const QString& coverArtId, int size)
{
    if (auto plain = values_.lookup(QStringLiteral("id:") + coverArtId)) {
        return plain;
    }
    return values_.lookup(artworkSourceKey(coverArtId, size));
}

QCoro::Task<std::optional<Argb>> DynamicAccentColorCache::seedFor(QString key)
{
    if (auto stored = values_.lookup(key)) {
        co_return stored;
    }
    if (auto running = inFlight_.find(key); running != inFlight_.end()) {
        // Copied out of the hash because the entry may be removed while this caller waits.
        const Completer<std::optional<Argb>> shared = running.value();
        co_return co_await shared.wait();
    }
    Completer<std::optional<Argb>> done;
    // Inserted before the launch: a load that finishes at once must find its entry to remove, or
    // the finished completer would stay and answer later requests.
    inFlight_.insert(key, done);
    launchDetached(runLoad(key, done, generation_), QStringLiteral("artwork seed load"));
    co_return co_await done.wait();
}

QCoro::Task<void> DynamicAccentColorCache::runLoad(QString key, Completer<std::optional<Argb>> done,
                                                  quint64 generation)
{
    // Runs on by itself: callers await the completer; failures reach them through it.
    try {
        const std::optional<Argb> seed = co_await load_(key);
        // After clear(), the same key may belong to a newer load, so an older one must neither
        // store its seed nor remove that entry.
        if (generation == generation_) {
            if (seed) {
                values_.put(key, *seed);
            }
            // Removed before completing, so a caller that resumes and asks again after an empty
            // result starts a fresh load.
            inFlight_.remove(key);
        }
        done.complete(seed);
    } catch (...) {
        if (generation == generation_) {
            inFlight_.remove(key);
        }
        done.completeError(std::current_exception());
    }
}

void DynamicAccentColorCache::clear()
{
    ++generation_;
    values_.clear();
    // Waiting callers are not stranded: each running load holds its own copy of the completer.
    inFlight_.clear();
}

QString artworkSourceKey(const QString& coverArtId, int size)
{
    return QStringLiteral("id:%1@%2").arg(coverArtId).arg(size);
}

std::optional<CoverArtKey> coverArtKeyOf(const QString& sourceKey)
{
    if (!sourceKey.startsWith(QLatin1String("id:"))) {
        return std::nullopt;
    }
    const QString text = sourceKey.mid(3).trimmed();
    if (text.isEmpty()) {
        return std::nullopt;
    }
    // "id:a@300" gives id "a" and size 300. In "id:a@b" the tail is no integer, so the id is "a@b"
    // at size 128.
    const qsizetype at = text.indexOf(QLatin1Char('@'));
    if (at >= 0) {
        bool ok = false;
        const int size = text.mid(at + 1).toInt(&ok);
        if (ok) {
            return CoverArtKey{text.left(at), size};
        }
    }
    return CoverArtKey{text, 128};
}

QString artworkFeatureCacheKey(const QString& feature, const QString& url)
{
    const QUrl clean = redactCredentialParameters(QUrl(url));
    return QStringLiteral("feature:") + feature + QLatin1Char(':') + clean.toString(QUrl::FullyEncoded);
}

} // namespace tarlo
