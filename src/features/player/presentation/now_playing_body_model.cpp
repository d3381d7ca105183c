/*
 * Turns playback state, the followed song's row and its download state into value objects a view
 * can bind to, and turns the view's presses and drags into calls on the audio handler and the
 * ports. Cell changes lead to rebuilds that build a complete new value, compare it with the stored
 * one and emit only on a difference. Content feeds layout through the radio and external labels,
 * so rebuildContent ends by rebuilding the layout. Commands do not change the playback values
 * shown; these come back through the next snapshot. Work that must wait is posted with afterFrame
 * and checks on arrival whether it still applies. Panel changes go through setPanel, which also
 * reports the compact-wide overlay.
 */
#include "features/player/presentation/now_playing_body_model.h"

#include "common/detached_task.h"
#include "database/tarlo_database.h"
#include "features/player/data/tarlo_playback_handler_contract.h"
#include "features/player/domain/player_sheet_port.h"
#include "features/player/domain/preferred_mix_port.h"
#include "features/player/data/playback_adjustment_controller.h"
#include "features/player/presentation/playback_quick_buttons.h"
#include "providers/appearance_cells.h"
#include "providers/download_cells.h"
#include "providers/library_cells.h"
#include "providers/mix_cells.h"
#include "providers/playback_state_cells.h"
#include "utils/catalog_source.h"

#include <QMetaEnum>
#include <QMetaObject>

