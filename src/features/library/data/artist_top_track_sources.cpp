/*
 * Gathers up to fifty ranked track seeds for one artist, asking Deezer first and Last.fm when
 * Deezer gives fewer than ten. fetchSeeds drives the run: fetchDeezerTopTracks supplies a top list
 * plus a search fill, deezerSeeds numbers them as one list, and fetchLastFmSeeds either extends
 * that list or stands in for it. Both fetchers look in the shared cache before they send a track
 * request and store complete answers for a day, so toJson and the matching fromJson functions
 * define the cached form and have to change together. Cancellation is checked between the steps,
 * since each await may outlast the caller's interest.
 */
#include "features/library/data/artist_top_track_sources.h"

#include "api/deezer_api_client.h"
#include "api/lastfm_api_client.h"
#include "api/outside_service_cache.h"
#include "common/app_logger.h"
#include "common/error_description.h"
#include "common/operation_cancelled_exception.h"
#include "features/integrations/data/deezer_artist_resolver.h"
#include "utils/metadata_normalization.h"

#include <QMetaEnum>
#include <QSet>

#include <algorithm>
#include <chrono>

namespace tarlo {

namespace {

constexpr int kMaxSeeds = 50;
// With 9 Deezer tracks Last.fm is still asked; with 10 it is not.
constexpr int kEnoughFromDeezer = 10;
constexpr std::chrono::seconds kOneDay{86400};

// Titles that normalise to nothing would all share the empty key and collapse into one track, so
// those fall back to the track id, as in "id:42".
QString dedupeKey(const DeezerTrack& track)
{
    const QString key = editionTitleKey(track.title);
    return key.isEmpty() ? QStringLiteral("id:") + QString::number(track.id) : key;
}

// A missing member or one that is not an array reads as an empty list, and elements that are not
// objects are skipped.
QList<DeezerTrack> tracksOf(const OrderedJson& json, const char* member)
{
    QList<DeezerTrack> tracks;
    if (!json.contains(member) || !json[member].is_array()) {
        return tracks;
    }
    for (const OrderedJson& element : json[member]) {
        if (element.is_object()) {
            tracks.append(DeezerTrack::fromJson(qJsonFromOrderedJson(element).toObject()));
        }
    }
    return tracks;
}

// Absent and null both mean no value, while any other type that is not a number throws, which
// makes the caller give up on the whole seed.
std::optional<qint64> integerOf(const OrderedJson& json, const char* member)
{
    if (!json.contains(member) || json[member].is_null()) {
        return std::nullopt;
    }
    if (!json[member].is_number()) {
        throw std::invalid_argument(std::string(member) + " is not a number");
    }
    // Reading through double accepts 3 and 3.0 alike; a fraction is cut off towards zero, and
    // whole numbers stay exact up to 2^53.
    return static_cast<qint64>(json[member].get<double>());
}

} // namespace

// cacheHit is left out because it describes how an answer was obtained, not the answer itself;
// fromJson sets it on reading.
OrderedJson DeezerTopTracks::toJson() const
{
    OrderedJson json = OrderedJson::object();
    json["v"] = 2;
    OrderedJson topList = OrderedJson::array();
    for (const DeezerTrack& track : top) {
        topList.push_back(track.toJson());
    }
    OrderedJson fillList = OrderedJson::array();
    for (const DeezerTrack& track : fill) {
        fillList.push_back(track.toJson());
    }
    json["top"] = topList;
    json["fill"] = fillList;
    return json;
}

std::optional<DeezerTopTracks> DeezerTopTracks::fromJson(const OrderedJson& json)
{
    // An entry with another "v" gives none, which fetchDeezerTopTracks treats like a cache miss:
    // it fetches again and overwrites the entry. Raise the number here and in toJson together when
    // the layout changes.
    if (!json.is_object() || !json.contains("v") || json["v"] != 2) {
        return std::nullopt;
    }
    return DeezerTopTracks{tracksOf(json, "top"), tracksOf(json, "fill"), true};
}

// Title, artist and source must be present as text. The other members are optional, with a missing
// rank read as 0, but a present one of the wrong type throws.
ArtistTopTrackSeed artistTopTrackSeedFromJson(const OrderedJson& json)
{
    if (!json.is_object() || !json.contains("title") || !json["title"].is_string() || !json.contains("artist") ||
        !json["artist"].is_string() || !json.contains("source") || !json["source"].is_string()) {
        throw std::invalid_argument("not a seed");
    }
    ArtistTopTrackSeed seed;
    seed.rank = integerOf(json, "rank").value_or(0);
    seed.title = qStringOf(json["title"]);
    seed.artist = qStringOf(json["artist"]);
    bool known = false;
    // The source is matched by its enumerator name, so renaming an enumerator makes entries stored
    // under the old name throw here.
    const int source = QMetaEnum::fromType<ArtistTopTrackSource>().keyToValue(
        json["source"].get<std::string>().c_str(), &known);
    if (!known) {
        throw std::invalid_argument("unknown source");
    }
    seed.source = static_cast<ArtistTopTrackSource>(source);
    seed.popularity = integerOf(json, "popularity");
    seed.listeners = integerOf(json, "listeners");
    if (json.contains("album") && !json["album"].is_null()) {
        if (!json["album"].is_string()) {
            throw std::invalid_argument("album is not text");
        }
        seed.album = qStringOf(json["album"]);
    }
    seed.durationSeconds = integerOf(json, "durationSeconds");
    seed.deezerTrackId = integerOf(json, "deezerTrackId");
    return seed;
}

QList<DeezerTrack> rankArtistDeezerTracks(const QList<DeezerTrack>& tracks, qint64 deezerArtistId)
{
    QList<DeezerTrack> own;
    for (const DeezerTrack& track : tracks) {
        if (track.artist.id == deezerArtistId) {
            own.append(track);
        }
    }
    // Tracks without a rank count as -1 and go last; the stable sort keeps the incoming order
    // among equals.
    std::stable_sort(own.begin(), own.end(), [](const DeezerTrack& a, const DeezerTrack& b) {
        return a.rank.value_or(-1) > b.rank.value_or(-1);
    });
    // Duplicates are dropped after sorting, so the best ranked edition survives: of two tracks
    // with the same key ranked 500 and 900, the 900 one is kept.
    QSet<QString> seen;
    QList<DeezerTrack> ranked;
    for (const DeezerTrack& track : own) {
        const QString key = dedupeKey(track);
        if (!seen.contains(key)) {
            seen.insert(key);
            ranked.append(track);
        }
    }
    return ranked;
}

// The seed's rank is the 1-based list position, while Deezer's own rank value goes into
// popularity. With 12 top tracks the first fill track gets rank 13, whatever its popularity.
QList<ArtistTopTrackSeed> deezerSeeds(const QList<DeezerTrack>& tracks)
{
    QList<ArtistTopTrackSeed> seeds;
    for (qsizetype i = 0; i < tracks.size(); ++i) {
        const DeezerTrack& track = tracks.at(i);
        ArtistTopTrackSeed seed;
        seed.rank = i + 1;
        seed.title = track.title;
        seed.artist = track.artist.name;
        seed.source = ArtistTopTrackSource::deezer;
        seed.popularity = track.rank;
        if (track.album) {
            seed.album = track.album->title;
        }
        seed.durationSeconds = track.duration;
        seed.deezerTrackId = track.id;
        seeds.append(seed);
    }
    return seeds;
}

// The pointers may be null: without a Deezer client or resolver there is no Deezer answer, and
// without a Last.fm client only cached Last.fm seeds are served. The cache is held by reference
// and must outlive this object.
ArtistTopTrackSources::ArtistTopTrackSources(OutsideServiceCache& cache, DeezerApiClient* deezer,
                                             DeezerArtistResolver* resolver, LastFmApiClient* lastFm)
    : cache_(cache)
    , deezer_(deezer)
    , resolver_(resolver)
    , lastFm_(lastFm)
{
}

// A blank name or a cancel seen after the Deezer step gives an empty set. A Deezer failure is only
// logged and counts as no tracks, whereas an exception from the Last.fm request passes on to the
// caller.
QCoro::Task<ArtistTopTrackSeedSet> ArtistTopTrackSources::fetchSeeds(QString libraryArtistId, QString name,
                                                                     CancellationToken cancel, bool deezerAllowed,
                                                                     bool lastFmAllowed,
                                                                     std::function<bool()> lastFmStillAllowed,
                                                                     AlbumTitles albumTitles)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty()) {
        co_return ArtistTopTrackSeedSet{};
    }
    std::optional<DeezerTopTracks> deezer;
    if (deezerAllowed) {
        try {
            deezer = co_await fetchDeezerTopTracks(libraryArtistId, cancel, trimmed, albumTitles);
        } catch (...) {
            AppLogger::debug(QStringLiteral("Top songs: Deezer failed, trying Last.fm: %1")
                                 .arg(errorText(std::current_exception())));
        }
        // The catch above also swallows a cancellation, so the token is asked here to keep a
        // cancelled run from going on to Last.fm.
        if (cancel.isCancelled()) {
            co_return ArtistTopTrackSeedSet{};
        }
    }
    QList<DeezerTrack> joined;
    if (deezer) {
        joined = deezer->top + deezer->fill;
    }
    const QList<ArtistTopTrackSeed> fromDeezer = deezerSeeds(joined);
    const qsizetype n = fromDeezer.size();
    const int fromSearch = deezer ? int(deezer->fill.size()) : 0;
    const int fromTop = deezer ? int(deezer->top.size()) : 0;
    if (n < kEnoughFromDeezer && lastFmAllowed) {
        const LastFmSeeds lastFm = co_await fetchLastFmSeeds(trimmed, cancel, lastFmStillAllowed);
        // With nothing from Deezer the Last.fm list is handed out unchanged, keeping its own ranks
        // and listener counts.
        if (n == 0) {
            co_return ArtistTopTrackSeedSet{lastFm.cacheHit, int(lastFm.seeds.size()), 0, 0, lastFm.seeds};
        }
        // Titles are compared by edition key, and each accepted key is added, so repeats within
        // the Last.fm list are dropped too. With 7 Deezer seeds at most 43 more fit.
        QSet<QString> keys;
        for (const ArtistTopTrackSeed& seed : fromDeezer) {
            keys.insert(editionTitleKey(seed.title));
        }
        QList<ArtistTopTrackSeed> seeds = fromDeezer;
        int appended = 0;
        for (const ArtistTopTrackSeed& seed : lastFm.seeds) {
            if (n + appended >= kMaxSeeds) {
                break;
            }
            const QString key = editionTitleKey(seed.title);
            if (keys.contains(key)) {
                continue;
            }
            keys.insert(key);
            ++appended;
            // A new seed is built because the rank must continue the Deezer list: after 7 seeds
            // the first addition gets rank 8. The listener count is not carried over.
            ArtistTopTrackSeed added;
            added.rank = n + appended;
            added.title = seed.title;
            added.artist = seed.artist;
            added.source = ArtistTopTrackSource::lastFm;
            seeds.append(added);
        }
        // The merged set counts as cached only if both halves were. deezer holds a value here
        // because n is above zero.
        co_return ArtistTopTrackSeedSet{deezer->cacheHit && lastFm.cacheHit, appended, fromSearch, fromTop, seeds};
    }
    if (n >= 1) {
        co_return ArtistTopTrackSeedSet{deezer->cacheHit, 0, fromSearch, fromTop, fromDeezer};
    }
    co_return ArtistTopTrackSeedSet{};
}

