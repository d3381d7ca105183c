#pragma once

#include "common/required_hook.h"
#include "features/mixes/domain/same_vibes_matching.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

namespace tarlo {

// What must not be queued again; the mapping and the fallback add to it.
struct SameVibesExclusions {
    QSet<QString> ids;
    QSet<QString> keys;
};

struct SameVibesMappingInputs {
    // False once the refill lost its session; the mapping then stops.
    RequiredHook<bool()> alive;
    // The server's song search for one query (at most 8 songs).
    RequiredHook<QCoro::Task<QList<Song>>(QString query)> searchSongs;
    // Album id to the album's song count in the library.
    RequiredHook<QCoro::Task<QHash<QString, std::optional<qint64>>>(QStringList albumIds)> albumSongCounts;
    // Gets each chunk of mapped songs; answers whether to go on.
    RequiredHook<QCoro::Task<bool>(QList<Song> chunk)> onChunk;
};

// Finds library songs for outside recommendations: at most 10 songs, at
// most 20 misses, searched five at a time, handed on in chunks while the
// search goes on. Gives the number mapped.
QCoro::Task<int> mapRecommendations(SameVibesMappingInputs inputs, std::shared_ptr<SameVibesExclusions> excluded,
                                    CandidatePreferences preferences,
                                    QList<LastFmTrackRecommendation> recommendations);

// One recommendation to one library song: the first query whose answer has
// a good enough candidate.
QCoro::Task<std::optional<Song>> searchAndPick(SameVibesMappingInputs inputs, CandidatePreferences preferences,
                                               LastFmTrackRecommendation recommendation);

} // namespace tarlo
