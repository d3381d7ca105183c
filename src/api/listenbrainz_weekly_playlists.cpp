/*
 * Converts discover playlists to and from their weekly cache rows and refreshes their links to
 * songs in the library. Recommendations are stored as JSON, and reading drops those that cannot be
 * restored. Song links travel separately: discoverPlaylistSongsOf makes one item per
 * recommendation, the library resolves them, and withDiscoverPlaylistSongs puts the results back.
 * Position is the only tie between the two lists, so their order and gaps must be kept throughout.
 */
#include "api/listenbrainz_weekly_playlists.h"

#include "common/app_logger.h"
#include "common/ordered_json.h"
#include "database/rules/listenbrainz_weekly_cache_rules.h"

#include <QJsonObject>

#include <stdexcept>

namespace tarlo {

namespace {

// These names are stored in the cache and read back by statusNamed, so the two must change
// together. A name only one of them knows makes stored recommendations unreadable.
const char* statusName(ListenBrainzRecommendationMatchStatus status)
{
    using Status = ListenBrainzRecommendationMatchStatus;
    switch (status) {
    case Status::pending:
        return "pending";
    case Status::matched:
        return "matched";
    case Status::ambiguous:
        return "ambiguous";
    case Status::unmatched:
        return "unmatched";
    }
    // The switch has no default, which lets a compiler point out a status added later; a value
    // outside the enum is stored as pending.
    return "pending";
}

ListenBrainzRecommendationMatchStatus statusNamed(const QString& name)
{
    using Status = ListenBrainzRecommendationMatchStatus;
    if (name == QLatin1String("pending")) {
        return Status::pending;
    }
    if (name == QLatin1String("matched")) {
        return Status::matched;
    }
    if (name == QLatin1String("ambiguous")) {
        return Status::ambiguous;
    }
    if (name == QLatin1String("unmatched")) {
        return Status::unmatched;
    }
    // recommendationFrom catches this, so an unknown name costs one recommendation and not the
    // playlist.
    throw std::invalid_argument("unknown match status " + name.toStdString());
}

// A missing key, null and other types all give nullopt; an empty string is kept as text.
std::optional<QString> optionalText(const OrderedJson& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) {
        return std::nullopt;
    }
    return qStringOf(*it);
}

// The track as the cache stores it (ListenBrainzPlaylistTrack::toJson).
ListenBrainzPlaylistTrack cachedTrackFrom(const OrderedJson& json)
{
    if (!json.is_object()) {
        throw std::invalid_argument("track is not an object");
    }
    ListenBrainzPlaylistTrack track;
    // A missing title becomes empty text, which recommendationFrom takes as a reason to drop the
    // track.
    track.title = optionalText(json, "title").value_or(QString());
    track.creator = optionalText(json, "creator");
    track.album = optionalText(json, "album");
    // Only whole numbers count: 180000 is taken, while 1.5 or "180000" leaves the duration unset.
    if (const auto duration = json.find("durationMs"); duration != json.end() && duration->is_number_integer()) {
        track.durationMs = duration->get<qint64>();
    }
    if (const auto identifiers = json.find("identifiers"); identifiers != json.end() && identifiers->is_array()) {
        for (const OrderedJson& identifier : *identifiers) {
            if (identifier.is_string()) {
                track.identifiers.append(qStringOf(identifier));
            }
        }
    }
    track.recordingMbid = optionalText(json, "recordingMbid");
    track.recordingMsid = optionalText(json, "recordingMsid");
    track.image = optionalText(json, "image");
    return track;
}

// One stored recommendation; none when it does not read.
std::optional<ListenBrainzResolvedRecommendation> recommendationFrom(const OrderedJson& json)
{
    // The at() calls throw on a missing key. Catching here limits the damage to one
    // recommendation.
    try {
        ListenBrainzResolvedRecommendation recommendation;
        recommendation.track = cachedTrackFrom(json.at("track"));
        if (recommendation.track.title.isEmpty()) {
            return std::nullopt;
        }
        recommendation.status = statusNamed(qStringOf(json.at("status")));
        const auto song = json.find("song");
        // A song stored as null is normal for a recommendation without a match and leaves the
        // field empty.
        if (song != json.end() && song->is_object()) {
            recommendation.song = Song::fromJson(qJsonFromOrderedJson(*song).toObject());
        }
        // A match whose song did not survive is no match: it would show as
        // playable with nothing to play.
        if (recommendation.status == ListenBrainzRecommendationMatchStatus::matched && !recommendation.song) {
            recommendation.status = ListenBrainzRecommendationMatchStatus::unmatched;
        }
        return recommendation;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Keeps tracks, recommendations and songs in step by appending to all three or to none. If the
// second of three entries does not read, songs 0 and 2 move to positions 0 and 1 along with their
// recommendations.
ListenBrainzDiscoverPlaylist playlistFrom(const WeeklyPlaylistCacheEntry& entry)
{
    ListenBrainzDiscoverPlaylist discover;
    discover.playlist.identifier = entry.row.playlistIdentifier;
    discover.playlist.title = entry.row.title;
    discover.playlist.date = entry.row.playlistDate;
    discover.playlist.sourcePatch = entry.row.sourcePatch;
    DiscoverPlaylistSongs songs;
    for (qsizetype i = 0; i < qsizetype(entry.recommendations.size()); ++i) {
        if (auto recommendation = recommendationFrom(entry.recommendations.at(std::size_t(i)))) {
            // The track is copied before the recommendation is moved from; the other way round the
            // playlist would get an emptied track.
            discover.playlist.tracks.append(recommendation->track);
            discover.recommendations.append(std::move(*recommendation));
            // Reads by the stored index i, not the new position. value() gives a default item when
            // the song list is shorter.
            songs.append(entry.songs.value(i));
        }
    }
    // Covers an empty row as well as one where nothing could be restored; weeklyDiscoverPlaylists
    // then leaves the playlist out.
    if (discover.recommendations.isEmpty()) {
        throw std::runtime_error("no recommendation could be read");
    }
    discover.matchingComplete = true;
    discover.searchedAt = entry.row.fetchedAt;
    return withDiscoverPlaylistSongs(std::move(discover), songs);
}

} // namespace

// Each entry is read on its own, so a corrupt one is logged and skipped while the others load. The
// result can be shorter than the input, and its positions need not match the entries.
QList<ListenBrainzDiscoverPlaylist> weeklyDiscoverPlaylists(const QList<WeeklyPlaylistCacheEntry>& entries)
{
    QList<ListenBrainzDiscoverPlaylist> playlists;
    for (const WeeklyPlaylistCacheEntry& entry : entries) {
        try {
            playlists.append(playlistFrom(entry));
        } catch (const std::exception& error) {
            AppLogger::debug(QStringLiteral("ListenBrainz discover ignored corrupt weekly cache: sourcePatch=\"%1\" "
                                            "error=%2.")
                                   .arg(entry.row.sourcePatch, QString::fromUtf8(error.what())));
        }
    }
    return playlists;
}

// A recommendation without a song still gets an item with no id. Skipping it would shift later
// results onto the wrong recommendations.
DiscoverPlaylistSongs discoverPlaylistSongsOf(const ListenBrainzDiscoverPlaylist& playlist)
{
    DiscoverPlaylistSongs songs;
    for (const ListenBrainzResolvedRecommendation& recommendation : playlist.recommendations) {
        DiscoverRecommendationSong song;
        if (recommendation.song) {
            song.songId = recommendation.song->id;
        }
        songs.append(song);
    }
    return songs;
}

ListenBrainzDiscoverPlaylist withDiscoverPlaylistSongs(ListenBrainzDiscoverPlaylist playlist,
                                                       const DiscoverPlaylistSongs& songs)
{
    // Stops at the shorter list; recommendations beyond it stay as they were.
    for (qsizetype i = 0; i < playlist.recommendations.size() && i < songs.size(); ++i) {
        ListenBrainzResolvedRecommendation& recommendation = playlist.recommendations[i];
        switch (songs[i].resolution) {
        case DiscoverSongResolution::unchanged:
            break;
        case DiscoverSongResolution::current:
            recommendation.localSong = songs[i].localSong;
            break;
        case DiscoverSongResolution::unmatched:
            // Keeps only the track: the old song and local song are cleared together with the
            // status, so nothing stale stays playable.
            recommendation = ListenBrainzResolvedRecommendation{recommendation.track,
                                                                ListenBrainzRecommendationMatchStatus::unmatched,
                                                                std::nullopt, std::nullopt};
            break;
        }
    }
    return playlist;
}

// The local song is not stored; it is found again through the library. A missing song is written
// as null.
OrderedJson recommendationCacheJson(const ListenBrainzResolvedRecommendation& recommendation)
{
    OrderedJson json = OrderedJson::object();
    json["track"] = recommendation.track.toJson();
    json["status"] = statusName(recommendation.status);
    json["song"] = recommendation.song ? recommendation.song->toJson() : OrderedJson(nullptr);
    return json;
}

ListenBrainzWeeklyCacheTableCompanion weeklyCacheRowOf(const ListenBrainzDiscoverPlaylist& discover,
                                                       const QString& userName, const QDateTime& now)
{
    OrderedJson recommendations = OrderedJson::array();
    qint64 matched = 0;
    for (const ListenBrainzResolvedRecommendation& recommendation : discover.recommendations) {
        recommendations.push_back(recommendationCacheJson(recommendation));
        // Counts by the rule recommendationFrom applies on reading: a match needs its song. With
        // 50 recommendations, 30 of them marked matched and 2 of those lacking a song, the row
        // holds 28 and 50.
        if (recommendation.status == ListenBrainzRecommendationMatchStatus::matched && recommendation.song) {
            ++matched;
        }
    }
    const ListenBrainzPlaylist& playlist = discover.playlist;
    // A playlist without a source patch is saved with empty text, and now is used only when no
    // search time is known.
    auto row = ListenBrainzWeeklyCacheTableCompanion::insert(
        userName, playlist.sourcePatch.value_or(QString()).trimmed(), playlist.identifier, playlist.title,
        dumpOrderedJson(recommendations), discover.searchedAt.value_or(now));
    row.weekMarker = weekMarkerFor(playlist.date, playlist.title);
    row.playlistDate = playlist.date;
    row.matchedCount = matched;
    row.totalCount = static_cast<qint64>(discover.recommendations.size());
    return row;
}

// All rows are built before the single save call, so an exception while building leaves the cache
// untouched. The cache object must outlive the task.
QCoro::Task<void> saveWeeklyDiscoverPlaylists(CacheDao& cache, QString userName,
                                              QList<ListenBrainzDiscoverPlaylist> playlists, QDateTime now)
{
    QList<ListenBrainzWeeklyCacheTableCompanion> rows;
    rows.reserve(playlists.size());
    for (const ListenBrainzDiscoverPlaylist& playlist : std::as_const(playlists)) {
        rows.append(weeklyCacheRowOf(playlist, userName, now));
    }
    co_await cache.saveWeeklyPlaylistCache(userName, std::move(rows));
}

QCoro::Task<QList<ListenBrainzDiscoverPlaylist>> resolveDiscoverPlaylistSongs(
    LibraryDao& library, QList<ListenBrainzDiscoverPlaylist> playlists)
{
    QList<DiscoverPlaylistSongs> songs;
    songs.reserve(playlists.size());
    for (const ListenBrainzDiscoverPlaylist& playlist : std::as_const(playlists)) {
        songs.append(discoverPlaylistSongsOf(playlist));
    }
    songs = co_await library.resolveDiscoverPlaylistSongs(std::move(songs));
    // Relies on the library returning one song list per playlist in the order given; songs[i] is
    // read without a size check.
    for (qsizetype i = 0; i < playlists.size(); ++i) {
        playlists[i] = withDiscoverPlaylistSongs(std::move(playlists[i]), songs[i]);
    }
    co_return playlists;
}

} // namespace tarlo
