/*
 * Picks header image addresses for an artist and works out which outside albums the library lacks.
 * The album path filters by record type, sorts newest first, then drops albums the library owns by
 * catalogue number or by title key. The sort comes before the removal of duplicates, so the newest
 * release of a title is the one that stays.
 */
#include "features/library/domain/artist_outside_catalog.h"

#include "features/integrations/domain/integration_policy.h"
#include "utils/metadata_normalization.h"

#include <QSet>
#include <QUrl>

#include <algorithm>

namespace tarlo {

namespace {

// The file name the catalogue gives its default artist picture.
constexpr char kPlaceholderImageId[] = "d41d8cd98f00b204e9800998ecf8427e";

// Returns the trimmed text as written, not a form rebuilt by QUrl, so later comparisons work on
// the original spelling.
std::optional<QString> usableUrl(const std::optional<QString>& text)
{
    if (!text) {
        return std::nullopt;
    }
    const QString trimmed = text->trimmed();
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    // Only web images: a file: or data: candidate with a host part is refused too.
    const QUrl url(trimmed, QUrl::StrictMode);
    if (!url.isValid() || !isWebUrlWithHost(url)) {
        return std::nullopt;
    }
    return trimmed;
}

} // namespace

// Compiled once, on first use. The pattern is lower case and anchored at both ends, so callers
// must trim and lower the id first.
const QRegularExpression& deezerAlbumIdPattern()
{
    static const QRegularExpression pattern(QStringLiteral("^ext-deezer-album-(\\d+)$"));
    return pattern;
}

QStringList artistHeaderImageCandidates(const std::optional<QString>& fallback,
                                        const std::optional<QString>& preferred,
                                        const std::optional<QString>& secondPreferred)
{
    std::optional<QString> chosen;
    for (const std::optional<QString>& candidate : {preferred, secondPreferred}) {
        const std::optional<QString> url = usableUrl(candidate);
        if (url && !url->toLower().contains(QLatin1String(kPlaceholderImageId))) {
            chosen = url;
            break;
        }
    }
    std::optional<QString> kept = usableUrl(fallback);
    // A double slash after the artist folder means the id segment is empty, as in
    // "/images/artist//500x500.jpg".
    if (kept && kept->toLower().contains(QStringLiteral("/images/artist//"))) {
        kept.reset();
    }
    QStringList result;
    if (chosen) {
        result.append(*chosen);
    }
    // The comparison is exact, including case. With no chosen address the two differ, so the
    // fallback becomes the only entry.
    if (kept && kept != chosen) {
        result.append(*kept);
    }
    return result;
}

// A missing record type reads as empty text and is refused, as are singles.
bool isMissingAlbumKind(const DeezerAlbum& album)
{
    const QString type = album.recordType.value_or(QString()).toLower();
    return type == QStringLiteral("album") || type == QStringLiteral("ep");
}

bool compareMissingAlbums(const DeezerAlbum& a, const DeezerAlbum& b, const QHash<qint64, int>& positions)
{
    const QString left = a.releaseDate.value_or(QString());
    const QString right = b.releaseDate.value_or(QString());
    // Dates are compared as text, which follows time only for year-first, zero-padded dates:
    // "2021-05-01" sorts before "2020-12-31". A missing date is empty text, lower than any other.
    if (left != right) {
        return left > right;
    }
    return positions.value(a.id) < positions.value(b.id);
}

QList<DeezerAlbum> missingArtistAlbums(const QList<DeezerAlbum>& outside, const QList<LibraryAlbumTitle>& library)
{
    QList<DeezerAlbum> reduced;
    QHash<qint64, int> positions;
    for (const DeezerAlbum& album : outside) {
        if (isMissingAlbumKind(album)) {
            // The position is the index in the filtered list and must be recorded for every album
            // before sorting, since an id not in the hash would read as 0.
            positions.insert(album.id, static_cast<int>(reduced.size()));
            reduced.append(album);
        }
    }
    std::stable_sort(reduced.begin(), reduced.end(), [&positions](const DeezerAlbum& a, const DeezerAlbum& b) {
        return compareMissingAlbums(a, b, positions);
    });
    QSet<QString> ownedNumbers;
    QSet<QString> ownedTitles;
    for (const LibraryAlbumTitle& album : library) {
        // For example, " Ext-Deezer-Album-42 " yields the number "42", which is later compared
        // with the outside album's id as text.
        const QRegularExpressionMatch match = deezerAlbumIdPattern().match(album.id.trimmed().toLower());
        if (match.hasMatch()) {
            ownedNumbers.insert(match.captured(1));
        }
        const QString key = editionTitleKey(album.name);
        if (!key.isEmpty()) {
            ownedTitles.insert(key);
        }
    }
    QList<DeezerAlbum> missing;
    QSet<QString> seen;
    for (const DeezerAlbum& album : reduced) {
        const QString number = QString::number(album.id);
        const QString title = editionTitleKey(album.title);
        // Titles that give no key fall back to the album number; otherwise all of them would share
        // one empty key and only the first would be listed.
        const QString key = title.isEmpty() ? QStringLiteral("id:") + number : title;
        if (ownedNumbers.contains(number) || (!title.isEmpty() && ownedTitles.contains(title)) || seen.contains(key)) {
            continue;
        }
        seen.insert(key);
        missing.append(album);
    }
    return missing;
}

} // namespace tarlo
