#include "features/player/data/tarlo_shuffle_order.h"

#include "features/player/data/playback_clock.h"
#include "features/player/domain/playback_types.h"

#include <QHash>
#include <QPair>

#include <algorithm>
#include <numeric>

namespace tarlo {

namespace {

using Key = QPair<QString, int>;

} // namespace

UnshuffledOrder mergeUnshuffledOrder(const QStringList& playOrder, const QStringList& originalOrder)
{
    const QList<Key> play = occurrenceKeys(playOrder);
    QHash<Key, bool> inPlay;
    for (const auto& k : play) {
        inPlay.insert(k, true);
    }
    QList<Key> merged;
    QHash<Key, bool> known;
    for (const auto& k : occurrenceKeys(originalOrder)) {
        if (inPlay.contains(k)) {
            merged.append(k);
            known.insert(k, true);
        }
    }
    int tailStart = 0;
    for (int i = 0; i < play.size(); ++i) {
        if (known.contains(play[i])) {
            tailStart = i + 1;
        }
    }
    for (int i = 0; i < tailStart; ++i) {
        if (known.contains(play[i])) {
            continue;
        }
        const int at = i == 0 ? 0 : int(merged.indexOf(play[i - 1])) + 1;
        merged.insert(at, play[i]);
        known.insert(play[i], true);
    }
    for (int i = tailStart; i < play.size(); ++i) {
        if (!known.contains(play[i])) {
            merged.append(play[i]);
        }
    }
    QHash<Key, int> placeOf;
    for (int p = 0; p < merged.size(); ++p) {
        placeOf.insert(merged[p], p);
    }
    UnshuffledOrder out;
    for (const auto& k : play) {
        out.places.append(placeOf.value(k));
    }
    QList<int> byPlace(play.size());
    std::iota(byPlace.begin(), byPlace.end(), 0);
    std::stable_sort(byPlace.begin(), byPlace.end(), [&](int a, int b) { return out.places[a] < out.places[b]; });
    for (int i : byPlace) {
        out.ids.append(playOrder[i]);
    }
    return out;
}

TransportState::TransportState(Deps deps)
    : deps_(std::move(deps))
    , focusRetryTimer_(deps_.clock->createTimer())
{
}

TransportState::~TransportState() = default;

void TransportState::startFocusRetryTimer(std::chrono::milliseconds delay, std::function<void()> retry)
{
    focusRetryTimer_->start(delay, std::move(retry));
}

void TransportState::cancelFocusRetryTimer()
{
    focusRetryTimer_->cancel();
}

int TransportState::begin(std::optional<bool> shouldPlay)
{
    lastTransportChange_ = QDateTime::currentDateTime();
    resetFocusRetry();
    if (shouldPlay) {
        shouldPlay_ = shouldPlay;
    }
    return ++generation_;
}

qint64 TransportState::noteFocusDenial(int generation, std::chrono::milliseconds budget)
{
    focusRetryGeneration_ = generation;
    const qint64 now = deps_.clock->nowMs();
    if (!firstFocusDenialMs_) {
        firstFocusDenialMs_ = now;
    }
    return budget.count() - (now - *firstFocusDenialMs_);
}

void TransportState::giveUpFocus()
{
    focusRetryGeneration_.reset();
    firstFocusDenialMs_.reset();
    shouldPlay_ = false;
}

std::pair<std::chrono::milliseconds, bool> TransportState::focusRetryDelay(qint64 remainingMs) const
{
    const qint64 backoff = qint64(1000) << std::min(std::max(focusAttempts_ - 1, 0), 3);
    const bool last = backoff >= remainingMs;
    return {std::chrono::milliseconds(last ? remainingMs : backoff), last};
}

void TransportState::resetFocusRetry()
{
    focusRetryTimer_->cancel();
    focusRetryGeneration_.reset();
    firstFocusDenialMs_.reset();
    focusAttempts_ = 0;
}

void TransportState::resetIndexEvent()
{
    indexEvent_.reset();
    indexEventStamp_ = QDateTime::currentDateTime();
}

Micros TransportState::trackUpdate(Micros u, const std::optional<QString>& songId, std::optional<int> deckIndex)
{
    const auto previous = std::exchange(lastUpdatePosition_, u);
    if (songId != trackedSongId_ || deckIndex != trackedDeckIndex_) {
        trackedSongId_ = songId;
        trackedDeckIndex_ = deckIndex;
        healthyPlayTime_ = Micros(0);
    }
    return previous ? u - *previous : Micros(0);
}

} // namespace tarlo
