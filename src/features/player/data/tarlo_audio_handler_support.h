#pragma once

#include "audio/player/audio_source.h"
#include "audio/player_interface/audio_platform.h"
#include "common/required_hook.h"
#include "common/serial_lane.h"
#include "database/tables/songs_table.h"
#include "features/equalizer/domain/eq_configuration.h"
#include "features/player/data/tarlo_queue_window.h"
#include "features/player/domain/playback_types.h"
#include "features/player/domain/replay_gain.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace tarlo {

class HistoryDao;
class PlaybackDeck;
class ScrobbleService;

// Album ids in play order and the index of the item among them.
struct ReplayGainPlayOrder {
    QList<std::optional<QString>> albumIds;
    int index = 0;
};

// The album ids of the neighbours a smart ReplayGain decision looked at.
struct SmartAlbumContext {
    std::optional<QString> next;
    std::optional<QString> prev;
    bool operator==(const SmartAlbumContext&) const = default;
};

// ReplayGain levels: the decision for a song and the neighbours a smart
// decision looked at, kept per song (frozen once the queue is complete) and
// per deck source, so that a level does not change under a playing song.
class PlaybackReplayGain {
public:
    struct Deps {
        // Levels go to the decks as boosts; without, only cuts fold into the
        // deck volume.
        bool mpvBackend;
        RequiredHook<ReplayGainSettings()> settings;
        RequiredHook<bool()> limiterSupported;
        // A station's stream has no tags to level by.
        RequiredHook<bool()> radioStationSet;
        RequiredHook<const RevisionedList<PlaybackQueueItem>&()> windowItems;
        // The queue's current item and its index.
        RequiredHook<std::pair<std::optional<PlaybackQueueItem>, std::optional<int>>()> currentEntry;
        // The window index a cross-fade runs to, if one runs.
        RequiredHook<std::optional<int>()> crossfadeTargetIndex;
        // Repeat all over a queue the window holds whole: the last song's
        // next is the first.
        RequiredHook<bool()> wrapsAround;
        // No load or queue fill is placing songs.
        RequiredHook<bool()> queueSettled;
    };

    explicit PlaybackReplayGain(Deps deps);

    static std::optional<QString> albumIdOf(const PlaybackQueueItem& item);
    static QList<std::optional<QString>> albumIdsOf(const QList<SongsTableData>& rows);

    // The decision for `item`; `heard` is the source whose neighbours were
    // already heard, `source` the one the decision is recorded for.
    std::optional<ReplayGainDecision> decide(const PlaybackQueueItem& item, bool freeze,
                                             const std::shared_ptr<IndexedAudioSource>& heard = {},
                                             const std::optional<ReplayGainPlayOrder>& playOrder = {},
                                             const std::shared_ptr<IndexedAudioSource>& source = {});
    void attachLevel(const PlaybackQueueItem& item, const std::shared_ptr<IndexedAudioSource>& source,
                     const std::optional<ReplayGainPlayOrder>& playOrder, bool record = false);
    // Sources about to enter the window at `at`: each level is judged again
    // among the album ids around the insertion point, at its future index.
    void attachInsertedLevels(const QList<PreparedQueueItem>& items, int at);
    // The first song of a load: its level from the album ids of all the
    // load's rows, before the rest of the queue is on the deck.
    void stampStart(const PreparedQueueItem& prepared, const QList<SongsTableData>& rows, int index);

    const QHash<QString, SmartAlbumContext>& smartAlbumContexts() const { return smartContexts_; }
    void forgetSmartAlbumContexts() { smartContexts_.clear(); }
    // Only the songs playing keep their frozen neighbours.
    void keepSmartAlbumContextsOf(const std::optional<QString>& current, const std::optional<QString>& crossfadeTarget);
    // A new mode judges every song afresh.
    void noteMode(ReplayGainMode mode);
    // A live resend asked for while the levels could not be sent is owed to
    // the next send.
    void oweLiveResend(bool live) { owedLive_ = owedLive_ || live; }
    bool takeOwedLiveResend() { return std::exchange(owedLive_, false); }

private:
    SmartAlbumContext smartAlbumContext(const PlaybackQueueItem& item, bool freeze,
                                        const std::shared_ptr<IndexedAudioSource>& heard,
                                        const std::optional<ReplayGainPlayOrder>& playOrder,
                                        const std::shared_ptr<IndexedAudioSource>& source);
    std::optional<SmartAlbumContext> sourceAlbumContext(const std::shared_ptr<IndexedAudioSource>& source);

    Deps deps_;
    bool owedLive_ = false;
    QHash<QString, SmartAlbumContext> smartContexts_;
    std::vector<std::pair<std::weak_ptr<IndexedAudioSource>, SmartAlbumContext>> sourceContexts_;
    std::optional<ReplayGainMode> lastMode_;
};

