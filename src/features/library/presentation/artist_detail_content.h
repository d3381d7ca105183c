#pragma once

#include "api/models/browse_models.h"
#include "api/models/deezer_models.h"
#include "database/tables/albums_table.h"
#include "database/tables/artists_table.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace tarlo {

class AppLocalizations;
struct ArtistAlbumSections;

// A row of the outside catalogue, or (without a row) an id that names one.
bool isRemoteArtist(const std::optional<ArtistsTableData>& artist, const QString& artistId);

// Whether the page body shows rather than a load state. A library artist
// shows as soon as its row exists; a remote one once albums are known or a
// hydration has concluded.
struct ArtistBodyInputs {
    bool hasRow = false;
    bool remote = false;
    bool sectionsFailed = false;
    bool sectionsKnown = false;
    bool anyAlbums = false;
    int hydratedAlbumCount = 0;
    bool confirmedEmpty = false;
};
bool artistShowsDetails(const ArtistBodyInputs& in);

// The outside albums the page lists as missing: none for an outside artist,
// before the albums are known, or while any of its library albums is a
// mirrored outside one (the titles could not be compared fairly).
QList<DeezerAlbum> artistMissingAlbums(const std::optional<ArtistsTableData>& artist,
                                       const std::optional<ArtistAlbumSections>& sections,
                                       const std::optional<QList<DeezerAlbum>>& outside);

// The row's album count, raised to the own albums listed in the library.
std::optional<qint64> artistAlbumCount(const std::optional<qint64>& rowCount,
                                       const std::optional<ArtistAlbumSections>& sections);
// "<n> albums • <m> fans on Deezer", each part only when known.
QString artistSubtitle(const std::optional<qint64>& albumCount, const std::optional<qint64>& fanCount,
                       const AppLocalizations& texts);
// "Biography", with " · <n> albums" when there is at least one.
QString artistBiographyTitle(const std::optional<qint64>& albumCount, const AppLocalizations& texts);
// The biography as plain text; empty hides the block.
QString artistBiographyText(const std::optional<ArtistInfo>& info);

// The album sections under the page's filter.
struct ArtistSectionsView {
    enum class Kind { empty, noResults, sections };
    Kind kind = Kind::sections;
    QList<AlbumsTableData> own;
    QList<AlbumsTableData> featured;
};
// `normalizedQuery` in search form; `topTracksMatch`: the top tracks above
// still show an entry for the query, which suppresses the no-results view.
ArtistSectionsView artistSectionsView(const ArtistAlbumSections& sections, const QString& normalizedQuery,
                                      bool topTracksMatch);

// The first four characters as a year above 0.
std::optional<int> releaseYearOf(const std::optional<QString>& releaseDate);
std::optional<QString> releaseTypeLabel(const std::optional<QString>& recordType);
// "2019 • EP"; the parts that are known.
QString missingAlbumSubtitle(const DeezerAlbum& album);
// The catalogue's big cover, else XL, else medium.
std::optional<QString> missingAlbumArtworkUrl(const DeezerAlbum& album);

// The photo candidates that may be loaded, in order: http(s) with a host,
// and allowed by the integration rules.
QStringList allowedArtistImageUrls(const QStringList& candidates, const std::function<bool(const QUrl&)>& allows);
// The header's photo: the first candidate that has not failed, none while
// the artist info is still loading for the first time.
std::optional<QString> chosenArtistPhoto(const QStringList& candidates, const QSet<QString>& failed, bool holdImage);
// The photo header of a desktop window: its height by the window's height
// class (tall from 960, short below 760; regular ones and short ones grow to
// the name, subtitle and chip over the photo), and the photo's vertical
// alignment from -1 (its top) to 0 (its middle).
struct ArtistPhotoHeaderMetrics {
    Q_GADGET
    Q_PROPERTY(double height MEMBER height CONSTANT FINAL)
    Q_PROPERTY(double verticalAlignment MEMBER verticalAlignment CONSTANT FINAL)

public:
    double height = 0;
    double verticalAlignment = 0;
    bool operator==(const ArtistPhotoHeaderMetrics&) const = default;
};
// The header's height on the desktop for the window's height class, raised
// (below the tall class) to the extent of the text over the photo.
double artistHeaderHeight(double windowHeight, double width, double overlayExtent);
// subtitleLine: the height of one subtitle line, 0 without a subtitle; the
// name's line grows with the user's text scale.
ArtistPhotoHeaderMetrics artistPhotoHeaderMetrics(double windowHeight, double width, double subtitleLine,
                                                  bool isExternal, double textScale = 1);

// The monogram of the name header: the first character upper-cased, "?".
QString artistMonogram(const QString& name);

// Which related-artist list the page shows; once one has shown it stays
// while it has entries.
enum class RelatedArtistsSource { deezer, server };
struct RelatedArtistsInputs {
    std::optional<RelatedArtistsSource> previous;
    bool catalogueHasEntries = false;
    bool catalogueSettledEmpty = false;
    bool catalogueFailed = false;
    bool serverHasEntries = false;
    bool catalogueWaitOver = false;
};
std::optional<RelatedArtistsSource> chooseRelatedArtistsSource(const RelatedArtistsInputs& in);

} // namespace tarlo