QCoro::Task<std::optional<DeezerTopTracks>> ArtistTopTrackSources::fetchDeezerTopTracks(QString libraryArtistId,
                                                                                        CancellationToken cancel,
                                                                                        QString name,
                                                                                        AlbumTitles albumTitles)
{
    if (!deezer_ || !resolver_) {
        co_return std::nullopt;
    }
    const std::optional<qint64> artistId =
        co_await resolver_->resolveArtistId(libraryArtistId, cancel, name, albumTitles, false, true);
    if (!artistId) {
        co_return std::nullopt;
    }
    // The key is the resolved Deezer id, so library artists that resolve to the same id share one
    // entry; the resolver therefore runs before every cache lookup.
    const QString key = QString::number(*artistId);
    const QString nameSpace = QString::fromLatin1(kDeezerNamespace);
    if (const std::optional<IntegrationCacheHit> hit = cache_.read(nameSpace, key)) {
        if (std::optional<DeezerTopTracks> cached = DeezerTopTracks::fromJson(hit->value)) {
            co_return cached;
        }
    }
    DeezerCallOptions options;
    options.cancelToken = cancel;
    const QList<DeezerTrack> listed = co_await deezer_->artistTopTracks(*artistId, kMaxSeeds, options);
    QList<DeezerTrack> top = rankArtistDeezerTracks(listed, *artistId);
    top = top.mid(0, kMaxSeeds);
    QList<DeezerTrack> fill;
    // Ranking may have removed tracks by other artists and duplicate editions, so even a full
    // answer can leave room. With 30 left, the search may add up to 20.
    if (top.size() < kMaxSeeds) {
        QSet<QString> keys;
        for (const DeezerTrack& track : top) {
            keys.insert(dedupeKey(track));
        }
        try {
            const QList<DeezerTrack> found = co_await deezer_->searchTracks(name, 100, options);
            // A search by name can return other artists' tracks, so the results pass through the
            // same ranking; the key check below then drops titles already in the top list.
            for (const DeezerTrack& track : rankArtistDeezerTracks(found, *artistId)) {
                if (top.size() + fill.size() >= kMaxSeeds) {
                    break;
                }
                const QString trackKey = dedupeKey(track);
                if (!keys.contains(trackKey)) {
                    keys.insert(trackKey);
                    fill.append(track);
                }
            }
        } catch (const OperationCancelledException&) {
            throw;
        } catch (...) {
            // A request may fail with another exception once the token is cancelled; that is
            // passed on as well instead of being taken for a failed search.
            if (cancel.isCancelled()) {
                throw;
            }
            AppLogger::debug(
                QStringLiteral("Top songs: Deezer search fill failed: %1").arg(errorText(std::current_exception())));
            // Returned without a cache write, so the next call tries the search again instead of
            // keeping the short list for a day.
            co_return DeezerTopTracks{top, {}, false};
        }
    }
    const DeezerTopTracks answer{top, fill, false};
    // An answer with no tracks is stored too, which spares repeated requests for such an artist.
    cache_.write(nameSpace, key, answer.toJson(), kOneDay);
    co_return answer;
}

