/*
 * Turns a top search result or a genre into the texts and artwork id its card or row shows. The
 * result's variant type picks a branch that fills title, external flag, subtitle and artwork; the
 * tint flag and the accessibility label are then derived from those, so they have to come last.
 * Nothing is kept between calls: library covers come in through the two lookup functions.
 */
#include "features/search/presentation/search_top_results.h"

#include "common/app_localizations.h"
#include "utils/catalog_source.h"
#include "utils/playback_time.h"

namespace tarlo {

namespace {

// The dash is a multi-byte UTF-8 character, which is why this is converted with fromUtf8.
constexpr char kRemoteSentence[] = "Remote source — not in your server library.";

// Blank text counts as missing. Text that passes is returned as it came, with its surrounding
// spaces.
std::optional<QString> nonBlank(const std::optional<QString>& text)
{
    if (text && !text->trimmed().isEmpty()) {
        return text;
    }
    return std::nullopt;
}

// The first non-blank source wins: the item's own cover, then the library's, then, for external
// items only, the item's id. With an own cover of " " and a library cover "c7" the result is "c7";
// with both blank, an external item "x1" gives "x1" and any other gives none.
std::optional<QString> artworkOf(const std::optional<QString>& own, const QString& id, bool external,
                                 const LibraryCoverOf& fallback)
{
    if (auto cover = nonBlank(own)) {
        return cover;
    }
    // Callers may leave the lookup out, and calling an empty std::function would throw.
    if (fallback) {
        if (auto cover = nonBlank(fallback(id))) {
            return cover;
        }
    }
    if (external) {
        return id;
    }
    return std::nullopt;
}

} // namespace

TopResultView topViewOf(const SearchTopResult& result, const LibraryCoverOf& artistCover,
                        const LibraryCoverOf& albumCover)
{
    TopResultView view;
    if (const auto* top = std::get_if<TopArtistResult>(&result)) {
        const Artist& artist = top->artist;
        view.title = artist.name;
        view.external = isExternalCatalogId(artist.id, artist.isExternal);
        const qint64 albums = artist.albumCount.value_or(0);
        view.subtitle = albums < 1 ? QStringLiteral("Artist")
                                   : QStringLiteral("Artist · ") + appLocalizationsEn().albumCountFormatted(albums);
        view.artworkId = artworkOf(artist.coverArt, artist.id, view.external, artistCover);
    } else if (const auto* top = std::get_if<TopAlbumResult>(&result)) {
        const Album& album = top->album;
        view.title = album.name;
        view.external = isExternalCatalogId(album.id, album.isExternal);
        // The year is dereferenced only when it is at least 1, so it is known to be set there. A
        // missing, zero or negative year leaves plain "Album".
        view.subtitle = album.year.value_or(0) < 1 ? QStringLiteral("Album")
                                                   : QStringLiteral("Album · ") + QString::number(*album.year);
        view.artworkId = artworkOf(album.coverArt, album.id, view.external, albumCover);
    } else {
        // Takes whatever is neither artist nor album as a song; std::get throws for another type,
        // so a new kind of result needs its own branch above.
        const Song& song = std::get<TopSongResult>(result).song;
        view.title = song.title;
        view.external = isExternalCatalogId(song.id, song.isExternal);
        const QString albumName = song.album.value_or(QString()).trimmed();
        const bool timed = song.duration.value_or(0) > 0;
        // Parts without a value are left out together with their separator: album " Blue " and no
        // duration give "Song · Blue", and neither gives just "Song".
        QStringList parts{QStringLiteral("Song")};
        if (!albumName.isEmpty()) {
            parts.append(albumName);
        }
        if (timed) {
            parts.append(formatTrackDuration(song.duration));
        }
        view.subtitle = parts.join(QStringLiteral(" · "));
        // Songs use neither a library lookup nor their id, so an external song without its own
        // cover has no artwork.
        view.artworkId = nonBlank(song.coverArt);
    }
    view.tintable = view.artworkId.has_value() && !view.external;
    view.accessibilityLabel = view.title + QStringLiteral(", ") + view.subtitle;
    if (view.external) {
        view.accessibilityLabel += QStringLiteral(", ") + QString::fromUtf8(kRemoteSentence);
    }
    return view;
}

// Only the song count has a wording for zero: 1 song and 0 albums read "1 song • 0 albums".
QString genreResultSubtitle(const GenreSummary& genre)
{
    const QString songs = genre.songCount == 0   ? QStringLiteral("No songs")
                          : genre.songCount == 1 ? QStringLiteral("1 song")
                                                 : QString::number(genre.songCount) + QStringLiteral(" songs");
    const QString albums = genre.albumCount == 1 ? QStringLiteral("1 album")
                                                 : QString::number(genre.albumCount) + QStringLiteral(" albums");
    return songs + QStringLiteral(" • ") + albums;
}

} // namespace tarlo
