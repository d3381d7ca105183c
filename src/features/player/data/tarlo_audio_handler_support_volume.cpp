// The deck volumes and the ReplayGain levels sent to the decks.
#include "features/player/data/tarlo_audio_handler.h"

#include "common/app_logger.h"
#include "common/detached_task.h"
#include "common/error_description.h"

#include <cmath>

namespace tarlo {

namespace {

// Sets the deck volumes and sends the ReplayGain levels. With the mpv backend the deck volume is
// the plain user volume and the gains travel as levels per source; without it a cut is multiplied
// into the volume. A full run of applyReplayGain() freezes the current song's neighbours, sets the
// volume and then sends levels to both decks. During a load or a cross-fade it stops early and
// notes a live resend as owed to the next full run. Decks and the handler can go away at any
// co_await, so they are checked again afterwards.
std::optional<PlaybackQueueItem> itemOfSource(const std::shared_ptr<IndexedAudioSource>& source)
{
    if (!source || !source->tag.canConvert<PlaybackQueueItem>()) {
        return std::nullopt;
    }
    return source->tag.value<PlaybackQueueItem>();
}

} // namespace

bool TarloAudioHandler::limiterSupported() const
{
    if (!inputs_.mpvBackend) {
        return false;
    }
    return (player_ && player_->limiterSupported()) || (secondDeck_ && secondDeck_->limiterSupported());
}

std::optional<ReplayGainDecision> TarloAudioHandler::currentReplayGainDecision()
{
    const auto entry = currentEntry();
    if (!entry.item) {
        return std::nullopt;
    }
    // Does not freeze, so merely asking for the decision does not pin the song's neighbours.
    return replayGain_.decide(*entry.item, false);
}

double TarloAudioHandler::deckVolumeFor(const std::optional<PlaybackQueueItem>& item)
{
    if (inputs_.mpvBackend || !item) {
        return volume_;
    }
    // While a load places its songs the window does not hold the neighbours
    // yet; the load's own rows give the play order.
    std::optional<ReplayGainPlayOrder> order;
    const auto target = navigation_.intent().target();
    // The id check makes sure the target row really is this song; for any other item the order
    // stays empty and the window decides.
    if ((loading_.isLoading() || loading_.pendingIds()) && loading_.suppliedRows() && target && *target >= 0
        && *target < loading_.suppliedRows()->size() && (*loading_.suppliedRows())[*target].id == item->id) {
        order = ReplayGainPlayOrder{PlaybackReplayGain::albumIdsOf(*loading_.suppliedRows()), *target};
    }
    // Without boosts the cut is folded into the deck volume.
    const auto decision = replayGain_.decide(*item, true, {}, order);
    if (!decision || !decision->cutDb) {
        return volume_;
    }
    // Decibels to amplitude: a cut of -6 dB is a factor of about 0.50, so a volume of 0.8 becomes
    // about 0.40.
    return std::clamp(volume_ * std::pow(10.0, *decision->cutDb / 20.0), 0.0, 1.0);
}

double TarloAudioHandler::currentDeckVolume()
{
    // Until the deck reaches the song being loaded, the current entry need not be what it plays,
    // so no cut is applied.
    if ((loading_.isLoading() || loading_.pendingIds()) && !loading_.deckReachedLoadingSong(*player_)) {
        return volume_;
    }
    return deckVolumeFor(currentEntry().item);
}

QCoro::Task<void> TarloAudioHandler::applyDeckVolumes(std::optional<double> level)
{
    if (!player_ || disposed_) {
        co_return;
    }
    // A sidecar start mutes the song the deck holds until it reaches the target.
    PlaybackDeck* deck = player_.get();
    // Muting wins over a level the caller passed in.
    const double volume = holdDeckOnLoadingSong() ? 0.0 : (level ? *level : currentDeckVolume());
    co_await decks_.call(deck, [&] { return deck->setVolume(volume); }, QString::fromUtf8("deck volume"));
}

QCoro::Task<void> TarloAudioHandler::setVolume(double volume)
{
    const QPointer<TarloAudioHandler> self(this);
    co_await awaitReady();
    if (!self || disposed_) {
        co_return;
    }
    // NaN would pass through the clamp unchanged, so a value that is not finite keeps the old
    // volume.
    volume_ = std::isfinite(volume) ? std::clamp(volume, 0.0, 1.0) : volume_;
    if (crossfade_.active()) {
        // `p` is the share of the fade already done, so that a volume change keeps the balance of
        // the decks. It is 0 before the fade starts and 1 once only the handoff is left. At 3000
        // ms of 12000 it is 0.25: the main deck gets 75 percent of its volume, the second 25.
        double p = 0.0;
        if (crossfade_.handoffPending()) {
            p = 1.0;
        } else if (crossfade_.state().fadeStartMs) {
            // The fallback is at least one second, so the division below never meets a zero
            // length.
            const qint64 length = crossfade_.state().effectiveFadeMs > 0
                ? crossfade_.state().effectiveFadeMs
                : qint64(std::max(runtimeSettings().crossfadeDurationSeconds, 1)) * 1000;
            p = std::clamp(double(clock_->nowMs() - *crossfade_.state().fadeStartMs) / double(length), 0.0, 1.0);
        }
        PlaybackDeck* second = secondDeck_.get();
        PlaybackDeck* main = player_.get();
        co_await decks_.call(main, [&] { return main->setVolume(deckVolumeFor(currentEntry().item) * (1.0 - p)); },
                          QString::fromUtf8("cross-fade volume"));
        // The second deck may have been replaced during the call above, so it is used only if it
        // is still the same one.
        if (self && second && second == secondDeck_.get()) {
            co_await decks_.call(second, [&] { return second->setVolume(deckVolumeFor(queue_.itemAt(crossfade_.targetIndex())) * p); },
                              QString::fromUtf8("cross-fade volume inactive"));
        }
        co_return;
    }
    co_await applyDeckVolumes(deckVolumeFor(currentEntry().item));
}

QCoro::Task<void> TarloAudioHandler::applyReplayGain(bool forceDuringCrossfade, bool live)
{
    if (disposed_ || !player_) {
        co_return;
    }
    const bool busy = loading_.isLoading() || loading_.pendingIds().has_value();
    const bool fading = crossfade_.active() && !forceDuringCrossfade;
    if (busy || fading) {
        // Only the live flag is owed; the levels themselves are worked out afresh by the next full
        // run.
        replayGain_.oweLiveResend(live);
        if (!busy) {
            co_return;
        }
        // Even during a load the volume is corrected once the deck has the new song, since without
        // mpv the cut exists only there.
        if (!crossfade_.active() && loading_.deckReachedLoadingSong(*player_)) {
            co_await applyDeckVolumes(deckVolumeFor(currentEntry().item));
        }
        co_return;
    }
    // Taken on its own line: in `live || take...` a true `live` would skip the call and leave the
    // debt standing.
    const bool owed = replayGain_.takeOwedLiveResend();
    live = live || owed;
    const auto current = currentEntry();
    const auto crossfadeTarget = queue_.itemAt(crossfade_.targetIndex());
    replayGain_.keepSmartAlbumContextsOf(current.item ? std::optional<QString>(current.item->id) : std::nullopt,
                                         crossfadeTarget ? std::optional<QString>(crossfadeTarget->id) : std::nullopt);
    if (inputs_.mpvBackend && current.item) {
        std::shared_ptr<IndexedAudioSource> heard;
        const auto sequence = player_->sequence();
        const auto index = player_->currentIndex();
        if (index && *index >= 0 && *index < sequence.size()) {
            heard = sequence[*index];
        }
        // Called for its side effect: it freezes the current song's neighbours, preferring those
        // recorded for the source the deck is playing. Stale entries were dropped just before.
        replayGain_.decide(*current.item, true, heard);
    }
    const QPointer<TarloAudioHandler> self(this);
    co_await applyDeckVolumes(deckVolumeFor(current.item));
    if (!self) {
        co_return;
    }
    co_await sendReplayGainLevels(live);
}

QCoro::Task<void> TarloAudioHandler::sendReplayGainLevels(bool live)
{
    if (!inputs_.mpvBackend) {
        co_return;
    }
    const QPointer<TarloAudioHandler> self(this);
    // Repeated while a deck was replaced meanwhile.
    for (int round = 0; round < 4; ++round) {
        // Remembered to see at the end of the round whether a deck was swapped. If so, the new one
        // has no levels yet and another round follows, four at most.
        PlaybackDeck* main = player_.get();
        PlaybackDeck* second = secondDeck_.get();
        for (PlaybackDeck* deck : {main, second}) {
            // The second deck may have been let go while the first call ran.
            if (!deck || (deck != player_.get() && deck != secondDeck_.get())) {
                continue;
            }
            // A failure on one deck is only logged, so the other still gets its levels.
            try {
                co_await sendDeckReplayGainLevels(deck, live);
            } catch (...) {
                AppLogger::debug(QString::fromUtf8("ReplayGain boost could not be applied: ")
                                 + errorText(std::current_exception()));
            }
            if (!self || disposed_) {
                co_return;
            }
        }
        if (player_.get() == main && secondDeck_.get() == second) {
            co_return;
        }
    }
}

QCoro::Task<void> TarloAudioHandler::sendDeckReplayGainLevels(PlaybackDeck* deck, bool live)
{
    const auto sequence = deck->sequence();
    std::optional<QList<std::optional<QString>>> albums;
    // Only with equal lengths can position k mean the same song in the deck and in the window.
    // Otherwise no order is passed and decide() looks the song up itself.
    if (sequence.size() == queue_.window().size()) {
        albums.emplace();
        for (const auto& item : queue_.window().items()) {
            albums->append(PlaybackReplayGain::albumIdOf(item));
        }
    }
    const auto current = deck->currentIndex();
    std::map<std::shared_ptr<IndexedAudioSource>, double> levels;
    for (int k = 0; k < sequence.size(); ++k) {
        const auto& source = sequence[k];
        auto own = itemOfSource(source);
        std::optional<PlaybackQueueItem> item;
        if (own) {
            // The window's item is preferred; the one tagged on the source serves only when its id
            // is not in the window.
            for (const auto& w : queue_.window().items()) {
                if (w.id == own->id) {
                    item = w;
                    break;
                }
            }
        }
        if (!item) {
            item = own;
        }
        if (!item) {
            continue;
        }
        // A different song at the same position means deck and window are out of step there, so
        // its neighbours would be wrong and the source is left out.
        if (albums && queue_.canonicalSongId(queue_.window()[k].id) != queue_.canonicalSongId(item->id)) {
            continue;
        }
        const bool isCurrent = current == k;
        // Unless the resend is live, the playing source keeps its stored level and recorded
        // neighbours.
        const bool attach = !(isCurrent && !live);
        std::optional<ReplayGainPlayOrder> order;
        // The current song gets no order, because an explicit one would bypass its frozen
        // neighbours.
        if (albums && !isCurrent) {
            order = ReplayGainPlayOrder{*albums, k};
        }
        // On the second deck the playing source is passed as heard, so the neighbours recorded for
        // it are used. The main deck's current song was already settled in applyReplayGain().
        const auto decision = replayGain_.decide(*item, false, deck != player_.get() && isCurrent ? source : nullptr,
                                               order, attach ? source : nullptr);
        if (!decision && radio_.station()) {
            continue;
        }
        const double level = decision ? decision->effectiveDb() : 0.0;
        levels[source] = level;
        if (attach) {
            source->replayGainDb = level;
        }
    }
    co_await decks_.call(deck, [&] { return deck->setReplayGainLevels(std::move(levels), live); }, QString::fromUtf8("ReplayGain levels"));
}

// For callers that do not wait for the result; `why` only completes the task's label.
void TarloAudioHandler::applyReplayGainDetached(const QString& why)
{
    launchDetached(applyReplayGain(), QString::fromUtf8("ReplayGain after ") + why);
}

} // namespace tarlo
