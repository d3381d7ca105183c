/*
 * Presents the now-playing cells as a flat Qt list model and keeps it in step with the player,
 * settings, adjustments, audio handler, song and album. A change in a watched cell leads to
 * rebuild(), which first settles the song row, then the album that row names, then the ReplayGain
 * decision, and passes all of it to buildNowPlayingInfoPages(). The resulting pages are merged
 * into the existing rows by label, so views see inserts, removals and in-place updates. Taps, long
 * presses and ratings travel the other way, through the panel state and the optional callbacks in
 * Actions.
 */
#include "features/player/presentation/now_playing_info_model.h"

#include "common/detached_task.h"
#include "features/player/data/tarlo_playback_handler_contract.h"
#include "features/player/presentation/now_playing_body_rules.h"
#include "features/player/data/playback_adjustment_controller.h"
#include "features/player/data/audio_bootstrap.h"
#include "providers/library_cells.h"
#include "providers/playback_state_cells.h"

namespace tarlo {

namespace {

// These strings are what ActionRole hands to the view, so they must stay equal to the values
// listed beside that role. No action is the empty string.
QString actionName(NowPlayingInfoAction action)
{
    switch (action) {
    case NowPlayingInfoAction::none:
        return {};
    case NowPlayingInfoAction::trackInfo:
        return QStringLiteral("trackInfo");
    case NowPlayingInfoAction::replayGainSettings:
        return QStringLiteral("replayGainSettings");
    case NowPlayingInfoAction::queue:
        return QStringLiteral("queue");
    case NowPlayingInfoAction::speedAndPitch:
        return QStringLiteral("speedAndPitch");
    }
    return {};
}

} // namespace

// What the decision is recomputed for: the player-state record, the
// ReplayGain settings and the automatic untagged level.
struct NowPlayingInfoModel::DecisionInputs {
    std::optional<QString> currentId;
    std::optional<int> currentIndex;
    qsizetype queueLength = 0;
    ProcessingState processing = ProcessingState::idle;
    bool radio = false;
    ReplayGainMode mode = ReplayGainMode::smart;
    ReplayGainLoudness loudness = ReplayGainLoudness::normal;
    double preamp = 0;
    std::optional<double> untaggedDb;
    std::optional<double> automaticDb;
    // Serves purely as an identity to compare, so that a replaced handler forces a new decision;
    // calls go through the shared pointer held in recomputeDecision().
    const TarloPlaybackHandler* handler = nullptr;
    // Being defaulted, the comparison takes in a newly added field by itself. An input that
    // affects the decision but is not a field here would leave a stale decision in place.
    bool operator==(const DecisionInputs&) const = default;
};

NowPlayingInfoModel::NowPlayingInfoModel(Deps deps, Actions actions, QObject* parent)
    : QAbstractListModel(parent)
    , deps_(std::move(deps))
    , actions_(std::move(actions))
{
    PlaybackStateCells& playback = deps_.playback;
    // Changes are connected before the first rebuild() below, and all six sources share the one
    // slot. The song and album cells are connected later, by followSong() and followAlbum(),
    // because they change with the track.
    connect(&playback.playerState(), &StateCell::changed, this, &NowPlayingInfoModel::rebuild);
    connect(&playback.currentMediaItem(), &StateCell::changed, this, &NowPlayingInfoModel::rebuild);
    connect(&deps_.settingsCell, &StateCell::changed, this, &NowPlayingInfoModel::rebuild);
    connect(&deps_.adjustments, &StateCell::changed, this, &NowPlayingInfoModel::rebuild);
    connect(&deps_.audioHandlerState, &StateCell::changed, this, &NowPlayingInfoModel::rebuild);
    connect(&deps_.replayGainAutoUntaggedDb, &StateCell::changed, this, &NowPlayingInfoModel::rebuild);
    rebuild();
}

// Defined here, after DecisionInputs, because the unique_ptr to it needs the complete type to
// delete it and the header only declares that struct.
NowPlayingInfoModel::~NowPlayingInfoModel() = default;

int NowPlayingInfoModel::rowCount(const QModelIndex& parent) const
{
    // A list has no children, so a valid parent reports zero rows.
    return parent.isValid() ? 0 : int(pages_.size());
}

QVariant NowPlayingInfoModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= pages_.size()) {
        return {};
    }
    const NowPlayingInfoPage& page = pages_[index.row()];
    switch (role) {
    case IconRole:
        return page.icon;
    case LabelRole:
        return page.label;
    case ValueRole:
        return page.value;
    case BadgeIconRole:
        // A missing badge reaches the view as an empty string, not as an undefined value.
        return page.badgeIcon.value_or(QString());
    case BadgeLabelRole:
        return page.badgeLabel.value_or(QString());
    case IsRatingRole:
        return page.isRating;
    case ActionRole:
        return actionName(page.action);
    case ActionLabelRole:
        // nowPlayingInfoActionText() is for cells that have an action, so a cell without one is
        // answered here with an empty string.
        return page.action == NowPlayingInfoAction::none ? QString() : nowPlayingInfoActionText(page).first;
    case HoldHintRole:
        return page.action == NowPlayingInfoAction::none ? QString() : nowPlayingInfoActionText(page).second;
    case ActionEnabledRole:
        // Worked out from the current snapshot on each read and not stored in the page, which is
        // why apply() has to announce this role separately.
        return actionAvailable(page);
    default:
        return {};
    }
}

