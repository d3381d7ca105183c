/*
 * Works out what the artist page shows from plain values: body or load state, subtitle and
 * biography texts, filtered album sections, image addresses, header sizes, the source of related
 * artists and the missing albums. The functions are free and keep no state, so the caller passes
 * in whatever was decided earlier, such as the previous related-artists source or the photos that
 * failed. ArtistDetailViewModel collects these inputs from its cells and calls the functions from
 * rebuild() and from its getters.
 */
#include "features/library/presentation/artist_detail_content.h"

#include "common/app_localizations.h"
#include "features/integrations/domain/integration_policy.h"
#include "features/library/domain/artist_outside_catalog.h"
#include "features/library/presentation/album_detail_content.h"
#include "providers/library_cells.h"
#include "utils/catalog_source.h"
#include "utils/search_text.h"

#include <algorithm>
#include <QSet>
#include <QUrl>

namespace tarlo {

bool isRemoteArtist(const std::optional<ArtistsTableData>& artist, const QString& artistId)
{
    if (artist && artist->isExternal) {
        return true;
    }
    // The form of the id decides when there is no row yet or the row is not flagged, so a page can
    // count as remote before anything is stored.
    return isExternalCatalogId(artistId);
}

bool artistShowsDetails(const ArtistBodyInputs& in)
{
    if (!in.hasRow) {
        return false;
    }
    if (!in.remote) {
        return true;
    }
    // This test comes before the hydration results: a load that failed with nothing to show keeps
    // the body away even if albums were counted. A failure that still has earlier sections passes
    // on.
    if (in.sectionsFailed && !in.sectionsKnown) {
        return false;
    }
    // Either result of a hydration is enough while the sections are still on their way.
    if (in.hydratedAlbumCount > 0 || in.confirmedEmpty) {
        return true;
    }
    if (!in.sectionsKnown) {
        return false;
    }
    return in.anyAlbums;
}

std::optional<qint64> artistAlbumCount(const std::optional<qint64>& rowCount,
                                       const std::optional<ArtistAlbumSections>& sections)
{
    if (sections && !sections->mainAlbums.isEmpty()) {
        // The larger number wins: a stored 3 with 5 listed own albums gives 5, a stored 12 with 5
        // listed stays 12. Featured albums are not counted.
        return std::max(rowCount.value_or(0), qint64(sections->mainAlbums.size()));
    }
    return rowCount;
}

QString artistSubtitle(const std::optional<qint64>& albumCount, const std::optional<qint64>& fanCount,
                       const AppLocalizations& texts)
{
    QStringList parts;
    if (albumCount) {
        parts.append(texts.albumCount(*albumCount));
    }
    // A fan count of 0 is left out like an unknown one, whereas an album count of 0 is still
    // printed.
    if (fanCount && *fanCount > 0) {
        parts.append(texts.deezerFanCount(*fanCount));
    }
    return parts.join(QStringLiteral(" • "));
}

QString artistBiographyTitle(const std::optional<qint64>& albumCount, const AppLocalizations& texts)
{
    const QString title = QStringLiteral("Biography");
    if (albumCount && *albumCount >= 1) {
        return title + QStringLiteral(" · ") + texts.albumCountFormatted(*albumCount);
    }
    return title;
}

QString artistBiographyText(const std::optional<ArtistInfo>& info)
{
    if (!info || !info->biography || info->biography->trimmed().isEmpty()) {
        return {};
    }
    // Servers pass Last.fm's HTML through; shown as plain text only.
    return cleanAlbumNotes(*info->biography);
}

ArtistSectionsView artistSectionsView(const ArtistAlbumSections& sections, const QString& normalizedQuery,
                                      bool topTracksMatch)
{
    ArtistSectionsView view;
    // Tested on the unfiltered lists, so an artist without albums is `empty` whatever the query,
    // and `noResults` means that the filter removed everything.
    if (sections.mainAlbums.isEmpty() && sections.featuredAlbums.isEmpty()) {
        view.kind = ArtistSectionsView::Kind::empty;
        return view;
    }
    const auto keep = [&](const QList<AlbumsTableData>& albums) {
        if (normalizedQuery.isEmpty()) {
            return albums;
        }
        QList<AlbumsTableData> kept;
        for (const AlbumsTableData& album : albums) {
            // Only the album's name is compared, not its artist.
            if (anyFieldContains(normalizedQuery, {album.name})) {
                kept.append(album);
            }
        }
        return kept;
    };
    view.own = keep(sections.mainAlbums);
    view.featured = keep(sections.featuredAlbums);
    // When only the top tracks match, the kind stays `sections` with two empty lists.
    if (!normalizedQuery.isEmpty() && view.own.isEmpty() && view.featured.isEmpty() && !topTracksMatch) {
        view.kind = ArtistSectionsView::Kind::noResults;
    }
    return view;
}

std::optional<int> releaseYearOf(const std::optional<QString>& releaseDate)
{
    if (!releaseDate || releaseDate->size() < 4) {
        return std::nullopt;
    }
    bool ok = false;
    // "2019-05-01" gives 2019. "19-5" is not a number and "0000" is below 1, so both give no year.
    const int year = releaseDate->left(4).toInt(&ok);
    if (!ok || year < 1) {
        return std::nullopt;
    }
    return year;
}

std::optional<QString> releaseTypeLabel(const std::optional<QString>& recordType)
{
    // Lower-casing makes "EP" and "ep" equal. A type outside this list gets no label, and the
    // subtitle then leaves it out.
    const QString type = recordType.value_or(QString()).toLower();
    if (type == QStringLiteral("album")) {
        return QStringLiteral("Album");
    }
    if (type == QStringLiteral("ep")) {
        return QStringLiteral("EP");
    }
    if (type == QStringLiteral("single")) {
        return QStringLiteral("Single");
    }
    if (type == QStringLiteral("compile")) {
        return QStringLiteral("Compilation");
    }
    return std::nullopt;
}

QString missingAlbumSubtitle(const DeezerAlbum& album)
{
    QStringList parts;
    if (const std::optional<int> year = releaseYearOf(album.releaseDate)) {
        parts.append(QString::number(*year));
    }
    if (const std::optional<QString> type = releaseTypeLabel(album.recordType)) {
        parts.append(*type);
    }
    return parts.join(QStringLiteral(" • "));
}

std::optional<QString> missingAlbumArtworkUrl(const DeezerAlbum& album)
{
    for (const std::optional<QString>& url : {album.coverBig, album.coverXl, album.coverMedium}) {
        // Strict parsing does not repair a malformed address. One that fails the test is passed
        // over and the next size gets its turn.
        if (url && isWebUrlWithHost(QUrl(url->trimmed(), QUrl::StrictMode))) {
            return url->trimmed();
        }
    }
    return std::nullopt;
}

QStringList allowedArtistImageUrls(const QStringList& candidates, const std::function<bool(const QUrl&)>& allows)
{
    QStringList kept;
    for (const QString& candidate : candidates) {
        const QUrl url(candidate, QUrl::StrictMode);
        // Without an `allows` function the web address test alone decides. The candidate string is
        // kept unchanged, because chosenArtistPhoto() compares it with the failed ones as text.
        if (isWebUrlWithHost(url) && (!allows || allows(url))) {
            kept.append(candidate);
        }
    }
    return kept;
}

std::optional<QString> chosenArtistPhoto(const QStringList& candidates, const QSet<QString>& failed, bool holdImage)
{
    if (holdImage) {
        return std::nullopt;
    }
    // With candidates a, b and c, and a in `failed`, the result is b. Once all of them have failed
    // there is no photo.
    for (const QString& url : candidates) {
        if (!failed.contains(url)) {
            return url;
        }
    }
    return std::nullopt;
}

QString artistMonogram(const QString& name)
{
    if (name.isEmpty()) {
        return QStringLiteral("?");
    }
    // A surrogate pair stays whole.
    const int length = name.at(0).isHighSurrogate() && name.size() > 1 ? 2 : 1;
    return name.left(length).toUpper();
}

std::optional<RelatedArtistsSource> chooseRelatedArtistsSource(const RelatedArtistsInputs& in)
{
    if (in.previous == RelatedArtistsSource::deezer && in.catalogueHasEntries) {
        return RelatedArtistsSource::deezer;
    }
    if (in.previous == RelatedArtistsSource::server && in.serverHasEntries) {
        return RelatedArtistsSource::server;
    }
    // Reached when nothing was chosen before or the earlier source has run out of entries; the
    // catalogue then has precedence.
    if (in.catalogueHasEntries) {
        return RelatedArtistsSource::deezer;
    }
    // The server's list has to wait until the catalogue is empty, has failed or took too long.
    // Shown any earlier, it would stay in place by the rule above and keep the catalogue's list
    // out.
    if (in.serverHasEntries && (in.catalogueSettledEmpty || in.catalogueFailed || in.catalogueWaitOver)) {
        return RelatedArtistsSource::server;
    }
    return std::nullopt;
}

double artistHeaderHeight(double windowHeight, double width, double overlayExtent)
{
    if (windowHeight >= 960) {
        // The tall class ignores overlayExtent. At a width of 1000 the height is 320 here, 280 in
        // the regular class and 200 in the short one, where 220 is cut to the upper limit.
        return std::clamp(0.32 * width, 260.0, 420.0);
    }
    if (windowHeight >= 760) {
        return std::max(std::clamp(0.28 * width, 200.0, 300.0), overlayExtent);
    }
    return std::max(std::clamp(0.22 * width, 160.0, 200.0), overlayExtent);
}

ArtistPhotoHeaderMetrics artistPhotoHeaderMetrics(double windowHeight, double width, double subtitleLine,
                                                  bool isExternal, double textScale)
{
    // The name: one line of 64 at line height 1.05, at the text scale; then
    // 20, the subtitle and its gap of 6, the chip, and 8.
    const double nameLine = 64 * textScale * 1.05;
    // At text scale 1, with a subtitle line of 20 and the chip, this is 67.2 + 20 + 26 + 40 + 8 =
    // 161.2. Without a subtitle its gap goes too.
    const double overlay = nameLine + 20 + (subtitleLine > 0 ? subtitleLine + 6 : 0) + (isExternal ? 40 : 0) + 8;
    const double height = artistHeaderHeight(windowHeight, width, overlay);
    // A header up to 1.5 times as wide as high gives -1, one from 2.5 times gives 0; 800 by 400
    // lies between them at -0.5. The height test avoids a division by zero.
    const double alignment = height > 0 ? std::clamp(width / height - 1.5, 0.0, 1.0) - 1 : -1;
    return {height, alignment};
}

QList<DeezerAlbum> artistMissingAlbums(const std::optional<ArtistsTableData>& artist,
                                       const std::optional<ArtistAlbumSections>& sections,
                                       const std::optional<QList<DeezerAlbum>>& outside)
{
    if (!artist || artist->isExternal || !sections || !outside || outside->isEmpty()) {
        return {};
    }
    QList<LibraryAlbumTitle> library;
    // Both sections go into the comparison, so albums the artist merely takes part in are also
    // known as present.
    for (const QList<AlbumsTableData>* list : {&sections->mainAlbums, &sections->featuredAlbums}) {
        for (const AlbumsTableData& album : *list) {
            if (album.isExternal) {
                return {};
            }
            library.append({album.id, album.name});
        }
    }
    return missingArtistAlbums(*outside, library);
}

} // namespace tarlo