namespace tarlo {

namespace {

// How long a next or previous cue waits for the track change it announces before it is dropped.
constexpr int kPendingCueMs = 5000;
constexpr int kFeedbackMs = 170;

// Without a row the answer is false, so a song that has not loaded counts as local here.
bool songIsRemote(const std::optional<SongsTableData>& song)
{
    return song && isExternalCatalogItem(song->id, song->isExternal);
}

} // namespace

// The enumerator's own spelling is the result, so renaming one changes the string that callers
// receive.
QString NowPlayingSettingsItem::name() const
{
    return QString::fromLatin1(QMetaEnum::fromType<NowPlayingSetting>().valueToKey(static_cast<int>(key)));
}

// Depends on its inputs alone, and the order of the appends is the order of the list. Without a
// song, with the sound section and lyrics both on, the result has four entries: header, speed and
// pitch, equalizer, lyrics.
QList<NowPlayingSettingsItem> nowPlayingSettingsItemsFor(const NowPlayingSettingsInputs& in)
{
    QList<NowPlayingSettingsItem> items;
    if (in.soundSection) {
        items.append({NowPlayingSetting::soundHeader, QStringLiteral("Sound"), {}, {}});
        items.append({NowPlayingSetting::playbackAdjustmentEntryPoint, QStringLiteral("Speed & Pitch"),
                      playbackAdjustmentSummary(in.adjustments), QStringLiteral("speed"), false, false, true});
        // Both keys carry the same label, and settingsItemPressed treats them alike; only the key
        // tells which form is supported.
        items.append({in.equalizerSupported ? NowPlayingSetting::eqQuickCard : NowPlayingSetting::equalizerEntry,
                      QStringLiteral("Equalizer"), {}, QStringLiteral("equalizer")});
    }
    const bool remote = songIsRemote(in.song);
    if (in.song) {
        items.append({NowPlayingSetting::rating, QStringLiteral("Rating"), QStringLiteral("Tap a star to set or clear"),
                      QStringLiteral("star_outline"), remote && in.dimRemote});
    }
    if (in.lyricsAction) {
        items.append({NowPlayingSetting::lyrics, QStringLiteral("Lyrics"), {}, QStringLiteral("fullscreen")});
    }
    // Everything below reads the song row, so this return has to stay ahead of it.
    if (!in.song) {
        return items;
    }
    const SongsTableData& song = *in.song;
    items.append({NowPlayingSetting::trackInfo, QStringLiteral("Track Info"),
                  QStringLiteral("Source, quality and file details"), QStringLiteral("info_outline")});
    // An id or a name alone is enough, because openAlbum is given both. Null and empty text count
    // the same.
    if (!song.albumId.value_or(QString()).isEmpty() || !song.albumName.value_or(QString()).isEmpty()) {
        items.append({NowPlayingSetting::goToAlbum, QStringLiteral("Go to Album"), {}, QStringLiteral("album_outlined")});
    }
    if (!song.artistId.value_or(QString()).isEmpty() || !song.artistName.value_or(QString()).isEmpty()) {
        items.append({NowPlayingSetting::goToArtist, QStringLiteral("Go to Artist"), {}, QStringLiteral("person_outline")});
    }
    items.append({NowPlayingSetting::addToPlaylist, QStringLiteral("Add to Playlist"), {},
                  QStringLiteral("playlist_add")});
    switch (in.download) {
    case SongDownloadStatus::downloaded:
        items.append({NowPlayingSetting::deleteDownload, QStringLiteral("Delete Download"), {},
                      QStringLiteral("delete_outline"), false, true});
        break;
    // While a download waits or runs, neither the download nor the delete entry is listed.
    case SongDownloadStatus::queued:
    case SongDownloadStatus::downloading:
        break;
    default:
        // The last flag follows remote alone here, while the rating entry above also asks for
        // dimRemote.
        items.append({NowPlayingSetting::download, QStringLiteral("Download"), {}, QStringLiteral("download_outlined"), remote});
        break;
    }
    return items;
}

NowPlayingBodyModel::NowPlayingBodyModel(Deps deps, Config config, NowPlayingBodyPorts ports, QObject* parent)
    : QObject(parent)
    , deps_(std::move(deps))
    , config_(config)
    , ports_(std::move(ports))
{
    // The timers are set up before followCells, so they are ready before any cell can call a slot
    // that starts them.
    pendingCueTimer_.setSingleShot(true);
    pendingCueTimer_.setInterval(kPendingCueMs);
    connect(&pendingCueTimer_, &QTimer::timeout, this, &NowPlayingBodyModel::clearPendingCue);
    feedbackTimer_.setSingleShot(true);
    feedbackTimer_.setInterval(kFeedbackMs);
    connect(&feedbackTimer_, &QTimer::timeout, this, [this] {
        feedback_.reset();
        emit feedbackChanged();
    });
    followCells();
    QPointer<NowPlayingBodyModel> self(this);
    // The interceptor may be called after this object is gone. The QPointer then makes it answer
    // false, meaning nothing was dismissed.
    ports_.setBackInterceptor([self] { return self ? self->dismissInternalOverlays() : false; }, nullptr);
    // Deferred, so the listener is not called from inside the constructor.
    reportOverlayActive(true);
}

NowPlayingBodyModel::~NowPlayingBodyModel()
{
    // Cut by hand at the start: QObject's own destructor disconnects only after the members of
    // this class are gone, which would be too late for slots that use them.
    for (const QMetaObject::Connection& c : connections_) {
        disconnect(c);
    }
    disconnect(downloadConnection_);
    pendingCueTimer_.stop();
    feedbackTimer_.stop();
    ports_.setBackInterceptor(std::nullopt, this);
    // Sent whatever was reported before, so a listener is not left believing that an overlay is
    // still active.
    ports_.options.onCompactWideOverlayActiveChanged(false);
}

QString NowPlayingBodyModel::artShape() const
{
    // After disposal the appearance cell is not touched and the shape reads as empty.
    return deps_.disposed() ? QString() : deps_.appearance.artworkShape(ArtworkShapeRole::nowPlaying).value();
}

// Connects first and then reads the present values by hand, because a changed signal tells only of
// later changes. The item and the snapshot are stored before the follow and rebuild calls, which
// read them.
void NowPlayingBodyModel::followCells()
{
    PlaybackStateCells& cells = deps_.transport.playbackState;
    connections_ << connect(&cells.playerState(), &StateCell::changed, this, &NowPlayingBodyModel::onSnapshot);
    connections_ << connect(&cells.currentMediaItem(), &StateCell::changed, this, [this] {
        const auto latest = deps_.transport.playbackState.currentMediaItem().latest();
        // Two layers of optional meet here: the cell may have no value yet, or its value may be
        // that no item is current. Both become nullopt.
        const std::optional<PlaybackQueueItem> item = latest ? *latest : std::nullopt;
        if (item != item_) {
            item_ = item;
            rebuildContent();
        }
    });
    connections_ << connect(&cells.transportVisualCue(), &StateCell::changed, this, &NowPlayingBodyModel::onCue);
    connections_ << connect(&deps_.adjustments, &StateCell::changed, this, &NowPlayingBodyModel::rebuildSettings);
    // The mix button follows the preferred mix (its mode, active and refilling).
    if (ports_.mix) {
        // The preferred mix is an optional port; without it neither subscription is made and
        // rebuildMix works from a default view.
        ports_.mix->watch(this, [this] { rebuildMix(); });
        // and whether the server can seed a mix from the song, as answers come in.
        connections_ << connect(&deps_.mixes.serverMixSeedAvailability(), &StateCell::changed, this,
                                [this] { rebuildMix(); });
    }
    if (ports_.overlays) {
        connections_ << ports_.overlays->watchSheet(this, [this] {
            // The compact-wide sheet collapsed under an open panel: closed at once.
            if (config_.compactWide && panel_ != WideNowPlayingPanel::none && !ports_.overlays->nowPlayingExpanded()) {
                setPanel(WideNowPlayingPanel::none, false);
            }
        });
    }
    connections_ << connect(&deps_.appearance.artworkShape(ArtworkShapeRole::nowPlaying), &StateCell::changed, this,
                            &NowPlayingBodyModel::artShapeChanged);
    const auto latest = cells.currentMediaItem().latest();
    item_ = latest ? *latest : std::nullopt;
    snapshot_ = cells.playerState().value();
    // Seeded with the current id, so the first snapshot that arrives is compared with the song
    // already showing and not with nothing.
    lastSeenItemId_ = snapshot_.currentSongId;
    // A station is not looked up as a library song, so nothing is followed while one plays.
    followSong(snapshot_.radioStation ? std::nullopt : snapshot_.currentSongId);
    followNextSong(nextQueueItemId(snapshot_));
    rebuildContent();
    rebuildMix();
    rebuildSettings();
}

void NowPlayingBodyModel::onSnapshot()
{
    const PlaybackSnapshot snapshot = deps_.transport.playbackState.playerState().value();
    // Equal snapshots stop here, which spares the motion step and all the rebuilds below.
    if (snapshot == snapshot_) {
        return;
    }
    snapshot_ = snapshot;
    // Saved before it is overwritten, since the motion step needs both the old and the new id.
    const std::optional<QString> previous = lastSeenItemId_;
    lastSeenItemId_ = snapshot_.currentSongId;
    const ArtworkMotionStep step = resolveArtworkMotion(previous, snapshot_.currentSongId, pendingCue_, motion_);
    if (step.cueConsumed) {
        // A cue explains one track change. Once used it is cleared and its timer stopped, so it
        // cannot colour the next change as well.
        pendingCue_.reset();
        pendingCueTimer_.stop();
    }
    if (step.motion != motion_) {
        motion_ = step.motion;
        emit motionChanged();
    }
    // Has to run before rebuildSettings: it resets download_, and otherwise the new song would be
    // listed with the previous song's download state.
    followSong(snapshot_.radioStation ? std::nullopt : snapshot_.currentSongId);
    followNextSong(nextQueueItemId(snapshot_));
    rebuildContent();
    rebuildMix();
    rebuildSettings();
}

// Called on every snapshot, but the download part runs only when the id has moved. Updates of the
// same song's row arrive through the callback, which rebuilds content and settings.
void NowPlayingBodyModel::followSong(const std::optional<QString>& id)
{
    const bool moved = followedSong_.follow(deps_.library, id, this, [this] {
        rebuildContent();
        rebuildSettings();
    });
    if (!moved) {
        return;
    }
    // Cut before the status is reset; a late change of the old song's cell would otherwise
    // overwrite the new song's status.
    disconnect(downloadConnection_);
    downloadCell_.reset();
    download_ = SongDownloadStatus::none;
    if (!id) {
        return;
    }
    std::shared_ptr<DownloadCells::SongStateCell> downloads = deps_.downloads.songDownloadState(*id);
    downloadCell_ = downloads;
    // The raw pointer is good as long as downloadCell_ holds the cell. Capturing the shared
    // pointer in the lambda would make the cell's own connection keep it alive.
    DownloadCells::SongStateCell* state = downloads.get();
    // Read once by hand, since the signal reports only later changes. No rebuild is needed here,
    // because both callers of followSong rebuild the settings afterwards.
    download_ = state->value().status;
    downloadConnection_ = connect(state, &StateCell::changed, this, [this, state] {
        download_ = state->value().status;
        rebuildSettings();
    });
}

void NowPlayingBodyModel::followNextSong(const std::optional<QString>& id)
{
    // follow stands on the left so that it also runs for an empty id and lets go of the old song;
    // the id test only guards the prewarm.
    if (nextSong_.follow(deps_.library, id, this, [this] { prewarmNext(); }) && id) {
        prewarmNext();
    }
}

void NowPlayingBodyModel::prewarmNext()
{
    const std::optional<QString> nextId = nextSong_.id();
    // Row updates of the same song call this again; the remembered id limits it to one prewarm. If
    // the next song goes from A to B and back to A, A is prewarmed again once B's loaded row has
    // been handled.
    if (!nextId || nextId == prewarmedNext_) {
        return;
    }
    if (!nextSong_.row()) {
        return; // the row is not loaded yet; its arrival prewarms
    }
    // Marked before the cover is checked, so a song without cover art also counts as handled.
    prewarmedNext_ = nextId;
    const QString coverArt = nextSong_.row()->coverArt.value_or(QString());
    if (coverArt.isEmpty()) {
        return;
    }
    // After the frame, and only while that item is still the next one.
    QPointer<NowPlayingBodyModel> self(this);
    afterFrame([self, nextId, coverArt] {
        if (self && self->prewarmedNext_ == nextId) {
            self->ports_.prewarmCover(coverArt);
        }
    });
}

// Builds the whole content afresh from the snapshot, the row and the queue item, so no field can
// linger from the previous song.
void NowPlayingBodyModel::rebuildContent()
{
    labels_ = nowPlayingLabelsFor(snapshot_, snapshot_.radioStation ? std::nullopt : song(), item_);
    // While the row is missing, the id is judged without the stored flag, so a song can be known
    // as remote before its row has loaded.
    const bool remote = snapshot_.currentSongId
        && isExternalCatalogItem(*snapshot_.currentSongId, song() ? std::optional<bool>(song()->isExternal)
                                                                 : std::nullopt);
    const RepeatPresentation repeat = repeatPresentationFor(snapshot_.repeatMode);
    NowPlayingContent c;
    // A station has content even when the queue is empty.
    c.hasContent = !snapshot_.queueSongIds.isEmpty() || snapshot_.radioStation.has_value();
    c.radio = labels_.radio;
    c.currentItemId = snapshot_.currentSongId.value_or(QString());
    c.queueShuffle = snapshot_.shuffleMode != ShuffleModeValue::none;
    c.hasCurrentItem = snapshot_.currentSongId.has_value();
    c.title = labels_.title;
    c.artist = labels_.artist;
    c.album = labels_.album;
    c.identityKey = labels_.identityKey;
    c.artworkKey = labels_.artworkKey;
    c.coverArtId = labels_.coverArtId.value_or(QString());
    // Stations, missing rows and rows without a revision all give 0.
    c.coverArtRevision = song() && !labels_.radio ? int(song()->coverArtRevision.value_or(0)) : 0;
    c.artworkUrl = labels_.artworkUrl.value_or(QString());
    c.external = labels_.external;
    // For a station the title can still be tappable, because pressTitle then opens a search
    // instead of an album.
    c.titleTappable = labels_.hasTitleAction || labels_.titleSearch;
    c.artistTappable = labels_.hasArtistAction;
    c.albumTappable = labels_.hasAlbumAction;
    c.artistEntries = labels_.artistEntries;
    c.playing = snapshot_.playing;
    c.playTooltip = snapshot_.playing ? QStringLiteral("Pause") : QStringLiteral("Play");
    c.loading = isPlayButtonBusy(labels_.external, snapshot_);
    c.repeatLabel = repeat.label;
    c.repeatIcon = repeat.icon;
    c.repeatActive = repeat.active;
    c.liked = snapshot_.liked;
    // The stored rating of the song row (-1: none or no row).
    c.rating = song() && song()->userRating ? int(*song()->userRating) : -1;
    c.remote = remote;
    c.likeTooltip = remote ? QStringLiteral("Like unavailable for remote songs")
                                              : (snapshot_.liked ? QStringLiteral("Liked") : QStringLiteral("Like"));
    c.swipeEnabled = !labels_.radio;
    if (c != content_) {
        content_ = c;
        emit contentChanged();
    }
    // Runs even when the content is unchanged; the comparison in rebuildLayout keeps that quiet.
    rebuildLayout();
}

void NowPlayingBodyModel::setBox(double width, double height)
{
    // The same size may be reported repeatedly; only a real change leads to a new layout.
    if (width == width_ && height == height_) {
        return;
    }
    width_ = width;
    height_ = height;
    rebuildLayout();
}

void NowPlayingBodyModel::rebuildLayout()
{
    NowPlayingBox box;
    box.width = width_;
    box.height = height_;
    box.wide = config_.wide;
    box.compactWide = config_.compactWide;
    box.radio = labels_.radio;
    box.external = labels_.external;
    box.desktop = config_.desktop;
    box.compactWideLandscape = config_.compactWideLandscape;
    arrangement_ = nowPlayingArrangementFor(box);
    const NowPlayingColumnSpaces spaces = nowPlayingColumnSpacesFor(box);
    // Starts from defaults, and each case below fills in only what its arrangement uses. Values of
    // an earlier arrangement therefore never carry over.
    NowPlayingBoxLayout l;
    l.arrangement = nowPlayingArrangementName(arrangement_);
    l.mode = nowPlayingLayoutModeText(nowPlayingLayoutModeFor(width_));
    l.dense = spaces.dense;
    l.compactTransport = spaces.compactTransport;
    l.sideMargin = spaces.sideMargin;
    l.topSpace = spaces.topSpace;
    l.bottomSpace = spaces.bottomSpace;
    l.artToMetadata = spaces.artToMetadata;
    // The volume control needs all three: a wide body, a desktop and a transport that is not
    // compact.
    l.desktopVolume = config_.wide && config_.desktop && !spaces.compactTransport;
    switch (arrangement_) {
    case NowPlayingArrangement::split: {
        // Dereferenced without a test, which relies on split being chosen only for a box that has
        // split metrics.
        const NowPlayingSplitMetrics m = *nowPlayingSplitMetricsFor(width_, height_, config_.wide);
        const NowPlayingSplitCard card = nowPlayingSplitCardFor(m, box);
        l.margin = m.margin;
        l.gap = m.gap;
        l.leftWidth = m.leftWidth;
        l.rightWidth = m.rightWidth;
        l.artSize = m.artSize;
        l.cardArtSize = card.artSize;
        l.gridOnTop = card.gridOnTop;
        break;
    }
    case NowPlayingArrangement::compactWide: {
        const NowPlayingCompactWidePage page = nowPlayingCompactWidePageFor(box);
        l.padLeft = page.padding.left();
        l.padTop = page.padding.top();
        l.padRight = page.padding.right();
        l.padBottom = page.padding.bottom();
        l.artColumnWidth = page.artColumnWidth;
        l.artSize = page.artSize;
        l.unit = page.unit;
        l.showInfoPanel = page.showInfoPanel;
        break;
    }
    case NowPlayingArrangement::phone: {
        const NowPlayingPhoneLayout p =
            nowPlayingPhoneLayoutFor(height_, width_, labels_.external, labels_.radio);
        l.artSize = p.artSize;
        l.withInfo = p.withInfo;
        l.tier = nowPlayingPhoneTierText(p.tier);
        break;
    }
    case NowPlayingArrangement::singleColumn: {
        const NowPlayingSingleColumn c = nowPlayingSingleColumnFor(box);
        l.artSize = c.artSize;
        l.artAreaHeight = c.artAreaHeight;
        l.metadataHeight = c.metadataHeight;
        l.controlsPinned = c.controlsPinned;
        break;
    }
    }
    if (l != layout_) {
        layout_ = l;
        emit layoutChanged();
    }
    // A panel opened in the split layout closes when the space narrows.
    if (arrangement_ != NowPlayingArrangement::split && arrangement_ != NowPlayingArrangement::compactWide
        && panel_ != WideNowPlayingPanel::none) {
        // Closing waits for the event loop, and the lambda tests everything again. If the box goes
        // from split to phone and back to split before the call runs, the panel stays open.
        QPointer<NowPlayingBodyModel> self(this);
        afterFrame([self] {
            if (self && self->arrangement_ != NowPlayingArrangement::split
                && self->arrangement_ != NowPlayingArrangement::compactWide
                && self->panel_ != WideNowPlayingPanel::none) {
                self->setPanel(WideNowPlayingPanel::none, false);
            }
        });
    }
}

void NowPlayingBodyModel::rebuildMix()
{
    NowPlayingMixButton m;
    const std::optional<QString> id = snapshot_.currentSongId;
    PreferredMixView view;
    if (ports_.mix) {
        view = ports_.mix->view();
    }
    m.enabled = id.has_value();
    if (id && view.legacyInstantMix) {
        const std::optional<bool> known = ports_.mix ? ports_.mix->serverMixSeedAvailable(*id) : std::nullopt;
        // An answer from the server wins; without one the form of the id decides. A known false
        // makes the mix unavailable, while no answer and a server item id leave it available.
        m.unavailable = !known.value_or(isServerItemId(*id));
    }
    m.active = view.active;
    // Loading counts only for an active mix, so a mix that loads while inactive does not show as
    // refilling.
    m.refilling = view.active && view.loading;
    m.tooltip = view.legacyInstantMix ? QStringLiteral("Instant Mix") : QStringLiteral("Same Vibes");
    if (m != mix_) {
        mix_ = m;
        emit mixChanged();
    }
}

void NowPlayingBodyModel::rebuildSettings()
{
    NowPlayingSettingsInputs in;
    in.song = snapshot_.radioStation ? std::nullopt : song();
    // When the quick buttons are shown inline, the list leaves its sound entries out.
    in.soundSection = !quickButtonsInline_;
    in.equalizerSupported = ports_.equalizerSupported();
    in.lyricsAction = snapshot_.currentSongId.has_value();
    in.dimRemote = arrangement_ == NowPlayingArrangement::split || arrangement_ == NowPlayingArrangement::compactWide;
    in.download = download_;
    // Until the adjustments have a state, the default values of the inputs stand.
    if (const auto& adjustments = deps_.adjustments.state()) {
        in.adjustments = adjustments->values;
    }
    QList<NowPlayingSettingsItem> items = nowPlayingSettingsItemsFor(in);
    if (items != settings_) {
        settings_ = std::move(items);
        emit settingsItemsChanged();
    }
}

// Shares motionChanged with the artwork motion. settleSwipe reads the flag at its next call; a
// settle time already set is left alone.
void NowPlayingBodyModel::setReducedMotion(bool reduced)
{
    if (reduced != reducedMotion_) {
        reducedMotion_ = reduced;
        emit motionChanged();
    }
}

QString NowPlayingBodyModel::artworkMotionName() const
{
    return motion_ == TrackArtworkMotion::manual ? QStringLiteral("manual") : QStringLiteral("automatic");
}

QString NowPlayingBodyModel::feedbackName() const
{
    return feedback_ ? trackNavigationFeedbackName(*feedback_) : QString();
}

QString NowPlayingBodyModel::feedbackLabel() const
{
    return feedback_ ? trackNavigationFeedbackLabel(*feedback_) : QString();
}

// 0 without feedback, -1 for an unavailable next, and 1 for both backward kinds: restarting the
// current track and an unavailable previous.
int NowPlayingBodyModel::feedbackSign() const
{
    if (!feedback_) {
        return 0;
    }
    return *feedback_ == TrackNavigationFeedback::unavailableNext ? -1 : 1;
}

NowPlayingTransportLayout NowPlayingBodyModel::transportLayout(double width, bool compact, bool volumeAllowed,
                                                               bool large) const
{
    return nowPlayingTransportLayoutFor(width, compact, volumeAllowed, large);
}

void NowPlayingBodyModel::reportQuickButtonsInline(bool inlineButtons)
{
    // Reported during layout: written after the frame, once.
    const bool scheduled = pendingQuickButtons_.has_value();
    // The last report wins. With true and then false before the queued call runs, one call is made
    // and it sees false; if false is already in force, no signal follows.
    pendingQuickButtons_ = inlineButtons;
    if (scheduled) {
        return;
    }
    QPointer<NowPlayingBodyModel> self(this);
    afterFrame([self] {
        if (!self || !self->pendingQuickButtons_) {
            return;
        }
        const bool value = *self->pendingQuickButtons_;
        // Cleared before the signal, so a report made in answer to it schedules a call of its own.
        self->pendingQuickButtons_.reset();
        if (value != self->quickButtonsInline_) {
            self->quickButtonsInline_ = value;
            emit self->quickButtonsInlineChanged();
            self->rebuildSettings();
        }
    });
}

// A queued call: the action runs when control is back in this object's event loop, even if it was
// posted from the same thread. It is not tied to the renderer.
void NowPlayingBodyModel::afterFrame(std::function<void()> action)
{
    QMetaObject::invokeMethod(this, std::move(action), Qt::QueuedConnection);
}

// Nobody awaits the task. The text in what goes along with the failure hook to name the action.
void NowPlayingBodyModel::launch(QCoro::Task<void> task, const QString& what)
{
    launchDetached(std::move(task), what, ports_.onFailure.function());
}

Micros NowPlayingBodyModel::reportedPosition() const
{
    // The position cell is preferred; until it has a value the position inside the snapshot
    // serves.
    return deps_.transport.playbackState.playbackPosition().latest().value_or(snapshot_.position);
}

// Uses the content's flag, which is judged by the id when the row is missing. songIsRemote, used
// for the settings, calls such a song local.
bool NowPlayingBodyModel::remoteSong() const
{
    return content_.remote;
}

void NowPlayingBodyModel::togglePlayPause()
{
    runTogglePlayPause(deps_.transport, ports_.onFailure.function());
}

void NowPlayingBodyModel::previous()
{
    changeTrackManually(ManualTrackChangeDirection::previous);
}

void NowPlayingBodyModel::next()
{
    changeTrackManually(ManualTrackChangeDirection::next);
}

// Shared by both buttons. Without a handler nothing happens, not even the haptic. The settle also
// clears an artwork offset left by a drag.
void NowPlayingBodyModel::changeTrackManually(ManualTrackChangeDirection direction)
{
    const auto handler = deps_.transport.audioHandler();
    if (!handler) {
        return;
    }
    deps_.transport.haptic(PlayerHapticGroup::playbackButtons, PlayerHaptic::firm);
    settleSwipe(120);
    if (direction == ManualTrackChangeDirection::previous) {
        launch(handler->skipToPrevious(), QStringLiteral("Skip to previous"));
    } else {
        launch(handler->skipToNext(), QStringLiteral("Skip to next"));
    }
}

void NowPlayingBodyModel::cycleRepeat()
{
    deps_.transport.haptic(PlayerHapticGroup::playbackButtons, PlayerHaptic::tick);
    if (const auto handler = deps_.transport.audioHandler()) {
        // The new mode is not stored here; the button changes when a snapshot with that mode
        // arrives.
        launch(handler->setRepeatMode(nextRepeatMode(snapshot_.repeatMode)), QStringLiteral("Repeat"));
    }
}

void NowPlayingBodyModel::stopRadio()
{
    if (const auto handler = deps_.transport.audioHandler()) {
        launch(handler->stop(), QStringLiteral("Stop radio"));
    }
}

void NowPlayingBodyModel::toggleLike()
{
    if (!snapshot_.currentSongId) {
        return;
    }
    // Remote songs are refused before the handler is asked, with a haptic and a notice so that the
    // press does not seem lost.
    if (remoteSong()) {
        deps_.transport.haptic(PlayerHapticGroup::likesAndAlerts, PlayerHaptic::reject);
        ports_.notify(QStringLiteral("Not available for remote tracks."), true);
        return;
    }
    // The haptic reflects the state before the toggle: a liked song is about to lose its like and
    // gets the tick, the other case gets the confirm.
    if (snapshot_.liked) {
        deps_.transport.haptic(PlayerHapticGroup::likesAndAlerts, PlayerHaptic::tick);
    } else {
        deps_.transport.haptic(PlayerHapticGroup::likesAndAlerts, PlayerHaptic::confirm);
    }
    if (const auto handler = deps_.transport.audioHandler()) {
        launch(handler->toggleCurrentLiked(), QStringLiteral("Like"));
    }
}

void NowPlayingBodyModel::pressMix()
{
    // Refreshed first, so the checks below go by what the port answers now and not by the last
    // change it announced.
    rebuildMix();
    if (!mix_.enabled || !snapshot_.currentSongId) {
        return;
    }
    // An unavailable mix is not a disabled one: the press is accepted and answered with the
    // reason.
    if (mix_.unavailable) {
        ports_.notify(QStringLiteral("Instant Mix requires a locally scanned track."), true);
        return;
    }
    if (ports_.mix) {
        launch(ports_.mix->reseedPreferredMix(*snapshot_.currentSongId), QStringLiteral("Preferred mix"));
    }
}

void NowPlayingBodyModel::pressQueue()
{
    // Compact-wide counts as panel mode in every arrangement; a plain wide body does so only while
    // split. A wide body in a single column opens the overlay instead.
    const bool panelMode = config_.compactWide || (config_.wide && arrangement_ == NowPlayingArrangement::split);
    if (config_.compactWide) {
        showQueuePanel();
    } else if (panelMode) {
        setPanel(WideNowPlayingPanel::queue, panelDismissing_);
    } else {
        ports_.openQueueOverlay();
    }
}

void NowPlayingBodyModel::pressSettings()
{
    const bool panelMode = config_.compactWide || (config_.wide && arrangement_ == NowPlayingArrangement::split);
    if (panelMode) {
        // Passes the dismissing flag on unchanged, so pressing settings does not by itself call
        // off a dismissal in progress.
        setPanel(WideNowPlayingPanel::settings, panelDismissing_);
    } else if (!settingsSheetOpen_) {
        // The settings sheet: the body's own panel value stays none.
        settingsSheetOpen_ = true;
        emit panelChanged();
    }
}

void NowPlayingBodyModel::closeSettingsSheet()
{
    // Callers need not know whether the sheet is open; a closed one emits nothing.
    if (settingsSheetOpen_) {
        settingsSheetOpen_ = false;
        emit panelChanged();
    }
}

// What the press does depends on the arrangement: compact-wide toggles inline lyrics, split opens
// the fullscreen page, and the others follow the fullscreen preference.
void NowPlayingBodyModel::pressLyrics()
{
    if (!snapshot_.currentSongId) {
        return;
    }
    switch (arrangement_) {
    case NowPlayingArrangement::compactWide:
        inlineLyrics_ = !inlineLyrics_;
        // Sets the panel to what it already is, for the sake of the signal: setPanel emits without
        // comparing, and the view learns of the inline change from it.
        setPanel(panel_, panelDismissing_);
        return;
    case NowPlayingArrangement::split:
        openFullscreenLyrics();
        return;
    default:
        break;
    }
    if (ports_.fullscreenLyricsMode()) {
        openFullscreenLyrics();
        return;
    }
    inlineLyrics_ = !inlineLyrics_;
    // Either branch emits panelChanged exactly once: setPanel does it while closing the panel, the
    // other branch does it directly.
    if (config_.wide && panel_ != WideNowPlayingPanel::none) {
        setPanel(WideNowPlayingPanel::none, false);
    } else {
        emit panelChanged();
    }
}

void NowPlayingBodyModel::openFullscreenLyrics()
{
    // The panel closes before the song is checked, so it goes away even when no lyrics can be
    // requested.
    if (config_.wide && panel_ != WideNowPlayingPanel::none) {
        setPanel(WideNowPlayingPanel::none, false);
    }
    if (!snapshot_.currentSongId) {
        return;
    }
    emit fullscreenLyricsRequested(*snapshot_.currentSongId, labels_.title);
}

void NowPlayingBodyModel::pressTitle()
{
    // A station's title has no album to lead to. It opens a song search if the labels allow one,
    // and otherwise the press ends here.
    if (labels_.radio) {
        if (labels_.titleSearch) {
            ports_.openSearch(labels_.rawTitle, SearchResultType::songs);
        }
        return;
    }
    if (labels_.hasTitleAction) {
        ports_.openTitle(labels_.rawTitle, labels_.artistId.value_or(QString()), labels_.rawArtist, labels_.rawAlbum);
    }
}

void NowPlayingBodyModel::pressArtist()
{
    if (!labels_.radio && labels_.hasArtistAction) {
        ports_.openArtist(labels_.artistId.value_or(QString()), labels_.rawArtist);
    }
}

void NowPlayingBodyModel::pressAlbum()
{
    if (!labels_.radio && labels_.hasAlbumAction) {
        // The album id comes from the library row and is empty without one. The names go along so
        // that the album can still be looked up.
        ports_.openAlbum(song() ? song()->albumId.value_or(QString()) : QString(), labels_.rawAlbum,
                         labels_.artistId.value_or(QString()), labels_.rawArtist);
    }
}

void NowPlayingBodyModel::pressArtistEntry(const QString& name)
{
    // The name comes from the view, so it is matched against the current entries; one from before
    // a label change is ignored.
    if (labels_.radio && labels_.artistEntries.contains(name)) {
        ports_.openSearch(name, SearchResultType::artists);
    }
}

void NowPlayingBodyModel::close()
{
    ports_.onClose();
}

// The order of the branches matters, since the first match wins. A press on the sound header
// matches none and does nothing.
void NowPlayingBodyModel::settingsItemPressed(NowPlayingSetting key)
{
    const bool remote = songIsRemote(song());
    auto notifyRemote = [this] {
        ports_.notify(QStringLiteral("Not available for remote tracks."), true);
    };
    if (key == NowPlayingSetting::playbackAdjustmentEntryPoint) {
        closeSettingsSheet();
        requestSpeedPitchPanel();
    } else if (key == NowPlayingSetting::eqQuickCard || key == NowPlayingSetting::equalizerEntry) {
        closeSettingsSheet();
        ports_.openEqualizer();
    } else if (key == NowPlayingSetting::rating) {
        // For a local song the press on the row itself does nothing; a rating is written through
        // setRating.
        if (remote) {
            notifyRemote();
        }
    } else if (key == NowPlayingSetting::lyrics) {
        closeSettingsSheet();
        // openFullscreenLyrics closes a panel only when the body is wide; this closes it in the
        // other configurations too.
        if (panel_ != WideNowPlayingPanel::none) {
            setPanel(WideNowPlayingPanel::none, false);
        }
        openFullscreenLyrics();
    } else if (key == NowPlayingSetting::trackInfo) {
        closeSettingsSheet();
        ports_.openTrackInfo();
    } else if (key == NowPlayingSetting::goToAlbum && song()) {
        closeSettingsSheet();
        setPanel(WideNowPlayingPanel::none, false);
        // The row's artist picks the album by name when its id is missing.
        ports_.openAlbum(song()->albumId.value_or(QString()), song()->albumName.value_or(QString()),
                         song()->artistId.value_or(QString()), song()->artistName.value_or(QString()));
    } else if (key == NowPlayingSetting::goToArtist && song()) {
        closeSettingsSheet();
        setPanel(WideNowPlayingPanel::none, false);
        ports_.openArtist(song()->artistId.value_or(QString()), song()->artistName.value_or(QString()));
    } else if (key == NowPlayingSetting::download && remote) {
        // Has to stand before the shared branch below, which would otherwise emit a download
        // request for a remote song.
        notifyRemote();
    } else if ((key == NowPlayingSetting::addToPlaylist || key == NowPlayingSetting::download
                || key == NowPlayingSetting::deleteDownload)
               && song()) {
        closeSettingsSheet();
        // This class only announces the action with the song's id; carrying it out is left to
        // whoever receives the signal.
        emit songActionRequested(key, song()->id);
    }
}

// The shown rating is not changed here. It comes from the song row and follows when the updated
// row arrives.
void NowPlayingBodyModel::setRating(int rating)
{
    if (!song()) {
        return;
    }
    if (songIsRemote(song())) {
        ports_.notify(QStringLiteral("Not available for remote tracks."), true);
        return;
    }
    QPointer<NowPlayingBodyModel> self(this);
    // A coroutine lambda without captures: write is destroyed when setRating returns, so captured
    // values would be gone after the first suspension. Parameters are copied into the coroutine
    // frame and last.
    auto write = [](RequiredHook<QCoro::Task<void>(QString, int)> setRating, QString id, int value,
                    QPointer<NowPlayingBodyModel> owner) -> QCoro::Task<void> {
        try {
            co_await setRating(id, value);
        } catch (...) {
            // The body may have been closed while the write ran; then there is no one to notify
            // and the failure is dropped.
            if (owner) {
                owner->ports_.notify(QStringLiteral("Could not update rating."), true);
            }
        }
    };
    launchDetached(write(deps_.setRating, song()->id, rating, self), QStringLiteral("Rating"));
}

// The artwork swipe.

void NowPlayingBodyModel::artDragStart()
{
    // A drag follows the pointer directly, so the settle time of an earlier release is dropped.
    // The offset itself is not touched.
    if (swipeSettleMs_ != 0) {
        swipeSettleMs_ = 0;
        emit swipeChanged();
    }
}

void NowPlayingBodyModel::artDragUpdate(double delta, double width)
{
    if (labels_.radio) {
        return;
    }
    // Read once, so that both directions are judged for the same moment of playback.
    const Micros position = reportedPosition();
    const double value = ArtSwipe::dragged(swipe_, delta, width,
                                           canChangeTrackManually(snapshot_, ManualTrackChangeDirection::next, position),
                                           canChangeTrackManually(snapshot_, ManualTrackChangeDirection::previous,
                                                                  position));
    // A remaining settle time is reason enough to emit, even if the offset did not move.
    if (value != swipe_ || swipeSettleMs_ != 0) {
        swipe_ = value;
        swipeSettleMs_ = 0;
        emit swipeChanged();
    }
}

void NowPlayingBodyModel::artDragEnd(double velocity)
{
    if (labels_.radio) {
        return;
    }
    const std::optional<ManualTrackChangeDirection> direction = ArtSwipe::released(swipe_, velocity);
    // The release did not amount to a track change, so the artwork goes back over 220 ms; an
    // accepted one settles in 120 ms.
    if (!direction) {
        settleSwipe(220);
        return;
    }
    const auto handler = deps_.transport.audioHandler();
    if (!handler) {
        return; // the artwork stays where the drag left it
    }
    deps_.transport.haptic(PlayerHapticGroup::playerGestures, PlayerHaptic::firm);
    settleSwipe(120);
    if (*direction == ManualTrackChangeDirection::previous) {
        launch(handler->skipToPrevious(), QStringLiteral("Skip to previous"));
    } else {
        launch(handler->skipToNext(), QStringLiteral("Skip to next"));
    }
}

void NowPlayingBodyModel::artDragCancel()
{
    settleSwipe(220);
}

void NowPlayingBodyModel::settleSwipe(int ms)
{
    // With reduced motion a settle of 220 ms becomes 0, so the offset is cleared without a settle
    // time.
    const int duration = reducedMotion_ ? 0 : ms;
    if (swipe_ != 0 || swipeSettleMs_ != duration) {
        swipe_ = 0;
        swipeSettleMs_ = duration;
        emit swipeChanged();
    }
}

// Cues and feedback.

void NowPlayingBodyModel::onCue()
{
    const std::optional<TransportVisualCue> latest = deps_.transport.playbackState.transportVisualCue().latest();
    // The cell can signal again with a cue already seen. Sequence numbers have to grow: after 7,
    // another 7 or a 6 is ignored.
    if (!latest || latest->sequence <= lastCueSequence_) {
        return;
    }
    lastCueSequence_ = latest->sequence;
    switch (latest->intent) {
    case TransportVisualIntent::next:
    case TransportVisualIntent::previous: {
        TransportVisualCue cue = *latest;
        if (!cue.itemId) {
            // Asks the cell and not snapshot_, which may still be the older one if this signal
            // arrives before onSnapshot has run.
            cue.itemId = deps_.transport.playbackState.playerState().value().currentSongId;
        }
        // A cue that names no item could not be matched to a track change. It is dropped, and a
        // cue already pending stays.
        if (!cue.itemId) {
            return;
        }
        // A newer cue replaces the pending one and gets the full 5000 ms for itself.
        pendingCueTimer_.stop();
        pendingCue_ = cue;
        pendingCueTimer_.start();
        return;
    }
    case TransportVisualIntent::restartCurrent:
        showFeedback(TrackNavigationFeedback::restartCurrent);
        return;
    case TransportVisualIntent::unavailableNext:
        showFeedback(TrackNavigationFeedback::unavailableNext);
        return;
    case TransportVisualIntent::unavailablePrevious:
        showFeedback(TrackNavigationFeedback::unavailablePrevious);
        return;
    }
}

void NowPlayingBodyModel::clearPendingCue()
{
    pendingCue_.reset();
    pendingCueTimer_.stop();
}

void NowPlayingBodyModel::showFeedback(TrackNavigationFeedback kind)
{
    feedbackTimer_.stop();
    feedback_ = kind;
    // Counts showings, so the same kind twice in a row can still be told apart. Two blocked
    // presses within 170 ms leave the kind unchanged, raise this by two and restart the timer.
    ++feedbackRuns_;
    feedbackTimer_.start();
    emit feedbackChanged();
}

// Panels.

void NowPlayingBodyModel::setPanel(WideNowPlayingPanel panel, bool dismissing)
{
    // Does not compare with the old values: the signal goes out on every call, and pressLyrics
    // depends on that. The overlay report that follows filters repeats itself.
    panel_ = panel;
    panelDismissing_ = dismissing;
    emit panelChanged();
    reportOverlayActive(false);
}

void NowPlayingBodyModel::requestSpeedPitchPanel()
{
    emit speedPitchPanelRequested();
}

void NowPlayingBodyModel::showQueuePanel()
{
    setPanel(WideNowPlayingPanel::queue, false);
}

void NowPlayingBodyModel::openWidePanel(WideNowPlayingPanel panel)
{
    // Opens only; a request for none is ignored, and closing goes through dismissWidePanel.
    if (panel != WideNowPlayingPanel::none) {
        setPanel(panel, panelDismissing_);
    }
}

// In compact-wide this takes two steps: the panel stays set and is only marked as dismissing, and
// overlaySheetDismissed clears it later. The overlay thus counts as active until then. Elsewhere
// the panel closes at once.
void NowPlayingBodyModel::dismissWidePanel()
{
    if (panel_ == WideNowPlayingPanel::none) {
        return;
    }
    if (!config_.compactWide) {
        setPanel(WideNowPlayingPanel::none, false);
    } else if (!panelDismissing_) {
        setPanel(panel_, true);
    }
}

void NowPlayingBodyModel::overlaySheetDismissed()
{
    // The second step of a compact-wide dismissal: clears the panel together with its dismissing
    // mark.
    setPanel(WideNowPlayingPanel::none, false);
}

void NowPlayingBodyModel::rightPaneDismiss()
{
    setPanel(WideNowPlayingPanel::none, false);
}

FullscreenLyricsTarget NowPlayingBodyModel::fullscreenLyricsTarget(const QString& pageSongId,
                                                                   const QString& pageTitle) const
{
    // A station offers no title for the comparison; its id is still passed on.
    const QString currentTitle = labels_.radio ? QString() : labels_.rawTitle;
    return fullscreenLyricsTargetFor(pageSongId, pageTitle, snapshot_.currentSongId, currentTitle);
}

// Takes away one layer per call and returns true when it did, so the caller knows that the back
// action was used up. Outside compact-wide, with a panel and inline lyrics open, three calls
// return true, true and false.
bool NowPlayingBodyModel::dismissInternalOverlays()
{
    // The settings sheet lies over everything else the body shows.
    if (settingsSheetOpen_) {
        closeSettingsSheet();
        return true;
    }
    if (panel_ != WideNowPlayingPanel::none) {
        dismissWidePanel();
        return true;
    }
    if (inlineLyrics_) {
        inlineLyrics_ = false;
        emit panelChanged();
        return true;
    }
    return false;
}

void NowPlayingBodyModel::reportOverlayActive(bool defer)
{
    const bool value = config_.compactWide && panel_ != WideNowPlayingPanel::none;
    // Before the first report the remembered value is empty and equals neither true nor false, so
    // the first one goes out even when it is false.
    if (reportedOverlayActive_ == value) {
        return;
    }
    // Stored before the listener is called, so a report triggered by that call already compares
    // with the new value.
    reportedOverlayActive_ = value;
    if (!defer) {
        ports_.options.onCompactWideOverlayActiveChanged(value);
        return;
    }
    // After the frame the value remembered then is sent: a report made
    // meanwhile must not be overtaken by this older one.
    QPointer<NowPlayingBodyModel> self(this);
    afterFrame([self] {
        if (self && self->reportedOverlayActive_) {
            self->ports_.options.onCompactWideOverlayActiveChanged(*self->reportedOverlayActive_);
        }
    });
}

void NowPlayingBodyModel::wideDragStart()
{
    wideSwipe_.start();
}

void NowPlayingBodyModel::wideDragUpdate(double delta)
{
    // This swipe belongs to the plain wide body; in compact-wide the drag is ignored.
    if (!config_.wide || config_.compactWide) {
        return;
    }
    runWideAct(wideSwipe_.update(delta, arrangement_ == NowPlayingArrangement::split));
}

void NowPlayingBodyModel::wideDragEnd(double velocity)
{
    if (!config_.wide || config_.compactWide) {
        // The end of an ignored drag still resets the tracker, so nothing is carried into the next
        // one.
        wideSwipe_.start();
        return;
    }
    runWideAct(wideSwipe_.end(velocity, arrangement_ == NowPlayingArrangement::split));
}

void NowPlayingBodyModel::runWideAct(WideSwipe::Act act)
{
    switch (act) {
    case WideSwipe::Act::nothing:
        return;
    case WideSwipe::Act::openQueue:
        showQueuePanel();
        return;
    case WideSwipe::Act::swipeDown:
        // An open panel takes the first swipe down; the body itself closes only on a swipe made
        // with no panel open.
        if (panel_ != WideNowPlayingPanel::none) {
            dismissWidePanel();
        } else {
            close();
        }
        return;
    }
}

} // namespace tarlo
