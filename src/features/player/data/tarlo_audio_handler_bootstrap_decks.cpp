// The decks' lifetimes beside the engine's main and second deck (retired
// decks, busy decks, the bounded deck calls), and the replacement of both
// decks after a deck call hung.
#include "features/player/data/tarlo_audio_handler.h"
#include "features/player/data/playback_warnings.h"

#include "common/app_logger.h"
#include "common/detached_task.h"
#include "common/timeout_exception.h"

namespace tarlo {

namespace {
QString text(const char* s) { return QString::fromUtf8(s); }
} // namespace

// ---------------------------------------------------------------- deck lifetimes

PlaybackDecks::PlaybackDecks(Deps deps)
    : deps_(std::move(deps))
{
}

PlaybackDecks::~PlaybackDecks() = default;

void PlaybackDecks::leaveBusyRetiredDecks()
{
    // Deleted now, such a deck would be resumed inside itself once its work
    // ends.
    for (auto& deck : retired_) {
        if (busy_->contains(deck.get())) {
            (void)deck.release();
        }
    }
}

void PlaybackDecks::pauseQuietly(PlaybackDeck* deck)
{
    if (!deck) {
        return;
    }
    // A deck still inside a call past its limit takes none; it goes quiet
    // when it is closed.
    if (overdue(deck)) {
        return;
    }
    // Nobody waits for these; the deck is kept until they have ended.
    holdUntil(deck, share(deck->setVolume(0)));
    holdUntil(deck, share(deck->pause()));
}

void PlaybackDecks::stopAndDispose(std::unique_ptr<PlaybackDeck> deck)
{
    if (!deck) {
        return;
    }
    PlaybackDeck* raw = deck.get();
    pauseQuietly(raw);
    retired_.push_back(std::move(deck));
    std::vector<ClosingCall> calls{[](PlaybackDeck& d) { return d.stop(); },
                                       [](PlaybackDeck& d) { return d.dispose(); }};
    launchDetached(close(raw, std::move(calls), true), text("Retired deck release"));
}

QCoro::Task<void> PlaybackDecks::close(PlaybackDeck* deck, std::vector<ClosingCall> calls, bool release)
{
    if (!deck) {
        co_return;
    }
    ++(*busy_)[deck];
    if (release) {
        releaseWhenFree_.insert(deck);
    }
    Completer<Unit> bounded;
    // Detached, so that the calls past their limit are still waited for
    // after the engine has gone.
    auto work = [](QPointer<PlaybackDecks> self, std::shared_ptr<QHash<PlaybackDeck*, int>> busy,
                   PlaybackDeck* raw,
                   std::vector<ClosingCall> calls, std::shared_ptr<PlaybackClock> clock,
                   std::chrono::milliseconds limit, Completer<Unit> bounded) -> QCoro::Task<void> {
        const QPointer<PlaybackDeck> d(raw);
        std::vector<Completer<Unit>> running;
        for (const auto& call : calls) {
            if (!d) {
                break;
            }
            try {
                running.push_back(share(call(*d)));
                co_await clock->completesWithin(running.back(), limit);
            } catch (...) {
            }
        }
        bounded.complete();
        // Past the limit the deck may still resume inside itself; it goes
        // only once every call has really ended.
        for (const auto& call : running) {
            try {
                co_await call.wait();
            } catch (...) {
            }
        }
        letBusyDeckGo(self, busy, raw);
    };
    launchDetached(work(QPointer<PlaybackDecks>(this), busy_, deck, std::move(calls), deps_.clock,
                        deps_.timeouts.deckDisposal, bounded),
                   text("Deck closing"));
    co_await bounded.wait();
}

bool PlaybackDecks::holds(const PlaybackDeck* deck) const
{
    return deck
        && (deck == deps_.mainDeck() || deck == deps_.secondDeck()
            || std::any_of(retired_.begin(), retired_.end(),
                           [deck](const std::unique_ptr<PlaybackDeck>& d) { return d.get() == deck; }));
}

bool PlaybackDecks::overdue(const PlaybackDeck* deck) const
{
    return deck && overdue_->contains(deck);
}

void PlaybackDecks::markOverdue(PlaybackDeck* deck, Completer<Unit> pending)
{
    if (!deck || pending.isCompleted()) {
        return;
    }
    (*overdue_)[deck].append(pending);
    launchDetached(
        [](std::shared_ptr<QHash<const PlaybackDeck*, QList<Completer<Unit>>>> overdue, const PlaybackDeck* raw,
           Completer<Unit> call) -> QCoro::Task<void> {
            try {
                co_await call.wait();
            } catch (...) {
            }
            const auto it = overdue->find(raw);
            if (it == overdue->end()) {
                co_return;
            }
            it->removeIf([](const Completer<Unit>& c) { return c.isCompleted(); });
            if (it->isEmpty()) {
                overdue->erase(it);
            }
        }(overdue_, deck, std::move(pending)),
        text("Overdue deck call"));
}

QCoro::Task<void> PlaybackDecks::heldCall(PlaybackDeck* deck, std::function<QCoro::Task<void>()> call, QString label,
                                          std::chrono::milliseconds limit)
{
    // A deck that has not answered its last call would only queue this one
    // behind it.
    if (overdue(deck)) {
        throw TimeoutException(limit, label);
    }
    const auto clock = deps_.clock;
    auto done = share(call());
    holdUntil(deck, done);
    if (!co_await clock->completesWithin(done, limit)) {
        markOverdue(deck, done);
        throw TimeoutException(limit, label);
    }
    co_await done.wait();
}

QCoro::Task<void> PlaybackDecks::call(PlaybackDeck* deck, std::function<QCoro::Task<void>()> call, QString label,
                                      std::optional<std::chrono::milliseconds> limit)
{
    const QPointer<PlaybackDecks> self(this);
    const auto clock = deps_.clock;
    const qint64 startedMs = clock->nowMs();
    try {
        QCoro::Task<void> bounded = heldCall(deck, std::move(call), label, limit.value_or(deps_.timeouts.deckCommand));
        co_await std::move(bounded);
    } catch (const TimeoutException&) {
        if (self) {
            AppLogger::warning(QString::fromUtf8("Playback operation \"%1\" timed out after %2s; going on without it.")
                                   .arg(label, QString::number(double(clock->nowMs() - startedMs) / 1000.0, 'f', 1)));
        }
        throw;
    }
}

QCoro::Task<EqualizerStateMessage> PlaybackDecks::equalizerCall(
    PlaybackDeck* deck, std::function<QCoro::Task<EqualizerStateMessage>()> call, QString label)
{
    auto answer = std::make_shared<EqualizerStateMessage>();
    std::function<QCoro::Task<void>()> kept = [&call, answer] {
        return [](QCoro::Task<EqualizerStateMessage> inner,
                  std::shared_ptr<EqualizerStateMessage> out) -> QCoro::Task<void> {
            *out = co_await std::move(inner);
        }(call(), answer);
    };
    co_await this->call(deck, std::move(kept), std::move(label));
    co_return *answer;
}

void PlaybackDecks::holdUntil(PlaybackDeck* deck, Completer<Unit> pending)
{
    // A deck the engine no longer holds has already been let go.
    if (!holds(deck) || pending.isCompleted()) {
        return;
    }
    ++(*busy_)[deck];
    launchDetached(
        [](QPointer<PlaybackDecks> self, std::shared_ptr<QHash<PlaybackDeck*, int>> busy, PlaybackDeck* raw,
           Completer<Unit> call) -> QCoro::Task<void> {
            try {
                co_await call.wait();
            } catch (...) {
            }
            letBusyDeckGo(self, busy, raw);
        }(QPointer<PlaybackDecks>(this), busy_, deck, std::move(pending)),
        text("Deck call past its limit"));
}

void PlaybackDecks::letBusyDeckGo(const QPointer<PlaybackDecks>& self,
                                  const std::shared_ptr<QHash<PlaybackDeck*, int>>& busy, PlaybackDeck* deck)
{
    const auto it = busy->find(deck);
    if (it == busy->end() || --it.value() > 0) {
        return;
    }
    busy->erase(it);
    if (self) {
        if (self->releaseWhenFree_.remove(deck)) {
            self->releaseRetired(deck);
        }
        return;
    }
    // The decks went first and left the deck to the work that just ended.
    deck->deleteLater();
}

void PlaybackDecks::releaseRetired(PlaybackDeck* deck)
{
    const auto it = std::find_if(retired_.begin(), retired_.end(),
                                 [deck](const std::unique_ptr<PlaybackDeck>& d) { return d.get() == deck; });
    if (it == retired_.end()) {
        return;
    }
    // Later, from the event loop: events the deck has already queued are
    // handled first, and no caller up the stack is inside the deck now.
    it->release()->deleteLater();
    retired_.erase(it);
}

// ---------------------------------------------------------------- the decks rebuilt after a time-out

// The engine's main and second deck replaced by fresh ones with the loop
// mode, volumes and adjustments written again; the old ones are retired.
QCoro::Task<void> TarloAudioHandler::recoverPlayers(int generation, QString label, std::optional<QString> songId)
{
    AppLogger::warning(QString::fromUtf8("Recovering audio players after timeout in %1 (song=%2 generation=%3).")
                           .arg(label, songId.value_or(text("n/a")), QString::number(generation)));
    diagnostics_.recordAnomaly(text("reload"), {{text("via"), text("players")}});
    crossfade_.cancel();
    cache_.forgetPrefetchTarget();
    recovery_.forgetCompletedSidecars();
    decks_.pauseQuietly(player_.get());
    decks_.pauseQuietly(secondDeck_.get());
    cancelDeckSubscriptions();
    // Should the engine go before they are handed to their disposal, the old
    // decks still running a call (the one that timed out) are left to it.
    struct OldDecks {
        std::shared_ptr<const QHash<PlaybackDeck*, int>> busy;
        std::unique_ptr<PlaybackDeck> main;
        std::unique_ptr<PlaybackDeck> second;
        ~OldDecks()
        {
            for (auto* deck : {&main, &second}) {
                if (*deck && busy->contains(deck->get())) {
                    (void)deck->release();
                }
            }
        }
    };
    OldDecks old{decks_.busyDecks(), std::move(player_), std::move(secondDeck_)};
    auto& oldMain = old.main;
    auto& oldSecond = old.second;
    const LoopMode loop = oldMain ? oldMain->loopMode() : transport_.loopMode();
    std::optional<EqualizerConfigurationMessage> equalizer;
    if (inputs_.mpvBackend) {
        equalizer = equalizer_.configuration().toMessage();
    }
    player_ = inputs_.deckFactory(equalizer);
    bindDeckStreams();
    const QPointer<TarloAudioHandler> self(this);
    const auto limit = timeouts_.deckCommand;
    try {
        // Each bounded by the deck command limit.
        PlaybackDeck* main = player_.get();
        co_await applyDeckVolumes();
        if (!self) {
            co_return;
        }
        co_await applyAdjustmentsToDeck(main, published_.adjustments());
        if (!self) {
            co_return;
        }
        co_await decks_.call(main, [&] { return main->setLoopMode(loop); }, text("recovery loop mode"), limit);
    } catch (...) {
        if (self) {
            AppLogger::warning(playbackWarning(text("Failed to restore active player state after timeout recovery: "),
                                               std::current_exception()));
        }
    }
    if (!self) {
        co_return;
    }
    const PlaybackRuntimeSettings settings = inputs_.readRuntimeSettings();
    if (settings.crossfadeEnabled) {
        secondDeck_ = inputs_.deckFactory(equalizer);
        PlaybackDeck* second = secondDeck_.get();
        try {
            co_await decks_.call(second, [&] { return second->setLoopMode(loop); }, text("recovery loop mode inactive"), limit);
            if (!self) {
                co_return;
            }
            co_await applyAdjustmentsToDeck(second, published_.adjustments());
            if (!self) {
                co_return;
            }
            co_await decks_.call(second, [&] { return second->setVolume(0); }, text("recovery volume inactive"), limit);
        } catch (...) {
            if (self) {
                AppLogger::warning(playbackWarning(
                    text("Failed to restore inactive deck state after timeout recovery: "), std::current_exception()));
            }
        }
        if (!self) {
            co_return;
        }
    }
    decks_.stopAndDispose(std::move(oldMain));
    decks_.stopAndDispose(std::move(oldSecond));
    publishSnapshot();
}

// A command to the second deck, within a deck command's deadline.
QCoro::Task<bool> TarloAudioHandler::commandInactiveDeck(PlaybackDeck* deck, std::function<QCoro::Task<void>()> task,
                                                         QString label)
{
    label += QString::fromUtf8(" inactive");
    try {
        co_await decks_.call(deck, std::move(task), label);
    } catch (const TimeoutException&) {
        AppLogger::debug(QString::fromUtf8("Playback operation \"%1\" timed out; the decks are out of step.").arg(label));
        co_return false;
    } catch (...) {
        AppLogger::debug(QString::fromUtf8("Playback operation \"%1\" failed; the decks are out of step.").arg(label));
        co_return false;
    }
    co_return true;
}

} // namespace tarlo
