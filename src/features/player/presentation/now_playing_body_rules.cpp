/*
 * Turns a playback snapshot and raw gesture numbers into the decisions and texts a now-playing
 * screen needs, without touching any view. The snapshot rules build on one another: whether a
 * track change is possible is answered through the next-item lookup and the previous-track rule.
 * Artwork drags are computed by free calculations in which the caller keeps the offset and feeds
 * it back in. The wide vertical swipe is the only part that holds state between calls, and it acts
 * at most once between resets.
 */
#include "features/player/presentation/now_playing_body_rules.h"

#include "utils/artist_names.h"

#include <algorithm>
#include <cmath>

namespace tarlo {

namespace {

QString nonEmpty(const std::optional<QString>& text)
{
    return text.value_or(QString());
}

QString firstNonEmpty(std::initializer_list<QString> texts, const QString& fallback)
{
    for (const QString& text : texts) {
        if (!text.isEmpty()) {
            return text;
        }
    }
    return fallback;
}

// Folds empty text into nullopt, so callers can test or default the result once instead of
// checking for both absent and empty.
std::optional<QString> present(const std::optional<QString>& text)
{
    return text && !text->isEmpty() ? text : std::nullopt;
}

} // namespace

QString trackNavigationFeedbackName(TrackNavigationFeedback feedback)
{
    switch (feedback) {
    case TrackNavigationFeedback::restartCurrent:
        return QStringLiteral("restartCurrent");
    case TrackNavigationFeedback::unavailableNext:
        return QStringLiteral("unavailableNext");
    case TrackNavigationFeedback::unavailablePrevious:
        return QStringLiteral("unavailablePrevious");
    }
    return {};
}

// Both restartCurrent and unavailablePrevious get the restart text; only unavailableNext has
// wording of its own.
QString trackNavigationFeedbackLabel(TrackNavigationFeedback feedback)
{
    return feedback == TrackNavigationFeedback::unavailableNext ? QStringLiteral("No next track")
                                                                : QStringLiteral("Restarting current track");
}

QString wideNowPlayingPanelName(WideNowPlayingPanel panel)
{
    switch (panel) {
    case WideNowPlayingPanel::none:
        return QStringLiteral("none");
    case WideNowPlayingPanel::queue:
        return QStringLiteral("queue");
    case WideNowPlayingPanel::settings:
        return QStringLiteral("settings");
    }
    return {};
}

// An index outside 0..length-1, or none, gives no action at all. For index 2 of 5, a position of
// exactly 3,000,000 µs still skips back, while one microsecond more restarts. Index 0 restarts at
// any position because nothing precedes it.
TarloPreviousTrackAction resolvePreviousTrackAction(std::optional<int> index, Micros position, int length)
{
    if (length <= 0 || !index || *index < 0 || *index >= length) {
        return TarloPreviousTrackAction::none;
    }
    if (position <= Micros(3'000'000) && *index > 0) {
        return TarloPreviousTrackAction::skipToPrevious;
    }
    return TarloPreviousTrackAction::restartCurrent;
}

std::optional<QString> nextQueueItemId(const PlaybackSnapshot& snapshot)
{
    if (snapshot.radioStation || snapshot.queueSongIds.isEmpty() || !snapshot.currentIndex) {
        return std::nullopt;
    }
    const int index = *snapshot.currentIndex;
    // Keeps at() within bounds and ends the queue without wrapping: with 3 ids and index 2, 2 + 1
    // reaches the size and there is no next item.
    if (index < 0 || index + 1 >= snapshot.queueSongIds.size()) {
        return std::nullopt;
    }
    return snapshot.queueSongIds.at(index + 1);
}

bool canChangeTrackManually(const PlaybackSnapshot& snapshot, ManualTrackChangeDirection direction, Micros position)
{
    if (snapshot.radioStation) {
        return false;
    }
    if (direction == ManualTrackChangeDirection::next) {
        return nextQueueItemId(snapshot).has_value();
    }
    // A restart does not count as a change of track, so going back is refused once the position
    // passes three seconds, even in the middle of the queue.
    return resolvePreviousTrackAction(snapshot.currentIndex, position, int(snapshot.queueSongIds.size()))
        == TarloPreviousTrackAction::skipToPrevious;
}

// The song row wins over the queue item field by field, so a row with a title but no artist can be
// completed by the item's artist. A station takes precedence over both and returns early, which
// leaves the three has...Action flags false and rawAlbum empty.
NowPlayingLabels nowPlayingLabelsFor(const PlaybackSnapshot& snapshot, const std::optional<SongsTableData>& song,
                                     const std::optional<PlaybackQueueItem>& item)
{
    NowPlayingLabels l;
    if (snapshot.radioStation) {
        const RadioStationMetadata& station = *snapshot.radioStation;
        l.radio = true;
        const QString title = nonEmpty(station.title);
        const QString artist = nonEmpty(station.artist);
        l.title = firstNonEmpty({title, station.stationName}, QStringLiteral("Radio"));
        l.artist = firstNonEmpty({artist, station.stationName}, QString());
        l.album = QStringLiteral("LIVE");
        l.rawTitle = title;
        l.rawArtist = artist;
        l.artworkUrl = present(station.artUrl);
        // The key follows the stream's metadata, not the station name, so a new stream title
        // counts as a new identity. Title "A" and artist "B" without art give "radio:A:B:".
        l.identityKey = QStringLiteral("radio:") + title + QLatin1Char(':') + artist + QLatin1Char(':')
            + nonEmpty(station.artUrl);
        l.artworkKey = l.identityKey + QLatin1Char(':') + l.artworkUrl.value_or(QStringLiteral("no-art"));
        l.titleSearch = !title.isEmpty();
        if (!artist.trimmed().isEmpty()) {
            l.artistEntries = splitArtistNames(artist);
        }
        return l;
    }
    const QString rowTitle = song ? song->title : QString();
    const QString rowArtist = song ? nonEmpty(song->artistName) : QString();
    const QString rowAlbum = song ? nonEmpty(song->albumName) : QString();
    const QString itemTitle = item ? item->title : QString();
    const QString itemArtist = item ? nonEmpty(item->artist) : QString();
    const QString itemAlbum = item ? nonEmpty(item->album) : QString();
    l.title = firstNonEmpty({rowTitle, itemTitle}, QStringLiteral("Unknown track"));
    l.artist = firstNonEmpty({rowArtist, itemArtist}, QStringLiteral("Unknown artist"));
    l.album = firstNonEmpty({rowAlbum, itemAlbum}, QStringLiteral("Unknown album"));
    // Same order as the shown texts but ending in an empty string, so the action flags below can
    // tell a known name from a placeholder such as "Unknown track".
    l.rawTitle = firstNonEmpty({rowTitle, itemTitle}, QString());
    l.rawArtist = firstNonEmpty({rowArtist, itemArtist}, QString());
    l.rawAlbum = firstNonEmpty({rowAlbum, itemAlbum}, QString());
    if (song && song->artistId && !song->artistId->isEmpty()) {
        l.artistId = song->artistId;
    } else if (item) {
        // Reached when the row has no usable artist id. Extras are loosely typed, so only a real,
        // non-empty string is taken.
        const QVariant extra = item->extras.value(QStringLiteral("artistId"));
        if (extra.typeId() == QMetaType::QString && !extra.toString().isEmpty()) {
            l.artistId = extra.toString();
        }
    }
    l.coverArtId = song ? present(song->coverArt) : std::nullopt;
    if (item && item->artUri && !item->artUri->isEmpty()) {
        l.artworkUrl = item->artUri->toString();
    }
    l.external = song && song->isExternal;
    l.hasTitleAction = !l.rawTitle.isEmpty();
    l.hasArtistAction = l.artistId.has_value() || !l.rawArtist.isEmpty();
    l.hasAlbumAction = (song && song->albumId && !song->albumId->isEmpty()) || !l.rawAlbum.isEmpty();
    const QString id = snapshot.currentSongId ? *snapshot.currentSongId
                                              : (item ? item->id : QStringLiteral("none"));
    l.identityKey = QStringLiteral("song:") + id;
    // Cover art id decides the key before the artwork URL, though both fields stay filled. Song
    // "7" with neither gives "song:7:no-art".
    l.artworkKey = l.identityKey + QLatin1Char(':')
        + (l.coverArtId ? *l.coverArtId : l.artworkUrl.value_or(QStringLiteral("no-art")));
    return l;
}

FullscreenLyricsTarget fullscreenLyricsTargetFor(const QString& pageSongId, const QString& pageTitle,
                                                 const std::optional<QString>& currentItemId,
                                                 const QString& currentTitle)
{
    // An empty current id is treated like none, so the page stays on the song it was opened for.
    const QString shown = currentItemId && !currentItemId->isEmpty() ? *currentItemId : pageSongId;
    if (shown == pageSongId) {
        return {shown, pageTitle};
    }
    return {shown, currentTitle.isEmpty() ? QStringLiteral("Unknown track") : currentTitle};
}

// Pixels become a fraction of the width, with 1 standing in for a width not yet known to avoid
// dividing by zero. Over 400 pixels, a 40 pixel drag from 0 gives 0.1 when allowed. When it is
// not, the step shrinks to 0.28 * 0.1 = 0.028 and the offset stops at 0.08.
double ArtSwipe::dragged(double value, double delta, double width, bool nextAllowed, bool previousAllowed)
{
    const double w = width > 0 ? width : 1;
    const double tentative = value + delta / w;
    const bool towardsPrevious = tentative >= 0;
    const bool allowed = towardsPrevious ? previousAllowed : nextAllowed;
    if (allowed) {
        return std::clamp(tentative, -kCommit, kCommit);
    }
    return std::clamp(value + kCommit * delta / w, -kRubberBand, kRubberBand);
}

// Either distance or speed is enough to commit, and both limits themselves still settle back. An
// offset of 0.1 at velocity 500 settles, 0.25 at rest goes to the previous track, and -0.1 at
// velocity -1200 goes to the next.
std::optional<ManualTrackChangeDirection> ArtSwipe::released(double value, double velocity)
{
    if (std::abs(value) <= kSettleFraction && std::abs(velocity) <= kFlingVelocity) {
        return std::nullopt;
    }
    if (value < -0.02) {
        return ManualTrackChangeDirection::next;
    }
    if (value > 0.02) {
        return ManualTrackChangeDirection::previous;
    }
    // Within 0.02 of the centre the offset says too little about direction, so the sign of the
    // fling decides.
    return velocity >= 0 ? ManualTrackChangeDirection::previous : ManualTrackChangeDirection::next;
}

double ArtSwipe::scaleAt(double value)
{
    // Shrinks evenly on both sides: 0.14 is half of kCommit and gives 0.9925, and full travel
    // gives 0.985.
    const double p = std::clamp(std::abs(std::clamp(value, -kCommit, kCommit)) / kCommit, 0.0, 1.0);
    return 1 - 0.015 * p;
}

ArtworkMotionStep resolveArtworkMotion(const std::optional<QString>& previous, const std::optional<QString>& current,
                                       const std::optional<TransportVisualCue>& pending, TrackArtworkMotion kept)
{
    // Without a change of item the motion chosen last stays in force, and a pending cue is left
    // for the change it belongs to.
    if (!previous || previous == current) {
        return {kept, false};
    }
    if (!current) {
        return {TrackArtworkMotion::automatic, false};
    }
    // The cue names the item being left, so it is matched against previous, not current. A match
    // consumes it even when its intent is not next or previous; a cue for another item stays
    // pending.
    if (pending && pending->itemId == previous) {
        const bool manual =
            pending->intent == TransportVisualIntent::next || pending->intent == TransportVisualIntent::previous;
        return {manual ? TrackArtworkMotion::manual : TrackArtworkMotion::automatic, true};
    }
    return {TrackArtworkMotion::automatic, false};
}

int artworkSwitchMs(TrackArtworkMotion motion, bool reducedMotion)
{
    if (reducedMotion) {
        return 0;
    }
    return motion == TrackArtworkMotion::manual ? 220 : 160;
}

int trackTextSwitchMs(TrackArtworkMotion motion, bool reducedMotion)
{
    if (reducedMotion) {
        return 0;
    }
    return motion == TrackArtworkMotion::manual ? 300 : 160;
}

// Positive deltas add up towards the swipe down: 40 and then 32 reach 72 and trigger it. After
// that handled_ silences further updates until start() or end().
WideSwipe::Act WideSwipe::update(double delta, bool upOpensQueue)
{
    if (handled_) {
        return Act::nothing;
    }
    distance_ += delta;
    if (distance_ >= kDownDistance) {
        handled_ = true;
        return Act::swipeDown;
    }
    // With the queue unavailable, handled_ stays false, so the same gesture can still turn round
    // and become a swipe down.
    if (distance_ <= kUpDistance && upOpensQueue) {
        handled_ = true;
        return Act::openQueue;
    }
    return Act::nothing;
}

WideSwipe::Act WideSwipe::end(double velocity, bool upOpensQueue)
{
    Act act = Act::nothing;
    if (!handled_) {
        if (velocity < -kFlingVelocity && upOpensQueue) {
            act = Act::openQueue;
        } else if (velocity > kFlingVelocity) {
            act = Act::swipeDown;
        }
    }
    // Resetting here, after handled_ has been read, lets the next gesture start from zero. A
    // gesture that already acted in update() therefore ends with nothing, whatever its velocity.
    start();
    return act;
}

} // namespace tarlo
