/*
 * Stores matches as one JSON object per cache key and hands back those still young enough. A save
 * registers a completer for its scope key and waits for the one it replaces, so `write` can lay
 * its entries over the stored ones without losing an earlier save. Callers pass the generation
 * they read before their work; once `invalidate` or `clear` has raised it, their save stores
 * nothing.
 */
#include "features/library/data/artist_top_track_match_store.h"

#include "api/outside_service_cache.h"
#include "common/app_logger.h"
#include "common/detached_task.h"

#include <qcoro/qcorotimer.h>

namespace tarlo {

namespace {

// `load` treats a cache entry with another number here or in `kKeyVersion` as absent, so raising
// either one discards the stored matches.
constexpr int kStoreVersion = 2;
constexpr int kKeyVersion = 4;

std::optional<ArtistTopTrackMatchEntry> readEntry(const OrderedJson& json)
{
    ArtistTopTrackMatchEntry entry;
    // A missing songId is valid: the track was looked up and no match was found.
    if (json.contains("songId")) {
        if (!json["songId"].is_string()) {
            throw std::invalid_argument("songId is not text");
        }
        entry.songId = qStringOf(json["songId"]);
    }
    if (json.contains("song") && json["song"].is_object()) {
        entry.song = Song::fromJson(qJsonFromOrderedJson(json["song"]).toObject());
    }
    if (!json.contains("checkedAt") || !json["checkedAt"].is_string()) {
        throw std::invalid_argument("checkedAt is missing");
    }
    entry.checkedAt = QDateTime::fromString(qStringOf(json["checkedAt"]), Qt::ISODateWithMs);
    if (!entry.checkedAt.isValid()) {
        throw std::invalid_argument("checkedAt is no time");
    }
    return entry;
}

} // namespace

ArtistTopTrackMatchStore::ArtistTopTrackMatchStore(QString accountScope, OutsideServiceCache& cache, QString nameSpace,
                                                   std::chrono::seconds keepFor, Clock clock)
    : accountScope_(accountScope.isEmpty() ? QStringLiteral("signed-out") : std::move(accountScope))
    , cache_(cache)
    , nameSpace_(std::move(nameSpace))
    , keepFor_(keepFor)
    , clock_(std::move(clock))
{
}

QDateTime ArtistTopTrackMatchStore::now() const
{
    return clock_ ? clock_() : QDateTime::currentDateTimeUtc();
}

QString ArtistTopTrackMatchStore::cacheKey(const QString& scopeKey) const
{
    // An array keeps the two parts apart whatever they contain: "a" with "b:c" and "a:b" with "c"
    // would give the same text if joined by a colon.
    OrderedJson key = OrderedJson::array();
    key.push_back(accountScope_.toStdString());
    key.push_back(scopeKey.toStdString());
    return dumpOrderedJson(key);
}

ArtistTopTrackMatchStore::Entries ArtistTopTrackMatchStore::load(const QString& scopeKey) const
{
    Entries entries;
    const std::optional<IntegrationCacheHit> hit = cache_.read(nameSpace_, cacheKey(scopeKey));
    if (!hit || !hit->value.is_object()) {
        return entries;
    }
    const OrderedJson& value = hit->value;
    if (!value.contains("v") || value["v"] != kStoreVersion || !value.contains("keyVersion") ||
        value["keyVersion"] != kKeyVersion || !value.contains("entries") || !value["entries"].is_object()) {
        return entries;
    }
    const QDateTime at = now();
    for (const auto& [name, member] : value["entries"].items()) {
        if (!member.is_object()) {
            continue;
        }
        try {
            const std::optional<ArtistTopTrackMatchEntry> entry = readEntry(member);
            // Each entry ages by its own checkedAt, so being merged into a newer save does not
            // extend its life. With 86400 seconds to keep, an age of 86399 passes and 86400 does
            // not.
            if (entry && entry->checkedAt.secsTo(at) < keepFor_.count()) {
                entries.insert(QString::fromStdString(name), *entry);
            }
        } catch (const std::exception& error) {
            AppLogger::debug(QStringLiteral("Top songs: unreadable match entry: %1").arg(QString::fromUtf8(error.what())));
        }
    }
    return entries;
}

QCoro::Task<void> ArtistTopTrackMatchStore::save(QString scopeKey, Entries entries, qint64 generation)
{
    if (entries.isEmpty() || generation != generation_) {
        co_return;
    }
    // Read before the insert below replaces it: of three saves, the third waits for the second and
    // the second for the first.
    std::optional<Completer<Unit>> previous;
    if (const auto it = inFlight_.constFind(scopeKey); it != inFlight_.cend()) {
        previous = *it;
    }
    const Completer<Unit> done;
    inFlight_.insert(scopeKey, done);
    co_await write(scopeKey, std::move(entries), generation, previous, done);
}

QCoro::Task<void> ArtistTopTrackMatchStore::write(QString scopeKey, Entries entries, qint64 generation,
                                                  std::optional<Completer<Unit>> previous, Completer<Unit> done)
{
    // Taken before the first suspension, because the store may be gone afterwards and its members
    // unreadable.
    const std::weak_ptr<int> alive = alive_;
    if (previous) {
        co_await previous->wait();
    } else {
        // The write follows the turn it was handed in on, so an invalidation
        // made meanwhile still stops it.
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    }
    if (alive.expired()) {
        done.complete();
        co_return;
    }
    if (generation == generation_) {
        // Loaded only after the wait, so the previous save's entries are included. New entries win
        // over stored ones with the same key, and expired ones drop out in `load`.
        Entries merged = load(scopeKey);
        for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
            merged.insert(it.key(), it.value());
        }
        if (generation == generation_) {
            OrderedJson stored = OrderedJson::object();
            stored["v"] = kStoreVersion;
            stored["keyVersion"] = kKeyVersion;
            OrderedJson members = OrderedJson::object();
            for (auto it = merged.cbegin(); it != merged.cend(); ++it) {
                members[it.key().toStdString()] = it.value().toJson();
            }
            stored["entries"] = members;
            cache_.write(nameSpace_, cacheKey(scopeKey), stored, keepFor_);
        }
    }
    // A later save may have put its own completer here; removing that one would let the next save
    // start without waiting for it.
    if (inFlight_.value(scopeKey) == done) {
        inFlight_.remove(scopeKey);
    }
    done.complete();
}

QCoro::Task<void> ArtistTopTrackMatchStore::clear()
{
    ++generation_;
    // A copy, since finishing writes remove themselves from `inFlight_` during the loop. The
    // newest completer of a scope key completes after those before it.
    const QList<Completer<Unit>> running = inFlight_.values();
    for (const Completer<Unit>& write : running) {
        co_await write.wait();
    }
    if (clearNamespace_) {
        clearNamespace_(nameSpace_);
    }
}

} // namespace tarlo