QHash<int, QByteArray> NowPlayingInfoModel::roleNames() const
{
    return {{IconRole, "icon"},
            {LabelRole, "label"},
            {ValueRole, "value"},
            {BadgeIconRole, "badgeIcon"},
            {BadgeLabelRole, "badgeLabel"},
            {IsRatingRole, "isRating"},
            {ActionRole, "action"},
            {ActionLabelRole, "actionLabel"},
            {HoldHintRole, "holdHint"},
            {ActionEnabledRole, "actionEnabled"}};
}

int NowPlayingInfoModel::rating() const
{
    // No song and a song without a rating both read as 0.
    return song_ ? int(song_->userRating.value_or(0)) : 0;
}

QString NowPlayingInfoModel::panelKey() const
{
    // The empty check comes first because the shown index is used to subscript the list. A cell
    // labelled L with value V gives "L:V:false", and "L:V:true" while its stars are open.
    if (pages_.isEmpty()) {
        return {};
    }
    const NowPlayingInfoPage& page = pages_[panelIndex()];
    return page.label + QLatin1Char(':') + page.value + QLatin1Char(':')
        + (panelEditing() ? QStringLiteral("true") : QStringLiteral("false"));
}

void NowPlayingInfoModel::followSong(const std::optional<QString>& id)
{
    // An unchanged id keeps the cell and its connection. rebuild() also runs when the song cell
    // itself changes, so without this test each such change would drop the cell and request it
    // again.
    if (id == songId_) {
        return;
    }
    songId_ = id;
    song_.reset();
    // The old connection goes before the cell is replaced, so a late change of the previous song
    // cannot start a rebuild. A missing or empty id leaves nothing followed.
    QObject::disconnect(songConnection_);
    songCell_.reset();
    if (!id || id->isEmpty()) {
        return;
    }
    std::shared_ptr<LibraryCells::SongCell> cell = deps_.library.songById(*id);
    // Held as a member so the cell lives as long as it is followed. Its value is not read here;
    // rebuild() does that right after this call, which picks up a value that is already present.
    songCell_ = cell;
    LibraryCells::SongCell* raw = cell.get();
    songConnection_ = connect(raw, &StateCell::changed, this, &NowPlayingInfoModel::rebuild);
}

void NowPlayingInfoModel::followAlbum(const std::optional<QString>& id)
{
    // Works as followSong() does, with the id taken from the song row instead of the snapshot.
    if (id == albumId_) {
        return;
    }
    albumId_ = id;
    album_.reset();
    QObject::disconnect(albumConnection_);
    albumCell_.reset();
    if (!id || id->isEmpty()) {
        return;
    }
    std::shared_ptr<LibraryCells::AlbumCell> cell = deps_.library.album(*id);
    albumCell_ = cell;
    LibraryCells::AlbumCell* raw = cell.get();
    albumConnection_ = connect(raw, &StateCell::changed, this, &NowPlayingInfoModel::rebuild);
}

