/*
 * Turns the catalogue's listings for the library's artists into a short, dated list of recent
 * releases. selectHomeNewReleases drives the rest: it parses each date, drops what lies outside
 * the window or was already taken, pairs the survivors with a library album, and only then sorts
 * and cuts. Duplicates are dropped in artist order before the sort, so an album listed under two
 * artists stays with the earlier one.
 */
#include "features/home/domain/new_releases.h"

#include "utils/metadata_normalization.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>

namespace tarlo {

namespace {

// A control character between artist id and title key keeps the two parts apart: "a1" with "2b"
// and "a12" with "b" stay different keys.
constexpr QChar kKeySeparator = QChar(0x1F);

} // namespace

std::optional<QDate> parseReleaseDate(const std::optional<QString>& text)
{
    // Anchored, so trailing text such as a time makes the whole string no date; a missing text is
    // matched as empty and fails too.
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("([0-9]{4})-([0-9]{2})-([0-9]{2})")));
    const QRegularExpressionMatch match = pattern.match(text.value_or(QString()));
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    const int year = match.captured(1).toInt();
    const int month = match.captured(2).toInt();
    const int day = match.captured(3).toInt();
    if (year <= 0 || month < 1 || month > 12 || day < 1 || day > 31) {
        return std::nullopt;
    }
    // QDate refuses a day the month lacks (2024-02-30) rather than rolling over.
    const QDate date(year, month, day);
    if (!date.isValid()) {
        return std::nullopt;
    }
    return date;
}

std::optional<AlbumsTableData> matchLibraryAlbumForRelease(const DeezerAlbum& release,
                                                           const QList<AlbumsTableData>& libraryAlbums)
{
    static const QRegularExpression catalogueId(
        QRegularExpression::anchoredPattern(QStringLiteral("ext-deezer-album-([0-9]+)")));
    const QString wantedKey = editionTitleKey(release.title);
    // Only a fallback: the loop keeps going after a title match, because an id match further down
    // the list still wins.
    std::optional<AlbumsTableData> byTitle;
    for (const AlbumsTableData& album : libraryAlbums) {
        const QRegularExpressionMatch match = catalogueId.match(album.id);
        if (match.hasMatch()) {
            bool ok = false;
            const qint64 number = match.captured(1).toLongLong(&ok);
            // Digits too large for qint64 leave ok false and number 0, which must not be taken for
            // a release id.
            if (ok && number == release.id) {
                return album;
            }
        }
        // Without the empty check, two titles that both reduce to an empty key would count as the
        // same album.
        if (!byTitle && !wantedKey.isEmpty() && editionTitleKey(album.name) == wantedKey) {
            byTitle = album;
        }
    }
    return byTitle;
}

QList<HomeNewRelease> selectHomeNewReleases(const QList<HomeArtistReleases>& results, const QDateTime& now)
{
    const QDate today = now.toLocalTime().date();
    // With today at 31 March the window starts on 1 March, and a release of that day is still
    // kept.
    const QDate windowStart = today.addDays(-kHomeNewReleasesWindowDays);

    struct Taken {
        HomeNewRelease release;
        QDate day;
        qsizetype rank;
    };
    QList<Taken> taken;
    QSet<qint64> seenIds;
    QSet<QString> seenKeys;
    for (qsizetype rank = 0; rank < results.size(); ++rank) {
        const HomeArtistReleases& result = results.at(rank);
        for (const DeezerAlbum& album : result.releases) {
            const std::optional<QDate> day = parseReleaseDate(album.releaseDate);
            if (!day || *day > today || *day < windowStart) {
                continue;
            }
            if (seenIds.contains(album.id)) {
                continue;
            }
            // Recorded before the title check, so an id dropped as a repeated edition is also
            // skipped under later artists.
            seenIds.insert(album.id);
            const QString key = result.artist.id + kKeySeparator + editionTitleKey(album.title);
            if (seenKeys.contains(key)) {
                continue;
            }
            seenKeys.insert(key);
            taken.append(Taken{
                HomeNewRelease{album, day->startOfDay(), result.artist.name,
                               matchLibraryAlbumForRelease(album, result.libraryAlbums)},
                *day, rank});
        }
    }
    // Stable, so one artist's releases of the same day keep the order the catalogue gave them.
    std::stable_sort(taken.begin(), taken.end(), [](const Taken& a, const Taken& b) {
        if (a.day != b.day) {
            return a.day > b.day;
        }
        return a.rank < b.rank;
    });
    QList<HomeNewRelease> releases;
    // The cut comes after the sort; cutting while collecting would favour the first artists over
    // the newest releases.
    for (qsizetype i = 0; i < taken.size() && i < kHomeNewReleasesLimit; ++i) {
        releases.append(std::move(taken[i].release));
    }
    return releases;
}

} // namespace tarlo
