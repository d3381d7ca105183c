#pragma once

#include "api/models/listenbrainz_models.h"
#include "api/models/song.h"
#include "database/tables/songs_table.h"
#include "features/downloads/domain/outside_track_matcher.h"
#include "features/library/domain/artist_top_tracks.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace tarlo {

// An outside track to look for in the library.
struct TrackMatchQuery {
    QString title;
    QString artist;
    std::optional<QString> album;
    std::optional<qint64> durationSeconds;
    std::optional<QString> recordingMbid;

    static TrackMatchQuery fromSeed(const ArtistTopTrackSeed& seed);
    static TrackMatchQuery fromListenBrainz(const ListenBrainzPlaylistTrack& track);
    bool operator==(const TrackMatchQuery&) const = default;
};

// One library song with its match keys computed once.
class TrackMatchCandidate {
public:
    static TrackMatchCandidate fromSong(const Song& song);
    static TrackMatchCandidate fromRow(const SongsTableData& row);

    const Song& song() const { return song_; }
    const std::optional<QString>& recordingMbid() const { return recordingMbid_; }
    const std::optional<SongsTableData>& row() const { return row_; }
    const QString& titleKey() const { return titleKey_; }
    const QString& artistKey() const { return artistKey_; }
    const QString& albumKey() const { return albumKey_; }
    // Computed on first use.
    const QString& editionTitle() const;

private:
    TrackMatchCandidate(Song song, std::optional<QString> recordingMbid, std::optional<SongsTableData> row);

    Song song_;
    std::optional<QString> recordingMbid_;
    std::optional<SongsTableData> row_;
    QString titleKey_;
    QString artistKey_;
    QString albumKey_;
    mutable std::optional<QString> editionTitle_;
};

enum class TrackMatchStatus { matched, ambiguous, unmatched };

// "TrackMatchStatus.matched"
QString trackMatchStatusText(TrackMatchStatus status);

struct TrackMatchResult {
    TrackMatchStatus status = TrackMatchStatus::unmatched;
    std::optional<Song> song;
    std::optional<SongsTableData> row;

    static TrackMatchResult unmatched() { return {}; }
    static TrackMatchResult ambiguous() { return {TrackMatchStatus::ambiguous, std::nullopt, std::nullopt}; }
    bool isMatched() const { return status == TrackMatchStatus::matched && song.has_value(); }
};

// The song as a row would show it (id, names, numbers, annotations,
// ReplayGain when any value is present; no genres).
Song trackMatchSongOf(const SongsTableData& row);

bool isLiveRecording(const Song& song);
// How alike two title keys are, 0..1: 1 equal, 0.98 equal without spaces,
// 0.88 one inside the other, else the share of words they have in common.
double titleSimilarity(const QString& a, const QString& b);

// Studio recordings first, then a full pass; a miss with album or duration
// is tried once more on title, artist and MBID alone.
TrackMatchResult matchTrack(const TrackMatchQuery& query, const QList<TrackMatchCandidate>& candidates);
// One pass, no fallback.
TrackMatchResult matchTrackCandidates(const QList<TrackMatchCandidate>& candidates, const TrackMatchQuery& query);
std::optional<Song> bestServerMatch(const QList<Song>& songs, const TrackMatchQuery& query);
// These rules for the download backfill: one pass over the candidates, as
// matchTrackCandidates.
OutsideTrackMatcher outsideTrackMatcher();

// Candidate rows grouped by title key, built once and then only read.
class LocalTrackMatchSnapshot {
public:
    // Gives the event loop a turn every 500 rows.
    static QCoro::Task<std::shared_ptr<const LocalTrackMatchSnapshot>> load(QList<SongsTableData> rows);
    // Changes whenever a row is added or removed or changes its id, MBID or
    // provisional flag; independent of the row order.
    static QString revisionKey(const QList<SongsTableData>& rows);

    // The title's group, else the candidates of look-alike artists.
    QList<TrackMatchCandidate> candidatesFor(const TrackMatchQuery& query) const;
    const QList<TrackMatchCandidate>& candidates() const { return candidates_; }

private:
    struct ArtistMetadata {
        qsizetype runeLength = 0;
        QSet<QString> tokens;
    };
    const QHash<QString, ArtistMetadata>& artistMetadata() const;

    QList<TrackMatchCandidate> candidates_;
    QHash<QString, QList<qsizetype>> byTitleKey_;
    mutable std::optional<QHash<QString, ArtistMetadata>> artistMetadata_;
};

} // namespace tarlo
