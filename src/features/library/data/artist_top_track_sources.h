#pragma once

#include "api/models/deezer_models.h"
#include "common/cancellation_token.h"
#include "features/library/domain/artist_top_tracks.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace tarlo {

class DeezerApiClient;
class DeezerArtistResolver;
class LastFmApiClient;
class OutsideServiceCache;

// An artist's tracks of one Deezer answer, the own top list first.
struct DeezerTopTracks {
    QList<DeezerTrack> top;
    QList<DeezerTrack> fill;
    bool cacheHit = false;

    OrderedJson toJson() const;
    // None unless an object with "v" 2.
    static std::optional<DeezerTopTracks> fromJson(const OrderedJson& json);
};

struct ArtistTopTrackSeedSet {
    bool cacheHit = false;
    int fromLastFm = 0;
    int fromSearch = 0;
    int fromTop = 0;
    QList<ArtistTopTrackSeed> seeds;
};

struct LastFmSeeds {
    bool cacheHit = false;
    QList<ArtistTopTrackSeed> seeds;
};

// Throws std::invalid_argument for an object that is no seed.
ArtistTopTrackSeed artistTopTrackSeedFromJson(const OrderedJson& json);

// The artist's own tracks by Deezer rank, highest first, one per edition
// title key.
QList<DeezerTrack> rankArtistDeezerTracks(const QList<DeezerTrack>& tracks, qint64 deezerArtistId);
QList<ArtistTopTrackSeed> deezerSeeds(const QList<DeezerTrack>& tracks);

// The most popular tracks of one artist: Deezer's top list filled up from a
// Deezer search, topped up (or replaced) by Last.fm's top tracks. Answers of
// both services are cached for a day.
class ArtistTopTrackSources {
public:
    using AlbumTitles = std::function<QCoro::Task<QStringList>()>;

    static constexpr char kDeezerNamespace[] = "deezer.artist-top-tracks";
    static constexpr char kLastFmNamespace[] = "lastfm.artist-top-tracks";

    ArtistTopTrackSources(OutsideServiceCache& cache, DeezerApiClient* deezer, DeezerArtistResolver* resolver,
                          LastFmApiClient* lastFm);

    QCoro::Task<ArtistTopTrackSeedSet> fetchSeeds(QString libraryArtistId, QString name, CancellationToken cancel,
                                                  bool deezerAllowed, bool lastFmAllowed,
                                                  std::function<bool()> lastFmStillAllowed, AlbumTitles albumTitles);
    QCoro::Task<std::optional<DeezerTopTracks>> fetchDeezerTopTracks(QString libraryArtistId, CancellationToken cancel,
                                                                     QString name, AlbumTitles albumTitles);
    QCoro::Task<LastFmSeeds> fetchLastFmSeeds(QString name, CancellationToken cancel,
                                              std::function<bool()> lastFmStillAllowed);

private:
    OutsideServiceCache& cache_;
    DeezerApiClient* deezer_;
    DeezerArtistResolver* resolver_;
    LastFmApiClient* lastFm_;
};

} // namespace tarlo
