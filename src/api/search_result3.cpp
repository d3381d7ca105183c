/*
 * Reads a search answer into artist, album and song lists, ranks those lists against a query, and
 * finds the items related to a top result. relatedResultsFor draws on two sources: the lists of
 * its own object, through topArtistForAlbum, topArtistForSong and topAlbumForSong, and the ranked
 * hits handed in by the caller. Those three helpers gather every candidate, move the ones on the
 * server ahead of external ones, and take the first. Ranking returns a new result and leaves the
 * old one as it was.
 */
#include "api/search_result3.h"

#include "api/models/model_support.h"
#include "api/response_readers.h"
#include "api/search_matching.h"

#include "utils/search_text.h"

#include <algorithm>

namespace tarlo {

using namespace model;

SearchResult3 SearchResult3::fromSearchResult(const QJsonObject& json, SkippedEntries* skipped,
                                              const Search3Songs* songs)
{
    SearchResult3 result;
    result.artists = readEntries<Artist>(mapList(json.value(QLatin1String("artist"))), "artist", skipped,
                                         [](const QJsonObject& entry) { return Artist::fromJson(entry); });
    result.albums = readEntries<Album>(mapList(json.value(QLatin1String("album"))), "album", skipped,
                                       [](const QJsonObject& entry) { return Album::fromJson(entry); });
    if (!songs) {
        result.songs = songListOf(json.value(QLatin1String("song")), skipped);
        return result;
    }
    // The songs were read in the same order; a failure counts as it would
    // have when read here, after the artists and albums.
    for (const std::exception_ptr& failure : songs->failures) {
        // Without a collector the first stored failure ends the whole read, even when other songs
        // were read successfully.
        if (!skipped) {
            std::rethrow_exception(failure);
        }
        // Rethrowing gives access to the stored exception. Only types derived from std::exception
        // are noted; anything else leaves the function.
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& error) {
            skipped->note("song", error);
        }
    }
    result.songs = songs->songs;
    return result;
}

OrderedJson SearchResult3::toJson() const
{
    OrderedJson json = OrderedJson::object();
    // The keys are plural here, while fromSearchResult looks for "artist", "album" and "song", so
    // this output does not read back through it.
    json["artists"] = jsonOf(artists);
    json["albums"] = jsonOf(albums);
    json["songs"] = jsonOf(songs);
    return json;
}

QString SearchResult3::toString() const
{
    return TextForm("SearchResult3").field("artists", artists).field("albums", albums).field("songs", songs).text();
}

std::size_t SearchResult3::hash() const
{
    // Covers the same three lists as the defaulted operator==. A new member joins the comparison
    // by itself but has to be added by hand here, in toJson and in toString.
    return fieldsHash("SearchResult3", artists, albums, songs);
}

namespace {

auto artistId = [](const Artist& a) { return a.id; };
auto artistExternal = [](const Artist& a) { return a.isExternal; };
auto albumId = [](const Album& a) { return a.id; };
auto albumExternal = [](const Album& a) { return a.isExternal; };

// Gives the name that topResultOfType compares. An artist hit yields none, and so does an album
// hit without an artist, so neither can ever match there.
std::optional<QString> hitArtistName(const CatalogueHitRecord& record)
{
    if (const auto* track = std::get_if<DeezerTrack>(&record.hit)) {
        return track->artist.name;
    }
    if (const auto* album = std::get_if<DeezerAlbum>(&record.hit)) {
        return album->artist ? std::optional<QString>(album->artist->name) : std::nullopt;
    }
    return std::nullopt;
}

} // namespace

SearchResult3 SearchResult3::rankedWith(const QString& query, const std::optional<SearchPopularity>& popularity) const
{
    const auto id = [](const auto& item) { return item.id; };
    const auto isExternal = [](const auto& item) { return item.isExternal; };
    SearchResult3 out;
    // A null map gives every item the same popularity, so ties within a tier are then settled by
    // catalogue source and input order. The same holds for albums and songs below.
    out.artists = rankSearchItems(artists, query, popularity ? &popularity->artists : nullptr, id, isExternal,
                                  [](const Artist& a) { return a.name; });
    out.albums = rankSearchItems(albums, query, popularity ? &popularity->albums : nullptr, id, isExternal,
                                 [](const Album& a) { return a.name; });
    out.songs = rankSearchItems(songs, query, popularity ? &popularity->songs : nullptr, id, isExternal,
                                [](const Song& s) { return s.title; });
    return out;
}

std::optional<TopArtistResult> topArtistForAlbum(const SearchResult3& result, const Album& album)
{
    QList<Artist> kept;
    // Id and name matches are collected in one pass and count equally. If an external artist
    // matches by id and a later server artist only by name, the server one still wins after the
    // reordering.
    for (const Artist& artist : result.artists) {
        if ((album.artistId && artist.id == *album.artistId) ||
            (album.artist && namesMatch(artist.name, *album.artist, false))) {
            kept.append(artist);
        }
    }
    kept = orderByCatalogSource(kept, artistId, artistExternal);
    if (kept.isEmpty()) {
        return std::nullopt;
    }
    return TopArtistResult{kept.first()};
}

