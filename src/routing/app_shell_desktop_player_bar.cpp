/*
 * Computes the desktop player bar's whole state from playback, width and mix facts, tracks the
 * progress slider, and runs the transport commands. DesktopPlayerBarModel gathers the inputs in
 * rebuild, has playerBarViewFor turn them into a view, and signals only if it differs from the
 * last one; several presses consult that stored view before acting. DesktopPlaybackProgressState
 * works apart from it, on the position and buffer cells, so position ticks need no new view. The
 * run functions at the end take only the dependencies and serve the Mini Player as well.
 */
#include "routing/app_shell_desktop_player_bar.h"

#include "common/app_logger.h"
#include "common/detached_task.h"
#include "common_widgets/tarlo_haptics.h"
#include "features/player/data/tarlo_playback_handler_contract.h"
#include "features/player/presentation/collection_playback.h"
#include "providers/playback_state_cells.h"
#include "providers/playback_volume.h"
#include "routing/app_notice_controller.h"
#include "routing/desktop_window_controller.h"
#include "routing/app_routes.h"
#include "utils/artist_names.h"
#include "utils/catalog_source.h"
#include "utils/playback_time.h"

#include <QPointer>

#include <algorithm>
#include <chrono>

namespace tarlo {
namespace {

using std::chrono::duration_cast;
using std::chrono::milliseconds;

// Cuts off the part below a millisecond: 1999 microseconds give 1, and a duration under one
// millisecond gives 0, which makes the item not seekable.
qint64 toMs(Micros value)
{
    return duration_cast<milliseconds>(value).count();
}

// Trimming only decides whether there is text; the text itself is returned with its outer spaces.
QString shown(const std::optional<QString>& text, const char* fallback)
{
    return text && !text->trimmed().isEmpty() ? *text : QString::fromUtf8(fallback);
}

} // namespace

// Reads no model state, only its inputs. The facts derived at the top are reused across the
// fields, so that a button's enabled flag, tooltip and visibility follow the same conditions.
PlayerBarView playerBarViewFor(const PlayerBarInputs& in)
{
    const PlaybackSnapshot& s = in.snapshot;
    const ShellNowPlayingFacts& f = in.facts;
    const QString unavailable = QString::fromUtf8(kUnavailableUntilPlaying);
    const double w = in.width;
    const bool radio = s.radioStation.has_value();
    // An id that is present but empty counts as no song. The flag also guards the dereferences of
    // currentSongId further down.
    const bool hasCurrentId = s.currentSongId && !s.currentSongId->isEmpty();
    const bool hasItem = radio || hasCurrentId;
    const bool queueAvailable = hasItem && !s.queueSongIds.isEmpty();
    const bool narrow = w < 980;
    const qint64 durationMs = toMs(s.duration);
    // A station is never seekable, whatever duration the snapshot carries.
    const bool seekable = !radio && durationMs > 0;
    const bool shortHeight = in.heightClass == DesktopHeightClass::short_;
    const bool likeUnavailable = isLikeUnavailable(hasCurrentId ? s.currentSongId : std::nullopt, f.isExternal);
    // A missing seed matters only for the legacy mix. While the mix has given no answer for the
    // song, the form of its id decides through isServerItemId.
    const bool seedMissing = hasCurrentId && in.mix.legacyInstantMix
        && !in.mixSeedAvailable.value_or(isServerItemId(*s.currentSongId));
    const RepeatPresentation repeat = repeatPresentationFor(s.repeatMode);
    const bool artistLink = !radio && ((f.artistId && !f.artistId->isEmpty()) || (f.artist && !f.artist->isEmpty()));
    // Play is offered without a current item as long as the queue has songs; previous and next
    // need an item.
    const bool playEnabled = hasItem || !s.queueSongIds.isEmpty();
    const double playSize = shortHeight ? 36 : 44;

    PlayerBarView v;
    // Layout.
    v.shown = w >= 700;
    v.narrow = narrow;
    v.artSize = narrow ? 42 : 48;
    // Three width steps: 850 gives 220, 950 gives 292 and 1000 gives 352. titleWidth uses the same
    // limits, so the two change together.
    v.leftWidth = w < 900 ? 220 : narrow ? 292 : 352;
    v.titleWidth = w < 900 ? 154 : narrow ? 156 : 208;
    v.insetLeft = narrow ? 10 : 14;
    v.insetRight = narrow ? 8 : 12;
    v.artGap = narrow ? 8 : 10;
    // 58 percent of the width, held between 280 and 760: a width of 1000 gives 580, while 1400
    // would give 812 and is cut to 760.
    v.centreMaxWidth = std::min(std::max(0.58 * w, 280.0), 760.0);
    // A fifth of the width within its limits: 1000 gives 228 instead of 200, 1200 gives 240, and
    // 1400 gives 264 instead of 280.
    v.rightWidth = std::clamp(0.2 * w, 228.0, 264.0);
    v.playSize = playSize;
    v.compactVolume = w < 1008;
    v.shortHeight = shortHeight;
    // What plays.
    v.radio = radio;
    v.hasItem = hasItem;
    v.queueAvailable = queueAvailable;
    // Two kinds of placeholder: an item without a title is an unknown track, while no item at all
    // invites a choice.
    v.title = hasItem ? shown(f.title, "Unknown track") : QStringLiteral("Nothing playing");
    v.artist =
        hasItem ? shown(f.artist, "Unknown artist") : QStringLiteral("Choose something to play");
    // Tests the real title rather than the shown text, so a placeholder is never a link.
    v.titleLink = hasItem && f.title && !f.title->trimmed().isEmpty();
    v.artistLink = hasItem && artistLink;
    // A station's artist line: each name searches the library.
    v.artistNames =
        radio && f.artist && !f.artist->trimmed().isEmpty() ? splitArtistNames(*f.artist) : QStringList();
    v.tallHeight = in.heightClass == DesktopHeightClass::tall;
    v.external = f.isExternal;
    v.coverArtId = f.coverArt.value_or(QString());
    v.artworkUrl = f.artworkUrl.value_or(QString());
    v.stationName = radio ? s.radioStation->stationName : QString();
    v.playing = s.playing;
    v.seekable = seekable;
    v.live = radio;
    // Transport.
    v.equalizerShown = radio || !narrow;
    v.equalizerEnabled = hasItem;
    v.equalizerTooltip = hasItem ? QStringLiteral("Equalizer") : unavailable;
    v.mixShown = !radio;
    v.mixEnabled = hasCurrentId && !seedMissing;
    v.mixActive = in.mix.active;
    v.mixIcon = in.mix.active ? QStringLiteral("explore") : QStringLiteral("explore_outlined");
    v.mixLoading = in.mix.loading;
    // A missing seed implies a current song, so it has to be tested first; otherwise its reason
    // would be hidden behind the plain label.
    v.mixTooltip = seedMissing ? QStringLiteral("Instant Mix requires a locally scanned track.")
        : hasCurrentId                            ? QStringLiteral("Instant Mix")
                                                  : unavailable;
    v.previousShown = !radio;
    v.previousEnabled = hasItem;
    v.previousTooltip = hasItem ? QStringLiteral("Previous") : unavailable;
    v.playEnabled = playEnabled;
    v.playTooltip =
        playEnabled ? (s.playing ? QStringLiteral("Pause") : QStringLiteral("Play")) : unavailable;
    v.playBusy = isPlayButtonBusy(f.isExternal, s);
    v.nextEnabled = hasItem;
    v.nextIsStop = radio;
    v.nextTooltip = !hasItem ? unavailable
        : radio                                 ? QStringLiteral("Stop Radio")
                                                : QStringLiteral("Skip to Next");
    v.repeatShown = !radio;
    v.repeatEnabled = hasItem;
    v.repeatTooltip = hasItem ? repeat.label : unavailable;
    v.repeatIcon = repeat.icon;
    v.repeatActive = repeat.active;
    v.speedShown = !radio;
    v.speedEnabled = hasItem;
    v.speedTooltip = hasItem ? QStringLiteral("Speed & Pitch") : unavailable;
    // Actions.
    v.liked = s.liked;
    v.likeUnavailable = likeUnavailable;
    // Stays enabled when liking is unavailable, so that a press still reaches runTogglePlayerLike,
    // which explains the refusal. favoriteAccessible is the flag that also takes the refusal into
    // account.
    v.favoriteEnabled = hasItem && !radio;
    v.favoriteAccessible = hasItem && !radio && !likeUnavailable;
    // The order goes from the most specific reason to the general one: a station first, then a
    // remote song, then the normal label.
    v.favoriteTooltip = radio ? QStringLiteral("Favorite is unavailable for radio")
        : likeUnavailable                        ? QStringLiteral("Like unavailable for remote songs")
        : hasItem                                ? (s.liked ? QStringLiteral("Liked") : QStringLiteral("Like"))
                                                 : unavailable;
    v.lyricsEnabled = hasItem && !radio;
    v.lyricsActive = in.lyricsActive;
    v.lyricsTooltip = radio ? QStringLiteral("Lyrics are unavailable for radio")
        : hasItem                              ? QStringLiteral("Lyrics")
                                               : unavailable;
    v.queueEnabled = queueAvailable;
    v.queueTooltip = radio ? QStringLiteral("Queue is unavailable for radio")
        : queueAvailable                      ? QStringLiteral("Queue")
                                              : unavailable;
    // Shuffle is marked only on a usable queue, and the accessible text follows the same
    // condition.
    v.queueShuffle = queueAvailable && in.queueShuffle;
    v.queueAccessible =
        queueAvailable && in.queueShuffle ? QStringLiteral("Queue, shuffle on") : QStringLiteral("Queue");
    v.mediaInfoEnabled = hasItem && !radio;
    v.mediaInfoTooltip = hasItem && !radio ? QStringLiteral("Track Info") : unavailable;
    v.miniPlayerTooltip = QStringLiteral("Open Mini Player");
    return v;
}

// pendingFirst_ decides whether a pending seek target counts as the position itself or only moves
// the slider. The player bar passes false, the Mini Player true.
DesktopPlaybackProgressState::DesktopPlaybackProgressState(Deps deps, bool pendingFirst, QObject* parent)
    : QObject(parent)
    , deps_(std::move(deps))
    , pendingFirst_(pendingFirst)
{
    PlaybackStateCells& playback = deps_.playbackState;
    connect(&playback.playerState(), &StateCell::changed, this, &DesktopPlaybackProgressState::onSnapshot);
    connect(&playback.playbackPosition(), &StateCell::changed, this, &DesktopPlaybackProgressState::update);
    connect(&playback.playbackBufferState(), &StateCell::changed, this, &DesktopPlaybackProgressState::update);
    // Takes over the present item and computes the first values, since the cells report only later
    // changes.
    onSnapshot();
}

DesktopPlaybackProgressState::~DesktopPlaybackProgressState() = default;

void DesktopPlaybackProgressState::onSnapshot()
{
    const PlaybackSnapshot& snapshot = deps_.playbackState.playerState().value();
    // A new item under a drag ends the drag.
    if (snapshot.currentSongId != itemId_ || snapshot.currentIndex != index_) {
        // The index is compared as well as the id, so moving to another queue entry with the same
        // song also ends a drag.
        itemId_ = snapshot.currentSongId;
        index_ = snapshot.currentIndex;
        if (preview_) {
            preview_->dispose();
        }
        // Without this the slider would keep the time dragged on the former item. It happens
        // before update, which would otherwise still use that value.
        drag_.reset();
    }
    update();
}

void DesktopPlaybackProgressState::update()
{
    // Counts each pass, including those that change nothing and return early.
    ++recomputations_;
    PlaybackStateCells& playback = deps_.playbackState;
    const PlaybackSnapshot& s = playback.playerState().value();
    const bool radio = s.radioStation.has_value();
    const bool hasItem = radio || (s.currentSongId && !s.currentSongId->isEmpty());
    const qint64 durationMs = toMs(s.duration);
    const bool seekable = !radio && durationMs > 0;
    // For a 200 s track at 50 s with a seek to 100 s pending, pendingFirst_ gives a position of
    // 100 s and a fraction of 0.5. Without it the position stays at 50 s and the fraction at 0.25,
    // while the slider value is 100000 either way.
    const Micros position = pendingFirst_ && s.pendingSeekTarget
        ? *s.pendingSeekTarget
        : playback.playbackPosition().latest().value_or(s.position);
    // An item that cannot be sought gets a range of 0 to 1, so the slider's range is never empty.
    const double maximum = seekable ? double(durationMs) : 1.0;
    double value = 0;
    if (seekable) {
        // A drag outranks the pending seek, and the pending seek outranks the reported position,
        // so ticks do not pull the handle away from the user.
        const double base = drag_ ? *drag_
            : (!pendingFirst_ && s.pendingSeekTarget) ? double(toMs(*s.pendingSeekTarget))
                                                      : double(toMs(position));
        value = std::clamp(base, 0.0, maximum);
    }
    // -1 stands for no buffer to show, which keeps it apart from a true position of 0.
    double secondary = -1;
    const std::optional<PlaybackBufferState> buffer = playback.playbackBufferState().latest();
    // A buffer report carries its song id. One left over from another song is ignored, as its
    // position would be measured against the wrong duration.
    if (seekable && buffer && buffer->songId == s.currentSongId && durationMs > 0 && buffer->bufferedPosition.count() > 0) {
        secondary = std::clamp(double(toMs(buffer->bufferedPosition)), 0.0, double(durationMs));
    }
    // Below one millisecond of duration the fraction is 0, which avoids a division by zero. It
    // follows the position and not the drag, so it stands still against the handle until the seek
    // takes effect.
    const double fraction = durationMs < 1 ? 0.0 : std::clamp(double(toMs(position)) / double(durationMs), 0.0, 1.0);
    const bool indeterminate = radio
        && (s.processingState == ProcessingState::loading || s.processingState == ProcessingState::buffering);
    // On a seekable item the elapsed text follows the slider value, so a drag shows the time under
    // the handle. A station shows its running position, and no item shows dashes.
    const QString elapsed = !hasItem ? QStringLiteral("--:--")
                                     : formatPlaybackTime(std::chrono::milliseconds(seekable ? qint64(value) : toMs(position)), true);
    const QString total = seekable ? formatPlaybackTime(std::chrono::milliseconds(durationMs), true) : QStringLiteral("--:--");
    // Each published field is compared, so a tick that alters none of them stays silent. A new
    // field has to be added both here and to the assignments below, or its changes would go
    // unnoticed.
    if (seekable == seekable_ && value == value_ && maximum == maximum_ && secondary == secondary_
        && fraction == fraction_ && indeterminate == indeterminate_ && radio == live_ && elapsed == elapsed_
        && total == total_) {
        return;
    }
    seekable_ = seekable;
    value_ = value;
    maximum_ = maximum;
    secondary_ = secondary;
    fraction_ = fraction;
    indeterminate_ = indeterminate;
    live_ = radio;
    elapsed_ = elapsed;
    total_ = total;
    emit changed();
}

void DesktopPlaybackProgressState::dragStarted(double valueMs)
{
    // Only holds the handle; the preview is not scheduled until the value moves.
    drag_ = valueMs;
    update();
}

void DesktopPlaybackProgressState::dragChanged(double valueMs)
{
    // Created at the first movement and then kept, so seeks without any drag movement never need
    // one.
    if (!preview_) {
        preview_ = std::make_unique<SeekDragPreview>(deps_.audioHandler.function());
    }
    preview_->schedule(qint64(std::llround(valueMs)));
    drag_ = valueMs;
    update();
}

void DesktopPlaybackProgressState::dragEnded(double valueMs)
{
    if (preview_) {
        // Cancelled before the final seek is launched, so that a scheduled preview does not
        // compete with the position the user let go at.
        preview_->cancel();
    }
    drag_.reset();
    if (const auto handler = deps_.audioHandler()) {
        // The slider works in milliseconds and the handler in microseconds. The value is rounded
        // first: 1234.6 becomes 1235 and then 1235000.
        launchDetached(handler->seek(Micros(std::llround(valueMs) * 1000)), QStringLiteral("Seek"));
    }
    update();
}

// A refused like gets a rejecting haptic and, if there is a notice controller, a message; the
// handler is not asked. Otherwise liked is the state before the press, so removing a like gives a
// tick and adding one a confirmation. The haptic comes at once and does not wait for the toggle.
void runTogglePlayerLike(const PlayerTransportDeps& deps, AppNoticeController* notices,
                         const std::optional<QString>& currentItemId, bool isExternalSource, bool liked)
{
    if (isLikeUnavailable(currentItemId, isExternalSource)) {
        TarloHaptics::reject(HapticCategory::likesAndAlerts);
        if (notices) {
            notices->show(QStringLiteral("Not available for remote tracks."), AppNoticeLevel::error);
        }
        return;
    }
    if (liked) {
        TarloHaptics::tick(HapticCategory::likesAndAlerts);
    } else {
        TarloHaptics::confirm(HapticCategory::likesAndAlerts);
    }
    if (const auto handler = deps.audioHandler()) {
        launchDetached(handler->toggleCurrentLiked(), QStringLiteral("Like"));
    }
}

// progress_ copies from deps_ after the parameter was moved into it, so deps_ must be declared
// before progress_. The playback and the mix are optional, and rebuild leaves defaults for
// whichever is absent.
DesktopPlayerBarModel::DesktopPlayerBarModel(Deps deps, Inputs inputs, QObject* parent)
    : QObject(parent)
    , deps_(std::move(deps))
    , inputs_(std::move(inputs))
    , progress_(std::make_unique<DesktopPlaybackProgressState>(
          DesktopPlaybackProgressState::Deps{deps_.playbackState, deps_.audioHandler}, false))
{
    if (inputs_.playback) {
        connect(inputs_.playback, &AppShellPlayback::playbackChanged, this, &DesktopPlayerBarModel::rebuild);
        connect(inputs_.playback, &AppShellPlayback::nowPlayingChanged, this, &DesktopPlayerBarModel::rebuild);
        connect(inputs_.playback, &AppShellPlayback::hasMediaChanged, this, &DesktopPlayerBarModel::rebuild);
    }
    if (inputs_.mix) {
        inputs_.mix->watch(this, [this] { rebuild(); });
    }
    connect(&deps_.volume, &StateCell::changed, this, &DesktopPlayerBarModel::volumeChanged);
    rebuild();
}

void DesktopPlayerBarModel::setWidth(double width)
{
    if (width != width_) {
        width_ = width;
        // Width and window height share this signal. It is sent on its own because a new size need
        // not lead to a different view.
        emit widthChanged();
        rebuild();
    }
}

void DesktopPlayerBarModel::setWindowHeight(double height)
{
    if (height != windowHeight_) {
        windowHeight_ = height;
        emit widthChanged();
        rebuild();
    }
}

// Has no signal of its own; the change is announced through the view that rebuild produces.
void DesktopPlayerBarModel::setLyricsActive(bool active)
{
    if (active != lyricsActive_) {
        lyricsActive_ = active;
        rebuild();
    }
}

double DesktopPlayerBarModel::volume() const
{
    return deps_.volume.volume();
}

// Collects everything anew on each call, so it does not matter which signal led here or in which
// order several arrive.
void DesktopPlayerBarModel::rebuild()
{
    PlayerBarInputs in;
    if (inputs_.playback) {
        in.snapshot = inputs_.playback->snapshot();
        in.facts = inputs_.playback->nowPlaying();
    }
    in.width = width_;
    in.heightClass = desktopHeightClassFor(windowHeight_);
    in.lyricsActive = lyricsActive_;
    in.queueShuffle = in.snapshot.shuffleMode != ShuffleModeValue::none;
    if (inputs_.mix) {
        in.mix = inputs_.mix->view();
        // Without a song id the availability stays unset, which playerBarViewFor treats as
        // unknown.
        if (in.snapshot.currentSongId) {
            in.mixSeedAvailable = inputs_.mix->serverMixSeedAvailable(*in.snapshot.currentSongId);
        }
    }
    PlayerBarView next = playerBarViewFor(in);
    // Stored before the signal, so that slots reading the view get the new one. builds_ counts
    // views that differed, not calls.
    if (next != view_) {
        view_ = std::move(next);
        ++builds_;
        emit viewChanged();
    }
}

void DesktopPlayerBarModel::playPause()
{
    runTogglePlayPause(deps_);
}

void DesktopPlayerBarModel::previous()
{
    runSkipToPrevious(deps_);
}

void DesktopPlayerBarModel::next()
{
    if (inputs_.playback) {
        runSkipToNextOrStop(deps_, inputs_.playback->snapshot());
    }
}

void DesktopPlayerBarModel::cycleRepeat()
{
    if (inputs_.playback) {
        runCycleRepeat(deps_, inputs_.playback->snapshot().repeatMode);
    }
}

void DesktopPlayerBarModel::toggleLike()
{
    if (!inputs_.playback) {
        return;
    }
    // The like state and the id come from the same snapshot, so the haptic matches the song the
    // press was meant for.
    const PlaybackSnapshot& s = inputs_.playback->snapshot();
    runTogglePlayerLike(deps_, inputs_.notices, s.currentSongId, inputs_.playback->nowPlaying().isExternal, s.liked);
}

void DesktopPlayerBarModel::toggleInstantMix()
{
    // All three are needed: the mix to run the task, the playback to ask, and a song id as the
    // seed.
    if (inputs_.mix && inputs_.playback && inputs_.playback->snapshot().currentSongId) {
        launchDetached(inputs_.mix->reseedPreferredMix(*inputs_.playback->snapshot().currentSongId),
                       QStringLiteral("Preferred mix"));
    }
}

void DesktopPlayerBarModel::pressQueue()
{
    // The stored view decides, so a press does nothing whenever the button is shown as disabled.
    // pressLyrics works the same way.
    if (view_.queueEnabled) {
        inputs_.onQueuePressed();
    }
}

void DesktopPlayerBarModel::pressLyrics()
{
    if (view_.lyricsEnabled) {
        inputs_.onLyricsPressed();
    }
}

void DesktopPlayerBarModel::openMiniPlayer()
{
    if (inputs_.window) {
        inputs_.window->setMiniPlayerActive(true);
    }
}

void DesktopPlayerBarModel::setVolumeLive(double value)
{
    runSetVolume(deps_, value, false);
}

void DesktopPlayerBarModel::setVolumeSettled(double value)
{
    runSetVolume(deps_, value, true);
}

void DesktopPlayerBarModel::toggleMute()
{
    runToggleMute(deps_);
}

void DesktopPlayerBarModel::titlePressed()
{
    // titleLink implies an item with a title that is not blank, so the title handed on below is
    // never a placeholder.
    if (!inputs_.playback || !view_.titleLink) {
        return;
    }
    const ShellNowPlayingFacts& facts = inputs_.playback->nowPlaying();
    const QString title = facts.title.value_or(QString());
    if (view_.radio) {
        // A station's stream title: the songs of that title.
        inputs_.openSearch(title, SearchResultType::songs);
        return;
    }
    // Missing ids and names are passed as empty strings, so the hook has to cope with any of them
    // but the title being empty.
    inputs_.openTitle(facts.artistId.value_or(QString()), facts.artist.value_or(QString()), title,
                      facts.albumId.value_or(QString()));
}

void DesktopPlayerBarModel::artistPressed()
{
    if (!inputs_.playback || !view_.artistLink) {
        return;
    }
    const ShellNowPlayingFacts& facts = inputs_.playback->nowPlaying();
    // A station's artist line is plain stream text, so it leads to a search instead of an artist
    // page.
    if (view_.radio) {
        inputs_.openSearch(facts.artist.value_or(QString()), SearchResultType::artists);
        return;
    }
    inputs_.openArtist(facts.artistId.value_or(QString()), facts.artist.value_or(QString()));
}

void DesktopPlayerBarModel::artistNamePressed(const QString& name)
{
    // Serves the separate names of a station's artist line; a blank name would start an empty
    // search.
    if (!name.trimmed().isEmpty()) {
        inputs_.openSearch(name, SearchResultType::artists);
    }
}

void DesktopPlayerBarModel::artworkPressed()
{
    if (!inputs_.playback || !view_.hasItem || view_.radio) {
        return; // a station's artwork viewer is the viewer route's
    }
    const ShellNowPlayingFacts& facts = inputs_.playback->nowPlaying();
    inputs_.openAlbum(facts.albumId.value_or(QString()), facts.artistId.value_or(QString()),
                      facts.artist.value_or(QString()));
}

void runSkipToPrevious(const PlayerTransportDeps& deps)
{
    if (const auto handler = deps.audioHandler()) {
        launchDetached(handler->skipToPrevious(), QStringLiteral("Skip to previous"));
    }
}

// A station has no next item, so the same button stops it. The snapshot comes from the caller,
// which keeps the choice in line with what its model shows.
void runSkipToNextOrStop(const PlayerTransportDeps& deps, const PlaybackSnapshot& snapshot)
{
    const auto handler = deps.audioHandler();
    if (!handler) {
        return;
    }
    if (snapshot.radioStation) {
        launchDetached(handler->stop(), QStringLiteral("Stop radio"));
    } else {
        launchDetached(handler->skipToNext(), QStringLiteral("Skip to next"));
    }
}

// The next mode is worked out from the mode the caller passes, not from the handler's present one,
// so two quick presses on the same snapshot ask for the same mode.
void runCycleRepeat(const PlayerTransportDeps& deps, RepeatModeValue current)
{
    if (const auto handler = deps.audioHandler()) {
        launchDetached(handler->setRepeatMode(nextRepeatMode(current)), QStringLiteral("Repeat"));
    }
}

void runSetVolume(const PlayerTransportDeps& deps, double value, bool persist, const QString& settleSource)
{
    // A live value is neither persisted nor logged, which keeps a moving slider from writing a log
    // line at each step.
    if (!persist) {
        launchDetached(deps.volume.setVolume(value, false), QStringLiteral("Volume"));
        return;
    }
    // The coroutine takes its values as parameters, which are copied into its frame. Captures
    // would live in the lambda object, which is gone once this function returns while the task may
    // still be waiting. The controller is held by pointer and has to outlive the task.
    auto settle = [](PlaybackVolumeController* volume, double next, QString source) -> QCoro::Task<void> {
        // Logs the value the controller returns, which may differ from the one asked for, with two
        // decimals: 0.456 appears as 0.46.
        const double applied = co_await volume->setVolume(next, true);
        AppLogger::debug(QStringLiteral("[ACP_INPUT] volume source=%1 value=%2").arg(source).arg(applied, 0, 'f', 2));
    };
    launchDetached(settle(&deps.volume, value, settleSource), QStringLiteral("Volume"));
}

void runToggleMute(const PlayerTransportDeps& deps, const QString& source)
{
    // Free of captures for the same reason as the settle task. The volume logged is the one in
    // force after the toggle, as the controller returns it.
    auto mute = [](PlaybackVolumeController* volume, QString from) -> QCoro::Task<void> {
        const double applied = co_await volume->toggleMute();
        AppLogger::debug(QStringLiteral("[ACP_INPUT] volume source=%1 value=%2").arg(from).arg(applied, 0, 'f', 2));
    };
    launchDetached(mute(&deps.volume, source), QStringLiteral("Mute"));
}

} // namespace tarlo