QCoro::Task<LastFmSeeds> ArtistTopTrackSources::fetchLastFmSeeds(QString name, CancellationToken cancel,
                                                                 std::function<bool()> lastFmStillAllowed)
{
    const QString key = name.trimmed().toLower();
    const QString nameSpace = QString::fromLatin1(kLastFmNamespace);
    const std::optional<IntegrationCacheHit> hit = cache_.read(nameSpace, key);
    // Permission is asked again because time may have passed since the caller's check, and it
    // covers cached seeds as well as the request. An empty callback counts as permission.
    if (cancel.isCancelled() || (lastFmStillAllowed && !lastFmStillAllowed())) {
        co_return LastFmSeeds{};
    }
    // One unreadable seed object discards the whole entry, and an entry without seeds is no hit
    // either; both continue to the request below.
    if (hit && hit->value.is_array()) {
        try {
            QList<ArtistTopTrackSeed> seeds;
            for (const OrderedJson& element : hit->value) {
                if (element.is_object()) {
                    seeds.append(artistTopTrackSeedFromJson(element));
                }
            }
            if (!seeds.isEmpty()) {
                co_return LastFmSeeds{true, seeds};
            }
        } catch (const std::exception& error) {
            AppLogger::debug(
                QStringLiteral("Top songs: unreadable Last.fm cache entry: %1").arg(QString::fromUtf8(error.what())));
        }
    }
    if (!lastFm_) {
        co_return LastFmSeeds{};
    }
    const QList<LastFmArtistTopTrack> tracks = co_await lastFm_->getArtistTopTracks(name.trimmed(), kMaxSeeds, cancel);
    QList<ArtistTopTrackSeed> seeds;
    OrderedJson stored = OrderedJson::array();
    for (const LastFmArtistTopTrack& track : tracks) {
        ArtistTopTrackSeed seed;
        seed.rank = track.rank;
        seed.title = track.title;
        seed.artist = track.artist;
        seed.source = ArtistTopTrackSource::lastFm;
        seed.listeners = track.listeners;
        seeds.append(seed);
        stored.push_back(seed.toJson());
    }
    // Unlike the Deezer answer, an empty list is not stored, so the next call asks again.
    if (!seeds.isEmpty()) {
        cache_.write(nameSpace, key, stored, kOneDay);
    }
    co_return LastFmSeeds{false, seeds};
}

} // namespace tarlo