std::optional<TopArtistResult> topArtistForSong(const SearchResult3& result, const Song& song)
{
    QList<Artist> kept;
    // Id matches are collected before name matches, and orderByCatalogSource keeps the order
    // within each source. Among server artists an id match therefore beats a name match wherever
    // they stand in the list, but a server name match still beats an external id match.
    for (const Artist& artist : result.artists) {
        if (song.artistId && artist.id == *song.artistId) {
            kept.append(artist);
        }
    }
    if (song.artist) {
        for (const Artist& artist : result.artists) {
            // An artist that matches by id and by name is kept twice, which does not matter
            // because only the first entry is used.
            if (namesMatch(artist.name, *song.artist, false)) {
                kept.append(artist);
            }
        }
    }
    kept = orderByCatalogSource(kept, artistId, artistExternal);
    if (kept.isEmpty()) {
        return std::nullopt;
    }
    return TopArtistResult{kept.first()};
}

std::optional<TopAlbumResult> topAlbumForSong(const SearchResult3& result, const Song& song)
{
    const QString key = song.album ? titleMatchKey(*song.album) : QString();
    QList<Album> kept;
    for (const Album& album : result.albums) {
        const bool byId = song.albumId && album.id == *song.albumId;
        // A title alone is not enough, since different artists can share one: both sides must also
        // name an artist, and the names must match. The empty-key test keeps a song without an
        // album from pairing with an album whose title key is empty.
        const bool byName = !key.isEmpty() && titleMatchKey(album.name) == key && album.artist && song.artist &&
                            namesMatch(*album.artist, *song.artist, false);
        if (byId || byName) {
            kept.append(album);
        }
    }
    kept = orderByCatalogSource(kept, albumId, albumExternal);
    if (kept.isEmpty()) {
        return std::nullopt;
    }
    return TopAlbumResult{kept.first()};
}

std::optional<SearchTopResult> topResultOfType(const QList<CatalogueHitRecord>& hits, int type,
                                               const QString& artistName)
{
    // The first match wins, so the caller's order of hits decides which item is returned. The
    // result is the record's prepared item, not the raw hit that the name came from.
    for (const CatalogueHitRecord& record : hits) {
        if (record.type != type) {
            continue;
        }
        const auto name = hitArtistName(record);
        if (name && namesMatch(*name, artistName, false)) {
            return record.item;
        }
    }
    return std::nullopt;
}

// The list must hold at least one hit, because the fallback takes its first element when the
// predicate accepts none.
SearchTopResult firstMatchingOrFirst(const QList<CatalogueHitRecord>& hits,
                                     const std::function<bool(const SearchTopResult&)>& predicate)
{
    for (const CatalogueHitRecord& record : hits) {
        if (predicate(record.item)) {
            return record.item;
        }
    }
    return hits.first().item;
}

bool isExternalTopResult(const SearchTopResult& result)
{
    if (const auto* song = std::get_if<TopSongResult>(&result)) {
        return isExternalCatalogId(song->song.id, song->song.isExternal);
    }
    if (const auto* album = std::get_if<TopAlbumResult>(&result)) {
        return isExternalCatalogId(album->album.id, album->album.isExternal);
    }
    // The variant has three alternatives and two are handled above, so this get relies on the
    // artist being the one left. A new alternative needs its own branch before it, or the get
    // throws.
    const auto& artist = std::get<TopArtistResult>(result);
    return isExternalCatalogId(artist.artist.id, artist.artist.isExternal);
}

// The optional always holds a list, which is empty when nothing related is found. The order is
// fixed by the kind of top result: a song gives artist then album, an artist gives track then
// album, an album gives artist then track, so there are at most two entries.
std::optional<QList<SearchTopResult>> SearchResult3::relatedResultsFor(const QList<CatalogueHitRecord>& rankedHits,
                                                                       const SearchTopResult& topResult) const
{
    QList<SearchTopResult> related;
    if (const auto* top = std::get_if<TopSongResult>(&topResult)) {
        // An artist from this result's lists is preferred; what the song itself can supply is only
        // the fallback. The album below follows the same rule.
        if (auto artist = topArtistForSong(*this, top->song)) {
            related.append(*artist);
        } else if (auto own = top->song.topArtistResult()) {
            related.append(*own);
        }
        if (auto album = topAlbumForSong(*this, top->song)) {
            related.append(*album);
        } else if (auto own = top->song.topAlbumResult()) {
            related.append(*own);
        }
        return related;
    }
    if (const auto* top = std::get_if<TopArtistResult>(&topResult)) {
        // Both lookups go by artist name, not by id, and each adds nothing when no hit of its type
        // matches.
        if (auto track = topResultOfType(rankedHits, 2, top->artist.name)) {
            related.append(*track);
        }
        if (auto album = topResultOfType(rankedHits, 1, top->artist.name)) {
            related.append(*album);
        }
        return related;
    }
    const auto& album = std::get<TopAlbumResult>(topResult).album;
    if (auto artist = topArtistForAlbum(*this, album)) {
        related.append(*artist);
    } else if (auto own = album.artistAsSearchResult()) {
        related.append(*own);
    }
    // The album's own track: its title key (editions and featuring credits
    // aside) and an artist on both sides, matched strictly.
    const QString albumKey = titleMatchKey(album.name);
    for (const CatalogueHitRecord& record : rankedHits) {
        const auto* track = std::get_if<DeezerTrack>(&record.hit);
        // These tests also guard the next condition, which dereferences the track, its album and
        // the top album's artist. A top album without an artist therefore gets no track at all.
        if (record.type != 2 || !track || !track->album || !album.artist || track->artist.name.isEmpty()) {
            continue;
        }
        if (titleMatchKey(track->album->title) == albumKey && namesMatch(track->artist.name, *album.artist, false)) {
            related.append(record.item);
            // One track is enough: the hits arrive ranked, so the first that fits is the highest
            // placed.
            break;
        }
    }
    return related;
}

} // namespace tarlo
