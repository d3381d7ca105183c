/*
 * Keeps a list of queue rows in step with the queue controller, the player snapshot and the songs
 * table. Changes from the controller, the snapshot and the retained artist queue end in follow(),
 * which edits the rows by key, then works out indicators and flags, then reads songs that have no
 * entry yet. Song data sits apart from the rows, in a hash by song id, and is filled by detached
 * coroutines that may resume after the model is gone. User actions go out to the controller or the
 * playback handler; the rows change when those report new state.
 */
#include "features/player/presentation/queue_list_model.h"

#include "common/app_logger.h"
#include "common/detached_task.h"
#include "common/error_description.h"
#include "database/daos/library_dao.h"
#include "database/tarlo_database.h"
#include "providers/playback_state_cells.h"
#include "providers/queue_cells.h"

#include <QPointer>

namespace tarlo {

namespace {

// Passed to the notice sink as its duration: 5 seconds.
constexpr int kRemovedNoticeMs = 5000;

// The separator keeps id and number apart: without it ("a1", 2) and ("a", 12) would both read
// "a12". The same text serves as the view's row key and as the set element in applyIds().
QString keyText(const QueueRowKey& key)
{
    return key.songId + QChar(0x1f) + QString::number(key.occurrence);
}

// Pairs each id with its occurrence number, so a song queued twice gets two different keys and its
// rows can be moved or removed one by one.
QList<QueueRowKey> keysOf(const QStringList& ids)
{
    QList<QueueRowKey> keys;
    keys.reserve(ids.size());
    const QList<int> occurrences = queueRowOccurrences(ids);
    for (qsizetype i = 0; i < ids.size(); ++i) {
        keys.append(QueueRowKey{ids[i], occurrences[i]});
    }
    return keys;
}

// What of the snapshot the rows show: never the position.
struct SnapshotFacts {
    std::optional<QString> currentSongId;
    std::optional<int> currentIndex;
    bool isLoading = false;
    bool hasPendingQueue = false;
    bool shuffle = false;
    std::optional<QString> loadingSongId;
    QStringList queueIds;
    bool operator==(const SnapshotFacts&) const = default;
};

// Fills the struct by position, so the order here must follow the order of the fields. A new field
// that rows depend on has to be added in both places, or its changes are filtered out before
// follow().
SnapshotFacts factsOf(const PlaybackSnapshot& s)
{
    return {s.currentSongId,         s.currentIndex,
            s.isLoading,             s.hasPendingLogicalQueue,
            s.shuffleMode == ShuffleModeValue::all, s.loadingSongId,
            s.queueSongIds};
}

} // namespace

// controller_ and unavailable_ are built from deps_, not from the moved-from parameter, which
// works because deps_ is declared before them.
QueueListModel::QueueListModel(Deps deps, NoticeSink notices, QObject* parent)
    : QAbstractListModel(parent)
    , deps_(std::move(deps))
    , controller_(deps_.queue.controller())
    , notices_(std::move(notices))
    , libraryDao_(&deps_.database.libraryDao())
    , unavailable_(std::make_unique<QueueUnavailableTracksModel>(deps_.queue.retainedArtistQueue()))
{
    QObject::connect(&controller_, &QueueController::stateChanged, this, &QueueListModel::follow);
    // Shared with the lambda so the last facts survive between signals. It starts empty, and an
    // empty optional equals no value, so the first change always gets through.
    auto facts = std::make_shared<std::optional<SnapshotFacts>>();
    ValueCell<PlaybackSnapshot>& player = deps_.playback.playerState();
    QObject::connect(&player, &StateCell::changed, this, [this, &player, facts] {
        const SnapshotFacts now = factsOf(player.value());
        if (*facts == now) {
            return;
        }
        *facts = now;
        follow();
    });
    QObject::connect(&deps_.queue.retainedArtistQueue(), &StateCell::changed, this, &QueueListModel::follow);
    // The query's result is not used: the constant 0 only gives the watch something to run, and
    // its updated signal is what matters.
    songsWatch_ = deps_.database.watch<int>({SongsTable::info()}, [](Connection&) { return 0; });
    QObject::connect(songsWatch_.get(), &WatchQuery::updated, this, &QueueListModel::songsChanged);
    // The signals report later changes only, so the state that already exists is taken in here.
    follow();
}

// Coroutines that are still suspended hold their own copy of this flag and test it after resuming,
// before they touch a member.
QueueListModel::~QueueListModel()
{
    *alive_ = false;
}

// A queue without ids still counts as filled while the footer has skipped songs to show. The
// footer's part is a cached flag so that follow() can compare the answer before and after an
// update.
bool QueueListModel::empty() const
{
    return ids_.isEmpty() && retainedEmpty_;
}

int QueueListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(ids_.size());
}

