#pragma once

#include "features/home/domain/listenbrainz_discover_model.h"
#include "features/library/data/local_track_matcher.h"

#include <qcoro/qcorotask.h>

#include <memory>

namespace tarlo {

// Scores the candidates for one weekly track: matched (with its song and
// row), ambiguous or unmatched (no song).
ListenBrainzResolvedRecommendation resolveListenBrainzTrackMatch(const ListenBrainzPlaylistTrack& track,
                                                                 const QList<TrackMatchCandidate>& candidates);

// The held snapshot while the candidate rows are the same, else a new one.
QCoro::Task<std::shared_ptr<const LocalTrackMatchSnapshot>> loadLocalTrackMatchSnapshot(
    ListenBrainzDiscoverState& state, qint64 identityGeneration, QList<SongsTableData> candidateRows);

// The local pass over one playlist: confirmed local matches stay, cached
// confirmed matches are taken when allowed, the rest is matched against the
// snapshot; a playable result goes into the match cache. Gives the event
// loop a turn after every fourth track it matches.
QCoro::Task<ListenBrainzDiscoverPlaylist> resolveListenBrainzDiscoverMatches(
    ListenBrainzDiscoverState& state, qint64 identityGeneration, std::shared_ptr<const LocalTrackMatchSnapshot> snapshot,
    ListenBrainzDiscoverPlaylist playlist, bool allowCachedMatches = true);

} // namespace tarlo
