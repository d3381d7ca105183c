#pragma once

#include "api/models/song.h"
#include "common/completer.h"
#include "common/required_hook.h"
#include "common/serial_lane.h"
#include "database/tables/songs_table.h"
#include "features/player/data/tarlo_playback_handler_contract.h"
#include "features/player/data/audio_bootstrap.h"
#include "common/state_cell.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace tarlo {

class LibraryDao;

// The song ids the engine really added, in queue order.
struct RecommendationQueueResult {
    QStringList addedSongIds;
    bool operator==(const RecommendationQueueResult&) const = default;
    static const RecommendationQueueResult& empty();
};

// A failed playback action as the shell receives it. The description is the
// error's text with credentials removed, for anything that shows or logs it.
struct PlaybackActionError {
    std::exception_ptr error;
    QString description;
    bool operator==(const PlaybackActionError&) const = default;
};

// What a removal took out, for its undo.
struct QueueRemoval {
    int index = 0;
    QString songId;
    std::optional<QString> nextSongId;
    int generation = 0;
    QStringList queueAfter;
    bool wasOnlyItem = false;
    bool operator==(const QueueRemoval&) const = default;
};

// How a replacement plays the new queue.
struct QueuePlayOptions {
    int startIndex = 0;
    bool autoPlay = true;
    bool expandMatchFlows = true;
    // Only the listener's replacements end the mixes.
    bool notifyMixSessionReset = true;
    // The unshuffled order of a shuffled list.
    std::optional<QStringList> originalOrder;
};

// regularQueueReplacementEpochProvider: counts the replacements that end
// what the mixes and the artist queue were doing.
class RegularQueueReplacementEpoch : public StateCell {
    Q_OBJECT
public:
    explicit RegularQueueReplacementEpoch(QObject* parent = nullptr);
    int value() const { return value_; }
    void bump();

private:
    int value_ = 0;
};

// retainedArtistQueueProvider: the songs of an artist queue the engine
// dropped as unplayable, shown under the queue.
class RetainedArtistQueue : public StateCell {
    Q_OBJECT
public:
    explicit RetainedArtistQueue(QObject* parent = nullptr);
    const QList<SongsTableData>& rows() const { return rows_; }
    void addAll(const QList<SongsTableData>& rows);
    void clear();
    void removeAt(int index);

private:
    QList<SongsTableData> rows_;
};

// The ids of the rows marked external, in order.
QStringList externalSongIds(const QList<SongsTableData>& rows);
// Where an undone removal goes back: in front of the song that followed it
// (searched from the old place on, then from the start), else at the old
// place clamped into the list.
int restoreInsertIndex(const QStringList& ids, const std::optional<QString>& nextSongId, int oldIndex);

// The one door to the play queue. Its state is the engine's list of queued
// song ids (shown in a dragged order while the engine confirms a reorder).
class QueueController : public QObject {
    Q_OBJECT
public:
    using Action = std::function<QCoro::Task<void>()>;

    struct Inputs {
        RequiredHook<std::shared_ptr<TarloPlaybackHandler>()> readHandler;
        RequiredHook<AudioBootstrapState()> readBootstrap;
        LibraryDao* libraryDao = nullptr;
        RegularQueueReplacementEpoch* epoch = nullptr;
        // relinkExternalCopiesProvider: old id to library id.
        RequiredHook<QCoro::Task<QHash<QString, QString>>(QStringList)> relinkExternalCopies;
        // lyricsPrewarmProvider: completes when the song's lyrics resolved.
        RequiredHook<QCoro::Task<void>(QString)> lyricsPrewarm;
        // The playback action error channel.
        RequiredHook<void(const PlaybackActionError&)> publishError;
    };

    explicit QueueController(Inputs inputs, QObject* parent = nullptr);
    ~QueueController() override;

    const QStringList& state() const { return state_; }
    int generation() const { return generation_; }
    int pendingReorders() const { return pendingReorders_; }
    // The playback snapshot's queue ids, on each change of them.
    void setEngineQueue(const QStringList& queueIds);

    // The current handler, or PlaybackUnavailableException with the reason
    // the bootstrap gives.
    std::shared_ptr<TarloPlaybackHandler> requirePlaybackHandler() const;

    QCoro::Task<void> playSongs(QList<SongsTableData> rows, QueuePlayOptions options = {});
    QCoro::Task<void> playSongIds(QStringList ids, QueuePlayOptions options = {});
    QCoro::Task<void> playRemoteSongs(QList<Song> songs, QueuePlayOptions options = {});
    QCoro::Task<RecommendationQueueResult> appendRecommendations(QList<Song> songs,
                                                                 std::function<bool()> isStillCurrent);
    QCoro::Task<void> addToQueue(QString songId);
    QCoro::Task<void> playNext(QString songId);
    QCoro::Task<QStringList> insertRuns(QList<QueueInsertRun> runs);
    QCoro::Task<QStringList> mergeUpcoming(QList<SongsTableData> rows, int fromIndex, std::function<int(int)> random);
    QCoro::Task<void> clearQueue();
    int nextGeneration();

    // True when the action completed; a failure other than a cancellation
    // is logged and published.
    QCoro::Task<bool> tryRunAction(Action action, QString label);
    void runAction(Action action, QString label);

    // Edits of the queue views.
    QCoro::Task<std::optional<QueueRemoval>> removeAt(int index, QString songId);
    QCoro::Task<void> undoRemoval(QueueRemoval removal);
    QCoro::Task<void> reorder(int oldIndex, int newIndex);
    QCoro::Task<void> playAt(int index);
    // The first state that differs from `previous`; none after 2 s.
    QCoro::Task<std::optional<QStringList>> waitForQueueChange(QStringList previous);

    // Stores server or catalogue songs as rows (artists and albums first).
    QCoro::Task<void> persistProvisionalSongs(QList<Song> songs);
    // Started without waiting; neither fails its caller.
    void relinkExternalCopies(QStringList ids);
    // At most three songs from the priority song on (from the first when
    // it is not among them).
    void prewarmLyrics(const QStringList& ids, const std::optional<QString>& priority = std::nullopt);

signals:
    void stateChanged();

private:
    void announceQueueReplacement();
    void setState(const QStringList& next);
    void reportPlaybackActionError(const std::exception_ptr& error, const QString& label);
    QCoro::Task<RecommendationQueueResult> appendTurn(QList<Song> songs, std::function<bool()> isStillCurrent);
    QCoro::Task<std::optional<QueueRemoval>> removeTurn(int index, QString songId, int expectedGeneration);
    QCoro::Task<void> undoTurn(QueueRemoval removal);

    Inputs inputs_;
    SerialLane appendChain_;
    SerialLane editChain_;
    std::function<void(const QStringList&)> stateWaiter_;
    int generation_ = 0;
    std::optional<QStringList> optimisticOrder_;
    int pendingReorders_ = 0;
    std::optional<Completer<Unit>> reorderBatch_;
    QStringList state_;
    QStringList engineIds_;
};

} // namespace tarlo