// Play reporting: one current play per queue position that plays, its
// now-playing report, its play-history row and its scrobble once it is due.
class PlayReporting {
public:
    struct CurrentPlay {
        std::optional<PlaybackQueueItem> item;
        std::optional<int> index;
        QString songId;
        // Song id, "_" and the microseconds since 1970 at the play's start.
        QString sessionKey;
        bool nowPlayingSent = false;
        bool submitted = false;
        // The deck source that stood for the item: tells a copy of the song
        // at another position from the same entry moved by an edit.
        std::weak_ptr<IndexedAudioSource> source;
    };

    struct Deps {
        // None: no now-playing report and no scrobble.
        ScrobbleService* scrobbleService;
        // None: no play history.
        HistoryDao* historyDao;
        RequiredHook<bool()> isDisposed;
        RequiredHook<bool()> isLoading;
        // Reports wait while a station plays or a premature end is being
        // handled; the parts that own those states answer here.
        RequiredHook<bool()> radioPlaying;
        RequiredHook<std::optional<QString>()> prematureEndSongId;
        // The deck that plays now; none before the decks are built.
        RequiredHook<PlaybackDeck*()> mainDeck;
        // The queue's current item and its index.
        RequiredHook<std::pair<std::optional<PlaybackQueueItem>, std::optional<int>>()> currentEntry;
        // The main deck's source at a deck index; none out of range.
        RequiredHook<std::shared_ptr<IndexedAudioSource>(std::optional<int> index)> mainDeckSourceAt;
    };

    explicit PlayReporting(Deps deps);

    const CurrentPlay& currentPlay() const { return currentPlay_; }
    // Confirms the current play or starts a new one; no item ends it.
    void setCurrentIndex(const std::optional<PlaybackQueueItem>& item, std::optional<int> currentIndex);
    // Queues the current play's reports once they are due.
    void checkScrobbleThreshold();
    // Sends the scrobbles left over from the last run.
    void startScrobbleFlushAtStartup();

private:
    QCoro::Task<void> recordPlayHistory(QString songId);

    Deps deps_;
    CurrentPlay currentPlay_;
};

// The equalizer on both decks: the configuration they run, the state they
// answered, and the application with rollback, one at a time.
class PlaybackEqualizer : public QObject {
public:
    using DeckStep = std::function<QCoro::Task<void>(PlaybackDeck*, bool main)>;
    struct Deps {
        // The equalizer needs the mpv decks.
        bool mpvBackend;
        RequiredHook<bool()> isDisposed;
        // Until the engine is ready, an application waits.
        RequiredHook<QCoro::Task<void>()> awaitReady;
        RequiredHook<PlaybackDeck*()> mainDeck;
        RequiredHook<PlaybackDeck*()> secondDeck;
        // Runs a step on both decks until neither was replaced meanwhile.
        RequiredHook<QCoro::Task<void>(DeckStep step)> forEachDeckUntilStable;
        // An equalizer call to a deck under the deck-command limit.
        RequiredHook<QCoro::Task<EqualizerStateMessage>(
            PlaybackDeck* deck, std::function<QCoro::Task<EqualizerStateMessage>()> call, QString label)>
            deckEqualizerCall;
        RequiredHook<void(const EqApplicationState& state)> stateChanged;
    };

    explicit PlaybackEqualizer(Deps deps);

    // The configuration the settings hold at start-up, before any deck answered.
    void startWith(const EqConfiguration& configuration);
    const EqConfiguration& configuration() const { return configuration_; }
    const EqApplicationState& state() const { return state_; }
    EqCapabilities capabilities() const;
    QCoro::Task<void> apply(EqConfiguration configuration);
    // The same without waiting for the engine to be ready: the settings
    // reload also runs inside start-up.
    QCoro::Task<void> applyBeforeReady(EqConfiguration configuration);
    QCoro::Task<void> refreshState();
    // A deck that became ready may report another sample rate.
    void refreshOnDeckEvent(PlaybackDeck* deck);
    // A state the decks left pending is checked once a deck plays.
    void verifyPending(PlaybackDeck* deck);

private:
    QCoro::Task<void> run(EqConfiguration configuration);
    void applyState(const EqualizerStateMessage& answer);
    void publishState(EqApplicationState state);

    Deps deps_;
    SerialLane chain_;
    EqConfiguration configuration_;
    EqApplicationState state_;
    bool refreshInFlight_ = false;
    // The audio platform registered when the engine was built (none counts):
    // the equalizer is offered only while that one is still registered.
    const QPointer<AudioPlatform> builtOnPlatform_{AudioPlatform::instance()};
    const bool builtWithPlatform_ = AudioPlatform::instance() != nullptr;
};

} // namespace tarlo
