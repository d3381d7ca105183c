#pragma once

#include "common/cancellation_token.h"
#include "features/home/domain/listenbrainz_discover_model.h"

#include <QDateTime>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace tarlo {

class CacheDao;
class LibraryDao;
class ListenBrainzApiClient;
class SubsonicApiClient;

// Everything one run of the weekly-playlist matching reads and writes. The
// objects belong to the caller and outlive the run.
struct ListenBrainzDiscoverContext {
    ListenBrainzDiscoverState* state = nullptr;
    ListenBrainzApiClient* listenBrainz = nullptr;
    // None: the matching stays local and every unmatched track shows so.
    std::shared_ptr<SubsonicApiClient> subsonic;
    LibraryDao* library = nullptr;
    CacheDao* cache = nullptr;
    // The library's song identity generation now.
    std::function<qint64()> identityGeneration;
    std::function<QDateTime()> now;
    std::optional<CancellationToken> cancel;
    // The run that started this is still the one that counts.
    std::function<bool()> isCurrent;

    qint64 generation() const { return identityGeneration ? identityGeneration() : 0; }
    QDateTime currentTime() const { return now ? now() : QDateTime::currentDateTimeUtc(); }
    bool current() const { return (!cancel || !cancel->isCancelled()) && (!isCurrent || isCurrent()); }
};

// Takes each list a run yields; false when the listener is gone.
using ListenBrainzDiscoverListSink = std::function<bool(ListenBrainzDiscoverPlaylists)>;
using ListenBrainzDiscoverProgress = std::function<void(int done, int total)>;

inline constexpr int kListenBrainzDiscoverTrackLimit = 35;
inline constexpr int kListenBrainzDiscoverDetailConcurrency = 2;
inline constexpr int kListenBrainzDiscoverBackgroundSearches = 2;
inline constexpr int kListenBrainzDiscoverForegroundSearches = 6;

// The HTTP status of a transport error that means the token was refused
// (401, 403); none for anything else.
std::optional<int> listenBrainzRejectedStatus(const std::exception_ptr& error);

// The user's recommendation playlists. A refused token (401/403) and every
// other failure reach the caller: a list that could not be read is never
// taken for a list without weekly playlists.
QCoro::Task<QList<ListenBrainzPlaylist>> fetchListenBrainzRecommendationPlaylists(ListenBrainzDiscoverContext context,
                                                                                 QString token, QString userName);

// One target's tracks as pending recommendations (the first 35), or none for
// a blank id, a detail without tracks or a failed request other than a
// refused token.
QCoro::Task<std::optional<ListenBrainzDiscoverPlaylist>> fetchListenBrainzDiscoverTarget(
    ListenBrainzDiscoverContext context, ListenBrainzPlaylist target, QString token);

struct ListenBrainzSearchTaskResult {
    int playlistIndex = 0;
    ListenBrainzResolvedRecommendation recommendation;
    int recommendationIndex = 0;
    int taskId = 0;
};

// A server search for one recommendation; never fails (a failed search keeps
// the old match when rechecking, else gives the track unmatched).
QCoro::Task<ListenBrainzSearchTaskResult> searchListenBrainzRecommendation(
    ListenBrainzDiscoverContext context, bool allowCachedMatches, ListenBrainzPlaylist playlist, int playlistIndex,
    ListenBrainzResolvedRecommendation recommendation, int recommendationIndex, int taskId);

// Stores server matches without a library row as provisional songs and gives
// those recommendations their rows (and the match cache their entries).
QCoro::Task<ListenBrainzDiscoverPlaylists> persistListenBrainzServerMatches(ListenBrainzDiscoverContext context,
                                                                           ListenBrainzDiscoverPlaylists playlists);

// The server-search pass: at most `concurrency` searches at once, lists
// handed to `onList` (interim ones every sixth search when asked).
QCoro::Task<void> searchListenBrainzDiscoverMatches(ListenBrainzDiscoverContext context, bool interimLists,
                                                    int concurrency, ListenBrainzDiscoverPlaylists playlists,
                                                    bool recheckRemoteMatches, bool allowCachedMatches,
                                                    ListenBrainzDiscoverProgress onProgress,
                                                    ListenBrainzDiscoverListSink onList);

// One resolver run: fetch, compare with the cache, match locally and on the
// server, save; each list it yields goes to `onList`. Ends without a list
// when the run stops being current.
QCoro::Task<void> resolveListenBrainzDiscoverPlaylists(ListenBrainzDiscoverContext context, bool background,
                                                      ListenBrainzDiscoverPlaylists cached, bool interimLists,
                                                      QString userKey, QString token, QString userName,
                                                      ListenBrainzDiscoverListSink onList);

} // namespace tarlo
