/*
 * Matches the catalogue's hits for a query to library items, giving each matched item id a
 * position and choosing a few top results. buildCatalogBoost drives the work: it finds the matches
 * of each hit, and lend stores their positions and adds at most one record per hit. The records of
 * all three kinds are then sorted together, and pickTopResults chooses from them when the search
 * is unfiltered. Songs take a longer road through matchLibrarySongs, which accepts several
 * editions of one recording.
 */
#include "features/search/domain/deezer_search_boost.h"

#include "features/library/data/local_track_matcher.h"
#include "utils/catalog_source.h"
#include "utils/ecma_regex.h"
#include "utils/metadata_normalization.h"
#include "utils/title_match_key.h"

#include <QSet>

#include <algorithm>

namespace tarlo {

namespace {

// These values also break ties in the record sort: at equal position an artist comes before an
// album, and an album before a song.
constexpr int kArtistType = 0;
constexpr int kAlbumType = 1;
constexpr int kSongType = 2;

const QRegularExpression& derivativeMarker()
{
    // The listed phrases count anywhere in a title, but a bare "cover" or "covers" counts only
    // after an opening bracket or a spaced dash, with no closing bracket between. So "Hurt (Piano
    // Cover)" matches and "Cover Me" does not.
    static const QRegularExpression marker = ecmaRegex(
        QStringLiteral("\\b(karaoke|instrumental|tribute|backing track|made famous|originally performed|in the "
                       "style of|cover version)\\b|(?:[(\\[]|\\s[-\u2013\u2014]\\s)[^)\\]]*\\bcovers?\\b"),
        EcmaFlag::IgnoreCase);
    return marker;
}

QString idOf(const SearchTopResult& item)
{
    return std::visit(
        [](const auto& top) -> QString {
            using T = std::decay_t<decltype(top)>;
            if constexpr (std::is_same_v<T, TopSongResult>) {
                return top.song.id;
            } else if constexpr (std::is_same_v<T, TopAlbumResult>) {
                return top.album.id;
            } else {
                return top.artist.id;
            }
        },
        item);
}

QString labelOf(const SearchTopResult& item)
{
    return std::visit(
        [](const auto& top) -> QString {
            using T = std::decay_t<decltype(top)>;
            if constexpr (std::is_same_v<T, TopSongResult>) {
                return top.song.title;
            } else if constexpr (std::is_same_v<T, TopAlbumResult>) {
                return top.album.name;
            } else {
                return top.artist.name;
            }
        },
        item);
}

bool sameItem(const SearchTopResult& a, const SearchTopResult& b)
{
    // Ids are compared only within one kind, because an artist and an album may carry the same id.
    return a.index() == b.index() && idOf(a) == idOf(b);
}

// The order decides which item represents a hit, since lend puts the first match into the record.
template <typename Item>
QList<Item> onServerFirst(const QList<Item>& items)
{
    return orderByCatalogSource(items, [](const Item& i) { return i.id; }, [](const Item& i) { return i.isExternal; });
}

// Gives every match the position unless it has a better one, and heads a
// record with the first match when its id is still free.
template <typename Item, typename Wrap>
void lend(const QList<Item>& matches, int position, int type, const std::variant<DeezerArtist, DeezerAlbum, DeezerTrack>& hit,
          QHash<QString, int>& popularity, QSet<QString>& used, QList<CatalogueHitRecord>& records, Wrap wrap)
{
    // Callers pass hits in rising position, so the first insert is already the lowest: an item
    // matched by hits 0 and 4 keeps 0.
    for (const Item& match : matches) {
        if (!popularity.contains(match.id)) {
            popularity.insert(match.id, position);
        }
    }
    // Only the first match is tried. If an earlier hit already took it, this hit adds no record,
    // even when its other matches are unused; their positions are stored all the same.
    if (!matches.isEmpty() && !used.contains(matches.first().id)) {
        used.insert(matches.first().id);
        records.append(CatalogueHitRecord{hit, wrap(matches.first()), position, type});
    }
}

} // namespace

QString externalSongId(const DeezerTrack& track)
{
    return QStringLiteral("ext-deezer-song-") + QString::number(track.id);
}

bool hasDerivativeMarker(const QString& title)
{
    return matchIn(derivativeMarker(), title).hasMatch();
}

bool albumArtistMatches(const Album& album, const std::optional<DeezerArtist>& catalogueArtist)
{
    // Without an artist to compare, a title alone proves nothing, so such a hit can only match an
    // album by id.
    if (!catalogueArtist) {
        return false;
    }
    if (album.artist && namesMatch(*album.artist, catalogueArtist->name)) {
        return true;
    }
    // The credits catch an album on which the catalogue's artist is one of several. Empty names
    // are skipped before the comparison.
    return std::any_of(album.artists.begin(), album.artists.end(), [&](const ArtistRef& credit) {
        return !credit.name.isEmpty() && namesMatch(credit.name, catalogueArtist->name);
    });
}

QList<Song> matchLibrarySongs(const QList<Song>& candidates, const DeezerTrack& track)
{
    const QString external = externalSongId(track);
    const bool derivative = hasDerivativeMarker(track.title);
    TrackMatchQuery query;
    query.title = track.title;
    query.artist = track.artist.name;
    if (track.album) {
        query.album = track.album->title;
    }
    query.durationSeconds = track.duration;

    QSet<QString> matched;
    for (const Song& song : candidates) {
        // The track's own outside copy is accepted by id alone, so the title marker test below
        // cannot drop it.
        if (song.id == external) {
            matched.insert(song.id);
        }
    }
    // Each source is matched by itself, because matchTrack gives a single best match; one shared
    // pool would let a server song hide the outside copy, or the reverse.
    for (const CatalogSource source : {CatalogSource::onServer, CatalogSource::external}) {
        QList<Song> pool;
        QList<TrackMatchCandidate> poolCandidates;
        for (const Song& song : candidates) {
            if (catalogSourceFor(song.isExternal, song.id) != source) {
                continue;
            }
            // A karaoke or cover version is left out unless the catalogue track is itself one.
            if (!derivative && hasDerivativeMarker(song.title)) {
                continue;
            }
            pool.append(song);
            poolCandidates.append(TrackMatchCandidate::fromSong(song));
        }
        if (pool.isEmpty()) {
            continue;
        }
        const TrackMatchResult best = matchTrack(query, poolCandidates);
        if (!best.isMatched()) {
            continue;
        }
        // The best match stands for a group: every pool song with the same edition key and artist
        // key joins it. A missing artist counts as an empty string, so it agrees with another
        // missing one.
        const QString edition = editionTitleKey(best.song->title);
        const QString artist = titleMatchKey(best.song->artist.value_or(QString()));
        for (const Song& song : pool) {
            if (editionTitleKey(song.title) == edition && titleMatchKey(song.artist.value_or(QString())) == artist) {
                matched.insert(song.id);
            }
        }
    }
    // The set has no order, so the candidates are walked again; this keeps server songs ahead for
    // lend.
    QList<Song> out;
    for (const Song& song : candidates) {
        if (matched.contains(song.id)) {
            out.append(song);
        }
    }
    return out;
}

QList<SearchTopResult> pickTopResults(const SearchResult3& result, const QList<CatalogueHitRecord>& records,
                                      const QString& queryKey)
{
    // The code below takes records.first() when no label is exact, so it needs at least one
    // record.
    if (records.isEmpty()) {
        return {};
    }
    // An empty key is never exact, otherwise every label that also folds to nothing would count as
    // a hit.
    const auto isExact = [&queryKey](const SearchTopResult& item) {
        return !queryKey.isEmpty() && titleMatchKey(labelOf(item)) == queryKey;
    };
    QList<SearchTopResult> exact;
    QSet<int> exactTypes;
    for (const CatalogueHitRecord& record : records) {
        if (isExact(record.item)) {
            exact.append(record.item);
            exactTypes.insert(record.type);
        }
    }
    std::optional<SearchTopResult> first;
    // The query names items of at least two kinds, for example an artist and an album with the
    // same title, so position alone does not settle which one leads.
    if (exactTypes.size() >= 2) {
        QList<SearchTopResult> preferred;
        for (const SearchTopResult& item : exact) {
            if (!isExternalTopResult(item)) {
                preferred.append(item);
            }
        }
        // At least two exact records exist here, so after this fallback the list is never empty
        // and preferred.first() below is valid.
        if (preferred.isEmpty()) {
            preferred = exact;
        }
        std::optional<SearchTopResult> anchor;
        // Only the best placed song record is examined. Its song, then its artist, then its album
        // are tried, and the first whose label equals the query becomes the anchor.
        for (const CatalogueHitRecord& record : records) {
            if (record.type != kSongType) {
                continue;
            }
            // std::get throws on another alternative, so a record of type kSongType must hold a
            // TopSongResult, as buildCatalogBoost makes them.
            const Song& song = std::get<TopSongResult>(record.item).song;
            QList<SearchTopResult> options;
            options.append(TopSongResult{song});
            if (auto artist = topArtistForSong(result, song)) {
                options.append(*artist);
            }
            if (auto album = topAlbumForSong(result, song)) {
                options.append(*album);
            }
            for (const SearchTopResult& option : options) {
                if (isExact(option)) {
                    anchor = option;
                    break;
                }
            }
            break;
        }
        // An anchor counts only if it is among the preferred items, so an external one loses when
        // an exact item on the server exists. The next choice is the first preferred song, then
        // the first preferred item of any kind.
        if (anchor && std::any_of(preferred.begin(), preferred.end(),
                                  [&](const SearchTopResult& item) { return sameItem(item, *anchor); })) {
            first = anchor;
        } else {
            const auto song = std::find_if(preferred.begin(), preferred.end(), [](const SearchTopResult& item) {
                return std::holds_alternative<TopSongResult>(item);
            });
            first = song != preferred.end() ? *song : preferred.first();
        }
    } else {
        // With no exact label the best placed record leads, which relies on the records arriving
        // sorted.
        first = exact.isEmpty() ? records.first().item : exact.first();
    }
    QList<SearchTopResult> picks;
    picks.append(*first);
    if (const auto related = result.relatedResultsFor(records, *first)) {
        picks.append(*related);
    }
    QList<SearchTopResult> unique;
    for (const SearchTopResult& item : picks) {
        // Companions may repeat the lead or one another; the earlier one stays, so the lead
        // remains first.
        if (std::none_of(unique.begin(), unique.end(), [&](const SearchTopResult& kept) { return sameItem(kept, item); })) {
            unique.append(item);
        }
    }
    return unique.mid(0, 3);
}

DeezerSearchBoost buildCatalogBoost(const DeezerSearchHits& hits, bool unfiltered, const QString& query,
                                    const SearchResult3& result)
{
    DeezerSearchBoost boost;
    QList<CatalogueHitRecord> records;

    const QList<Artist> artists = onServerFirst(result.artists);
    QSet<QString> usedArtists;
    // The index in the hit list is the position lent to the matches, so 0 is the catalogue's best.
    for (qsizetype i = 0; i < hits.artists.size(); ++i) {
        const DeezerArtist& hit = hits.artists[i];
        const QString external = QStringLiteral("ext-deezer-artist-") + QString::number(hit.id);
        QList<Artist> matches;
        for (const Artist& artist : artists) {
            if (artist.id == external || namesMatch(artist.name, hit.name, false)) {
                matches.append(artist);
            }
        }
        lend(matches, static_cast<int>(i), kArtistType, hit, boost.popularity.artists, usedArtists, records,
             [](const Artist& a) { return SearchTopResult(TopArtistResult{a}); });
    }

    const QList<Album> albums = onServerFirst(result.albums);
    QSet<QString> usedAlbums;
    for (qsizetype j = 0; j < hits.albums.size(); ++j) {
        const DeezerAlbum& hit = hits.albums[j];
        const QString external = QStringLiteral("ext-deezer-album-") + QString::number(hit.id);
        const QString key = titleMatchKey(hit.title);
        QList<Album> matches;
        for (const Album& album : albums) {
            // A title such as "Greatest Hits" belongs to many artists, so the artist must agree
            // too. An empty title key is ruled out, as it would equal any other empty key.
            if (album.id == external ||
                (!key.isEmpty() && titleMatchKey(album.name) == key && albumArtistMatches(album, hit.artist))) {
                matches.append(album);
            }
        }
        lend(matches, static_cast<int>(j), kAlbumType, hit, boost.popularity.albums, usedAlbums, records,
             [](const Album& a) { return SearchTopResult(TopAlbumResult{a}); });
    }

    const QList<Song> songs = onServerFirst(result.songs);
    QSet<QString> usedSongs;
    for (qsizetype k = 0; k < hits.tracks.size(); ++k) {
        const DeezerTrack& hit = hits.tracks[k];
        lend(matchLibrarySongs(songs, hit), static_cast<int>(k), kSongType, hit, boost.popularity.songs, usedSongs,
             records, [](const Song& s) { return SearchTopResult(TopSongResult{s}); });
    }

    // Records arrive grouped by kind, and this interleaves them: artist 1, album 0, song 0 becomes
    // album 0, song 0, artist 1.
    std::stable_sort(records.begin(), records.end(), [](const CatalogueHitRecord& a, const CatalogueHitRecord& b) {
        return a.position != b.position ? a.position < b.position : a.type < b.type;
    });
    if (unfiltered) {
        boost.topResults = pickTopResults(result, records, titleMatchKey(query));
    } else {
        // With a filter set, the best placed records are taken as they are, without the exact
        // label test or companions.
        for (qsizetype i = 0; i < records.size() && i < 3; ++i) {
            boost.topResults.append(records[i].item);
        }
    }
    return boost;
}

} // namespace tarlo
