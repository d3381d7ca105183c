// How the engine's groups are wired to each other: every group gets what it
// uses as hooks into the engine, never the engine itself. A hook that waits
// hands its work to a coroutine whose state lives in its own frame, so that
// nothing it reads after a wait belongs to the hook. The engine's
// constructor, at the end, builds the groups in the order of its members.
#include "features/player/data/tarlo_audio_handler.h"

#include "api/external_http_client.h"
#include "common/detached_task.h"
#include "database/daos/library_dao.h"
#include "features/auto/data/android_auto_browse_notifier.h"

#include <cmath>

namespace tarlo {

namespace {
// A deck call of the queue's as a timed player operation.
QCoro::Task<void> runDeckOperation(QueueLoading& loading, const TarloPlaybackTimeouts& timeouts,
                                   LogicalQueue::DeckOperation operation)
{
    // The options are filled before the operation is taken apart, since the next statement moves
    // its call and its label away. An operation without a command deadline gets no timeout at all.
    // One with a deadline gets the shared deck limit, and if that runs out the queue is to be
    // loaded again, because the decks may then no longer hold what the queue believes they hold.
    PlayerOperationOptions options = {
        .timeout = operation.commandDeadline ? std::optional(timeouts.deckCommand) : std::nullopt,
        .songId = operation.songId,
        .reloadQueueOnTimeout = true,
        .cancelAfterSuccess = operation.cancelAfterSuccess,
        .deck = operation.deck};
    // An operation that carries its own load generation keeps it, even if a newer load has begun
    // in the meantime. One without takes the generation current at this moment. With the loader at
    // 6, an operation marked 4 is run as 4 and an unmarked one as 6. The number is fixed here,
    // before the call can wait.
    return loading.runPlayerOperation(std::move(operation.run), operation.generation.value_or(loading.generation()),
                                      std::move(operation.label), std::move(options));
}
} // namespace

// C++ wants an explicit specialisation declared before the first use that would otherwise
// instantiate the template, so these definitions stand above the constructor that calls them. A
// new group needs its own specialisation here as well as its place in the constructor's
// initialiser list.
template <>
PlaybackDecks::Deps TarloAudioHandler::depsFor<PlaybackDecks>()
{
    // Both deck hooks read the engine's pointer anew at each call, because a crossfade can swap
    // the two decks. They give null while the groups are being built, as the decks are made later,
    // in the constructor's body, and the second one is not made there at all when crossfade is
    // off. Designated initialisers must follow the order in which the struct declares its fields,
    // so a new hook has to be inserted at the matching place.
    return PlaybackDecks::Deps{
        .clock = clock_,
        .timeouts = timeouts_,
        .mainDeck = [this] { return player_.get(); },
        .secondDeck = [this] { return secondDeck_.get(); },
    };
}

template <>
QueuePersistence::Deps TarloAudioHandler::depsFor<QueuePersistence>()
{
    // The clock and the main lane are handed over directly, which works because the constructor
    // lists this group after both. The start-up restore is wanted only while no load has ever
    // begun: if the listener starts a song during start-up, the generation is no longer 0 and the
    // saved queue does not replace that choice. A queue counts as worth saving when its window has
    // entries and no station is playing, so that radio does not overwrite the saved songs.
    return QueuePersistence::Deps{
        .clock = *clock_,
        .timeouts = timeouts_,
        .playQueueDao = inputs_.playQueueDao,
        .random = random_,
        .mainLane = lanes_.main(),
        .isDisposed = [this] { return disposed_; },
        .awaitReady = [this] { return awaitReady(); },
        .startupCacheMaintenance = [this] { return cache_.startupMaintenance(); },
        .engineReady = [this] { return ready(); },
        .startupRestoreWanted =
            [this] { return !disposed_ && loading_.generation() == 0 && !loading_.isLoading() && inputs_.playQueueDao; },
        .hasQueueToSave = [this] { return !queue_.window().isEmpty() && !radio_.isPlaying(); },
        .loopMode = [this] { return transport_.loopMode(); },
        .shuffleEnabled = [this] { return transport_.shuffleEnabled(); },
        .originalOrder = [this] { return transport_.originalOrder(); },
        .setOriginalOrder = [this](QStringList ids) { transport_.setOriginalOrder(std::move(ids)); },
        .shownPosition = [this] { return published_.snapshot().position; },
        .currentPosition = [this] { return currentPosition(); },
        .currentLogicalIndex = [this] { return currentLogicalIndex(); },
        .logicalQueueSongIds = [this] { return queue_.songIds(); },
        .pendingLogicalIds = [this] { return loading_.pendingIds(); },
        .loadGeneration = [this] { return loading_.generation(); },
        .beginRestoreLoad =
            [this] {
                // The number returned names this restore. Later steps hand it back, so a restore
                // overtaken by another load can be recognised by comparing its number with the
                // loader's current one.
                return loading_.nextGeneration();
            },
        .finishQueueLoad = [this](int generation, bool failed) { finishQueueLoad(generation, failed); },
        .resetDecksAfterTimeout =
            [this](int generation) {
                // The timed-out load is closed under its own number first, and only then is the
                // generation raised. Both happen before the hook returns, so whoever looks at the
                // loader while the decks are being recovered already finds the old load finished
                // and its number out of date.
                finishQueueLoad(generation);
                loading_.nextGeneration();
                // This coroutine captures nothing and takes its data as parameters. Parameters are
                // copied into the coroutine's frame and survive its waits, whereas captures live
                // in the closure, which here is a temporary that is gone as soon as the statement
                // ends. Turning a parameter into a capture would leave the code after the first
                // wait reading freed memory.
                return [](TarloAudioHandler* engine, QPointer<TarloAudioHandler> self,
                          int generation) -> QCoro::Task<void> {
                    // Recovery is told the generation of the load that timed out, not the one
                    // raised above. The raw pointer can be used here without a check because
                    // nothing has been waited for yet.
                    co_await engine->recoverPlayers(generation, QString::fromUtf8("saved queue restore"));
                    // The engine can be destroyed while the recovery is waiting. The guarded
                    // pointer is then null, and the coroutine ends without touching the raw one.
                    if (self) {
                        // The generation is read again here rather than remembered from before the
                        // wait, since recovery or a new load may have moved it on. The first
                        // argument keeps the saved queue in storage: a failed restore empties the
                        // decks but does not cost the listener the saved songs.
                        co_await engine->clearQueueOnDecks(false, engine->loading_.generation());
                    }
                }(this, QPointer<TarloAudioHandler>(this), generation);
            },
        .queueOrStationPresent = [this] { return !queue_.window().isEmpty() || radio_.isPlaying(); },
        .idleWithoutQueue =
            [this](bool checkResume) {
                // Without the resume check it is enough that no station is set, the window is
                // empty and nothing is loading. With the check, an empty queue that still offers
                // something to resume does not count as idle. The station test is skipped over
                // quickly: a station that is set but not playing also makes the answer false.
                return !radio_.station() && queue_.window().isEmpty() && !loading_.isLoading()
                       && (!checkResume || !published_.emptyQueueResume());
            },
        .showRestoredQueue =
            [this](const SavedPlayQueue& saved) {
                // From here to the end of this hook only the engine's own picture of the queue
                // changes. The loop mode is stored but not sent to a deck; that is the job of the
                // separate hook that restores the loop mode during the actual load.
                transport_.setOriginalOrder(saved.originalOrder);
                transport_.setShuffleEnabled(saved.shuffle);
                transport_.setLoopMode(saved.loopMode);
                QList<PlaybackQueueItem> items;
                // Each row is also remembered by the queue, so that later lookups by song id, such
                // as those of the seek group, find it without going to the database. The items are
                // collected in the order of the rows, which keeps a saved index valid for the new
                // list.
                for (const auto& row : saved.rows) {
                    queue_.rememberSongRow(row);
                    items << loading_.toQueueItem(row);
                }
                // The whole saved queue goes into the window, so nothing may be left before or
                // after it. With head and tail empty, position 12 in the saved queue is also
                // position 12 in the window. Entries left over in the head would shift logical
                // positions against the saved ones.
                queue_.clearHead();
                queue_.clearTail();
                queue_.assignWindow(items);
            },
        .publishRestoredQueue =
            [this](int index) {
                publishMediaQueue();
                // The index is used on the window unchecked, so the caller must pass one that lies
                // inside it. A saved index fits because the hook that shows the restored queue
                // puts all its rows into the window, and that has to have run first.
                setMediaItem(queue_.window()[index]);
                publishSnapshot();
            },
        .setShuffleOrder =
            [this](bool shuffle, std::optional<QStringList> originalOrder) {
                // The flag and the order it was made from are replaced together. An order without
                // a value removes the old one, so that no order of an earlier queue stays behind
                // to be used when shuffle is next turned off.
                transport_.setShuffleEnabled(shuffle);
                transport_.setOriginalOrder(std::move(originalOrder));
            },
        .replaceQueueAtOnce =
            [this](QList<SongsTableData> rows, int index, OperationToken token, Micros position) {
                // Unlike the same call made for queue editing, this one passes the saved position,
                // so the song comes back at the point where it was left. Editing leaves the
                // position out and gets the default.
                return loading_.replaceQueueAtOnce(std::move(rows), false, false, index, token, position, true, false);
            },
        .beginLongRestore =
            [this](std::optional<int> ownershipGeneration, QStringList ids) {
                // A caller that already owns a load goes on under its number instead of opening a
                // new one, otherwise its own load would look outdated to it. Called with 7, the
                // hook adopts 7 and returns 7. Called without a number, it takes a fresh one and
                // returns that.
                if (ownershipGeneration) {
                    loading_.adoptGeneration(*ownershipGeneration);
                } else {
                    loading_.nextGeneration();
                }
                // The ids are set after the generation has been settled, so they belong to the
                // load whose number is returned. As long as they are set, the window may not move
                // and the queue does not count as settled for volume levelling. The restore must
                // therefore clear them when it ends, also when it ends early.
                loading_.setPendingIds(std::move(ids));
                return loading_.generation();
            },
        .loadSelectedSong =
            [this](int generation, QList<SongsTableData> rows, int index, OperationToken token, Micros position) {
                // The leading false is the flag for automatic play: a restored queue is made ready
                // without starting to sound by itself.
                return loading_.loadSelectedSong(false, generation, std::move(rows), index, token, position);
            },
        .clearPendingLogicalIds = [this] { loading_.clearPendingIds(); },
        .restoreLoopMode =
            [this](LoopMode mode) {
                // The mode has to be stored before it is applied, because applying takes no
                // argument and works from the stored state. The caller gets the task of the deck
                // call and can wait for it.
                transport_.setLoopMode(mode);
                return transport_.applyLoopMode();
            },
        .pauseMainDeck =
            [this] {
                return decks_.call(player_.get(), [this] { return player_->pause(); },
                                QString::fromUtf8("saved queue restore pause"));
            },
        .publishSnapshot = [this] { publishSnapshot(); },
        .throwIfSuperseded = [this](const OperationToken& token, int generation) { loading_.throwIfSuperseded(token, generation); },
        .loadRemainingQueue =
            [this](int generation, QList<SongsTableData> rows, int index, PreparedQueueItem prepared,
                   OperationToken token) {
                // The size is read before the rows are moved away in the next statement. The
                // comparison is strict: with a threshold of 100, a queue of exactly 100 rows is
                // not windowed and one of 101 is.
                const bool windowed = rows.size() > window_.windowingThreshold;
                return loading_.loadRemainingQueue(windowed, generation, false, std::move(rows), index, std::move(prepared),
                                          token);
            },
    };
}

template <>
LogicalQueue::Deps TarloAudioHandler::depsFor<LogicalQueue>()
{
    // The loading group and the lanes come later in the constructor's list than this one, so they
    // are reached through functions and not handed over as objects. Where a hook returns a
    // reference, its return type is spelled out: a lambda left to deduce it would return a copy,
    // and a reference taken to that copy would dangle. Such a reference shows the live value, so
    // code that waits must read it again or copy it.
    return LogicalQueue::Deps{
        .clock = clock_,
        .limits = window_,
        .pendingSongIds = [this]() -> const std::optional<QStringList>& { return loading_.pendingIds(); },
        .currentLogicalIndex = [this] { return currentLogicalIndex(); },
        .loopMode = [this] { return transport_.loopMode(); },
        .isDisposed = [this] { return disposed_; },
        .mainLane = [this]() -> TarloSupersedingLane& { return lanes_.main(); },
        .mainDeck = [this] { return player_.get(); },
        .secondDeck = [this] { return secondDeck_.get(); },
        // A song cut short is rebuilt at its deck index, a station has no
        // window, and a running fade holds both decks in step: none of them
        // may see the window shift under it.
        .windowMayMove =
            [this] {
                // The loading flag and the pending ids are both asked because one can be set
                // without the other: a rebuild, for instance, begins its load with ids to place
                // but with the flag still off. If only the flag were tested, the window could
                // shift while the rest of the queue is still being placed around the chosen song.
                return !recovery_.prematureEnd() && !radio_.station() && !crossfade_.active() && !loading_.isLoading()
                       && !loading_.pendingIds();
            },
        .loadGeneration = [this] { return loading_.generation(); },
        .runDeckOperation = [this](LogicalQueue::DeckOperation operation) { return runDeckOperation(loading_, timeouts_, std::move(operation)); },
        .loadSongRows = [this](QList<DeferredQueueEntry> entries) { return loading_.loadSongRows(std::move(entries)); },
        .prepareQueueFillItem =
            [this](SongsTableData row, std::function<void()> retryLater) {
                return loading_.prepareQueueFillItem(std::move(row), std::move(retryLater));
            },
        .resolveDeferredEntries =
            [this](QList<std::optional<SongsTableData>> rows, std::function<void(int)> onRetryLater,
                   std::optional<OperationToken> token) {
                return loading_.resolveDeferredEntries(std::move(rows), std::move(onRetryLater), std::move(token));
            },
        .attachReplayGainLevels =
            [this](const QList<PreparedQueueItem>& items, int at) { replayGain_.attachInsertedLevels(items, at); },
        .mirrorOntoInactiveDeck =
            [this](PlaybackDeck* deck, QList<PreparedQueueItem> items, int at, QString label) {
                return crossfade_.mirrorOntoInactiveDeck(deck, std::move(items), at, std::move(label));
            },
        .reportDroppedSongs = [this](const QStringList& ids, QueueDropReason reason) { reportDroppedSongs(ids, reason); },
        .countTailRelease = [this](int released, int dropped) { diagnostics_.countTailRelease(released, dropped); },
        .applyLoopMode = [this] { return transport_.applyLoopMode(); },
        .publishMediaQueue = [this] { publishMediaQueue(); },
        .publishSnapshot = [this] { publishSnapshot(); },
        .scheduleQueuePersistence = [this](QString reason) { persistence_.scheduleQueuePersistence(reason); },
        .applyQueueChange = [this](QString label) { applyQueueChange(label); },
        .markFailedSong = [this](QString songId) { loading_.setFailedSongId(std::move(songId)); },
        .clearEditAnchor =
            [this] {
                // The anchor and its deck index describe the same entry and are cleared together.
                // An index that outlived its anchor would point at whatever song has since moved
                // to that place.
                loading_.clearEditAnchor();
                loading_.clearEditAnchorDeckIndex();
            },
    };
}

template <>
QueueLoading::Deps TarloAudioHandler::depsFor<QueueLoading>()
{
    // This group is built before the lanes, the cache, the seek group, recovery and persistence,
    // although it has hooks into all of them. That works because the lambdas hold only the
    // engine's address and look up the member when they are called. The rule that follows is that
    // a group's constructor must not call its hooks; the members behind them may not exist yet.
    return QueueLoading::Deps{
        .clock = *clock_,
        .timeouts = timeouts_,
        .limits = window_,
        .libraryDao = inputs_.libraryDao,
        .sourceResolver = inputs_.sourceResolver,
        .mpvBackend = inputs_.mpvBackend,
        .isDisposed = [this] { return disposed_; },
        .canonicalSongId = [this](const QString& id) { return queue_.canonicalSongId(id); },
        .countUserCommand = [this] { return transport_.countUserCommand(); },
        .userCommandCount = [this] { return transport_.userCommandCount(); },
        .selectionDropped = [this](QString songId, std::optional<QString> title) { emit selectionDropped(songId, title); },
        .startupCacheMaintenance = [this] { return cache_.startupMaintenance(); },
        .tracing = [this](const QString& songId) { return diagnostics_.tracing(songId); },
        .markTrace = [this](const QString& stage, bool once) { diagnostics_.markTrace(stage, once); },
        .setTraceSourceKind = [this](const QString& kind) { diagnostics_.setTraceSourceKind(kind); },
        .bypassesLockCaching = [this](const QString& songId) { return cache_.bypassesLockCaching(songId); },
        .bypassLockCaching = [this](const QString& songId, const QString& reason) {
            cache_.bypassLockCaching(songId, reason);
        },
        .registerSidecarSource = [this](const SongsTableData& row, const QUrl& uri) { cache_.registerSidecarSource(row, uri); },
        .rememberSongRow = [this](const SongsTableData& row) { queue_.rememberSongRow(row); },
        .claimSeekPreview =
            [this](const SongsTableData& row, const ResolvedPlaybackSource& source, const PlaybackQueueItem& item) {
                return seek_.claimSeekPreview(row, source, item);
            },
        .attachReplayGainLevel =
            [this](const PlaybackQueueItem& item, const std::shared_ptr<IndexedAudioSource>& source) {
                replayGain_.attachLevel(item, source, std::nullopt);
            },
        .countPlayerOperation = [this] { diagnostics_.countPlayerOperation(); },
        .mainDeck = [this] { return player_.get(); },
        .deckOverdue = [this](const PlaybackDeck* deck) { return decks_.overdue(deck); },
        .holdDeckUntil = [this](PlaybackDeck* deck, Completer<Unit> pending) { decks_.holdUntil(deck, std::move(pending)); },
        .markDeckOverdue =
            [this](PlaybackDeck* deck, Completer<Unit> pending) { decks_.markOverdue(deck, std::move(pending)); },
        .radioStationSet = [this] { return radio_.station().has_value(); },
        .sidecarBytes =
            [this](const QString& songId) {
                // No status for the song gives no value, which is different from a status with 0
                // bytes: the first says that nothing is known of a side file, the second that one
                // is known and still empty.
                const auto status = cache_.sidecarStatus(songId);
                return status ? std::optional<qint64>(status->bytes) : std::nullopt;
            },
        .loadRunsAlone =
            [this](const QString& songId) {
                // The pending seek into the same song waits for this very load.
                const int waiting = lanes_.main().pendingMutationCount();
                // The load is alone when nothing else waits in the main lane. One waiting entry is
                // accepted if a seek into this very song is pending, since that entry needs the
                // load to finish and does not compete with it. With two entries waiting, or with
                // one and a pending seek into a different song, the answer is no.
                return waiting == 0
                    || (waiting == 1 && seek_.pendingSeek() && seek_.pendingSeek()->songId == songId);
            },
        .recoverPlayers =
            [this](int generation, QString label, std::optional<QString> songId) {
                return recoverPlayers(generation, std::move(label), std::move(songId));
            },
        .recoverQueue =
            [this](std::optional<int> index, bool playing, Micros position) {
                // The index may be missing, in which case it is left to recovery to settle where
                // to resume. The caller's play state is passed on explicitly, so recovery does not
                // have to infer it from a deck that may already have stopped.
                return recovery_.recoverQueue(index, playing, position);
            },
        .clearQueueOnDecks = [this](bool deleteSavedQueue) { return clearQueueOnDecks(deleteSavedQueue); },
        .secondDeck = [this] { return secondDeck_.get(); },
        .setMediaItem = [this](const std::optional<PlaybackQueueItem>& item) { setMediaItem(item); },
        .stampReplayGainStart =
            [this](const PreparedQueueItem& prepared, const QList<SongsTableData>& rows, int index) {
                replayGain_.stampStart(prepared, rows, index);
            },
        .resetQueueWindow = [this] { resetQueueWindow(); },
        .forgetCompletedSidecars = [this] { recovery_.forgetCompletedSidecars(); },
        .clearPendingRestore = [this] { persistence_.clearPendingRestore(); },
        .showOnlyInWindow =
            [this](const PlaybackQueueItem& item) { queue_.assignWindow(QList<PlaybackQueueItem>() << item); },
        .assignWindow = [this](QList<PlaybackQueueItem> items) { queue_.assignWindow(items); },
        .gapless = [this] { return runtimeSettings().gapless; },
        .recoveryDecidesPlay = [this] { return recoveryDecidesPlay(); },
        .shouldPlay = [this] { return transport_.shouldPlay(); },
        .handOverUnopenedStream =
            [this](bool streamOnDeck, const QString& songId) { return handOverUnopenedStream(streamOnDeck, songId); },
        .pendingSeek = [this] { return seek_.pendingSeek(); },
        .canSeekInPlace =
            [this](Micros target, SeekHandle seek, OperationToken token) {
                return seek_.canSeekInPlace(target, std::move(seek), std::move(token));
            },
        .playWithFocus = [this] { return playWithFocus(); },
        .pauseMainDeck =
            [this](QString label) {
                // The label is moved into the call as the last use of it here. It names the
                // operation, so each caller passes its own and a report of an overdue pause shows
                // which step it belonged to.
                return decks_.call(player_.get(), [this] { return player_->pause(); }, std::move(label));
            },
        .awaitReady = [this] { return awaitReady(); },
        .mainLane = [this]() -> TarloSupersedingLane& { return lanes_.main(); },
        .beginNavigationIntent = [this](int index) { navigation_.beginIntent(index); },
        .beginQueueLoad =
            [this](bool loading, std::optional<QString> songId, bool navigation, std::optional<QStringList> pendingIds) {
                // A value for the pending ids announces the songs that this load will place, and
                // that makes the rest of the engine treat the queue as unsettled. An empty
                // optional starts a load that announces none. The number returned has to be kept,
                // as finishing the load asks for it again.
                return beginQueueLoad(loading, std::move(songId), navigation, std::move(pendingIds));
            },
        .finishQueueLoad =
            [this](int generation, bool failed, std::optional<QString> songId) {
                finishQueueLoad(generation, failed, std::move(songId));
            },
        .clearQueueAndSavedQueue = [this](int generation) { return clearQueueOnDecks(true, generation); },
        .leaveRadio =
            [this] {
                // The station is cleared at once, before the hook returns, and the adjustments are
                // brought into line afterwards in the returned task. In the opposite order the
                // adjustments would still be worked out for a station that is about to go.
                clearRadioStation();
                return syncAdjustmentsAfterRadioChange();
            },
        .persistQueueSelection =
            [this](QString label, QStringList ids, int currentIndex, int generation) {
                // The ids and the index are fixed by the caller and travel together with the load
                // generation. The index refers to exactly this list, so it must not be replaced by
                // one read from the live queue later, when the window may already have moved.
                return persistence_.persistQueueSelection(std::move(label), std::move(ids), currentIndex, generation);
            },
        .windowItems = [this]() -> const RevisionedList<PlaybackQueueItem>& { return queue_.window(); },
        .clearWindow = [this] { queue_.clearWindow(); },
        .logicalQueueSongIds = [this] { return queue_.songIds(); },
        .restoreQueuePoint = [this](const QueueRestorePoint& point) { restoreQueuePoint(point); },
        .idleAfterFailure = [this] { recovery_.setIdleAfterFailure(true); },
        .resetHealthyPlay = [this] { transport_.resetHealthyPlay(); },
        .clearRecoveryBeforeApply =
            [this] {
                // Both marks were left by an earlier attempt. They are dropped before the new
                // queue is put on the decks, so that an old failure does not keep the new queue
                // idle and a restart asked for during an earlier load is not carried out on the
                // new one.
                recovery_.setIdleAfterFailure(false);
                recovery_.setRestartRequestedDuringLoad(false);
            },
        .applyDeckVolumes = [this] { return applyDeckVolumes(); },
        .clearInactiveDeck = [this](int generation, QString songId) { return clearInactiveDeck(generation, std::move(songId)); },
        .placeLoadedQueue =
            [this](QList<DeferredQueueEntry> head, QList<PlaybackQueueItem> window, QList<DeferredQueueEntry> tail) {
                // The three parts make up one queue: songs before the window, the window, and
                // songs after it. They are replaced in one go without a wait in between, so no
                // other code on this thread sees the new window beside the old head or tail.
                queue_.assignWindow(window);
                queue_.assignTail(tail);
                queue_.assignHead(head);
            },
        .publishMediaQueue = [this] { publishMediaQueue(); },
        .publishSnapshot = [this] { publishSnapshot(); },
        .applyLoopMode = [this] { return transport_.applyLoopMode(); },
        .persistWholeQueue =
            [this](QString reason, std::function<void()> onSaveStart) {
                // The callback is handed on to the saving code instead of being called here, so
                // the loader learns of the moment when the save begins and not merely of the
                // moment when it was asked for.
                return persistence_.persistWholeQueue(std::move(reason), std::move(onSaveStart));
            },
    };
}


template <>
QueueEditing::Deps TarloAudioHandler::depsFor<QueueEditing>()
{
    // The two ways to empty the queue differ in one flag: the plain one leaves the saved queue in
    // storage, the other deletes it too. The shuffle order is given out only if shuffle is on and
    // an order exists, so an editor that receives none has nothing to keep in step. The setting
    // for the match flow is read at each call, which lets a change take effect without rebuilding
    // the group.
    return QueueEditing::Deps{
        .queue = queue_,
        .limits = window_,
        .libraryDao = inputs_.libraryDao,
        .matchFlowDao = inputs_.matchFlowDao,
        .matchFlowEnabled = [this] { return inputs_.readRuntimeSettings().matchFlowEnabled; },
        .runQueueEdit = [this](LaneAction action, bool prepareSources) {
            return lanes_.runQueueEdit(std::move(action), prepareSources);
        },
        .mainLane = [this]() -> TarloSupersedingLane& { return lanes_.main(); },
        .serializationLane = [this]() -> SerialLane& { return lanes_.serialization(); },
        .awaitReady = [this] { return awaitReady(); },
        .prepareRestoredQueue = [this](OperationToken token) { return persistence_.prepareRestoredQueue(token); },
        .mainDeck = [this] { return player_.get(); },
        .secondDeck = [this] { return secondDeck_.get(); },
        .currentEntry =
            [this] {
                // The entry is a local copy, so its item can be moved into the pair; the index is
                // a separate field and is not affected by that move. The two values come from one
                // reading and therefore belong together, which two separate calls would not
                // guarantee if the track changed between them.
                auto entry = currentEntry();
                return std::make_pair(std::move(entry.item), entry.index);
            },
        .runDeckOperation = [this](LogicalQueue::DeckOperation operation) { return runDeckOperation(loading_, timeouts_, std::move(operation)); },
        .seekToIndexAndWait = [this](int windowIndex) { return navigation_.seekToIndexAndWait(windowIndex); },
        .commandInactiveDeck =
            [this](PlaybackDeck* deck, std::function<QCoro::Task<void>()> task, QString label) {
                return commandInactiveDeck(deck, std::move(task), std::move(label));
            },
        .playWithFocus = [this] { return playWithFocus(); },
        .cancelCrossfade = [this] { crossfade_.cancel(); },
        .crossfadeTarget =
            [this] { return crossfade_.active() ? crossfade_.targetIndex() : std::optional<int>(); },
        .cancelSeekPreview = [this] { cancelSeekPreview(); },
        .cancelSeeks =
            [this] {
                // The lane is emptied first, so no queued seek can start, and then the seek that
                // is already pending is marked as overtaken. An edit that moves or removes songs
                // relies on both, as a seek left over could land in a different entry.
                lanes_.seek().cancelAll();
                seek_.supersedePendingSeek();
            },
        .editAnchor = [this]() -> const std::optional<TarloQueueReplacementMetadataAnchor>& {
            return loading_.editAnchor();
        },
        .editAnchorDeckIndex = [this] { return loading_.editAnchorDeckIndex(); },
        .setEditAnchor =
            [this](TarloQueueReplacementMetadataAnchor anchor, std::optional<int> deckIndex) {
                // The deck index is replaced together with the anchor, also when it has no value.
                // This way a new anchor never keeps the index of the one before it.
                loading_.setEditAnchorDeckIndex(deckIndex);
                loading_.setEditAnchor(std::move(anchor));
            },
        .clearEditAnchor =
            [this] {
                // Same pair as in the hook that sets them: whoever clears one must clear the
                // other, or the next edit would start from a position that no longer belongs to an
                // anchor.
                loading_.clearEditAnchor();
                loading_.clearEditAnchorDeckIndex();
            },
        .clearAnchors =
            [this] {
                loading_.clearAnchor();
                loading_.clearEditAnchor();
            },
        .clearPendingIds = [this] { loading_.clearPendingIds(); },
        .loadGeneration = [this] { return loading_.generation(); },
        .shuffleOff =
            [this] {
                // Turning the flag off would be enough to hide the order from editing, but the
                // order itself would stay and could be used again by a later shuffle of a
                // different queue. That is why both go in the same step.
                transport_.setShuffleEnabled(false);
                transport_.clearOriginalOrder();
            },
        .shuffleOrder =
            [this] { return transport_.shuffleEnabled() && transport_.originalOrder() ? transport_.originalOrder() : std::optional<QStringList>(); },
        .insertIntoShuffleOrder =
            [this](int at, QStringList ids) {
                // The caller must have made sure that an order exists, by asking for the shuffle
                // order first: the optional is dereferenced without a test. The position must lie
                // between 0 and the length of the order, where the length means adding at the end.
                // The work is done on a copy, so the stored order changes in a single step.
                QStringList order = *transport_.originalOrder();
                for (int k = 0; k < ids.size(); ++k) {
                    // Adding the running number keeps the new songs in the order given. Inserting
                    // x and y at 1 into a, b, c yields a, x, y, b, c. With a fixed position each
                    // song would push the previous one back, and they would end up as y, x.
                    order.insert(at + k, ids[k]);
                }
                transport_.setOriginalOrder(std::move(order));
            },
        .loadSongRows = [this](QList<DeferredQueueEntry> entries) { return loading_.loadSongRows(std::move(entries)); },
        .resolveDeferredEntries =
            [this](QList<std::optional<SongsTableData>> rows, std::function<void(int)> onRetryLater,
                   std::optional<OperationToken> token) {
                return loading_.resolveDeferredEntries(std::move(rows), std::move(onRetryLater), std::move(token));
            },
        .queueItemExtras = [this](const SongsTableData& row) { return loading_.queueItemExtras(row); },
        .clearQueue = [this] { return clearQueueOnDecks(false); },
        .clearQueueAndSavedQueue = [this] { return clearQueueOnDecks(true); },
        .replaceQueue =
            [this](QList<SongsTableData> rows, int startIndex, OperationToken token) {
                // The order of the rows and the start index are taken as one unit: the index
                // counts in this list, not in the queue that is being replaced. The token lets the
                // replacement notice that a later command has taken its place.
                return loading_.replaceQueueAtOnce(std::move(rows), true, true, startIndex, token);
            },
        .applyQueueChange = [this](QString label) { applyQueueChange(label); },
        .applyLoopMode = [this] { return transport_.applyLoopMode(); },
        .setMediaItem = [this](const std::optional<PlaybackQueueItem>& item) { setMediaItem(item); },
        .publishMediaQueue = [this] { publishMediaQueue(); },
        .publishSnapshot = [this] { publishSnapshot(); },
        .scheduleQueuePersistence = [this](QString reason) { persistence_.scheduleQueuePersistence(reason); },
        .persistWholeQueue = [this](QString reason) { return persistence_.persistWholeQueue(std::move(reason)); },
        .sendReplayGainLevels = [this] { return sendReplayGainLevels(); },
        .reportDroppedSongs = [this](const QStringList& ids, QueueDropReason reason) { reportDroppedSongs(ids, reason); },
        .countNativeMove = [this] { diagnostics_.countNativeMove(); },
        .countDroppedTailSong = [this] { diagnostics_.countDroppedTailSong(); },
    };
}

template <>
InternetRadio::Deps TarloAudioHandler::depsFor<InternetRadio>()
{
    // The queue, the saved queue and the recovery state are not known to this group; it acts on
    // them through hooks named after what a station needs. Rules on which addresses may be asked
    // for artwork or titles are put as questions to the outside at each use, so a change in the
    // settings applies from the next request on.
    return InternetRadio::Deps{
        .timeouts = timeouts_,
        .mainDeck = [this] { return player_.get(); },
        .isArtworkUrlAllowed = [this](const QUrl& url) { return inputs_.isArtworkUrlAllowed(url); },
        .isRadioNowPlayingAllowed = [this] { return inputs_.isRadioNowPlayingAllowed(); },
        .createRadioMetadataClient = [this] { return inputs_.createRadioMetadataClient(); },
        .isDisposed = [this] { return disposed_; },
        .awaitReady = [this] { return awaitReady(); },
        .loadGeneration = [this] { return loading_.generation(); },
        .finishQueueLoad = [this](int generation, bool failed) { finishQueueLoad(generation, failed); },
        .runPlayerOperation =
            [this](std::function<QCoro::Task<void>()> operation, int generation, QString label,
                   std::chrono::milliseconds timeout) {
                // Only the timeout is given, and the other options keep the defaults of their
                // struct. A station has no queue behind it that could be reloaded, so a reload
                // after a timeout is not requested here, unlike with the deck operations of the
                // queue.
                return loading_.runPlayerOperation(std::move(operation), generation, std::move(label), {.timeout = timeout});
            },
        .syncAdjustments = [this] { return syncAdjustmentsAfterRadioChange(); },
        .clearQueueForStation =
            [this] {
                // A station replaces the queue, so window, head and tail are all emptied; songs
                // left in the tail would still count as waiting to be played. The loop mode is set
                // to off before it is applied at the end, since applying works from the stored
                // mode. Nothing is published here: the hook that shows a single item does that.
                transport_.setLoopMode(LoopMode::off);
                queue_.clearWindow();
                queue_.clearHead();
                queue_.clearTail();
                replayGain_.forgetSmartAlbumContexts();
                return transport_.applyLoopMode();
            },
        .endCurrentPlay = [this] { reporting_.setCurrentIndex(std::nullopt, std::nullopt); },
        .playWithFocus = [this] { return playWithFocus(); },
        .showSingleItem =
            [this](std::optional<PlaybackQueueItem> item) {
                // An item gives a queue of exactly one entry; no item gives an empty queue and
                // clears the shown item as well. Both cases take the same path, so listeners never
                // keep an old song next to an empty list.
                QList<PlaybackQueueItem> queue;
                if (item) {
                    queue << *item;
                }
                // The list is stored before the signal goes out, and the signal carries the stored
                // list. A listener that asks the engine for the queue while handling the signal
                // thus gets the same answer as the one it was sent.
                published_.setMediaQueue(std::move(queue));
                emit mediaQueueChanged(published_.mediaQueue());
                setMediaItem(item);
            },
        .showNowPlaying =
            [this](PlaybackQueueItem item) {
                // While a load holds an anchor, the shown item belongs to that load. A new title
                // from the station arriving at that moment is dropped, otherwise it would cover
                // the song the listener has just chosen.
                if (!loading_.anchor()) {
                    setMediaItem(item);
                }
            },
        .publishSnapshot = [this] { publishSnapshot(); },
        .forgetRecovery = [this] { recovery_.clearPendingRadioRecovery(); },
        .abandonStation = [this](OperationToken token) { return recovery_.abandonRadio(token); },
        .restoreSavedQueueIfEmpty =
            [this](OperationToken token, QString reason) {
                return persistence_.restoreSavedQueueIfEmpty(token, std::move(reason));
            },
    };
}

template <>
PlaybackRecovery::Deps TarloAudioHandler::depsFor<PlaybackRecovery>()
{
    // Two timed calls differ on purpose: the general one lets the caller choose the limit, the one
    // for deck commands fixes it to the shared deck limit and names the song. One hook leads back
    // into recovery itself; this works during construction because the lambda keeps the engine's
    // address and not the half-built member. The two lanes are passed as they are, since they are
    // built before this group.
    return PlaybackRecovery::Deps{
        .clock = clock_,
        .timeouts = timeouts_,
        .mpvBackend = inputs_.mpvBackend,
        .windowingThreshold = window_.windowingThreshold,
        .queue = queue_,
        .mainLane = lanes_.main(),
        .seekLane = lanes_.seek(),
        .isDisposed = [this] { return disposed_; },
        .isLoading = [this] { return loading_.isLoading(); },
        .mainDeck = [this] { return player_.get(); },
        .shouldPlay = [this] { return transport_.shouldPlay(); },
        .transportGeneration = [this] { return transport_.generation(); },
        .loadGeneration = [this] { return loading_.generation(); },
        .publishSnapshot = [this] { publishSnapshot(); },
        .runPlayerOperation =
            [this](std::function<QCoro::Task<void>()> operation, int generation, QString label,
                   std::chrono::milliseconds timeout) {
                return loading_.runPlayerOperation(std::move(operation), generation, std::move(label), {.timeout = timeout});
            },
        .playDetached = [this](QString label) { launchDetached(playWithFocus(), label); },
        .checkDeviceConnection = [this] { return inputs_.checkDeviceConnection(); },
        .reconcileNetwork = [this] { return inputs_.reconcileNetwork(); },
        .restartCurrentSource = [this](QString reason) { return recovery_.restartCurrentSource(std::move(reason)); },
        .station = [this]() -> const std::optional<RadioStationMetadata>& { return radio_.station(); },
        .stopStationMetadata = [this] { radio_.stopMetadata(); },
        .showStationAgain =
            [this] {
                // The station's own item is shown first and only then is the fetching of titles
                // started. A title that arrives quickly is therefore laid over the station's item
                // and not overwritten by it.
                radio_.showStationItem();
                radio_.startMetadata();
            },
        .forgetStation = [this] { radio_.forgetStation(); },
        .stopTransport = [this] { prepareTransport(false, false); },
        .radioStreamFailed = [this] { emit radioStreamFailed(); },
        .leaveStationDeck = [this](OperationToken token) { return radio_.leaveDeck(token); },
        .radioPlaying = [this] { return radio_.isPlaying(); },
        .placingIds = [this] { return loading_.pendingIds().has_value(); },
        .seekPending = [this] { return seek_.pendingSeek() != nullptr; },
        .seekFailureHold = [this] { return seek_.failureHold(); },
        .releaseSeekHoldPast = [this](Micros position) { seek_.releaseFailureHoldPast(position); },
        .currentItem = [this] { return currentEntry().item; },
        .recordAnomaly =
            [this](QString kind, QVariantMap details) { diagnostics_.recordAnomaly(std::move(kind), std::move(details)); },
        .windowItems = [this]() -> const RevisionedList<PlaybackQueueItem>& { return queue_.window(); },
        .removeWindowItem = [this](int index) { queue_.removeFromWindow(index); },
        .deferredHeadSize = [this] { return int(queue_.head().size()); },
        .secondDeck = [this] { return secondDeck_.get(); },
        .holdsDeck = [this](const PlaybackDeck* deck) { return decks_.holds(deck); },
        .playerMatchesQueue = [this](const PlaybackDeck& deck) { return queue_.matchesDeck(deck); },
        .crossfadeActive = [this] { return crossfade_.active(); },
        .crossfadeTarget = [this] { return crossfade_.targetIndex(); },
        .runQueueEdit = [this](LaneAction action) { return lanes_.runQueueEdit(std::move(action)); },
        .applyQueueChange = [this](const QString& label) { applyQueueChange(label); },
        .entryForItem = [this](const PlaybackQueueItem& item) { return queue_.entryForItem(item); },
        .loadSongRows = [this](QList<DeferredQueueEntry> entries) { return loading_.loadSongRows(std::move(entries)); },
        .resolveDeferredEntries =
            [this](QList<std::optional<SongsTableData>> rows, std::function<void(int)> onRetryLater,
                   std::optional<OperationToken> token) {
                return loading_.resolveDeferredEntries(std::move(rows), std::move(onRetryLater), std::move(token));
            },
        .insertPreparedItems =
            [this](QList<PreparedQueueItem> items, int at, QString label) {
                return queue_.insertPreparedItems(std::move(items), at, std::move(label), false);
            },
        .removeDeckEntry =
            [this](PlaybackDeck* deck, int index, QString songId) {
                // The deck and the index are copied into the call, so it acts on the deck the
                // caller looked at, even if the decks have been swapped before it runs. The index
                // is valid only for the deck's list as it is now, so the caller must not let other
                // edits of that deck slip in between.
                std::function<QCoro::Task<void>()> remove = [deck, index] { return deck->removeAudioSourceAt(index); };
                // The removal runs under the generation current at this moment. If it times out,
                // it is unclear whether the entry is still on the deck, and deck and queue could
                // disagree by one position from there on; the queue is therefore to be reloaded.
                // The deck is named in the options so that the timeout is charged to it and not to
                // the main deck.
                return loading_.runPlayerOperation(std::move(remove), loading_.generation(), QString::fromUtf8("remove queue item inactive"),
                                          {.timeout = timeouts_.deckCommand,
                                           .songId = std::move(songId),
                                           .reloadQueueOnTimeout = true,
                                           .cancelAfterSuccess = false,
                                           .deck = deck});
            },
        .removeEntryOnDecks =
            [this](int index, QString songId) {
                // This lambda is not a coroutine: it passes the index on and returns the deck's
                // task. Its capture is read before anything waits, so the closure need not outlive
                // the call. With the added word co_await it would become one and its capture would
                // have to stay alive.
                auto edit = [index](PlaybackDeck& deck) -> QCoro::Task<void> { return deck.removeAudioSourceAt(index); };
                return queue_.editDecks(QString::fromUtf8("remove queue item"), edit, std::move(songId));
            },
        .mirrorOntoInactiveDeck =
            [this](PlaybackDeck* deck, QList<PreparedQueueItem> items, int at, QString label) {
                return crossfade_.mirrorOntoInactiveDeck(deck, std::move(items), at, std::move(label));
            },
        .currentEntry =
            [this] {
                CurrentEntry entry = currentEntry();
                return std::make_pair(std::move(entry.item), entry.index);
            },
        .mediaItem = [this]() -> const std::optional<PlaybackQueueItem>& { return published_.mediaItem(); },
        .durationOf = [this](const std::optional<PlaybackQueueItem>& item) { return durationOf(item); },
        .desiredPlayState = [this] { return desiredPlayState(); },
        .deckReachedLoadingSong = [this] { return loading_.deckReachedLoadingSong(*player_); },
        .queueLength = [this] { return queue_.length(); },
        .queueSongIds = [this] { return queue_.songIds(); },
        .resetHealthyPlay = [this] { transport_.resetHealthyPlay(); },
        .consecutiveSkipCount = [this] { return loading_.consecutiveSkipCount(); },
        .countSkip = [this] { loading_.countSkip(); },
        .navigateToIndex =
            [this](int index, QString reason, QStringList ids, bool shouldPlay) {
                // The intent is registered first and the resulting decision is what the navigation
                // runs on, so a later choice by the listener can overtake it. The ids come from
                // the caller, which fixes what the index refers to even if the queue changes
                // meanwhile.
                const auto decision = navigation_.beginIntent(index);
                navigateTo(decision, std::move(reason), std::move(ids), shouldPlay);
            },
        .selectionDropped =
            [this](QString songId, std::optional<QString> title) { emit selectionDropped(std::move(songId), std::move(title)); },
        .heldDeckCall =
            [this](PlaybackDeck* deck, std::function<QCoro::Task<void>()> call, QString label,
                   std::chrono::milliseconds limit) {
                return decks_.heldCall(deck, std::move(call), std::move(label), limit);
            },
        .recoverPlayers =
            [this](int generation, QString label, std::optional<QString> songId) {
                return recoverPlayers(generation, std::move(label), std::move(songId));
            },
        .updateBridgeFormat = [this] { cache_.updateBridgeFormat(); },
        .pendingSeek = [this]() -> const SeekHandle& { return seek_.pendingSeek(); },
        .seekGeneration = [this] { return seek_.generation(); },
        .releaseSeekHold = [this] { seek_.releaseFailureHold(); },
        .clearPendingSeek = [this] { seek_.clearPending(); },
        .seek = [this](Micros position) { return seek_.seek(position); },
        .beginRecoverySeek =
            [this](const QString& songId, int queueIndex, Micros target) {
                return seek_.beginRecoverySeek(songId, queueIndex, target);
            },
        .ensureSeekCurrent =
            [this](const SeekHandle& seek, const OperationToken& token) { seek_.ensureSeekCurrent(seek, token); },
        .switchToCompletedCacheFile =
            [this](Micros target, SeekHandle seek, OperationToken token) {
                return seek_.switchToCompletedCacheFile(target, std::move(seek), std::move(token));
            },
        .canSeekInPlace =
            [this](Micros target, SeekHandle seek, OperationToken token) {
                return seek_.canSeekInPlace(target, std::move(seek), std::move(token));
            },
        .restartAtOffset =
            [this](Micros target, SeekHandle seek, OperationToken token, bool fastSeekBridge,
                   std::optional<PlaybackQueueItem> departedItem) {
                return seek_.restartAtOffset(target, std::move(seek), std::move(token), fastSeekBridge,
                                             std::move(departedItem));
            },
        .pendingIds = [this]() -> const std::optional<QStringList>& { return loading_.pendingIds(); },
        .suppliedRows = [this]() -> const std::optional<QList<SongsTableData>>& { return loading_.suppliedRows(); },
        .songsByIds = [this](QStringList ids) { return inputs_.libraryDao->getSongsByIds(std::move(ids)); },
        .cancelCrossfade = [this] { crossfade_.cancel(); },
        .beginRebuildLoad =
            [this](std::optional<QStringList> pendingIds) {
                // A rebuild begins as a navigation with the loading flag off and without naming a
                // song. The flag and the song id are set later by the hook that marks the loading,
                // once recovery knows which song it will bring back.
                return beginQueueLoad(false, std::nullopt, true, std::move(pendingIds));
            },
        .finishQueueLoad =
            [this](int generation, bool failed, std::optional<QString> loadingSongId) {
                finishQueueLoad(generation, failed, std::move(loadingSongId));
            },
        .placeLoadingRows =
            [this](QStringList ids, QList<SongsTableData> rows) {
                // The ids and the rows describe the same songs and are set without a wait in
                // between. Whoever finds the pending ids can thus also find the rows that go with
                // them, and need not ask the database.
                loading_.setPendingIds(std::move(ids));
                loading_.setSuppliedRows(std::move(rows));
            },
        .markLoading =
            [this](QString songId) {
                // Setting the flag alone would leave the id of an earlier load in place, and the
                // cache and the seek group both ask for the id of the loading song. The two are
                // therefore changed in one step.
                loading_.setLoading(true);
                loading_.setLoadingSongId(std::move(songId));
            },
        .toQueueItem = [this](const SongsTableData& row) { return loading_.toQueueItem(row); },
        .restoreQueuePoint = [this](const QueueRestorePoint& point) { restoreQueuePoint(point); },
        .loadSelectedSong =
            [this](bool autoPlay, int generation, QList<SongsTableData> rows, int selected, OperationToken token,
                   Micros position, SelectedSongStart start) {
                // In contrast to the restore of a saved queue, recovery decides itself whether the
                // song should play and hands over how it is to be started. The position is where
                // the interrupted playback should go on.
                return loading_.loadSelectedSong(autoPlay, generation, std::move(rows), selected, std::move(token), position,
                                        true, std::move(start));
            },
        .seekRecoveryCorrection =
            [this](Micros target, int generation, SeekHandle seek, QString songId, OperationToken token) {
                return seek_.seekRecoveryCorrection(target, generation, std::move(seek), std::move(songId),
                                                    std::move(token));
            },
        .loadRemainingQueue =
            [this](bool windowed, int generation, QList<SongsTableData> rows, int selected,
                   PreparedQueueItem selectedItem, OperationToken token) {
                // Whether the queue is windowed is decided by recovery, which was given the
                // threshold for it, whereas the restore of a saved queue has this worked out in
                // its hook. The selected item has already been prepared and is moved along, so the
                // song on the deck is not prepared a second time.
                return loading_.loadRemainingQueue(windowed, generation, true, std::move(rows), selected,
                                          std::move(selectedItem), std::move(token));
            },
        .applyLoopMode = [this] { return transport_.applyLoopMode(); },
        .deckCall =
            [this](PlaybackDeck* deck, std::function<QCoro::Task<void>()> call, QString label,
                   std::optional<std::chrono::milliseconds> limit) {
                return decks_.call(deck, std::move(call), std::move(label), limit);
            },
        .setMediaItem = [this](const std::optional<PlaybackQueueItem>& item) { setMediaItem(item); },
        .reportDroppedSongs =
            [this](const QStringList& ids, QueueDropReason reason) { reportDroppedSongs(ids, reason); },
        .nextPassRunning = [this] { return transport_.nextPass() && !transport_.nextPass()->isCompleted(); },
        .restartMarker = [this]() -> const std::optional<std::pair<int, int>>& { return navigation_.restartMarker(); },
        .clearRestartMarker = [this] { navigation_.clearRestartMarker(); },
        .currentLogicalIndex = [this] { return currentLogicalIndex(); },
        .loopMode = [this] { return transport_.loopMode(); },
        .shuffleEnabled = [this] { return transport_.shuffleEnabled(); },
        .healthyPlayTime = [this] { return transport_.healthyPlayTime(); },
        .startNextShufflePass = [this](bool shouldPlay) { return transport_.startNextShufflePass(shouldPlay); },
        .playFromIndex = [this](int index) { return playFromIndex(index); },
        .applyingQueue = [this] { return loading_.applying(); },
        .navigationTarget = [this] { return navigation_.intent().target(); },
        .crossfadeHandOver = [this] { return crossfade_.state().handOver; },
        .supportsTranscodeOffset =
            [this] { return inputs_.sourceResolver && inputs_.sourceResolver->supportsTranscodeOffset(); },
        .indexEvent = [this]() -> const std::optional<IndexEventRecord>& { return transport_.indexEvent(); },
        .lastTransportChange = [this]() -> const std::optional<QDateTime>& { return transport_.lastTransportChange(); },
        .runDeckCommand =
            [this](std::function<QCoro::Task<void>()> operation, int generation, QString label, QString songId) {
                // A timeout is reported to recovery without asking for a reload of the queue.
                // Recovery is the part that repairs a stuck deck, so a reload started from its own
                // command would put a second repair on top of the first. The hook of the same name
                // for the seek group does ask for the reload.
                return loading_.runPlayerOperation(std::move(operation), generation, std::move(label),
                                          {.timeout = timeouts_.deckCommand, .songId = std::move(songId)});
            },
        .evictCutRollingCache = [this](QString songId) { return cache_.evictCutRollingFile(std::move(songId)); },
        .onIndexEvent = [this] { transport_.recordIndexEvent(true); },
        .checkScrobbleThreshold = [this] { reporting_.checkScrobbleThreshold(); },
    };
}

template <>
PlayReporting::Deps TarloAudioHandler::depsFor<PlayReporting>()
{
    // The current entry and the source on the main deck are offered separately, because what the
    // queue regards as current and what a deck holds can differ for a short time during a change
    // of tracks.
    return PlayReporting::Deps{
        .scrobbleService = inputs_.scrobbleService,
        .historyDao = inputs_.historyDao,
        .isDisposed = [this] { return disposed_; },
        .isLoading = [this] { return loading_.isLoading(); },
        .radioPlaying = [this] { return radio_.isPlaying(); },
        .prematureEndSongId =
            [this] {
                // A song that broke off too early is identified by its id, so that its end is not
                // taken for a completed play. The result is a copy and stays valid after recovery
                // has cleared its mark. No mark gives no value.
                return recovery_.prematureEnd() ? std::optional<QString>(recovery_.prematureEnd()->item.id)
                                                : std::nullopt;
            },
        .mainDeck = [this] { return player_.get(); },
        .currentEntry =
            [this] {
                CurrentEntry entry = currentEntry();
                return std::make_pair(std::move(entry.item), entry.index);
            },
        .mainDeckSourceAt = [this](std::optional<int> index) { return mainDeckSourceAt(index); },
    };
}

template <>
PlaybackReplayGain::Deps TarloAudioHandler::depsFor<PlaybackReplayGain>()
{
    // Levels wrap from the last song to the first only if the loop covers the whole queue and both
    // head and tail are empty. With three songs in the window and two in the tail, the last song
    // of the window is followed by the tail and not by the first one. The queue counts as settled
    // when nothing is loading and no ids are waiting to be placed. The settings are read at each
    // call.
    return PlaybackReplayGain::Deps{
        .mpvBackend = inputs_.mpvBackend,
        .settings = [this] { return inputs_.readRuntimeSettings().replayGain; },
        .limiterSupported = [this] { return limiterSupported(); },
        .radioStationSet = [this] { return bool(radio_.station()); },
        .windowItems = [this]() -> const RevisionedList<PlaybackQueueItem>& { return queue_.window(); },
        .currentEntry =
            [this] {
                CurrentEntry entry = currentEntry();
                return std::make_pair(std::move(entry.item), entry.index);
            },
        .crossfadeTargetIndex = [this] { return crossfade_.targetIndex(); },
        .wrapsAround =
            [this] { return transport_.loopMode() == LoopMode::all && queue_.head().isEmpty() && queue_.tail().isEmpty(); },
        .queueSettled = [this] { return !loading_.isLoading() && !loading_.pendingIds(); },
    };
}

template <>
PlaybackEqualizer::Deps TarloAudioHandler::depsFor<PlaybackEqualizer>()
{
    // A change is carried to the decks by a step that is repeated until the set of decks stays the
    // same, because the second deck can appear, vanish or swap places while a step is waiting. The
    // deck pointers are therefore asked for again and not remembered.
    return PlaybackEqualizer::Deps{
        .mpvBackend = inputs_.mpvBackend,
        .isDisposed = [this] { return disposed_; },
        .awaitReady = [this] { return awaitReady(); },
        .mainDeck = [this] { return player_.get(); },
        .secondDeck = [this] { return secondDeck_.get(); },
        .forEachDeckUntilStable =
            [this](PlaybackEqualizer::DeckStep step) { return forEachDeckUntilStable(std::move(step)); },
        .deckEqualizerCall =
            [this](PlaybackDeck* deck, std::function<QCoro::Task<EqualizerStateMessage>()> call, QString label) {
                // The call returns the state that the deck reports after the change, so it needs a
                // variant of its own; the ordinary deck call gives back nothing but its
                // completion.
                return decks_.equalizerCall(deck, std::move(call), std::move(label));
            },
        .stateChanged = [this](const EqApplicationState& state) { emit equalizerStateChanged(state); },
    };
}

template <>
PlaybackCrossfade::Deps TarloAudioHandler::depsFor<PlaybackCrossfade>()
{
    // The fade is the one part that may exchange the decks. Taking the second deck moves its
    // ownership out of the engine, so the caller has to keep the result alive as long as calls on
    // it are under way. The swap exchanges only the two pointers, while the subscriptions still
    // listen to the deck they were made for; cancelling and binding them anew is offered next to
    // it for that reason.
    return PlaybackCrossfade::Deps{
        .clock = clock_,
        .timeouts = timeouts_,
        .window = window_,
        .sourceResolver = inputs_.sourceResolver,
        .mpvBackend = inputs_.mpvBackend,
        .queue = queue_,
        .decks = decks_,
        .settings = [this] { return runtimeSettings().crossfade(); },
        .isDisposed = [this] { return disposed_; },
        .mainDeck = [this] { return player_.get(); },
        .secondDeck = [this] { return secondDeck_.get(); },
        .takeSecondDeck = [this] { return std::move(secondDeck_); },
        .createSecondDeck =
            [this] {
                // A deck made later starts with the equalizer settings of this moment and not with
                // those of the program start. Without the mpv backend the factory gets no
                // settings.
                std::optional<EqualizerConfigurationMessage> equalizer;
                if (inputs_.mpvBackend) {
                    equalizer = equalizer_.configuration().toMessage();
                }
                // The assignment releases a deck that the engine still owns at this point, so an
                // old one that is still busy has to be taken out first. The caller receives a bare
                // pointer; ownership stays with the engine.
                secondDeck_ = inputs_.deckFactory(equalizer);
                return secondDeck_.get();
            },
        .swapDecks = [this] { std::swap(player_, secondDeck_); },
        .cancelDeckSubscriptions = [this] { cancelDeckSubscriptions(); },
        .bindDeckStreams = [this] { bindDeckStreams(); },
        .playerMatchesQueue = [this](const PlaybackDeck& deck) { return queue_.matchesDeck(deck); },
        .radioStationSet = [this] { return radio_.station().has_value(); },
        .isLoading = [this] { return loading_.isLoading(); },
        .placingIds = [this] { return loading_.pendingIds().has_value(); },
        .seekPending = [this] { return bool(seek_.pendingSeek()); },
        .holdDeckOnLoadingSong = [this] { return holdDeckOnLoadingSong(); },
        .currentEntry =
            [this] {
                auto entry = currentEntry();
                return std::make_pair(std::move(entry.item), entry.index);
            },
        .currentLogicalIndex = [this] { return currentLogicalIndex(); },
        .durationOf = [this](const std::optional<PlaybackQueueItem>& item) { return durationOf(item); },
        .loopMode = [this] { return transport_.loopMode(); },
        .shuffleEnabled = [this] { return transport_.shuffleEnabled(); },
        .nextPassPending = [this] { return transport_.nextPass().has_value(); },
        .deckLoopMode = [this] { return transport_.deckLoopMode(); },
        .startNextShufflePass = [this](Micros delay) { return transport_.startNextShufflePass(true, true, delay); },
        .playWithFocus = [this] { return playWithFocus(); },
        .loadSongRows = [this](QList<DeferredQueueEntry> entries) { return loading_.loadSongRows(std::move(entries)); },
        .toQueueItem = [this](const SongsTableData& row,
                              const ResolvedPlaybackSource& source) { return loading_.toQueueItem(row, source); },
        .toAudioSource = [](const ResolvedPlaybackSource& source,
                            const PlaybackQueueItem& item) { return QueueLoading::toAudioSource(source, item); },
        .prepareSongSource = [this](SongsTableData row,
                                    bool preferLockCaching) { return loading_.prepareSongSource(std::move(row), preferLockCaching); },
        .attachReplayGainLevel =
            [this](const PlaybackQueueItem& item, const std::shared_ptr<IndexedAudioSource>& source, bool record) {
                // The fade passes its own choice on whether the level is to be recorded, where the
                // other users of this call leave it to the default. That lets it attach a level to
                // a source it is only getting ready.
                replayGain_.attachLevel(item, source, std::nullopt, record);
            },
        .sendDeckReplayGainLevels = [this](PlaybackDeck* deck) { return sendDeckReplayGainLevels(deck, false); },
        .applyAdjustmentsToDeck = [this](PlaybackDeck* deck) { return applyAdjustmentsToDeck(deck, published_.adjustments()); },
        .deckVolumeFor = [this](const std::optional<PlaybackQueueItem>& item) { return deckVolumeFor(item); },
        .applyDeckVolumes = [this](double level) { return applyDeckVolumes(level); },
        .applyReplayGain = [this] { return applyReplayGain(true); },
        .applyReplayGainDetached = [this](QString why) { applyReplayGainDetached(why); },
        .checkScrobbleThreshold = [this] { reporting_.checkScrobbleThreshold(); },
        .setCurrentPlay = [this](std::optional<PlaybackQueueItem> item,
                                 std::optional<int> index) { reporting_.setCurrentIndex(item, index); },
        .setMediaItem = [this](const std::optional<PlaybackQueueItem>& item) { setMediaItem(item); },
        .publishSnapshot = [this] { publishSnapshot(); },
        .schedulePersistence = [this](QString reason) { persistence_.schedulePersistence(reason); },
        .scheduleOffsetRepair = [this] { recovery_.scheduleOffsetRepair(); },
        .recordAnomaly = [this](QString kind) { diagnostics_.recordAnomaly(kind); },
    };
}

template <>
PlaybackCache::Deps TarloAudioHandler::depsFor<PlaybackCache>()
{
    // The questions about a finished side file and about the bridge format go to static functions
    // of the seek group. They need no object, which is why these lambdas capture nothing, and they
    // give an answer from the item alone. The item shown to the outside and the engine's current
    // item are separate hooks, since the shown one can still belong to a load that has not reached
    // the deck.
    return PlaybackCache::Deps{
        .clock = clock_,
        .timeouts = timeouts_,
        .rollingCache = inputs_.rollingCache,
        .sidecarDownloader = inputs_.sidecarDownloader,
        .playQueueDao = inputs_.playQueueDao,
        .queue = queue_,
        .readCachedExtent = [this](QString path) { return inputs_.options.readCachedExtent(std::move(path)); },
        .rollingCacheBudgetBytes = [this] { return inputs_.rollingCacheBudgetBytes(); },
        .onCacheActivity =
            [this](std::optional<std::pair<QString, double>> activity) { inputs_.onCacheActivity(std::move(activity)); },
        .reportStreamBytes = [this](qint64 bytes) { inputs_.reportStreamBytes(bytes); },
        .isDisposed = [this] { return disposed_; },
        .radioStationSet = [this] { return radio_.station().has_value(); },
        .mediaItem = [this]() -> const std::optional<PlaybackQueueItem>& { return published_.mediaItem(); },
        .currentItem = [this] { return currentEntry().item; },
        .mainDeck = [this] { return player_.get(); },
        .secondDeck = [this] { return secondDeck_.get(); },
        .isLoading = [this] { return loading_.isLoading(); },
        .loadingSongId = [this] { return loading_.loadingSongId(); },
        .prefetchAllowed = [this] { return runtimeSettings().sidecarPrefetchAllowed; },
        .holdDeckOnLoadingSong = [this] { return holdDeckOnLoadingSong(); },
        .desiredPlayState = [this] { return desiredPlayState(); },
        .durationOf = [this](const std::optional<PlaybackQueueItem>& item) { return durationOf(item); },
        .playableExtent = [this](const QString& songId, Micros duration) { return seek_.playableExtent(songId, duration); },
        .seekTargetHintFor = [this](const QString& songId) { return seek_.targetHintFor(songId); },
        .sidecarFileComplete = [](const PlaybackQueueItem& item) { return PlaybackSeek::sidecarCacheComplete(item); },
        .hasBridgeFormat = [](const PlaybackQueueItem& item) { return PlaybackSeek::hasBridgeFormat(item); },
        .bufferState = [this]() -> const PlaybackBufferState& { return published_.bufferState(); },
        .publishBufferState =
            [this](const PlaybackBufferState& state) {
                // The state is stored in each case, but the signal is sent only as long as the
                // engine is not disposed. Late results of the cache can still come in after that,
                // and they must not wake listeners of a player that has been shut down.
                published_.setBufferState(state);
                if (!disposed_) {
                    emit bufferStateChanged(published_.bufferState());
                }
            },
        .sidecarCompleted = [this](const QString& songId) { return recovery_.sidecarCompleted(songId); },
        .noteSidecarCompleted = [this](const QString& songId) { recovery_.noteSidecarCompleted(songId); },
        .scheduleOffsetRepair = [this] { recovery_.scheduleOffsetRepair(); },
    };
}

template <>
PlaybackNavigation::Deps TarloAudioHandler::depsFor<PlaybackNavigation>()
{
    // Recovery, the cache and the loader's later parts are reached by function because navigation
    // is built before recovery and the cache. The restored side file is judged by a static
    // function, which needs no seek group to exist.
    return PlaybackNavigation::Deps{
        .clock = clock_,
        .queue = queue_,
        .mainDeck = [this] { return player_.get(); },
        .transportGeneration = [this] { return transport_.generation(); },
        .sidecarFileComplete = [](const PlaybackQueueItem& item) { return PlaybackSeek::sidecarCacheComplete(item); },
        .isDisposed = [this] { return disposed_; },
        .loadGeneration = [this] { return loading_.generation(); },
        .publishSnapshot = [this] { publishSnapshot(); },
        .hasSidecarSource = [this](const QString& songId) { return cache_.hasSidecarSource(songId); },
        .raiseSidecarStart = [this] { loading_.raiseSidecarStart(); },
        .applyDeckVolumes = [this] { return applyDeckVolumes(); },
        .applyLoopMode = [this] { return transport_.applyLoopMode(); },
        .trySidecarSwap =
            [this](QUrl uri, std::shared_ptr<IndexedAudioSource> source, QString songId, std::function<bool()> stillWanted,
                   QString label, std::optional<PlaybackQueueItem> item, std::function<QCoro::Task<bool>()> swap) {
                // The test whether the swap is still wanted is handed over as a function and not
                // as a result. The swap waits for other work, and an answer obtained beforehand
                // could be out of date when the new source is finally put in place.
                return cache_.trySidecarSwap(std::move(uri), std::move(source), std::move(songId), std::move(stillWanted),
                                             std::move(label), std::move(item), std::move(swap));
            },
        .repairOffsetEntryNear =
            [this](QString songId, int windowIndex, OperationToken token) {
                return recovery_.repairOffsetEntryNear(std::move(songId), windowIndex, std::move(token));
            },
        .useLongStall = [this](QString key) { recovery_.useLongStall(key); },
    };
}

template <>
TransportState::Deps TarloAudioHandler::depsFor<TransportState>()
{
    // The generator for shuffling is the engine's own, so a fixed seed given to the engine also
    // fixes the orders drawn here. A load counts as pending through its ids, which stay set until
    // the whole queue has been placed and not just the first song.
    return TransportState::Deps{
        .clock = clock_,
        .queue = queue_,
        .random = random_,
        .mainDeck = [this] { return player_.get(); },
        .secondDeck = [this] { return secondDeck_.get(); },
        .loadGeneration = [this] { return loading_.generation(); },
        .loadPending = [this] { return loading_.pendingIds().has_value(); },
        .holdDeckOnLoadingSong = [this] { return holdDeckOnLoadingSong(); },
        .setMainDeckLoopMode =
            [this](LoopMode mode) {
                // The deck is looked up once and its pointer goes into the call. If a fade swaps
                // the decks before the call runs, the command still reaches the deck it was meant
                // for and not the one that has become the main deck since.
                PlaybackDeck* deck = player_.get();
                std::function<QCoro::Task<void>()> setLoop = [deck, mode] { return deck->setLoopMode(mode); };
                // A completed command is not to be cancelled afterwards just because a newer load
                // has overtaken it: the deck has then already taken on the loop mode, and
                // reporting it as cancelled would leave the engine with a wrong idea of the deck.
                PlayerOperationOptions loopOptions = {.timeout = timeouts_.deckCommand, .cancelAfterSuccess = false};
                return loading_.runPlayerOperation(std::move(setLoop), loading_.generation(),
                                                   QString::fromUtf8("loop mode"), std::move(loopOptions));
            },
        .commandInactiveDeck =
            [this](PlaybackDeck* deck, std::function<QCoro::Task<void>()> task, QString label) {
                return commandInactiveDeck(deck, std::move(task), std::move(label));
            },
        .currentLogicalIndex = [this] { return currentLogicalIndex(); },
        .currentSongId =
            [this] {
                // No current item gives no id, which callers must tell apart from an item with an
                // empty id.
                const auto entry = currentEntry();
                return entry.item ? std::optional<QString>(entry.item->id) : std::nullopt;
            },
        .cancelCrossfade = [this] { crossfade_.cancel(); },
        .runQueueEdit = [this](LaneAction action) { return lanes_.runQueueEdit(std::move(action)); },
        .loadSongRows = [this](QList<DeferredQueueEntry> entries) { return loading_.loadSongRows(std::move(entries)); },
        .resolveDeferredEntries =
            [this](QList<std::optional<SongsTableData>> rows, std::optional<OperationToken> token) {
                // The empty braces stand for a missing callback. The transport state does not
                // follow up songs that could be resolved later, whereas the queue and the editing
                // group pass a function for that.
                return loading_.resolveDeferredEntries(std::move(rows), {}, std::move(token));
            },
        .reportDroppedSongs = [this](const QStringList& ids, QueueDropReason reason) { reportDroppedSongs(ids, reason); },
        .pauseMainDeck =
            [this] {
                // The pointer is captured for the same reason as with the loop mode: the pause has
                // to reach the deck that was the main one when it was asked for. The limit is
                // given explicitly, so a deck that does not answer cannot hold up the new order
                // without end.
                PlaybackDeck* deck = player_.get();
                return decks_.heldCall(deck, [deck] { return deck->pause(); }, QString::fromUtf8("shuffle order pause"),
                                       timeouts_.deckCommand);
            },
        .restoreQueuePoint = [this](const QueueRestorePoint& point) { restoreQueuePoint(point); },
        .recoverQueue =
            [this](std::optional<int> index, bool playing, Micros position) {
                return recovery_.recoverQueue(index, playing, position);
            },
        .applyQueueChange = [this](const QString& label) { applyQueueChange(label); },
        .resetNavigationIntent = [this] { navigation_.resetIntent(); },
        .startCrossfade =
            [this](int target, Micros delay, bool startsNextPass) { return crossfade_.start(target, delay, startsNextPass); },
        .navigateToStart =
            [this](QString reason, bool shouldPlay) {
                // The list of ids is read here, after the new order has been put in place, and the
                // intent refers to index 0 of it. This differs from the hook used by recovery,
                // where the caller supplies both index and list.
                const auto decision = navigation_.beginIntent(0);
                navigateTo(decision, std::move(reason), queue_.songIds(), shouldPlay);
            },
        .prematureEndPending = [this] { return recovery_.prematureEnd().has_value(); },
        .mainLaneBusy = [this] { return lanes_.main().isBusy(); },
        .navigationInFlight = [this] { return navigation_.inFlight(); },
        .resetSkipCount = [this] { loading_.resetSkipCount(); },
        .forgetRetryOf = [this](const QString& songId) { recovery_.forgetRetry(recovery_.recoveryKey(songId)); },
    };
}

template <>
PlaybackLanes::Deps TarloAudioHandler::depsFor<PlaybackLanes>()
{
    // This hook holds its own share of the clock and does not go through the engine, so the time
    // can be read as long as the lanes exist. A load counts as placing only if it is loading and
    // has ids to place; one condition alone is not enough. The restored queue is asked for from
    // persistence, which is built long after the lanes, so no lane may run work while the engine
    // is being constructed.
    return PlaybackLanes::Deps{
        .clock = [clock = clock_] { return clock->nowMs(); },
        .awaitReady = [this] { return awaitReady(); },
        .restoredQueuePending = [this] { return persistence_.pendingRestoreIndex().has_value(); },
        .prepareRestoredQueue = [this](OperationToken token) { return persistence_.prepareRestoredQueue(token); },
        .loadPlacing = [this] { return loading_.isLoading() && loading_.pendingIds().has_value(); },
        .resetIndexEventRecord = [this] { transport_.resetIndexEvent(); },
    };
}

template <>
PlaybackSeek::Deps TarloAudioHandler::depsFor<PlaybackSeek>()
{
    // The target index is that of an active navigation if it has one, otherwise the current
    // position. After a skip from song 3 to song 4, a seek thus refers to 4 although the deck may
    // still be on 3. A quiet stop is pending only if its mark carries the current load generation:
    // a mark of 4 no longer counts once the loader is at 5, so it need not be removed by each new
    // load.
    return PlaybackSeek::Deps{
        .clock = clock_,
        .timeouts = timeouts_,
        .sourceResolver = inputs_.sourceResolver,
        .libraryDao = inputs_.libraryDao,
        .seekLane = lanes_.seek(),
        .mainLane = lanes_.main(),
        .isDisposed = [this] { return disposed_; },
        .awaitReady = [this] { return awaitReady(); },
        .mainDeck = [this] { return player_.get(); },
        .isLoading = [this] { return loading_.isLoading(); },
        .loadingSongId = [this] { return loading_.loadingSongId(); },
        .loadGeneration = [this] { return loading_.generation(); },
        .radioPlaying = [this] { return radio_.isPlaying(); },
        .fastSeekingEnabled = [this] { return inputs_.readRuntimeSettings().fastSeekingEnabled; },
        .currentSongId = [this] { return published_.snapshot().currentSongId; },
        .currentItem = [this] { return currentEntry().item; },
        .durationOf = [this](const std::optional<PlaybackQueueItem>& item) { return durationOf(item); },
        .targetIndex =
            [this] { return navigation_.intent().active() && navigation_.intent().target() ? navigation_.intent().target() : currentLogicalIndex(); },
        .desiredPlayState = [this] { return desiredPlayState(); },
        .knownRow =
            [this](const QString& songId) -> std::optional<SongsTableData> {
                // The row kept with the side file comes first, as it belongs to the source that is
                // in use, and the queue's remembered row is the fallback. The pointer is followed
                // and the row copied at once, so the result does not depend on how long the cache
                // keeps its entry.
                if (const SongsTableData* row = cache_.sidecarRow(songId)) {
                    return *row;
                }
                if (queue_.knownSongRows().contains(songId)) {
                    return queue_.knownSongRows().value(songId);
                }
                // An unknown song gives no value, not an empty row. The caller can then turn to
                // the database instead of preparing a source from blank data.
                return std::nullopt;
            },
        .queueRow =
            [this](const QString& songId) -> std::optional<SongsTableData> {
                // This lookup leaves out the cache on purpose and answers only from the queue's
                // rows. The iterator saves a second search, and the row is copied before the hook
                // returns.
                if (const auto it = queue_.knownSongRows().constFind(songId); it != queue_.knownSongRows().constEnd()) {
                    return *it;
                }
                return std::nullopt;
            },
        .canonicalSongId = [this](const QString& songId) { return queue_.canonicalSongId(songId); },
        .restartPendingRecovery =
            [this](const QString& songId, Micros position) {
                // The order of the conditions matters, as the last one acts: it restarts the
                // source at the wanted position. It is reached only if a recovery is pending and
                // belongs to this song. A seek in a different song therefore leaves the pending
                // recovery untouched.
                if (recovery_.pendingRecovery() && recovery_.matchesPendingRecovery(songId) && recovery_.restartSource(desiredPlayState(), position)) {
                    // The mark for the end of the queue is removed only after the restart has been
                    // accepted. If it was refused, the caller gets false and goes on with an
                    // ordinary seek, and the mark is as it was.
                    transport_.setEndReached(false);
                    return true;
                }
                return false;
            },
        .prepareTransport =
            [this] {
                // The end mark goes before the transport is prepared, so that the preparation does
                // not treat the engine as being at the end of its queue. Seeking back after the
                // last song has finished depends on this.
                transport_.setEndReached(false);
                prepareTransport(true, std::nullopt);
            },
        .publishSnapshot = [this] { publishSnapshot(); },
        .cancelCrossfade = [this] { crossfade_.cancel(); },
        .playDetached = [this](QString label) { launchDetached(playWithFocus(), label); },
        .runDeckCommand =
            [this](std::function<QCoro::Task<void>()> operation, int generation, QString label, QString songId) {
                // A seek that times out leaves the deck at an unknown position and possibly
                // blocked, so the queue is to be loaded again in that case. The song's id goes
                // along so that the operation can be assigned to the song it was meant for.
                return loading_.runPlayerOperation(std::move(operation), generation, std::move(label),
                                          {.timeout = timeouts_.deckCommand, .songId = std::move(songId),
                                           .reloadQueueOnTimeout = true});
            },
        .startupQueueRestore = [this] { return startupQueueRestore(); },
        .restoredQueuePending = [this] { return persistence_.pendingRestoreIndex().has_value(); },
        .ensureRestoredQueueLoaded = [this] { return persistence_.ensureRestoredQueueLoaded(); },
        .schedulePersistence = [this](QString reason) { persistence_.schedulePersistence(std::move(reason)); },
        .quietStopPending = [this] { return recovery_.quietStopMarker() && *recovery_.quietStopMarker() == loading_.generation(); },
        .idleAfterFailure = [this] { return recovery_.idleAfterFailure(); },
        .recoveryInProgress = [this] { return recovery_.recoveryInProgress(); },
        .lastProgressAtMs = [this] { return recovery_.lastProgressAtMs(); },
        .reloadCurrentSong =
            [this](Micros position, SeekHandle seek, OperationToken token, ReloadCurrentSongOptions options) {
                return recovery_.reloadCurrentSong(position, std::move(seek), std::move(token), std::move(options));
            },
        .normalizeIndex = [this](const QString& songId, int index) { return recovery_.normalizeIndex(songId, index); },
        .skipFailedItem = [this](int index, bool shouldPlay) { return recovery_.skipFailedItem(index, shouldPlay); },
        .markPrematureEndHandled =
            [this](const QString& songId) {
                // The id is compared because the mark may belong to a different song than the one
                // being sought in. Here the mark stays and is only noted as dealt with, in
                // contrast to the next hook, which removes it.
                if (recovery_.prematureEnd() && recovery_.prematureEnd()->item.id == songId) {
                    recovery_.markPrematureEndHandled();
                }
            },
        .dropPrematureEndOf =
            [this](const QString& songId) {
                if (recovery_.prematureEnd() && recovery_.prematureEnd()->item.id == songId) {
                    // The mark is cleared before the index event is recorded. The transport state
                    // can ask whether a premature end is pending, and it should find none when it
                    // looks at the event that takes the place of the dropped one.
                    recovery_.clearPrematureEnd();
                    transport_.recordIndexEvent(true);
                }
            },
        .recordTransportEvent = [this](QVariantMap entry) { recovery_.recordTransportEvent(std::move(entry)); },
        .recordAnomaly =
            [this](QString kind, QVariantMap details) { diagnostics_.recordAnomaly(std::move(kind), std::move(details)); },
        .prepareSongSource =
            [this](SongsTableData row, OptMicros transcodeOffset, bool fastSeekBridge) {
                // The fixed false says that caching with a lock is not preferred for a source
                // prepared by a seek. Offset and bridge are passed through, since they decide at
                // which point of the song the new stream begins.
                return loading_.prepareSongSource(std::move(row), false, transcodeOffset, fastSeekBridge);
            },
        .attachReplayGainLevel =
            [this](const PlaybackQueueItem& item, const std::shared_ptr<IndexedAudioSource>& source) {
                replayGain_.attachLevel(item, source, std::nullopt);
            },
        .sidecarStatus = [this](const QString& songId) { return cache_.sidecarStatus(songId); },
        .rollingCacheProgress =
            [this](const QString&, const QString& songId) { return cache_.rollingCacheProgress(songId); },
        .probedExtent =
            [this](const QString& songId, const QString& marker) -> OptMicros {
                // The match guards the dereference in the next line: only a probe made for this
                // song and this marker is used. An extent measured for a different state of the
                // file could promise a position that is not there, so a mismatch gives no value.
                if (cache_.probeMatches(songId, marker)) {
                    return cache_.probe()->bestExtent;
                }
                return std::nullopt;
            },
        .fullyCached = [this](const QString& songId) { return cache_.isFullyCached(songId); },
        .cachedBytes = [this](const QString& songId) { return cache_.cachedBytesFor(songId); },
        .updateBridgeFormat = [this] { cache_.updateBridgeFormat(); },
        .reprobeCachedExtent = [this] { cache_.probeCachedExtent(cache_.currentSongId()); },
    };
}

// Members are initialised in the order of their declaration, whatever this list says, so the two
// have to be kept alike. Inputs, clock and generator come first because the groups' hooks are
// filled from them, and the lanes come before the groups that receive a lane directly. Without a
// clock in the inputs the system clock is used; without a seed the shuffling differs from run to
// run.
TarloAudioHandler::TarloAudioHandler(TarloAudioHandlerInputs inputs, QObject* parent)
    : TarloPlaybackHandler(parent)
    , inputs_(std::move(inputs))
    , clock_(inputs_.clock ? inputs_.clock : std::make_shared<SystemPlaybackClock>())
    , random_(inputs_.randomSeed ? *inputs_.randomSeed : std::random_device{}())
    , diagnostics_({.clock = *clock_,
                    .sourceResolver = inputs_.sourceResolver,
                    .anomalyPrinter = inputs_.anomalyPrinter,
                    .anomalyContext = [self = QPointer<TarloAudioHandler>(this)] {
                        // The context is asked for through a guarded pointer, so a report made
                        // after the engine object is gone carries an empty map instead of reading
                        // freed memory.
                        return self ? self->anomalyContext() : QVariantMap{};
                    }})
    , decks_(depsFor<PlaybackDecks>())
    , queue_(depsFor<LogicalQueue>())
    , transport_(depsFor<TransportState>())
    , loading_(depsFor<QueueLoading>())
    , navigation_(depsFor<PlaybackNavigation>())
    , crossfade_(depsFor<PlaybackCrossfade>())
    , lanes_(depsFor<PlaybackLanes>())
    , carBrowse_(std::make_unique<AndroidAutoBrowseNotifier>())
    , recovery_(depsFor<PlaybackRecovery>())
    , cache_(depsFor<PlaybackCache>())
    , radio_(depsFor<InternetRadio>())
    , seek_(depsFor<PlaybackSeek>())
    , reporting_(depsFor<PlayReporting>())
    , replayGain_(depsFor<PlaybackReplayGain>())
    , equalizer_(depsFor<PlaybackEqualizer>())
    , persistence_(depsFor<QueuePersistence>())
    , editing_(depsFor<QueueEditing>())
{
    // The finite test has to come first, because clamping passes NaN through unchanged. A value of
    // 1.7 becomes 1.0 and one of -0.2 becomes 0.0, while NaN and both infinities give full volume.
    volume_ = std::isfinite(inputs_.initialVolume) ? std::clamp(inputs_.initialVolume, 0.0, 1.0) : 1.0;
    // The settings are read once and used for all steps below. Reading them again in between could
    // give a crossfade that is enabled but has no second deck.
    const PlaybackRuntimeSettings settings =
        inputs_.readRuntimeSettings();
    // The equalizer takes over its saved settings before the message for the decks is formed from
    // them. The other way round, the decks would be created with the group's initial state.
    equalizer_.startWith(settings.equalizer);
    crossfade_.setEnabled(settings.crossfadeEnabled);
    std::optional<EqualizerConfigurationMessage> equalizer;
    // The message is meant for the mpv backend. Without that backend the optional stays empty, and
    // the factory can tell this apart from an equalizer that is set to flat.
    if (inputs_.mpvBackend) {
        equalizer = equalizer_.configuration().toMessage();
    }
    // The main deck is created only now, when all groups exist, since its factory needs the
    // equalizer's settings. Both decks get the same message and thus sound alike from the start.
    player_ = inputs_.deckFactory(equalizer);
    if (settings.crossfadeEnabled) {
        // With crossfade on, the second deck is ready before the first fade. With it off, none is
        // created here, and the hook of the fade group can make one later when it is needed.
        secondDeck_ = inputs_.deckFactory(equalizer);
    }
    // The streams are bound after the decks have been created and before start-up begins, so that
    // no event of a deck is missed by the engine.
    bindDeckStreams();
    radio_.createMetadataService();
    // The upkeep of the window runs when the main lane has no more work. It may take songs in or
    // out of the window, so it must not come between two steps of a command that counts with
    // window positions.
    lanes_.main().setOnDrained([this] { queue_.windowUpkeep(); });
    // The engine is sender and also context object, so Qt removes the connection together with it.
    // The count is tied to the signal and not to one publishing function, so it also covers the
    // list of one entry that radio sends out.
    connect(this, &TarloPlaybackHandler::mediaQueueChanged, this, [this](const QList<PlaybackQueueItem>& queue) {
        diagnostics_.countQueueEmission(queue.size());
    });
    // Before start-up ends there is no queue, so an early tick writes nothing.
    persistence_.armPositionPersistTimer();
    // Before the start-up sequence: every source preparation waits for it.
    if (inputs_.rollingCache) {
        // Several groups wait for the same clean-up run, so the task is shared; a plain task is
        // meant for a single waiter. Without a rolling cache there is nothing to tidy and no task
        // is set.
        cache_.setStartupMaintenance(share(cache_.runStartupMaintenance()));
    }
    // A QCoro task runs as soon as it is called, up to its first wait. Part of the start-up
    // therefore takes place inside this constructor, and the decks, the bindings and the cache's
    // clean-up task have to be in place by now. The result is shared because many commands wait
    // for the engine to be ready.
    ready_ = share(startup());
    // The restore comes last, since it waits for readiness through its hook and the shared
    // start-up task must exist by then. It checks for itself whether a saved queue is still
    // wanted, so a command given in the meantime takes precedence.
    startupRestore_ = share(persistence_.runStartupRestore());
}

} // namespace tarlo
