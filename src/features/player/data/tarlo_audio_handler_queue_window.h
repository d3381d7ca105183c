#pragma once

#include "common/required_hook.h"
#include "database/tables/songs_table.h"
#include "features/player/data/tarlo_playback_lanes.h"
#include "features/player/data/tarlo_queue_window.h"
#include "features/player/domain/playback_types.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace tarlo {

class PlaybackClock;
class PlaybackDeck;
class PlaybackTimer;

// The logical queue: the played songs taken off the deck (head), the songs
// on the deck (window), the songs still to come (tail), the rows of the
// external songs met on the way, the song-identity aliases, the memo of the
// queue's ids and the back-off of failed tail releases. It slides the window (releases the tail, trims and brings back played songs)
// and holds the primitives that change the window and both decks together.
// A QObject only for the QPointer guards of its waits.
class LogicalQueue : public QObject {
public:
    // One call of a deck as a timed player operation; a time-out reloads the
    // queue.
    struct DeckOperation {
        std::function<QCoro::Task<void>()> run;
        QString label;
        QString songId;
        // The deck command's deadline rather than the load's.
        bool commandDeadline = false;
        bool cancelAfterSuccess = false;
        // None: the main deck.
        PlaybackDeck* deck = nullptr;
        // None: the running queue load's generation.
        std::optional<int> generation;
    };

    struct Deps {
        std::shared_ptr<PlaybackClock> clock;
        const TarloQueueWindow& limits;
        // While a queue replacement runs: the ids of the queue being loaded.
        RequiredHook<const std::optional<QStringList>&()> pendingSongIds;
        RequiredHook<std::optional<int>()> currentLogicalIndex;
        RequiredHook<LoopMode()> loopMode;
        RequiredHook<bool()> isDisposed;
        RequiredHook<TarloSupersedingLane&()> mainLane;
        RequiredHook<PlaybackDeck*()> mainDeck;
        // None without crossfade.
        RequiredHook<PlaybackDeck*()> secondDeck;
        // Nothing holds the window still (a rebuild, a station, a fade, a load).
        RequiredHook<bool()> windowMayMove;
        RequiredHook<int()> loadGeneration;
        RequiredHook<QCoro::Task<void>(DeckOperation)> runDeckOperation;
        RequiredHook<QCoro::Task<QList<std::optional<SongsTableData>>>(QList<DeferredQueueEntry>)> loadSongRows;
        RequiredHook<QCoro::Task<std::optional<PreparedQueueItem>>(SongsTableData, std::function<void()> retryLater)>
            prepareQueueFillItem;
        RequiredHook<QCoro::Task<ResolvedQueueEntries>(QList<std::optional<SongsTableData>>,
                                                       std::function<void(int)> onRetryLater,
                                                       std::optional<OperationToken>)>
            resolveDeferredEntries;
        // The ReplayGain level of each new source, from its place at `at`.
        RequiredHook<void(const QList<PreparedQueueItem>&, int at)> attachReplayGainLevels;
        RequiredHook<QCoro::Task<bool>(PlaybackDeck*, QList<PreparedQueueItem>, int at, QString label)>
            mirrorOntoInactiveDeck;
        RequiredHook<void(const QStringList&, QueueDropReason)> reportDroppedSongs;
        RequiredHook<void(int released, int dropped)> countTailRelease;
        RequiredHook<QCoro::Task<void>()> applyLoopMode;
        RequiredHook<void()> publishMediaQueue;
        RequiredHook<void()> publishSnapshot;
        RequiredHook<void(QString reason)> scheduleQueuePersistence;
        RequiredHook<void(QString label)> applyQueueChange;
        // The song the snapshot names as the last that failed.
        RequiredHook<void(QString songId)> markFailedSong;
        // A failed deck edit drops the current item shown meanwhile.
        RequiredHook<void()> clearEditAnchor;
    };

    explicit LogicalQueue(Deps deps);
    ~LogicalQueue() override;

    // ---- the three lists, in play order
    const RevisionedList<DeferredQueueEntry>& head() const { return head_; }
    const RevisionedList<PlaybackQueueItem>& window() const { return window_; }
    const RevisionedList<DeferredQueueEntry>& tail() const { return tail_; }

