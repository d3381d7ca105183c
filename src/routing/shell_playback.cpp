/*
 * Narrows the playback snapshot to what the shell shows and signals when that part changes. A new
 * player state enters at onSnapshot, which compares it with the stored copies, replaces them and
 * then signals. A new media item or a change of the followed song row goes straight to
 * updateFacts, which merges snapshot, row and queue item into facts_; nowPlayingView flattens
 * those for QML. shellLayersFor stands apart as a pure function that picks the shell's body and
 * the state of the workspace layer.
 */
#include "routing/shell_playback.h"

#include "providers/library_cells.h"
#include "providers/playback_state_cells.h"

namespace tarlo {

bool shellHasMedia(const PlaybackSnapshot& snapshot)
{
    return !snapshot.queueSongIds.isEmpty() || snapshot.radioStation.has_value();
}

ShellNowPlayingFacts shellNowPlayingFactsOf(const PlaybackSnapshot& snapshot, const std::optional<SongsTableData>& row,
                                            const std::optional<PlaybackQueueItem>& item)
{
    ShellNowPlayingFacts facts;
    facts.currentItemId = snapshot.currentSongId;
    // A station returns early, so a song row or queue item that is still around cannot mix into
    // its facts. Only currentItemId, set above, is shared by both paths.
    if (const auto& station = snapshot.radioStation) {
        facts.radio = true;
        facts.title = station->title.value_or(station->stationName);
        facts.artist = station->artist.value_or(station->stationName);
        facts.artworkUrl = station->artUrl;
        return facts;
    }
    if (row) {
        facts.title = row->title;
        facts.artist = row->artistName;
        facts.artistId = row->artistId;
        facts.albumId = row->albumId;
        facts.coverArt = row->coverArt;
        facts.coverArtRevision = row->coverArtRevision;
        facts.isExternal = row->isExternal;
    }
    if (item) {
        if (!facts.title) {
            facts.title = item->title;
        }
        if (!facts.artist) {
            facts.artist = item->artist;
        }
        // Taken even when there is a row, since the row brings a coverArt but no artworkUrl.
        if (item->artUri) {
            facts.artworkUrl = item->artUri->toString();
        }
    }
    return facts;
}

bool sameShellPlayback(const PlaybackSnapshot& a, const PlaybackSnapshot& b)
{
    // A change in a field not compared here does not lead to playbackChanged. Queues of 3 and 5
    // songs count as equal, 3 and 0 do not; ShellQueueSelection catches the rest.
    // ShellPlayback::hash may use only fields compared here, or equal values could hash
    // differently.
    return a.currentSongId == b.currentSongId && a.currentIndex == b.currentIndex && a.playing == b.playing
        && a.processingState == b.processingState && a.duration == b.duration && a.shuffleMode == b.shuffleMode
        && a.repeatMode == b.repeatMode && a.liked == b.liked && a.radioStation == b.radioStation
        && a.isLoading == b.isLoading && a.hasPendingLogicalQueue == b.hasPendingLogicalQueue
        && a.navigationTargetIndex == b.navigationTargetIndex && a.loadingSongId == b.loadingSongId && a.failedSongId == b.failedSongId
        && a.queueSongIds.isEmpty() == b.queueSongIds.isEmpty();
}

ShellQueueSelection shellQueueSelectionOf(const PlaybackSnapshot& snapshot)
{
    return {snapshot.queueSongIds, snapshot.currentIndex, snapshot.radioStation.has_value()};
}

AppShellPlayback::AppShellPlayback(Deps deps, QObject* parent)
    : QObject(parent)
    , deps_(deps)
{
    PlaybackStateCells& playback = deps_.playbackState;
    // The first state is stored without signals, and before followSong and updateFacts, which both
    // read playback_.
    playback_.snapshot = playback.playerState().value();
    hasMedia_ = shellHasMedia(playback_.snapshot);
    queue_ = shellQueueSelectionOf(playback_.snapshot);
    connect(&playback.playerState(), &StateCell::changed, this, &AppShellPlayback::onSnapshot);
    connect(&playback.currentMediaItem(), &StateCell::changed, this, &AppShellPlayback::updateFacts);
    followSong();
    updateFacts();
}

AppShellPlayback::~AppShellPlayback() = default;

void AppShellPlayback::onSnapshot()
{
    const ShellPlayback next{deps_.playbackState.playerState().value()};
    // Both comparisons need the old copies, so they come before the assignments below. The copies
    // are then replaced before the first signal, so a slot already reads the new snapshot and
    // queue; facts_ follows later, in updateFacts.
    const bool shown = !(next == playback_);
    const ShellQueueSelection queue = shellQueueSelectionOf(next.snapshot);
    const bool queueChanged = !(queue == queue_);
    // Stored even when it counts as equal, because equality ignores the position: snapshot() then
    // still returns the latest one.
    playback_ = next;
    queue_ = queue;

    const bool hasMedia = shellHasMedia(next.snapshot);
    if (hasMedia != hasMedia_) {
        hasMedia_ = hasMedia;
        emit hasMediaChanged();
        if (!hasMedia) {
            emit playbackEmptied();
        }
    }
    if (queueChanged) {
        emit queueSelectionChanged();
    }
    if (shown) {
        // The row is switched first, so that the facts are built with the new song's row, and
        // playbackChanged comes last, when facts_ is up to date.
        followSong();
        updateFacts();
        emit playbackChanged();
    }
}

void AppShellPlayback::followSong()
{
    // While a station plays, a current song id in the snapshot is passed over and no row is asked
    // for.
    const std::optional<QString> id = playback_.snapshot.radioStation ? std::nullopt : playback_.snapshot.currentSongId;
    song_.follow(deps_.library, id, this, [this] { updateFacts(); });
}

void AppShellPlayback::updateFacts()
{
    // Two layers of optional collapse here: a cell with no value yet and a value that holds no
    // item both become no item.
    const std::optional<PlaybackQueueItem> item =
        deps_.playbackState.currentMediaItem().latest().value_or(std::nullopt);
    const ShellNowPlayingFacts facts = shellNowPlayingFactsOf(playback_.snapshot, song_.row(), item);
    // One song change can lead here several times, through the snapshot, the row and the media
    // item; the comparison keeps the signal to real differences.
    if (facts == facts_) {
        return;
    }
    facts_ = facts;
    emit nowPlayingChanged();
}

ShellNowPlayingView AppShellPlayback::nowPlayingView() const
{
    ShellNowPlayingView view;
    view.title = facts_.title.value_or(QString());
    view.artist = facts_.artist.value_or(QString());
    view.artistId = facts_.artistId.value_or(QString());
    view.albumId = facts_.albumId.value_or(QString());
    view.coverArt = facts_.coverArt.value_or(QString());
    view.isExternal = facts_.isExternal;
    view.artworkUrl = facts_.artworkUrl.value_or(QString());
    view.coverArtRevision = int(facts_.coverArtRevision.value_or(0));
    view.currentItemId = facts_.currentItemId.value_or(QString());
    view.radio = facts_.radio;
    return view;
}

ShellLayers shellLayersFor(const AdaptiveContext& context, const ShellLayout& layout, const QSizeF& size,
                           bool miniMode, const std::optional<QSizeF>& lastDesktopSize)
{
    ShellLayers layers;
    // Nothing is kept between calls: the caller has to store this size and pass it back as
    // lastDesktopSize.
    if (context.isDesktopWorkspace && !miniMode) {
        layers.rememberDesktopSize = size;
    }
    // In the workspace at 1280x800, that size is remembered and used at once. A later call in mini
    // mode at 300x120 remembers nothing and lays the hidden workspace out at the 1280x800 passed
    // in.
    const std::optional<QSizeF> lastDesktop = layers.rememberDesktopSize ? layers.rememberDesktopSize : lastDesktopSize;
    // A start straight into the mini player has no desktop size to keep.
    layers.workspaceLayer = context.isDesktopWorkspace && (!miniMode || lastDesktop.has_value());
    layers.workspaceHidden = layers.workspaceLayer && miniMode;
    layers.workspaceSize = lastDesktop.value_or(size);
    // Mini mode is tested first because the context can be a desktop workspace at the same time;
    // the workspace is then at most the hidden layer. For a context that sets both other flags,
    // the workspace wins over side navigation.
    if (miniMode) {
        layers.body = layout.miniUndersized ? ShellMainBody::miniPlayerUndersized : ShellMainBody::miniPlayer;
    } else if (context.isDesktopWorkspace) {
        layers.body = ShellMainBody::workspace;
    } else if (context.usesSideNavigation) {
        layers.body = ShellMainBody::sideNavigation;
    } else {
        layers.body = ShellMainBody::phone;
    }
    return layers;
}

} // namespace tarlo
