/*
 * Exercises the release date parser, the library album matcher and the selection of new releases,
 * using small in-memory albums. The selection tests pass in their own "now", so the result does
 * not hang on the day of the run. Dates travel as text inside each album and are parsed during
 * selection, which lets the tables feed malformed ones. The last test also changes the process
 * time zone, and has to do so before it builds any local date and time.
 */
#include "features/home/domain/new_releases.h"

#include <gtest/gtest.h>

#include <QTimeZone>

#include <ctime>

namespace tarlo {
namespace {

// Puts TZ back as it was, whatever the test did to it.
class ScopedTimeZone {
public:
    // TZ is written first and tzset called after it, because tzset is what makes the C library
    // read the variable again. Create the object before building local QDateTime values, since
    // these are resolved in whatever zone is current. The environment belongs to the whole
    // process, so the change reaches beyond the test's own thread.
    explicit ScopedTimeZone(const char* zone)
    {
        // The presence check is separate because qgetenv gives an empty array both for an unset
        // variable and for one set to nothing.
        if (qEnvironmentVariableIsSet("TZ")) {
            saved_ = qgetenv("TZ");
        }
        qputenv("TZ", zone);
        tzset();
    }
    // Running this from a destructor restores the zone even when a failed ASSERT returns from the
    // test early.
    ~ScopedTimeZone()
    {
        if (saved_) {
            qputenv("TZ", *saved_);
        } else {
            // Writing an empty value would not do here: the C library treats an empty TZ as a
            // setting of its own, not as "use the system's zone".
            qunsetenv("TZ");
        }
        tzset();
    }

private:
    // Holds no value when TZ was unset at construction; an empty array means it was set to an
    // empty string.
    std::optional<QByteArray> saved_;
};

// The date stays text and is not checked here, so impossible or partial dates reach the code under
// test unchanged.
DeezerAlbum release(qint64 id, const QString& title, const QString& date)
{
    DeezerAlbum album;
    album.id = id;
    album.title = title;
    album.releaseDate = date;
    return album;
}

// The name is built from the id, "ar1" giving "Artist ar1", so a test can tell from a result which
// artist a release was credited to.
HomeArtistReleases artist(const char* id, QList<DeezerAlbum> releases, QList<AlbumsTableData> libraryAlbums = {})
{
    HomeArtistReleases result;
    result.artist.id = QString::fromLatin1(id);
    result.artist.name = QStringLiteral("Artist ") + QString::fromLatin1(id);
    result.releases = std::move(releases);
    result.libraryAlbums = std::move(libraryAlbums);
    return result;
}

AlbumsTableData libraryAlbum(const char* id, const char* name)
{
    AlbumsTableData album;
    album.id = QString::fromLatin1(id);
    album.name = QString::fromLatin1(name);
    return album;
}

// Keeps the order of the releases, so comparing the ids checks the sorting as well as the
// selection.
QList<qint64> idsOf(const QList<HomeNewRelease>& releases)
{
    QList<qint64> ids;
    for (const HomeNewRelease& r : releases) {
        ids.append(r.album.id);
    }
    return ids;
}

QString iso(const QDate& date)
{
    return date.toString(Qt::ISODate);
}

TEST(ParseReleaseDateTest, AcceptsOnlyWholeDaysTheCalendarHas)
{
    // The accepted form is exactly year, month and day with four, two and two digits. 2024 is a
    // leap year, so 29 February passes there and fails in 2023. Nothing is trimmed or completed: a
    // leading space, a trailing newline, a one-digit month or a time suffix each turns the whole
    // text into no date. Missing text and empty text give the same answer.
    const struct {
        std::optional<QString> text;
        std::optional<QDate> expected;
    } cases[] = {
        {QStringLiteral("2024-02-29"), QDate(2024, 2, 29)},
        {QStringLiteral("1999-12-31"), QDate(1999, 12, 31)},
        {QStringLiteral("2023-02-29"), std::nullopt},
        {QStringLiteral("2024-02-30"), std::nullopt},
        {QStringLiteral("2024-02"), std::nullopt},
        {QStringLiteral("2024"), std::nullopt},
        {QStringLiteral("2024-13-01"), std::nullopt},
        {QStringLiteral("2024-00-10"), std::nullopt},
        {QStringLiteral("2024-01-00"), std::nullopt},
        {QStringLiteral("0000-01-01"), std::nullopt},
        {QStringLiteral("2024-01-01\n"), std::nullopt},
        {QStringLiteral(" 2024-01-01"), std::nullopt},
        {QStringLiteral("2024-1-01"), std::nullopt},
        {QStringLiteral("2024-01-01T00:00"), std::nullopt},
        {QString(), std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parseReleaseDate(c.text), c.expected) << c.text.value_or(QStringLiteral("(none)")).toStdString();
    }
}

// The title match stands before the id match in the list, yet the id match is expected, so a title
// hit must not end the search. The title matches although the release carries "(Deluxe Edition)"
// and the library album does not. Id 420 begins with the digits of 42, which shows that the whole
// number is compared and not a prefix.
TEST(MatchLibraryAlbumForReleaseTest, PrefersTheCatalogueIdOverAnEarlierTitleMatch)
{
    const DeezerAlbum album = release(42, QStringLiteral("Blue Skies (Deluxe Edition)"), QStringLiteral("2024-01-01"));
    const AlbumsTableData byTitle = libraryAlbum("al-1", "Blue Skies");
    const AlbumsTableData byId = libraryAlbum("ext-deezer-album-42", "Something else");
    const AlbumsTableData otherId = libraryAlbum("ext-deezer-album-420", "Other");

    EXPECT_EQ(matchLibraryAlbumForRelease(album, {otherId, byTitle, byId}), byId);
    EXPECT_EQ(matchLibraryAlbumForRelease(album, {otherId, byTitle}), byTitle);
    EXPECT_EQ(matchLibraryAlbumForRelease(album, {otherId}), std::nullopt);
    // A number too long for 64 bits is no id match, and does not throw.
    EXPECT_EQ(matchLibraryAlbumForRelease(album, {libraryAlbum("ext-deezer-album-99999999999999999999999", "x")}),
              std::nullopt);
    // An empty title key matches nothing by name.
    EXPECT_EQ(matchLibraryAlbumForRelease(release(7, QString(), QString()), {libraryAlbum("al-2", "")}),
              std::nullopt);
}

TEST(SelectHomeNewReleasesTest, KeepsTheLastThirtyDaysUpToToday)
{
    // The afternoon hour matters: midnight on 9 February lies more than 30 times 24 hours before
    // 15:30 on 10 March, yet that release must show. The window counts calendar days, not elapsed
    // hours.
    const QDateTime now(QDate(2024, 3, 10), QTime(15, 30));
    const QDate today = now.date();
    // Both ends are inclusive. Counting back from 10 March 2024, 30 days gives 9 February, which
    // is kept, and 31 days gives 8 February, which is dropped. Tomorrow's release is left out, as
    // are dates that do not parse.
    const struct {
        QString date;
        bool shown;
    } cases[] = {
        {iso(today), true},
        {iso(today.addDays(1)), false},
        {iso(today.addDays(-30)), true},
        {iso(today.addDays(-31)), false},
        {QStringLiteral("2024-02"), false},
        {QStringLiteral("2024-02-30"), false},
        {QStringLiteral("2023-02-29"), false},
        {QString(), false},
    };
    for (const auto& c : cases) {
        const auto releases = selectHomeNewReleases({artist("ar1", {release(1, QStringLiteral("A"), c.date)})}, now);
        EXPECT_EQ(releases.size(), c.shown ? 1 : 0) << c.date.toStdString();
    }
    // The window borrows across months and years as the calendar does.
    const QDateTime newYear(QDate(2024, 1, 5), QTime(0, 0));
    // Thirty days before 5 January 2024 is 6 December 2023, so A sits on the edge and stays while
    // B, one day older, goes.
    EXPECT_EQ(selectHomeNewReleases({artist("ar1", {release(1, QStringLiteral("A"), QStringLiteral("2023-12-06")),
                                                    release(2, QStringLiteral("B"), QStringLiteral("2023-12-05"))})},
                                    newYear)
                  .size(),
              1);
}

// Duplicates are settled by the order in which artists and their releases are listed, not by date:
// 13 is dropped although it is four days newer than 12. The sort by date comes into the result
// only for what is left.
TEST(SelectHomeNewReleasesTest, EachAlbumOnceNewestFirstThenByArtistRank)
{
    const QDateTime now(QDate(2024, 3, 10), QTime(9, 0));
    const QList<HomeArtistReleases> results{
        artist("ar1", {release(10, QStringLiteral("Older"), QStringLiteral("2024-03-01")),
                       release(11, QStringLiteral("Shared"), QStringLiteral("2024-03-05")),
                       release(12, QStringLiteral("Night Songs"), QStringLiteral("2024-03-04")),
                       release(13, QStringLiteral("Night Songs (Deluxe Edition)"), QStringLiteral("2024-03-08"))}),
        artist("ar2", {release(11, QStringLiteral("Shared"), QStringLiteral("2024-03-05")),
                       release(20, QStringLiteral("Night Songs"), QStringLiteral("2024-03-05")),
                       release(21, QStringLiteral("Later"), QStringLiteral("2024-03-06"))}),
    };
    const QList<HomeNewRelease> releases = selectHomeNewReleases(results, now);
    // 13 is the deluxe of 12 by the same artist: the first met (12) stays.
    // 11 is listed by both artists: the better-ranked artist keeps it.
    // Another artist's album of the same title (20) is its own release.
    EXPECT_EQ(idsOf(releases), (QList<qint64>{21, 11, 20, 12, 10}));
    // Stops the test here on a wrong size, since the next checks index into the list.
    ASSERT_EQ(releases.size(), 5);
    EXPECT_EQ(releases[1].artistName, QStringLiteral("Artist ar1"));
    EXPECT_EQ(releases[1].releaseDate, QDate(2024, 3, 5).startOfDay());
}

TEST(SelectHomeNewReleasesTest, ThirteenQualifyingReleasesDropTheOldestThenTheWorstRanked)
{
    const QDateTime now(QDate(2024, 3, 31), QTime(12, 0));
    QList<DeezerAlbum> first;
    // Ids 1 to 12 fall on 30 March back to 19 March, so a higher id means an older release. The
    // numbered titles keep them distinct; equal titles by one artist would be merged.
    for (int day = 1; day <= 12; ++day) {
        first.append(release(day, QStringLiteral("Album %1").arg(day), iso(QDate(2024, 3, 31).addDays(-day))));
    }
    QList<HomeArtistReleases> results{artist("ar1", first)};
    // A thirteenth on the oldest kept day, by a worse-ranked artist.
    results.append(artist("ar2", {release(99, QStringLiteral("Late"), iso(QDate(2024, 3, 31).addDays(-12)))}));
    const QList<HomeNewRelease> releases = selectHomeNewReleases(results, now);
    ASSERT_EQ(releases.size(), kHomeNewReleasesLimit);
    // Albums 12 and 99 share 19 March, so the date cannot decide and the artist's place in the
    // list does.
    EXPECT_EQ(releases.back().album.id, 12);
    EXPECT_FALSE(idsOf(releases).contains(99));

    // The same with one older album: it is the one dropped.
    results.back().releases.front().releaseDate = iso(QDate(2024, 3, 31).addDays(-20));
    EXPECT_FALSE(idsOf(selectHomeNewReleases(results, now)).contains(99));
}

TEST(SelectHomeNewReleasesTest, AZoneWhoseClocksSkipMidnightKeepsTheWindow)
{
    // Sao Paulo went from 00:00 straight to 01:00 on 2018-11-04.
    const ScopedTimeZone zone("America/Sao_Paulo");
    const QDate skipped(2018, 11, 4);
    // Comparing the noon offsets of the two days proves that the installed zone data has the
    // change. Without it midnight would exist on that day and the cases below would pass without
    // testing the gap.
    ASSERT_NE(QDateTime(skipped.addDays(-1), QTime(12, 0)).offsetFromUtc(),
              QDateTime(skipped, QTime(12, 0)).offsetFromUtc())
        << "the zone data lacks the 2018 change";
    // The cases place the skipped day at either end of the window. Seen from 4 December it is 30
    // days back and shown, from 5 December 31 days back and dropped. Seen from 3 November, 4
    // October is the oldest day shown and the skipped day itself is still in the future.
    const struct {
        QDateTime now;
        QString date;
        bool shown;
    } cases[] = {
        {QDateTime(skipped, QTime(1, 0)), iso(skipped), true},
        {QDateTime(skipped, QTime(23, 59)), iso(skipped.addDays(1)), false},
        {QDateTime(skipped.addDays(30), QTime(8, 0)), iso(skipped), true},
        {QDateTime(skipped.addDays(31), QTime(8, 0)), iso(skipped), false},
        {QDateTime(skipped.addDays(-1), QTime(23, 59)), iso(skipped.addDays(-32)), false},
        {QDateTime(skipped.addDays(-1), QTime(23, 59)), iso(skipped.addDays(-31)), true},
        {QDateTime(skipped.addDays(-1), QTime(23, 59)), iso(skipped), false},
    };
    for (const auto& c : cases) {
        const auto releases = selectHomeNewReleases({artist("ar1", {release(1, QStringLiteral("A"), c.date)})}, c.now);
        // An assertion rather than an expectation, because front() on an empty list is undefined.
        ASSERT_EQ(releases.size(), c.shown ? 1 : 0) << c.now.toString(Qt::ISODate).toStdString() << " " << c.date.toStdString();
        if (c.shown) {
            // On the skipped day 00:00 does not exist, so its start has to be a later moment that
            // is valid and still belongs to the same date.
            EXPECT_TRUE(releases.front().releaseDate.isValid());
            EXPECT_EQ(releases.front().releaseDate.date(), parseReleaseDate(c.date));
        }
    }
}

} // namespace
} // namespace tarlo