    // ---- edits of one list, each a change of that list (a quiet replacement
    // not of its structure); the decks are left as they are.
    void assignHead(const QList<DeferredQueueEntry>& entries) { head_.assign(entries); }
    void assignWindow(const QList<PlaybackQueueItem>& items) { window_.assign(items); }
    void assignTail(const QList<DeferredQueueEntry>& entries) { tail_.assign(entries); }
    void clearHead() { head_.clear(); }
    void clearWindow() { window_.clear(); }
    void clearTail() { tail_.clear(); }
    void insertIntoHead(int index, const QList<DeferredQueueEntry>& entries) { head_.insert(index, entries); }
    void insertIntoTail(int index, const DeferredQueueEntry& entry) { tail_.insert(index, entry); }
    void insertIntoTail(int index, const QList<DeferredQueueEntry>& entries) { tail_.insert(index, entries); }
    void appendToTail(const QList<DeferredQueueEntry>& entries) { tail_.append(entries); }
    void moveInHead(int from, int to) { head_.move(from, to); }
    void moveInWindow(int from, int to) { window_.move(from, to); }
    void moveInTail(int from, int to) { tail_.move(from, to); }
    void removeFromHead(int index) { head_.removeAt(index); }
    void removeFromWindow(int index) { window_.removeAt(index); }
    void removeFromTail(int index) { tail_.removeAt(index); }
    void removeWindowRange(int start, int end) { window_.removeRange(start, end); }
    void removeTailRange(int start, int end) { tail_.removeRange(start, end); }
    void setWindowItem(int index, const PlaybackQueueItem& item) { window_.set(index, item); }
    void replaceWindowItemQuietly(int index, const PlaybackQueueItem& item) { window_.replaceQuietly(index, item); }
    void replaceTailEntryQuietly(int index, const DeferredQueueEntry& entry) { tail_.replaceQuietly(index, entry); }
    int length() const { return head_.size() + window_.size() + tail_.size(); }
    QList<DeferredQueueEntry> entries() const;
    // The ids of the logical queue (of the queue being loaded while a
    // replacement runs), rebuilt only when a list changed.
    QStringList songIds();
    // The ids of the window's songs, in order.
    QStringList windowIds() const { return idsOf(window_.items()); }
    static QStringList idsOf(const QList<PlaybackQueueItem>& items);
    std::optional<PlaybackQueueItem> itemAt(std::optional<int> index) const;
    // The index of `id` in `ids` nearest to `index`.
    static std::optional<int> findNear(const QStringList& ids, const QString& id, int index);
    // The songs before and after the current one, when `id` is current.
    std::optional<QString> nextSongIdFor(const QString& id);
    std::optional<QString> previousSongIdFor(const QString& id);

    // ---- song identities and rows
    QString canonicalSongId(const QString& id) const;
    // The deck holds the window's songs in the window's order (an alias counts as its song).
    bool matchesDeck(const PlaybackDeck& deck) const;
    // An unshuffled order under the queue's canonical ids.
    std::optional<QStringList> canonicalOrder(const std::optional<QStringList>& order) const;
    // Adds the (old id, new id) pairs; false when none was new.
    bool addAliases(const QHash<QString, QString>& pairs);
    // The three lists under their canonical ids (a deferred entry renamed
    // drops its original place).
    void useCanonicalIds();
    DeferredQueueEntry entryForItem(const PlaybackQueueItem& item) const;
    static DeferredQueueEntry entryForRow(const SongsTableData& row);
    // Keeps an external song's row, which the library cannot give again.
    void rememberSongRow(const SongsTableData& row);
    const QHash<QString, SongsTableData>& knownSongRows() const { return knownRows_; }
    // Replaces the kept row of that song, if one is kept.
    void replaceKnownRow(const SongsTableData& row);

    // ---- sliding the window
    // Queues a release of the tail or a trim of played songs as idle work.
    void windowUpkeep();
    bool shouldReleaseTail() const;
    bool shouldTrimPlayed() const;
    // Puts up to `count` tail entries on the decks; per entry taken, its
    // index among the items inserted, or none when it was dropped.
    QCoro::Task<QList<std::optional<int>>> releaseDeferredTail(int count, std::optional<OperationToken> token);
    // Brings the last `count` played songs back onto the decks.
    QCoro::Task<void> releasePlayedSongs(int count, std::optional<OperationToken> token);
    QCoro::Task<void> trimPlayedSongs(OperationToken token);
    // The window from `index` on goes back to the front of the tail.
    QCoro::Task<void> deferWindowFrom(int index);
    bool releaseHeldBack() const;
    // Counts a failed release and arms `retry`; gives the delay in seconds.
    qint64 noteReleaseFailure(std::function<void()> retry);
    // A release went through, or the deferred lists were cleared: the next
    // release may run at once.
    void clearReleaseBackOff();
    void cancelReleaseRetry();

    // ---- the window and both decks together
    // The items inserted at `at`: all of them, or those that went in one by one.
    QCoro::Task<QList<PreparedQueueItem>> insertPreparedItems(QList<PreparedQueueItem> items, int at, QString label,
                                                              bool mirrorDeck = true);
    QCoro::Task<void> removeDeckRange(int start, int end, int generation, QString label);
    QCoro::Task<void> editDecks(QString label, std::function<QCoro::Task<void>(PlaybackDeck&)> edit,
                                QString songId, std::function<bool(PlaybackDeck&)> mirror = {});

private:
    // A queue edit mirrored on the second deck: a timed player operation
    // whose failure only leaves the decks out of step.
    QCoro::Task<void> editInactiveDeck(std::function<QCoro::Task<void>()> operation, QString label, QString songId,
                                       bool cancelAfterSuccess = false);

    Deps deps_;
    RevisionedList<DeferredQueueEntry> head_;
    RevisionedList<PlaybackQueueItem> window_;
    RevisionedList<DeferredQueueEntry> tail_;
    QHash<QString, SongsTableData> knownRows_;
    QHash<QString, QString> aliases_;
    QStringList idsMemo_;
    int memoRevisions_[3] = {-1, -1, -1};
    int releaseFailures_ = 0;
    std::optional<qint64> releaseRetryNotBeforeMs_;
    std::unique_ptr<PlaybackTimer> releaseRetryTimer_;
};

} // namespace tarlo
