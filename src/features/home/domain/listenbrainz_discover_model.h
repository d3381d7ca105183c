#pragma once

#include "api/models/listenbrainz_models.h"

#include <QHash>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace tarlo {

class LocalTrackMatchSnapshot;

using ListenBrainzDiscoverPlaylists = QList<ListenBrainzDiscoverPlaylist>;

// The match can be played: it resolved to a song.
bool isPlayable(const ListenBrainzResolvedRecommendation& recommendation);
// The match is a library row the server still holds.
bool isConfirmedLocalMatch(const ListenBrainzResolvedRecommendation& recommendation);

// Shown before anything is known: "Weekly Exploration", then "Weekly Jams".
const ListenBrainzDiscoverPlaylists& listenBrainzDiscoverPlaceholders();

// What the weekly feed and its matching keep across rebuilds of their cells.
// The graph owns one; nothing here is static.
struct ListenBrainzDiscoverState {
    // The last list the matching finished, and the last one shown.
    std::optional<ListenBrainzDiscoverPlaylists> lastResolved;
    std::optional<ListenBrainzDiscoverPlaylists> lastPresented;
    // The refresh epoch and lower-cased user name both lists belong to.
    std::optional<int> stateEpoch;
    std::optional<QString> stateUser;
    // A finished library sync asked for the weekly cache to be matched again.
    bool rematchPending = false;
    // The next start-up refresh skips the idle delay.
    bool skipIdleDelay = false;

    // Playable matches by track key, for the library identity generation
    // they were made under.
    QHash<QString, ListenBrainzResolvedRecommendation> matchCache;
    std::optional<qint64> matchGeneration;
    // The local-match snapshot of the last candidate rows, and their
    // fingerprint.
    std::shared_ptr<const LocalTrackMatchSnapshot> snapshot;
    std::optional<QString> snapshotFingerprint;

    void dropSnapshot();

    // A new epoch or user: both lists, the match cache and the snapshot go.
    void resetForAccount(int epoch, const QString& userKey);
    // Empties the match cache and drops the snapshot when the library's
    // identity generation moved since the cache was filled.
    void resetDiscoverMatchCacheOnAccountChange(qint64 identityGeneration);
    // The cache key of one track of one playlist; resets first as above.
    QString trackMatchKey(qint64 identityGeneration, const ListenBrainzPlaylist& playlist,
                          const ListenBrainzPlaylistTrack& track);
    // Removes the cached matches of the playlist's tracks.
    void forgetDiscoverMatchesOf(qint64 identityGeneration, const ListenBrainzPlaylist& playlist);
};

// The playlist date in ISO-8601, else the date of "week of YYYY-MM-DD" in
// the title, else none.
std::optional<QString> weekMarkerOf(const ListenBrainzPlaylist& playlist);

// The first fetched playlist per non-empty source patch: "weekly-exploration"
// then "weekly-jams", where present.
QList<ListenBrainzPlaylist> selectListenBrainzDiscoverTargets(const QList<ListenBrainzPlaylist>& fetched);
// The cache still holds these targets: one cached playlist per target, each
// with a source patch, the target's id and its week marker.
bool sameListenBrainzDiscoverTargets(const QList<ListenBrainzPlaylist>& targets,
                                     const ListenBrainzDiscoverPlaylists& cached);
// Both lists show the same: per position the playable and total counts,
// completion, week marker and, per recommendation, song id and whether it
// is a confirmed local match.
bool sameListenBrainzDiscoverPlaylists(const ListenBrainzDiscoverPlaylists& a, const ListenBrainzDiscoverPlaylists& b);
// The cache is due for a server search: some playlist was never searched,
// was searched a day or more ago, or carries a search time in the future
// (a clock set back must not hold off searching for good).
bool listenBrainzDiscoverSearchDue(const ListenBrainzDiscoverPlaylists& cached, const QDateTime& now);

struct ListenBrainzMatchQueryKey {
    QString artist;
    QString title;
    bool operator==(const ListenBrainzMatchQueryKey&) const = default;
};
// (creator, title) of every recommendation still to be matched, in order.
QList<ListenBrainzMatchQueryKey> listenBrainzMatchQueryKeys(const ListenBrainzDiscoverPlaylists& playlists);

ListenBrainzDiscoverPlaylists withoutEmptyListenBrainzPlaylists(const ListenBrainzDiscoverPlaylists& playlists);
// The list with the playlist of the same source patch replaced (or the
// playlist appended), then without empty playlists; unchanged when the
// playlist has no source patch.
std::optional<ListenBrainzDiscoverPlaylists> replaceDiscoverPlaylistBySourcePatch(
    const std::optional<ListenBrainzDiscoverPlaylists>& playlists, const ListenBrainzDiscoverPlaylist& playlist);

} // namespace tarlo
