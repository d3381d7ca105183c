#pragma once

#include "database/tables/songs_table.h"
#include "features/player/domain/playback_types.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace tarlo {

enum class TarloPreviousTrackAction { none, restartCurrent, skipToPrevious };
enum class TrackNavigationFeedback { restartCurrent, unavailableNext, unavailablePrevious };
enum class TrackArtworkMotion { automatic, manual };
enum class WideNowPlayingPanel { none, queue, settings };

// "_TrackNavigationFeedback.unavailableNext" and the value names alone.
QString trackNavigationFeedbackName(TrackNavigationFeedback feedback);
QString trackNavigationFeedbackLabel(TrackNavigationFeedback feedback);
QString wideNowPlayingPanelName(WideNowPlayingPanel panel);

TarloPreviousTrackAction resolvePreviousTrackAction(std::optional<int> index, Micros position, int length);
std::optional<QString> nextQueueItemId(const PlaybackSnapshot& snapshot);
// `position`: the one the handler reported last.
bool canChangeTrackManually(const PlaybackSnapshot& snapshot, ManualTrackChangeDirection direction, Micros position);

// The texts and keys of what plays, with their fallbacks.
struct NowPlayingLabels {
    bool radio = false;
    QString title;
    QString artist;
    QString album;
    // Without fallbacks, for the actions.
    QString rawTitle;
    QString rawArtist;
    QString rawAlbum;
    std::optional<QString> artistId;
    std::optional<QString> coverArtId;
    std::optional<QString> artworkUrl;
    QString identityKey;
    QString artworkKey;
    // The navigation actions into the library: none for a station.
    bool hasTitleAction = false;
    bool hasArtistAction = false;
    bool hasAlbumAction = false;
    // A station's title taps to a song search for its stream title.
    bool titleSearch = false;
    bool external = false;
    // Radio: the stream artist split into names, each a search.
    QStringList artistEntries;
    bool operator==(const NowPlayingLabels&) const = default;
};
NowPlayingLabels nowPlayingLabelsFor(const PlaybackSnapshot& snapshot, const std::optional<SongsTableData>& song,
                                     const std::optional<PlaybackQueueItem>& item);

// What the full-screen lyrics page opened for one song shows: the current
// item when there is one (the queue moved on), with the page's own title
// only for its own song.
struct FullscreenLyricsTarget {
    Q_GADGET
    Q_PROPERTY(QString songId MEMBER songId CONSTANT FINAL)
    Q_PROPERTY(QString title MEMBER title CONSTANT FINAL)

public:
    QString songId;
    QString title;
    bool operator==(const FullscreenLyricsTarget&) const = default;
};
// `currentTitle`: the current song's row title, else its queue item's title
// (empty when neither is known).
FullscreenLyricsTarget fullscreenLyricsTargetFor(const QString& pageSongId, const QString& pageTitle,
                                                 const std::optional<QString>& currentItemId,
                                                 const QString& currentTitle);

// The swipe offset of the artwork, a fraction of its width (negative
// towards the next track).
struct ArtSwipe {
    static constexpr double kCommit = 0.28;
    static constexpr double kRubberBand = 0.08;
    static constexpr double kSettleFraction = 0.24;
    static constexpr double kFlingVelocity = 980;
    // The value after a drag by `delta` pixels over an artwork `width` wide.
    static double dragged(double value, double delta, double width, bool nextAllowed, bool previousAllowed);
    // None: settle back; else the direction to change to.
    static std::optional<ManualTrackChangeDirection> released(double value, double velocity);
    // The scale of the artwork at a swipe value.
    static double scaleAt(double value);
};

// The motion of a change of the current item: the pending cue is consumed
// when it started from the item seen last.
struct ArtworkMotionStep {
    TrackArtworkMotion motion = TrackArtworkMotion::automatic;
    bool cueConsumed = false;
};
ArtworkMotionStep resolveArtworkMotion(const std::optional<QString>& previous, const std::optional<QString>& current,
                                       const std::optional<TransportVisualCue>& pending, TrackArtworkMotion kept);

// Switch durations in ms, zero under reduced motion.
int artworkSwitchMs(TrackArtworkMotion motion, bool reducedMotion);
int trackTextSwitchMs(TrackArtworkMotion motion, bool reducedMotion);

// The wide vertical swipe: what one update or release asks for.
class WideSwipe {
public:
    enum class Act { nothing, swipeDown, openQueue };
    static constexpr double kDownDistance = 72;
    static constexpr double kUpDistance = -96;
    static constexpr double kFlingVelocity = 320;

    void start() { distance_ = 0, handled_ = false; }
    Act update(double delta, bool upOpensQueue);
    Act end(double velocity, bool upOpensQueue);
    double distance() const { return distance_; }
    bool handled() const { return handled_; }

private:
    double distance_ = 0;
    bool handled_ = false;
};

} // namespace tarlo
