#pragma once

#include "api/models/listenbrainz_models.h"
#include "features/home/data/listenbrainz_playlist_rematch.h"
#include "features/library/domain/track_match_kind.h"
#include "providers/async_value.h"

#include <QDate>
#include <QHash>
#include <QList>
#include <QLocale>
#include <QObject>
#include <QSet>
#include <QString>

#include <optional>
#include <utility>

namespace tarlo {

class AppLocalizations;

// The page's title before a playlist is known: the two weekly names, else
// "ListenBrainz Weekly".
QString weeklyScreenTitle(const QString& sourcePatch);

namespace weekly_screen_enums {
Q_NAMESPACE
// What the page shows for its source patch.
enum class WeeklyScreenBody { loading, error, empty, content };
Q_ENUM_NS(WeeklyScreenBody)
} // namespace weekly_screen_enums
using weekly_screen_enums::WeeklyScreenBody;

struct WeeklyScreenState {
    WeeklyScreenBody body = WeeklyScreenBody::loading;
    std::optional<ListenBrainzDiscoverPlaylist> playlist;
};
// The first playlist of the stream's current list with this source patch,
// else the last one found (a refresh that drops or fails keeps it); without
// one: the error, a loaded list without it, or loading.
WeeklyScreenState weeklyScreenState(const AsyncValue<QList<ListenBrainzDiscoverPlaylist>>& stream,
                                    const QString& sourcePatch,
                                    const std::optional<ListenBrainzDiscoverPlaylist>& lastPlaylist);

// The playlist's own date, else the date of "week of YYYY-MM-DD" in its
// title, else today.
QDate weeklyPlaylistWeekDate(const ListenBrainzDiscoverPlaylist& playlist, const QDateTime& now);
// "ListenBrainz • Apr 27, 2026 • 35 tracks • <match summary>".
QString weeklyPlaylistDetails(const ListenBrainzDiscoverPlaylist& playlist, const AppLocalizations& texts,
                              const QDateTime& now, const QLocale& locale);

// One recommendation as its row shows it.
struct WeeklyRecommendationRow {
    // "weekly-row-<index>".
    QString key;
    int number = 0;
    // A confirmed library row: the standard track row of localSong.
    bool libraryRow = false;
    bool pending = false;
    // Not pending and not matched with a song: dimmed, searchable.
    bool unresolved = false;
    // The song a tap plays; none for an unresolved row.
    std::optional<Song> song;
    std::optional<SongsTableData> localSong;
    QString title;
    QString artist;
    QString album;
    qint64 duration = 0;
    QString coverArt;
    bool isRemote = false;
    // Matching, ambiguous or unavailable; none for a playable row.
    TrackMatchLabelKind status = TrackMatchLabelKind::none;
    bool operator==(const WeeklyRecommendationRow&) const = default;
};
QList<WeeklyRecommendationRow> weeklyRecommendationRows(const ListenBrainzDiscoverPlaylist& playlist);

// The search a recommendation's "Search" opens: title, a space and its
// creator, trimmed.
QString weeklyRecommendationSearch(const ListenBrainzPlaylistTrack& track);

// A tap on recommendation `index`: the matched songs in order and the
// tapped one's place among them; none when that recommendation has no song.
std::optional<std::pair<QList<Song>, int>> weeklyPlaybackAt(
    const QList<ListenBrainzResolvedRecommendation>& recommendations, int index);

// The library rows "Download Album" queues: the confirmed local matches.
QList<SongsTableData> weeklyMatchedLibrarySongs(const ListenBrainzDiscoverPlaylist& playlist);

// The action bar: enablement and the match button's label.
struct WeeklyActionStates {
    bool canPlay = false;
    bool canDownload = false;
    bool canMatch = false;
    bool matching = false;
    QString matchLabel;
    bool operator==(const WeeklyActionStates&) const = default;
};
WeeklyActionStates weeklyActionStates(const ListenBrainzDiscoverPlaylist& playlist, const QSet<QString>& matching,
                                      const QHash<QString, ListenBrainzRematchProgress>& progress);

// "Matched <a> of <b> tracks" ("1 track" for one).
QString weeklyMatchedNotice(const ListenBrainzDiscoverPlaylist& result);

// The playlist's covers for the mosaic, at most four.
QStringList weeklyMosaicCovers(const ListenBrainzDiscoverPlaylist& playlist);

} // namespace tarlo