QHash<int, QByteArray> QueueListModel::roleNames() const
{
    return {{RowKeyRole, "rowKey"},     {SongIdRole, "songId"},       {RowIndexRole, "rowIndex"},
            {TitleRole, "title"},       {ArtistRole, "artist"},       {RowStateRole, "rowState"},
            {IndicatorRole, "indicator"}, {IsExternalRole, "isExternal"}, {CoverArtRole, "coverArt"},
            {CoverArtRevisionRole, "coverArtRevision"}};
}

// Position-bound values come from the lists indexed by row, song values from rows_ by id, so two
// rows of one song show the same data.
QVariant QueueListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= ids_.size()) {
        return {};
    }
    const int i = index.row();
    const QString& id = ids_[i];
    // A song not read yet gives a default StoredRow: state loading, an empty title and the artist
    // fallback.
    const StoredRow stored = rows_.value(id);
    switch (role) {
    case RowKeyRole:
        return keyText(keys_[i]);
    case SongIdRole:
        return id;
    case RowIndexRole:
        return i;
    case TitleRole:
        return stored.row ? stored.row->title : QString();
    case ArtistRole:
        // An empty name reads as none.
        return stored.row && !stored.row->artistName.value_or(QString()).isEmpty() ? *stored.row->artistName
                                                                                   : QStringLiteral("Unknown artist");
    case RowStateRole:
        return int(stored.state);
    case IndicatorRole:
        return int(indicators_.value(i, SongPlaybackIndicatorState::inactive));
    case IsExternalRole:
        return stored.row && stored.row->isExternal;
    case CoverArtRole:
        return stored.row ? stored.row->coverArt.value_or(QString()) : QString();
    case CoverArtRevisionRole:
        return stored.row ? stored.row->coverArtRevision.value_or(0) : 0;
    default:
        return {};
    }
}

// The order matters: empty() is taken before anything changes, the indicators are computed by
// position and need the new ids, and the reads are started for the ids now shown.
void QueueListModel::follow()
{
    const bool wasEmpty = empty();
    retainedEmpty_ = deps_.queue.retainedArtistQueue().rows().isEmpty();
    applyIds(controller_.state());
    refreshIndicators();
    fetchMissingRows();
    if (wasEmpty != empty()) {
        emit emptyChanged();
    }
}