void NowPlayingInfoModel::recomputeDecision()
{
    const PlaybackSnapshot& s = deps_.playback.playerState().value();
    // The defaults until the first read, as the settings cell has them.
    const NowPlayingInfoSettings settings = deps_.currentSettings();
    const std::shared_ptr<TarloPlaybackHandler> handler = deps_.audioHandler();
    // Designated initializers must follow the declaration order of the struct, so a new field goes
    // to the same place in both.
    DecisionInputs next{.currentId = s.currentSongId,
                        .currentIndex = s.currentIndex,
                        .queueLength = s.queueSongIds.size(),
                        .processing = s.processingState,
                        .radio = s.radioStation.has_value(),
                        .mode = settings.replayGainMode,
                        .loudness = settings.replayGainLoudness,
                        .preamp = settings.replayGainPreamp,
                        .untaggedDb = settings.replayGainUntaggedDb,
                        .automaticDb = deps_.replayGainAutoUntaggedDb.value(),
                        .handler = handler.get()};
    // rebuild() runs for many changes that do not touch the decision, such as a new speed. With
    // equal inputs the earlier result stands, including an earlier result of none.
    if (decisionInputs_ && *decisionInputs_ == next) {
        return;
    }
    // Stored before the early return below, so a missing handler or song is remembered as well.
    // When either appears, the handler pointer or the current id differs and the decision is asked
    // for again.
    decisionInputs_ = std::make_unique<DecisionInputs>(next);
    decision_.reset();
    if (!handler || !s.currentSongId) {
        return;
    }
    std::optional<ReplayGainDecision> decision = handler->currentReplayGainDecision();
    // A decision whose cutDb tests false is dropped, leaving decision_ empty for the page builder.
    if (decision && decision->cutDb) {
        decision_ = decision;
    }
}

void NowPlayingInfoModel::rebuild()
{
    const PlaybackSnapshot& snapshot = deps_.playback.playerState().value();
    // A radio station counts as no song, even if the snapshot still carries a song id; this also
    // clears the album below.
    followSong(snapshot.radioStation ? std::nullopt : snapshot.currentSongId);
    if (songCell_) {
        const auto* cell = static_cast<const LibraryCells::SongCell*>(songCell_.get());
        // The cell's value is an optional around an optional row. No value yet and a value without
        // a row both become none here. The cast holds because followSong() alone fills songCell_.
        song_ = cell->state().value.value_or(std::nullopt);
    }
    // Must follow the song read above, since the album id comes from that row. While the row is
    // still loading no album is followed; the song cell's change then brings another rebuild that
    // finds the id.
    followAlbum(song_ ? song_->albumId : std::nullopt);
    if (albumCell_) {
        const auto* cell = static_cast<const LibraryCells::AlbumCell*>(albumCell_.get());
        const std::optional<AlbumWithSongs> album = cell->state().value.value_or(std::nullopt);
        album_ = album ? std::optional(album->album) : std::nullopt;
    }
    recomputeDecision();
    NowPlayingInfoInputs inputs;
    if (const auto& state = deps_.adjustments.state()) {
        inputs.adjustments = state->values;
    }
    inputs.album = album_;
    inputs.queueItem = deps_.playback.currentMediaItem().latest().value_or(std::nullopt);
    inputs.snapshot = snapshot;
    inputs.decision = decision_;
    const NowPlayingInfoSettings settings = deps_.currentSettings();
    // Until the settings have been read, the speed is 1.0 and the untagged level counts as
    // automatic. Once read, a stored untagged level, say -6 dB, turns the automatic flag off.
    inputs.defaultSpeed = settings.read ? settings.playbackSpeed : 1.0;
    inputs.song = song_;
    inputs.untaggedAutomatic = !settings.read || !settings.replayGainUntaggedDb.has_value();
    const QString identity = nowPlayingLabelsFor(snapshot, song_, inputs.queueItem).identityKey;
    // The first rebuild has no earlier identity and keeps the fresh panel. Later, a different
    // identity returns the panel to its first cell and closes an open rating editor; this precedes
    // apply(), whose panelChanged then reports it.
    if (panelIdentity_ && *panelIdentity_ != identity) {
        panel_ = NowPlayingInfoPanelState{};
    }
    panelIdentity_ = identity;
    apply(buildNowPlayingInfoPages(inputs));
}

// Merges by label. With rows A, B, C and a new list A, C, D, row B is removed, A and C are matched
// in place, and D is inserted at position 2. This relies on labels being unique within a list and
// on kept labels having the same relative order in both lists.
void NowPlayingInfoModel::apply(QList<NowPlayingInfoPage> next)
{
    const bool countChanged = next.size() != pages_.size();
    // Rows gone from the new list, last first.
    for (int i = int(pages_.size()) - 1; i >= 0; --i) {
        const QString label = pages_[i].label;
        const bool kept = std::any_of(next.cbegin(), next.cend(), [&](const auto& p) { return p.label == label; });
        if (!kept) {
            // Removal runs from the end, so the positions still to be visited do not shift. Qt
            // requires the begin and end calls to enclose the actual change of the list.
            beginRemoveRows({}, i, i);
            pages_.removeAt(i);
            endRemoveRows();
        }
    }
    for (int i = 0; i < next.size(); ++i) {
        // Rows before i already equal the new list, so a different label at i means a cell that is
        // new here. An unchanged page emits nothing, which spares its delegate an update.
        if (i < pages_.size() && pages_[i].label == next[i].label) {
            if (!(pages_[i] == next[i])) {
                pages_[i] = next[i];
                emit dataChanged(index(i), index(i));
            }
            continue;
        }
        beginInsertRows({}, i, i);
        pages_.insert(i, next[i]);
        endInsertRows();
    }
    // The enabled states follow the snapshot as well.
    if (!pages_.isEmpty()) {
        emit dataChanged(index(0), index(int(pages_.size()) - 1), {ActionEnabledRole});
    }
    Q_UNUSED(countChanged);
    // Sent even when no row changed, because the song, its rating or the panel position can change
    // without affecting the list.
    emit summaryChanged();
    emit panelChanged();
}

