#pragma once

#include "audio/player/audio_source.h"
#include "common/required_hook.h"
#include "database/tables/songs_table.h"
#include "features/player/data/tarlo_queue_window.h"
#include "features/player/domain/playback_types.h"
#include "features/player/domain/replay_gain.h"

#include <QHash>
#include <QList>
#include <QString>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace tarlo {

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

} // namespace tarlo
