/*
 * Matches weekly ListenBrainz tracks against song candidates and keeps two results in the shared
 * ListenBrainzDiscoverState: the snapshot of library rows and the cache of playable matches. A
 * caller first gets a snapshot for its candidate rows, then passes it with each playlist to the
 * local pass, which asks the snapshot for candidates and scores them one track at a time. The
 * scoring function touches no shared state, so server search results can go through it as well.
 */
#include "features/home/data/listenbrainz_discover_matching.h"

#include "common/app_logger.h"

#include <qcoro/qcorotimer.h>

#include <chrono>

namespace tarlo {

namespace {

using Status = ListenBrainzRecommendationMatchStatus;

const char* statusName(Status status)
{
    switch (status) {
    case Status::pending:
        return "pending";
    case Status::matched:
        return "matched";
    case Status::unmatched:
        return "unmatched";
    case Status::ambiguous:
        return "ambiguous";
    }
    return "pending";
}

} // namespace

ListenBrainzResolvedRecommendation resolveListenBrainzTrackMatch(const ListenBrainzPlaylistTrack& track,
                                                                 const QList<TrackMatchCandidate>& candidates)
{
    const TrackMatchResult result = matchTrack(TrackMatchQuery::fromListenBrainz(track), candidates);
    ListenBrainzResolvedRecommendation recommendation;
    recommendation.track = track;
    if (result.isMatched()) {
        recommendation.status = Status::matched;
        recommendation.song = result.song;
        recommendation.localSong = result.row;
    } else {
        // A result that is neither matched nor ambiguous counts as unmatched, so a scored track
        // never comes back as pending.
        recommendation.status =
            result.status == TrackMatchStatus::ambiguous ? Status::ambiguous : Status::unmatched;
    }
    AppLogger::debug(QStringLiteral("ListenBrainz discover match scoring: title=\"%1\" artist=\"%2\" candidates=%3 "
                                    "status=%4.")
                         .arg(track.title, track.creator.value_or(QString()), QString::number(candidates.size()),
                              QLatin1String(statusName(recommendation.status))));
    return recommendation;
}

QCoro::Task<std::shared_ptr<const LocalTrackMatchSnapshot>> loadLocalTrackMatchSnapshot(
    ListenBrainzDiscoverState& state, qint64 identityGeneration, QList<SongsTableData> candidateRows)
{
    // Has to run before the held snapshot is compared, so that a change of identityGeneration is
    // dealt with before anything held is reused.
    state.resetDiscoverMatchCacheOnAccountChange(identityGeneration);
    // Taken before the rows are moved into load() below, which leaves nothing to compute it from.
    QString fingerprint = LocalTrackMatchSnapshot::revisionKey(candidateRows);
    if (state.snapshot && state.snapshotFingerprint == fingerprint) {
        co_return state.snapshot;
    }
    std::shared_ptr<const LocalTrackMatchSnapshot> snapshot =
        co_await LocalTrackMatchSnapshot::load(std::move(candidateRows));
    state.snapshot = snapshot;
    state.snapshotFingerprint = std::move(fingerprint);
    co_return snapshot;
}

QCoro::Task<ListenBrainzDiscoverPlaylist> resolveListenBrainzDiscoverMatches(
    ListenBrainzDiscoverState& state, qint64 identityGeneration, std::shared_ptr<const LocalTrackMatchSnapshot> snapshot,
    ListenBrainzDiscoverPlaylist playlist, bool allowCachedMatches)
{
    QList<ListenBrainzResolvedRecommendation> resolved;
    resolved.reserve(playlist.recommendations.size());
    qsizetype matchedHere = 0;
    for (const ListenBrainzResolvedRecommendation& recommendation : std::as_const(playlist.recommendations)) {
        if (isConfirmedLocalMatch(recommendation)) {
            resolved.append(recommendation);
            continue;
        }
        const QString key = state.trackMatchKey(identityGeneration, playlist.playlist, recommendation.track);
        if (allowCachedMatches) {
            // A cached match that is playable but not a confirmed local one is passed over here,
            // so the library rows get another chance to supply the track.
            const auto cached = state.matchCache.constFind(key);
            if (cached != state.matchCache.cend() && isConfirmedLocalMatch(*cached)) {
                resolved.append(*cached);
                continue;
            }
        }
        const TrackMatchQuery query = TrackMatchQuery::fromListenBrainz(recommendation.track);
        ListenBrainzResolvedRecommendation match =
            resolveListenBrainzTrackMatch(recommendation.track, snapshot ? snapshot->candidatesFor(query)
                                                                         : QList<TrackMatchCandidate>{});
        // A track without a playable result keeps its earlier recommendation, so a playable match
        // from a former search survives. One entry is appended per input track, which keeps
        // positions unchanged.
        if (isPlayable(match)) {
            state.matchCache.insert(key, match);
            resolved.append(std::move(match));
        } else {
            resolved.append(recommendation);
        }
        // Counts matching attempts, not tracks: with 10 tracks of which 3 were taken as they
        // stood, 7 are matched and the pause comes once, after the fourth.
        if (++matchedHere % 4 == 0) {
            co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        }
    }
    playlist.recommendations = std::move(resolved);
    co_return playlist;
}

} // namespace tarlo
