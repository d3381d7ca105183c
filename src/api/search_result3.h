#pragma once

#include "api/models/artist.h"
#include "api/models/deezer_models.h"
#include "utils/catalog_source.h"

#include <QHash>
#include <QList>

#include <QByteArray>
#include <QJsonValue>

#include <exception>
#include <optional>
#include <variant>
#include <vector>

namespace tarlo {

class SkippedEntries;

using SearchTopResult = std::variant<TopSongResult, TopAlbumResult, TopArtistResult>;


// Places among the outside catalogue's hits (smaller is more popular).
struct SearchPopularity {
    QHash<QString, int> artists;
    QHash<QString, int> albums;
    QHash<QString, int> songs;
};

// One hit of the outside catalogue's search; type 0 artist, 1 album, 2 track.
struct CatalogueHitRecord {
    std::variant<DeezerArtist, DeezerAlbum, DeezerTrack> hit;
    SearchTopResult item;
    int position = 0;
    int type = 0;
};

// The songs of a search3 answer, read into records straight from its bytes.
struct Search3Songs {
    QList<Song> songs;
    // Why each song that breaks the reading rules did not read, in order.
    std::vector<std::exception_ptr> failures;
};

// A search3 answer read in one pass. The library sync pages through
// thousands of songs, and building Qt's JSON for each of them costs more
// than reading them.
struct Search3Answer {
    // The whole answer; when `songs` is set, without searchResult3's "song".
    QJsonValue body;
    // None when the bytes took Qt's reader (anything it may read otherwise:
    // bytes that are not UTF-8, numbers out of the double range, deep
    // nesting); the songs are then in `body`.
    std::optional<Search3Songs> songs;
};

// Nothing when the bytes are no JSON, as parseResponseBody.
std::optional<Search3Answer> readSearch3Answer(const QByteArray& body);

struct SearchResult3 {
    QList<Artist> artists;
    QList<Album> albums;
    QList<Song> songs;

    // Reads the "artist", "album" and "song" lists of a searchResult3 object,
    // each a list or a single object.
    // With `skipped`, an entry that does not read is left out alone.
    // With `songs`, those are the songs and "song" is not looked at.
    static SearchResult3 fromSearchResult(const QJsonObject& json, SkippedEntries* skipped = nullptr,
                                          const Search3Songs* songs = nullptr);
    OrderedJson toJson() const;
    QString toString() const;
    std::size_t hash() const;
    bool operator==(const SearchResult3&) const = default;

    // The same items, each list ordered by relevance to the query, then
    // popularity, then server before external, then input order.
    SearchResult3 rankedWith(const QString& query, const std::optional<SearchPopularity>& popularity = {}) const;

    std::optional<QList<SearchTopResult>> relatedResultsFor(const QList<CatalogueHitRecord>& rankedHits,
                                                            const SearchTopResult& topResult) const;
};

template <typename Item, typename IdOf, typename ExternalOf>
QList<Item> orderByCatalogSource(const QList<Item>& items, IdOf idOf, ExternalOf isExternalOf)
{
    QList<Item> server;
    QList<Item> external;
    for (const Item& item : items) {
        (catalogSourceFor(isExternalOf(item), idOf(item)) == CatalogSource::onServer ? server : external).append(item);
    }
    server.append(external);
    return server;
}

std::optional<TopArtistResult> topArtistForAlbum(const SearchResult3& result, const Album& album);
std::optional<TopArtistResult> topArtistForSong(const SearchResult3& result, const Song& song);
std::optional<TopAlbumResult> topAlbumForSong(const SearchResult3& result, const Song& song);
std::optional<SearchTopResult> topResultOfType(const QList<CatalogueHitRecord>& hits, int type,
                                               const QString& artistName);
SearchTopResult firstMatchingOrFirst(const QList<CatalogueHitRecord>& hits,
                                     const std::function<bool(const SearchTopResult&)>& predicate);
bool isExternalTopResult(const SearchTopResult& result);

} // namespace tarlo