// Turns the shown rows into the next list in two passes: rows whose key is gone are removed, then
// target positions are settled from the top by insert or move. From [a, b, c] to [c, a, d]: b is
// removed, c moves from 1 to 0, a already fits, d is inserted at 2. keys_, ids_ and indicators_
// must change together inside each begin/end pair, since the other methods index them by the same
// row.
void QueueListModel::applyIds(const QStringList& next)
{
    if (next == ids_) {
        return;
    }
    const QList<QueueRowKey> target = keysOf(next);
    QSet<QString> wanted;
    for (const QueueRowKey& key : target) {
        wanted.insert(keyText(key));
    }
    // Runs of neighbouring rows go in one removal or insertion: a new queue
    // of thousands of songs is one insertion, not thousands.
    for (int end = int(keys_.size()) - 1; end >= 0;) {
        if (wanted.contains(keyText(keys_[end]))) {
            --end;
            continue;
        }
        // Widens the run upwards while the neighbours are unwanted too. With rows 1 and 2 of four
        // unwanted, end stops at 2, start reaches 1, and the scan goes on at 0.
        int start = end;
        while (start > 0 && !wanted.contains(keyText(keys_[start - 1]))) {
            --start;
        }
        beginRemoveRows({}, start, end);
        keys_.remove(start, end - start + 1);
        ids_.remove(start, end - start + 1);
        indicators_.remove(start, end - start + 1);
        endRemoveRows();
        end = start - 1;
    }
    // Taken after the removals, so it holds just the surviving keys: a target key found here needs
    // a move, any other an insert.
    QSet<QString> present;
    for (const QueueRowKey& key : keys_) {
        present.insert(keyText(key));
    }
    // Before each step the rows above i already equal the target. As survivors are all wanted and
    // the rest is inserted, the lists match once the loop ends.
    for (int i = 0; i < target.size(); ++i) {
        if (i < keys_.size() && keys_[i] == target[i]) {
            continue;
        }
        if (!present.contains(keyText(target[i]))) {
            int end = i;
            while (end + 1 < target.size() && !present.contains(keyText(target[end + 1]))) {
                ++end;
            }
            // The view is told the whole range first, then the run is filled in from the top, each
            // k landing at its final place. The indicators start inactive and get their real value
            // in refreshIndicators().
            beginInsertRows({}, i, end);
            for (int k = i; k <= end; ++k) {
                keys_.insert(k, target[k]);
                ids_.insert(k, target[k].songId);
                indicators_.insert(k, SongPlaybackIndicatorState::inactive);
            }
            endInsertRows();
            i = end;
            continue;
        }
        // The key is present and the rows above i are settled, so the search can start at i + 1.
        int from = -1;
        for (int j = i + 1; j < keys_.size(); ++j) {
            if (keys_[j] == target[i]) {
                from = j;
                break;
            }
        }
        // Qt counts the destination as the row to insert before. Rows move only upwards here (from
        // is greater than i), so that number equals the final index and needs no correction.
        beginMoveRows({}, from, from, {}, i);
        keys_.move(from, i);
        ids_.move(from, i);
        indicators_.move(from, i);
        endMoveRows();
    }
    // Surviving rows may have shifted, and their index role changes with them although the row
    // itself was not touched.
    if (!ids_.isEmpty()) {
        emit dataChanged(index(0), index(int(ids_.size()) - 1), {RowIndexRole});
    }
    emit countChanged();
}

// Recomputes what depends on the snapshot and signals only real differences, so calling it again
// with nothing new is silent. It needs indicators_ to be as long as ids_, which applyIds() keeps
// true.
void QueueListModel::refreshIndicators()
{
    const PlaybackSnapshot snapshot = deps_.playback.playerState().value();
    // Resolved once against the shown ids and handed to each row's call.
    const std::optional<int> resolved = snapshot.resolveCurrentIndex(ids_);
    for (int i = 0; i < ids_.size(); ++i) {
        const SongPlaybackIndicatorState next = snapshot.indicatorFor(ids_, i, resolved);
        if (indicators_[i] != next) {
            indicators_[i] = next;
            emit dataChanged(index(i), index(i), {IndicatorRole});
        }
    }
    // Both flags are needed: loading alone, without a pending queue, leaves the rows usable. While
    // locked, dropping, tapping and removing are refused.
    const bool lockedNow = snapshot.isLoading && snapshot.hasPendingLogicalQueue;
    if (lockedNow != locked_) {
        locked_ = lockedNow;
        emit lockedChanged();
    }
    const bool shuffle = snapshot.shuffleMode == ShuffleModeValue::all;
    if (shuffle != shuffle_) {
        shuffle_ = shuffle;
        emit shuffleChanged();
    }
    const int centering = snapshot.currentIndexIn(ids_).value_or(-1);
    if (centering != centering_) {
        centering_ = centering;
        emit currentChanged();
    }
}

