#pragma once

#include "database/tables/albums_table.h"
#include "database/tables/songs_table.h"
#include "features/player/domain/playback_adjustments.h"
#include "features/player/domain/playback_types.h"
#include "features/player/domain/replay_gain.h"

#include <QList>
#include <QString>

#include <optional>
#include <utility>

namespace tarlo {

// Numbers of the now-playing texts. Rates step by 1024 and by 1000 Hz; a
// whole quotient has no decimal, any other one decimal, ties away from zero.
QString formatKhz(qint64 hertz);             // 44100 -> "44.1 kHz", 48000 -> "48 kHz"
QString formatBitRate(qint64 kilobitsPerSecond); // 1023 -> "1023 Kb/s", 1536 -> "1.5 Mb/s"
QString formatBitDepth(qint64 bits);         // "24-bit"
// The part after the last "/" of a MIME type, upper-cased; none when empty.
std::optional<QString> formatFromContentType(const std::optional<QString>& contentType);
// The first usable sample rate of the engine's extras (see the key order in
// the .cpp); a whole number below 1 under a key ends the search with none.
std::optional<qint64> sampleRateFromExtras(const QueueItemExtras& extras);
// The engine plays a transcoded stream (a bridge, or the server transcodes).
bool isTranscodedPlayback(const QueueItemExtras& extras);

// A signed level in dB with the given decimals: "+" above 0, U+2212 below,
// and a value that rounds to zero unsigned ("0.0", never "−0.0").
QString formatSignedDecibels(double value, int decimals);

QString formatAudioQuality(const std::optional<PlaybackQueueItem>& item, const std::optional<SongsTableData>& song);
QString formatReplayGainSummary(const ReplayGainDecision& decision, bool untaggedAutomatic);
QString formatQueuePosition(const PlaybackSnapshot& snapshot);
// The album's year, else "-": the songs table has no release date, and its
// created_at is when the server added the file.
QString formatReleaseDate(const std::optional<SongsTableData>& song, const std::optional<AlbumsTableData>& album);
QString formatSpeedAndPitch(const PlaybackAdjustments& adjustments);
QString formatRatingSummary(const std::optional<SongsTableData>& song);

enum class NowPlayingInfoAction { none, trackInfo, replayGainSettings, queue, speedAndPitch };

// One information cell of the now-playing screen.
struct NowPlayingInfoPage {
    QString icon;
    QString label;
    QString value;
    std::optional<QString> badgeIcon;
    std::optional<QString> badgeLabel;
    bool isRating = false;
    NowPlayingInfoAction action = NowPlayingInfoAction::none;
    bool operator==(const NowPlayingInfoPage&) const = default;
};

struct NowPlayingInfoInputs {
    std::optional<PlaybackAdjustments> adjustments;
    std::optional<AlbumsTableData> album;
    std::optional<PlaybackQueueItem> queueItem;
    PlaybackSnapshot snapshot;
    std::optional<ReplayGainDecision> decision;
    double defaultSpeed = 1.0;
    std::optional<SongsTableData> song;
    bool untaggedAutomatic = true;
};

QList<NowPlayingInfoPage> buildNowPlayingInfoPages(const NowPlayingInfoInputs& inputs);
// The action label and the hold hint of a cell that has an action.
std::pair<QString, QString> nowPlayingInfoActionText(const NowPlayingInfoPage& page);
// Whether the cell's action may run now: Track Info needs a song row, the
// queue and speed cells a queue, and none of those three while a station plays.
bool nowPlayingInfoActionAvailable(NowPlayingInfoAction action, const PlaybackSnapshot& snapshot, bool hasSong);

// The level for untagged songs: the fixed one when set, else the automatic
// level last computed, else -8 dB.
double untaggedReplayGainDbOrDefault(std::optional<double> lastAutomatic, std::optional<double> fixedDb);

// The one-cell-at-a-time panel: which cell shows, found again by its label
// when the list changes; taps step, a long press runs the cell's target.
class NowPlayingInfoPanelState {
public:
    enum class LongPress { none, action, openRating, ignored };

    // The shown position in this list.
    int shownIndex(const QList<NowPlayingInfoPage>& pages) const;
    bool editing(const QList<NowPlayingInfoPage>& pages, bool hasSong) const;
    void tap(const QList<NowPlayingInfoPage>& pages);
    // What the long press does: the cell's action (when it may run), opening
    // the stars of the rating cell, nothing, or nothing while editing.
    LongPress longPress(const QList<NowPlayingInfoPage>& pages, const PlaybackSnapshot& snapshot, bool hasSong);
    // A rating was chosen: the editor closes first.
    void ratingChosen() { editingRating_ = false; }

private:
    int index_ = 0;
    std::optional<QString> shownLabel_;
    bool editingRating_ = false;
};

} // namespace tarlo
