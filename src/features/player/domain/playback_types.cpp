/*
 * Implements the shared playback value types: ordered extras, snapshot comparison, navigation
 * targets, engine exceptions and queue order restoration. Navigation numbers each accepted step
 * with a generation, so that a late completion can be told from the current one. Order restoration
 * tells repeated songs apart by occurrence keys.
 */
#include "features/player/domain/playback_types.h"

#include <QHash>
#include <QMetaEnum>

#include <algorithm>
#include <numeric>

namespace tarlo {

// Overwriting a key keeps its original place in the order.
void QueueItemExtras::set(const QString& key, const QVariant& value)
{
    for (auto& entry : entries_) {
        if (entry.first == key) {
            entry.second = value;
            return;
        }
    }
    entries_.append({key, value});
}

// An absent key and a key holding an invalid value look the same here; contains tells them apart.
QVariant QueueItemExtras::value(const QString& key) const
{
    for (const auto& entry : entries_) {
        if (entry.first == key) {
            return entry.second;
        }
    }
    return {};
}

bool QueueItemExtras::contains(const QString& key) const
{
    return std::any_of(entries_.begin(), entries_.end(), [&](const auto& e) { return e.first == key; });
}

QStringList QueueItemExtras::keys() const
{
    QStringList keys;
    for (const auto& entry : entries_) {
        keys << entry.first;
    }
    return keys;
}

QString sourceKindName(PlaybackSourceKind kind)
{
    return QString::fromLatin1(QMetaEnum::fromType<PlaybackSourceKind>().valueToKey(int(kind)));
}

bool PlaybackSnapshot::operator==(const PlaybackSnapshot& o) const
{
    // The buffered position is left out as well. A field added to the snapshot counts as a change
    // only once it is listed here.
    return queueSongIds == o.queueSongIds && currentSongId == o.currentSongId && currentIndex == o.currentIndex
        && playing == o.playing && processingState == o.processingState && duration == o.duration
        && shuffleMode == o.shuffleMode && repeatMode == o.repeatMode && liked == o.liked
        && radioStation == o.radioStation && isLoading == o.isLoading && hasPendingLogicalQueue == o.hasPendingLogicalQueue
        && navigationTargetIndex == o.navigationTargetIndex && pendingSeekTarget == o.pendingSeekTarget
        && loadingSongId == o.loadingSongId && failedSongId == o.failedSongId;
}

PlaybackNavigationDecision PlaybackNavigationIntent::begin(int target)
{
    target_ = target;
    active_ = true;
    ++generation_;
    return {generation_, target_, PlaybackNavigationOutcome::next};
}

PlaybackNavigationDecision PlaybackNavigationIntent::decide(std::optional<int> current, Micros position,
                                                            const QList<int>& order, bool isNext, bool loopAll)
{
    const auto unavailable = isNext ? PlaybackNavigationOutcome::unavailableNext
                                    : PlaybackNavigationOutcome::unavailablePrevious;
    // During a run of presses the pending target is the starting point: with song 2 playing in
    // order 0 to 4, two quick nexts give 3, then 4.
    const std::optional<int> anchor = active_ ? target_ : current;
    // The order lists queue indexes in play order, so steps are taken on places in it. With order
    // 2, 0, 1 and anchor 0, next gives 1.
    const int k = anchor ? int(order.indexOf(*anchor)) : -1;
    if (k < 0) {
        return {generation_, anchor, unavailable};
    }
    const int n = int(order.size());
    // The three-second rule applies only when no navigation is pending, since the position belongs
    // to the song still playing. At the first place, previous restarts unless looping can wrap to
    // another entry.
    if (!isNext && ((!active_ && position > Micros(3'000'000)) || (k == 0 && (!loopAll || n == 1)))) {
        target_ = anchor;
        active_ = true;
        ++generation_;
        return {generation_, target_, PlaybackNavigationOutcome::restart};
    }
    int next = k + (isNext ? 1 : -1);
    if (loopAll && n > 1) {
        // Adding n handles the negative remainder: from place 0 of 4, previous gives -1, then 3.
        next = ((next % n) + n) % n;
    }
    // Refusing leaves target and generation untouched, so a navigation already pending stays
    // valid.
    if (next < 0 || next >= n) {
        return {generation_, anchor, unavailable};
    }
    target_ = order[next];
    active_ = true;
    ++generation_;
    return {generation_, target_, isNext ? PlaybackNavigationOutcome::next : PlaybackNavigationOutcome::previous};
}

void PlaybackNavigationIntent::complete(int generation)
{
    // A completion from an older generation is ignored, so it can't end a newer navigation.
    if (generation == generation_) {
        active_ = false;
    }
}

void PlaybackNavigationIntent::reset()
{
    // Raising the generation makes completions of earlier navigations stale.
    ++generation_;
    target_.reset();
    active_ = false;
}

PlaybackEngineException::PlaybackEngineException(const QString& message)
    : std::runtime_error(message.toStdString())
{
}

// The base class is built first, so the message reads the operation and song id before they are
// moved into the members.
PlaybackLoadTimeoutException::PlaybackLoadTimeoutException(QString operation, std::optional<QString> songId,
                                                           std::chrono::milliseconds elapsed)
    : PlaybackEngineException(QStringLiteral("Playback operation timed out: ") + operation
                              + (songId ? QStringLiteral(" (song=") + *songId + QLatin1Char(')') : QString()))
    , operation_(std::move(operation))
    , songId_(std::move(songId))
    , elapsed_(elapsed)
{
}

PlaybackSelectionDroppedException::PlaybackSelectionDroppedException(QString songId, std::optional<QString> title)
    : PlaybackEngineException(QStringLiteral("PlaybackSelectionDroppedException(") + songId + QLatin1Char(')'))
    , songId_(std::move(songId))
    , title_(std::move(title))
{
}

QString PlaybackSelectionDroppedException::toString() const { return message(); }

namespace {
using Key = QPair<QString, int>;
} // namespace

QList<QPair<QString, int>> occurrenceKeys(const QStringList& ids)
{
    QHash<QString, int> seen;
    QList<Key> keys;
    keys.reserve(ids.size());
    for (const auto& id : ids) {
        // The ids a, b, a become (a, 0), (b, 0), (a, 1).
        keys.append({id, seen[id]++});
    }
    return keys;
}

// Builds the wanted order of keys in t, then sorts the current positions by it. Current c, x, a, b
// with unshuffled a, b, c gives t as a, b, c, x and the result 2, 3, 0, 1.
QList<int> restoreUnshuffledOrder(const QStringList& current, const QStringList& unshuffled)
{
    const auto c = occurrenceKeys(current);
    const auto l = occurrenceKeys(unshuffled);
    QSet<Key> inCurrent(c.begin(), c.end());
    QList<Key> t;
    for (const auto& key : l) {
        if (inCurrent.contains(key)) {
            t.append(key);
        }
    }
    QSet<Key> inT(t.begin(), t.end());
    int j = 0;
    // Finds the end of the last known song. Unknown songs before it are placed after their
    // neighbour; those behind it form a tail that keeps its order at the end.
    for (int p = int(c.size()) - 1; p >= 0; --p) {
        if (inT.contains(c[p])) {
            j = p + 1;
            break;
        }
    }
    for (int p = 0; p < j; ++p) {
        if (inT.contains(c[p])) {
            continue;
        }
        // Going left to right guarantees that the preceding key is already in t, even when it was
        // itself just inserted.
        const int at = p == 0 ? 0 : int(t.indexOf(c[p - 1])) + 1;
        t.insert(at, c[p]);
        inT.insert(c[p]);
    }
    for (int p = j; p < c.size(); ++p) {
        t.append(c[p]);
    }
    QHash<Key, int> place;
    for (int i = 0; i < t.size(); ++i) {
        place.insert(t[i], i);
    }
    QList<int> result(c.size());
    std::iota(result.begin(), result.end(), 0);
    std::stable_sort(result.begin(), result.end(), [&](int a, int b) { return place.value(c[a]) < place.value(c[b]); });
    return result;
}

} // namespace tarlo