bool NowPlayingInfoModel::actionAvailable(const NowPlayingInfoPage& page) const
{
    return nowPlayingInfoActionAvailable(page.action, deps_.playback.playerState().value(), hasSong());
}

void NowPlayingInfoModel::run(NowPlayingInfoAction action)
{
    // The action is passed by value, so a callback that triggers a rebuild cannot change it
    // midway. A callback that is not set makes its action do nothing.
    switch (action) {
    case NowPlayingInfoAction::none:
        return;
    case NowPlayingInfoAction::trackInfo:
        if (actions_.openTrackInfo) {
            actions_.openTrackInfo();
        }
        return;
    case NowPlayingInfoAction::replayGainSettings:
        if (actions_.go) {
            actions_.go(QStringLiteral("/settings/playback?focus=replayGain"));
        }
        return;
    case NowPlayingInfoAction::queue:
        if (actions_.openQueue) {
            actions_.openQueue();
        } else if (actions_.openQueueOverlay) {
            actions_.openQueueOverlay();
        }
        return;
    case NowPlayingInfoAction::speedAndPitch:
        if (actions_.openSpeedAndPitch) {
            actions_.openSpeedAndPitch();
        }
        return;
    }
}

void NowPlayingInfoModel::runAction(int row)
{
    // The row comes from the view, so it is checked against the current list, and availability is
    // tested again at the moment of the call.
    if (row < 0 || row >= pages_.size() || !actionAvailable(pages_[row])) {
        return;
    }
    run(pages_[row].action);
}

void NowPlayingInfoModel::cellLongPress(int row)
{
    // Tested before the haptic, so a press on a cell whose action cannot run gives no feedback.
    if (row < 0 || row >= pages_.size() || !actionAvailable(pages_[row])) {
        return;
    }
    if (actions_.longPressHaptic) {
        actions_.longPressHaptic();
    }
    run(pages_[row].action);
}

void NowPlayingInfoModel::panelTap()
{
    panel_.tap(pages_);
    emit panelChanged();
}

void NowPlayingInfoModel::panelLongPress()
{
    // Taken before longPress(), which may change the panel state, so the action run below belongs
    // to the cell that was pressed.
    const int shown = panelIndex();
    const auto outcome = panel_.longPress(pages_, deps_.playback.playerState().value(), hasSong());
    if (outcome == NowPlayingInfoPanelState::LongPress::none || outcome == NowPlayingInfoPanelState::LongPress::ignored) {
        return;
    }
    if (actions_.longPressHaptic) {
        actions_.longPressHaptic();
    }
    if (outcome == NowPlayingInfoPanelState::LongPress::action) {
        run(pages_[shown].action);
    }
    // Needed for the openRating outcome too, where nothing is run and the view learns from this
    // signal that the stars are open.
    emit panelChanged();
}

void NowPlayingInfoModel::chooseRating(int rating)
{
    // The editor closes before the song and callback checks, so it closes even when no rating can
    // be sent.
    panel_.ratingChosen();
    emit panelChanged();
    if (!song_ || !actions_.setRating) {
        return;
    }
    QPointer<NowPlayingInfoModel> self(this);
    const auto setRating = actions_.setRating;
    const auto showError = actions_.showError;
    // The lambda captures nothing and takes all it needs as parameters. Parameters are kept in the
    // coroutine's frame, while captures would be gone once chooseRating() returns with the task
    // still running.
    auto change = [](QCoro::Task<void> task, QPointer<NowPlayingInfoModel> self,
                     std::function<void(const QString&)> showError) -> QCoro::Task<void> {
        try {
            co_await std::move(task);
        } catch (...) {
            // The guarded pointer is null once the model is destroyed, and a late failure then
            // shows no message. The exception ends here in either case.
            if (self && showError) {
                showError(QStringLiteral("Could not update rating."));
            }
        }
    };
    launchDetached(change(setRating(song_->id, rating), self, showError), QStringLiteral("Song rating"));
}

} // namespace tarlo