// Asks once per song. An id is marked in flight as soon as it is collected, so neither its second
// row nor a follow() during the read requests it again. Missing and failed songs have an entry in
// rows_ as well and are left to songsChanged().
void QueueListModel::fetchMissingRows()
{
    QStringList wanted;
    for (const QString& id : ids_) {
        if (!rows_.contains(id) && !inFlight_.contains(id)) {
            inFlight_.insert(id);
            wanted.append(id);
        }
    }
    if (!wanted.isEmpty()) {
        launchDetached(fetchRows(wanted), QStringLiteral("Queue rows read"));
    }
}

// The ids come by value because the coroutine outlives the caller's list. What is needed across
// the wait is copied into locals first.
QCoro::Task<void> QueueListModel::fetchRows(QStringList ids)
{
    const std::shared_ptr<bool> alive = alive_;
    LibraryDao* const dao = libraryDao_;
    QList<SongsTableData> found;
    bool failed = false;
    try {
        found = co_await dao->getSongsByIds(ids);
    } catch (...) {
        failed = true;
    }
    // The first step after the wait: the model may have been destroyed meanwhile, and everything
    // below uses its members.
    if (!*alive) {
        co_return;
    }
    QHash<QString, SongsTableData> byId;
    for (const SongsTableData& row : found) {
        byId.insert(row.id, row);
    }
    // Each requested id gets an entry, found or not. Asked for a and b with only a returned, a
    // becomes stored and b missing; after a failed read both become error.
    QSet<QString> changed;
    for (const QString& id : ids) {
        inFlight_.remove(id);
        StoredRow stored;
        if (failed) {
            stored.state = QueueRowState::error;
        } else if (const auto it = byId.constFind(id); it != byId.constEnd()) {
            stored.state = QueueRowState::stored;
            stored.row = *it;
        } else {
            stored.state = QueueRowState::missing;
        }
        rows_.insert(id, stored);
        changed.insert(id);
    }
    rowsChangedFor(changed, {TitleRole, ArtistRole, RowStateRole, IsExternalRole, CoverArtRole, CoverArtRevisionRole});
    QStringList again;
    for (const QString& id : ids) {
        // The mark is taken out first, so it is used up even when the song was found. Another
        // round after that needs a new mark from songsChanged().
        if (recheck_.remove(id) && rows_.value(id).state != QueueRowState::stored && !inFlight_.contains(id)) {
            inFlight_.insert(id);
            again.append(id);
        }
    }
    if (!again.isEmpty()) {
        launchDetached(fetchRows(again), QStringLiteral("Queue rows read"));
    }
}

// Asks again for songs whose last read ended as missing or error. One still being read is marked
// instead, and fetchRows() looks at the mark when it finishes.
void QueueListModel::songsChanged()
{
    // A song the queue shows before it is stored (a remote song being saved
    // as it starts) is read again once it may be there; the rows already
    // read stay as they are until then.
    QStringList again;
    QSet<QString> seen;
    for (const QString& id : ids_) {
        if (inFlight_.contains(id)) {
            // Its read may have begun before this commit.
            recheck_.insert(id);
            continue;
        }
        const auto it = rows_.constFind(id);
        if (it != rows_.constEnd() && it->state != QueueRowState::stored && !seen.contains(id)) {
            seen.insert(id);
            inFlight_.insert(id);
            again.append(id);
        }
    }
    if (!again.isEmpty()) {
        launchDetached(fetchRows(again), QStringLiteral("Queue rows read"));
    }
}

// Walks all rows rather than stopping at a match, since one song can stand in several.
void QueueListModel::rowsChangedFor(const QSet<QString>& ids, const QList<int>& roles)
{
    for (int i = 0; i < ids_.size(); ++i) {
        if (ids.contains(ids_[i])) {
            emit dataChanged(index(i), index(i), roles);
        }
    }
}

