/*
 * Gives the rows of a queue list identities that survive reorders, and compares lists regardless
 * of order. Row keys take their number from an occurrence list counted in one pass and kept,
 * newest first, in a small static cache. The cache relies on Qt's implicit sharing and has no
 * lock, so calls must stay on one thread.
 */
#include "features/player/domain/queue_row_key.h"

#include <QHash>

#include <array>

namespace tarlo {

namespace {

struct CachedOccurrences {
    // Held, so its data cannot be freed and its address reused while the
    // entry stands.
    QStringList ids;
    QList<int> occurrences;
};

// Only the UI thread builds queue rows.
std::array<CachedOccurrences, 4>& occurrenceCache()
{
    static std::array<CachedOccurrences, 4> cache;
    return cache;
}

QList<int> countOccurrences(const QStringList& ids)
{
    QList<int> occurrences;
    occurrences.reserve(ids.size());
    QHash<QString, int> seen;
    for (const QString& id : ids) {
        int& count = seen[id];
        // Appended before it grows, so it counts earlier rows only: a, b, a gives 0, 0, 1.
        occurrences.append(count);
        ++count;
    }
    return occurrences;
}

} // namespace

QList<int> queueRowOccurrences(const QStringList& ids)
{
    auto& cache = occurrenceCache();
    for (const CachedOccurrences& entry : cache) {
        // The same address and size mean the same shared buffer, so no ids are compared; an equal
        // list in another buffer is counted again.
        if (!ids.isEmpty() && entry.ids.size() == ids.size() && entry.ids.constData() == ids.constData()) {
            return entry.occurrences;
        }
    }
    QList<int> occurrences = countOccurrences(ids);
    if (!ids.isEmpty()) {
        // Shifts from the back so no entry is overwritten before it has moved; the oldest drops
        // out.
        for (std::size_t i = cache.size() - 1; i > 0; --i) {
            cache[i] = std::move(cache[i - 1]);
        }
        cache[0] = CachedOccurrences{ids, occurrences};
    }
    return occurrences;
}

QueueRowKey queueRowKey(const QStringList& ids, int index)
{
    if (index < 0 || index >= ids.size()) {
        return {};
    }
    return QueueRowKey{ids[index], queueRowOccurrences(ids)[index]};
}

bool sameQueueMembers(const QStringList& a, const QStringList& b)
{
    if (a.size() != b.size()) {
        return false;
    }
    QHash<QString, int> counts;
    for (const QString& id : a) {
        ++counts[id];
    }
    for (const QString& id : b) {
        auto it = counts.find(id);
        if (it == counts.end() || it.value() == 0) {
            return false;
        }
        --it.value();
    }
    return true;
}

} // namespace tarlo
