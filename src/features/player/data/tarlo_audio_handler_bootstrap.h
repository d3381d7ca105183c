#pragma once

#include "audio/player_interface/player_messages.h"
#include "common/completer.h"
#include "common/required_hook.h"
#include "features/player/data/playback_deck.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tarlo {

class PlaybackClock;
struct TarloPlaybackTimeouts;

// The decks' lifetimes beside the engine's main and second deck: the
// retired decks until their closing has ended, the decks with calls still
// running, the calls past their limit, and the bounded deck calls
// themselves. A QObject for the guard of its detached work (no signals).
class PlaybackDecks : public QObject {
public:
    struct Deps {
        std::shared_ptr<PlaybackClock> clock;
        const TarloPlaybackTimeouts& timeouts;
        RequiredHook<PlaybackDeck*()> mainDeck;
        RequiredHook<PlaybackDeck*()> secondDeck;
    };

    // One of the calls that close a deck.
    using ClosingCall = std::function<QCoro::Task<void>(PlaybackDeck&)>;

    explicit PlaybackDecks(Deps deps);
    ~PlaybackDecks() override;

    // ---- retired decks
    void retire(std::unique_ptr<PlaybackDeck> deck) { retired_.push_back(std::move(deck)); }
    // Pauses the deck quietly, retires it, then stops and disposes of it.
    void stopAndDispose(std::unique_ptr<PlaybackDeck> deck);
    void releaseRetired(PlaybackDeck* deck);
    // The main, the second or a retired deck.
    bool holds(const PlaybackDeck* deck) const;
    // A deck with calls still running.
    bool isBusy(const PlaybackDeck* deck) const { return busy_->contains(const_cast<PlaybackDeck*>(deck)); }
    // Who counts the busy decks, for a deck handed on that may outlive the
    // engine.
    std::shared_ptr<const QHash<PlaybackDeck*, int>> busyDecks() const { return busy_; }
    // At the engine's end: a busy retired deck is left to its work, which
    // deletes it once it has ended.
    void leaveBusyRetiredDecks();

    // ---- calls
    // Mutes and pauses the deck; nobody waits for it.
    void pauseQuietly(PlaybackDeck* deck);
    // Runs a deck's closing calls in turn, each awaited for at most the
    // disposal limit. The deck is busy until every call has really ended; a
    // retired one is then released when `release` is set. The deck must be
    // one the engine holds: main, second or retired.
    QCoro::Task<void> close(PlaybackDeck* deck, std::vector<ClosingCall> calls, bool release);
    // Keeps one of the engine's decks busy until `pending` has ended.
    void holdUntil(PlaybackDeck* deck, Completer<Unit> pending);
    // One call of the deck, awaited for at most `limit` (the deck command
    // limit when none). The deck stays busy until the call has really ended;
    // past the limit a warning is logged and the call fails with
    // TimeoutException, so that a hung deck holds up no later command.
    // A deck still inside a call past its limit takes no new one: the call
    // is not made and fails with TimeoutException at once. `call` starts the
    // deck call; it runs before the first wait, so it may capture by
    // reference.
    QCoro::Task<void> call(PlaybackDeck* deck, std::function<QCoro::Task<void>()> call, QString label,
                           std::optional<std::chrono::milliseconds> limit = std::nullopt);
    // The same, without the warning: the call's own caller tells.
    QCoro::Task<void> heldCall(PlaybackDeck* deck, std::function<QCoro::Task<void>()> call, QString label,
                               std::chrono::milliseconds limit);
    QCoro::Task<EqualizerStateMessage> equalizerCall(PlaybackDeck* deck,
                                                     std::function<QCoro::Task<EqualizerStateMessage>()> call,
                                                     QString label);
    // A call of the deck ran past its limit and has not ended yet.
    bool overdue(const PlaybackDeck* deck) const;
    // Marks the deck overdue until `pending` has ended.
    void markOverdue(PlaybackDeck* deck, Completer<Unit> pending);

private:
    // Once one of a busy deck's calls has ended: the last one marks it free
    // (releasing it, if asked), or, the decks gone, deletes it.
    static void letBusyDeckGo(const QPointer<PlaybackDecks>& self,
                              const std::shared_ptr<QHash<PlaybackDeck*, int>>& busy, PlaybackDeck* deck);

    Deps deps_;
    // Decks no longer in use, until their stop and disposal have ended.
    std::vector<std::unique_ptr<PlaybackDeck>> retired_;
    // Decks, retired or the main one, with calls still running, and how
    // many. The engine's end leaves them to that work; shared, so that the
    // last call to end lets the deck go after the engine too.
    std::shared_ptr<QHash<PlaybackDeck*, int>> busy_ = std::make_shared<QHash<PlaybackDeck*, int>>();
    // The open calls of each deck that ran past their limit.
    std::shared_ptr<QHash<const PlaybackDeck*, QList<Completer<Unit>>>> overdue_ =
        std::make_shared<QHash<const PlaybackDeck*, QList<Completer<Unit>>>>();
    // Busy retired decks released once their calls have all ended.
    QSet<PlaybackDeck*> releaseWhenFree_;
};

} // namespace tarlo