void QueueListModel::dropRow(int oldPosition, int finalPosition)
{
    if (locked_ || oldPosition == finalPosition) {
        return;
    }
    // Moving row 1 to final place 3 passes 4, because the row itself still counts below its
    // target; moving 3 to 1 passes 1 unchanged.
    const int newIndex = oldPosition < finalPosition ? finalPosition + 1 : finalPosition;
    launchDetached(controller_.reorder(oldPosition, newIndex), QStringLiteral("Queue reorder"));
}

void QueueListModel::toggleShuffle()
{
    const std::shared_ptr<TarloPlaybackHandler> handler = deps_.audioHandler();
    if (!handler) {
        return;
    }
    // shuffle_ is not flipped here; it follows when the snapshot shows the new mode.
    launchDetached(handler->setShuffleMode(shuffle_ ? ShuffleModeValue::none : ShuffleModeValue::all),
                   QStringLiteral("Queue shuffle"));
}

void QueueListModel::tapRow(int index)
{
    if (locked_) {
        return;
    }
    launchDetached(controller_.playAt(index), QStringLiteral("Queue tap"));
}

// Each call on a living model is answered by rowRemovalFinished, also when locked or failed, so a
// row waiting for the outcome can restore itself.
void QueueListModel::removeRow(int index, const QString& songId)
{
    if (locked_) {
        emit rowRemovalFinished(index, songId, false);
        return;
    }
    // Captures nothing: the closure is a local that is gone when a suspended coroutine resumes,
    // while parameters are kept in the coroutine's frame.
    auto run = [](QPointer<QueueListModel> self, int index, QString songId) -> QCoro::Task<void> {
        if (!self) {
            co_return;
        }
        bool removed = false;
        try {
            auto removal = self->removeQueueRowWithUndo(index, songId);
            removed = co_await std::move(removal);
        } catch (...) {
            // The row comes back.
            AppLogger::warning(QStringLiteral("Queue row removal failed: %1").arg(errorText(std::current_exception())));
        }
        // Tested again because the model may have gone during the removal.
        if (self) {
            emit self->rowRemovalFinished(index, songId, removed);
        }
    };
    launchDetached(run(QPointer<QueueListModel>(this), index, songId), QStringLiteral("Queue row removal"));
}

// Gives true when the controller removed the row, even if the model went away and no notice could
// be shown.
QCoro::Task<bool> QueueListModel::removeQueueRowWithUndo(int index, QString songId)
{
    // The title and the handler check are read before the wait, while the members are sure to
    // exist.
    const StoredRow stored = rows_.value(songId);
    const QString title = stored.row && !stored.row->title.isEmpty() ? stored.row->title
                                                                     : QStringLiteral("Unknown track");
    const bool handlerAvailable = deps_.audioHandler() != nullptr;
    const std::shared_ptr<bool> alive = alive_;
    QueueController* controller = &controller_;
    QPointer<QueueController> guard(controller);
    auto removing = controller->removeAt(index, songId);
    const std::optional<QueueRemoval> removal = co_await std::move(removing);
    if (!removal) {
        co_return false;
    }
    if (*alive && notices_) {
        QString action;
        std::function<void()> undo;
        // Without a handler at the start, or when the row was the only item, the label and the
        // callback stay empty and the notice has no action.
        if (handlerAvailable && !removal->wasOnlyItem) {
            action = QStringLiteral("Undo");
            // Holds the controller and a copy of the removal, not the model, so undo still works
            // after the view has closed and does nothing once the controller is gone.
            undo = [guard, removal = *removal] {
                if (guard) {
                    launchDetached(guard->undoRemoval(removal), QStringLiteral("Queue undo"));
                }
            };
        }
        notices_(QStringLiteral("Removed “%1”").arg(title), kRemovedNoticeMs, action, undo);
    }
    co_return true;
}

} // namespace tarlo
