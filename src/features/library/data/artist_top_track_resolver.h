#pragma once

#include "common/cancellation_token.h"
#include "common/completer.h"
#include "features/library/data/artist_top_track_match_store.h"
#include "features/library/domain/artist_top_tracks.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace tarlo {

class IntegrationCallRecorder;
class LibraryDao;
class SubsonicApiClient;

struct ArtistTopTrackResolveOptions {
    std::optional<int> progressEvery;
    bool researchUnmatched = false;
    int searchWorkers = 4;
    QString spanPrefix = QStringLiteral("topSongs");
    bool yieldPendingRows = false;
};

// Pairs outside top tracks with playable songs: remembered matches first,
// then the library, then server searches by a few workers. Every list it
// hands out has one row per seed; the last one is the answer.
class ArtistTopTrackResolver {
public:
    // Takes one list; false when nobody listens any more (the run ends).
    using Emit = std::function<bool(const QList<ResolvedArtistTopTrack>&)>;
    using Clock = std::function<QDateTime()>;

    ArtistTopTrackResolver(SubsonicApiClient* api, LibraryDao& library, IntegrationCallRecorder* recorder,
                           ArtistTopTrackMatchStore& store, Clock clock = {});

    QCoro::Task<void> resolve(QString scopeKey, CancellationToken cancel, QList<ArtistTopTrackSeed> seeds, Emit onList,
                              ArtistTopTrackResolveOptions options = {});
    // Forgets the searches in flight, so the next run searches afresh (the
    // library changed under them).
    void clearPendingSearches() { shared_.clear(); }

    static QList<ResolvedArtistTopTrack> pairSeeds(const QList<ArtistTopTrackSeed>& seeds,
                                                   const QList<std::optional<Song>>& songs,
                                                   const std::optional<QList<bool>>& matching = std::nullopt);

private:
    struct SearchOutcome {
        std::optional<Song> song;
        bool settled = false;
        bool searched = false;
    };
    struct SharedSearch {
        Completer<SearchOutcome> outcome;
        QDateTime startedAt;
    };
    struct Run;

    QDateTime now() const;
    QCoro::Task<SearchOutcome> sharedSearch(QString scopeKey, QString seedKey, ArtistTopTrackSeed seed, bool upgrade,
                                            bool allowSharing, CancellationToken cancel);
    QCoro::Task<SearchOutcome> serverSearch(ArtistTopTrackSeed seed, bool upgrade, CancellationToken cancel);
    QCoro::Task<void> worker(std::shared_ptr<Run> run);

    SubsonicApiClient* api_;
    LibraryDao& library_;
    IntegrationCallRecorder* recorder_;
    ArtistTopTrackMatchStore& store_;
    Clock clock_;
    QHash<QString, SharedSearch> shared_;
};

} // namespace tarlo
