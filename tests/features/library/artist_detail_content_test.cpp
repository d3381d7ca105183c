/*
 * Checks the plain functions that turn an artist's rows, catalogue albums, filter text and loading
 * flags into what the page shows, with no graph, database or server behind them. Many tests walk a
 * table of cases and attach the case's name or input to the check, so a failure points at its row.
 * An absent optional stands for a value not known yet, and several tables set it beside zero or
 * empty to fix where the two differ and where they give the same result.
 */
#include "features/library/presentation/artist_detail_content.h"

#include "common/app_localizations.h"
#include "providers/library_cells.h"
#include "utils/search_text.h"

#include <QSet>
#include <QUrl>

#include <gtest/gtest.h>

namespace tarlo {
namespace {

// The expected texts below are English wording, plurals and digit grouping, so the language is
// fixed here and not taken from the machine's locale.
const AppLocalizations& english()
{
    return lookupAppLocalizations(QStringLiteral("en"));
}

// Sets only the id and the name; the other fields keep their defaults. A test that depends on
// `isExternal` has to build its own row.
AlbumsTableData albumNamed(const QString& id, const QString& name)
{
    AlbumsTableData album;
    album.id = id;
    album.name = name;
    return album;
}

// The album count is the larger of the row's count and the number of own albums: 3 against five
// gives 5, and 7 against five gives 7. Albums the artist only appears on add nothing, so a count
// of 3 with one featured album stays 3.
TEST(ArtistDetailContentTest, TheSubtitleCountsAlbumsAndFans)
{
    ArtistAlbumSections five;
    for (int i = 0; i < 5; ++i) {
        // The five albums share one name and differ only in id, so counting distinct names would
        // give 1 where 5 is expected.
        five.mainAlbums.append(albumNamed(QString::number(i), QStringLiteral("A")));
    }
    ArtistAlbumSections featuredOnly;
    featuredOnly.featuredAlbums.append(albumNamed(QStringLiteral("f"), QStringLiteral("F")));
    struct Case {
        const char* name;
        std::optional<qint64> rowCount;
        std::optional<ArtistAlbumSections> sections;
        std::optional<qint64> fans;
        QString expected;
    };
    // The bullet appears only between two parts that are both there. Zero fans drops its part just
    // as an unknown number does, and with neither part the subtitle is empty.
    const QList<Case> cases = {
        {"own albums above the row's count", 3, five, std::nullopt, "5 albums"},
        {"row's count above the own albums", 7, five, std::nullopt, "7 albums"},
        {"no own albums: the row's count", 3, featuredOnly, std::nullopt, "3 albums"},
        {"neither count nor albums", std::nullopt, ArtistAlbumSections{}, std::nullopt, ""},
        {"no count, own albums", std::nullopt, five, std::nullopt, "5 albums"},
        {"one album", 1, std::nullopt, std::nullopt, "1 album"},
        {"one fan", std::nullopt, std::nullopt, 1, "1 fan on Deezer"},
        {"no fans", 2, std::nullopt, 0, "2 albums"},
        {"both", 1, std::nullopt, 1, "1 album • 1 fan on Deezer"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(artistSubtitle(artistAlbumCount(c.rowCount, c.sections), c.fans, english()), c.expected) << c.name;
    }
}

TEST(ArtistDetailContentTest, BiographyTitleAndPlainText)
{
    // An unknown count and a count of zero give the same bare title, so the page never reads "0
    // albums". From 1 on the count is added, with the singular for 1 and a grouping comma in
    // 1,200.
    EXPECT_EQ(artistBiographyTitle(std::nullopt, english()), QStringLiteral("Biography"));
    EXPECT_EQ(artistBiographyTitle(0, english()), QStringLiteral("Biography"));
    EXPECT_EQ(artistBiographyTitle(1, english()), QStringLiteral("Biography · 1 album"));
    EXPECT_EQ(artistBiographyTitle(1200, english()), QStringLiteral("Biography · 1,200 albums"));

    ArtistInfo info;
    EXPECT_TRUE(artistBiographyText(info).isEmpty());
    info.biography = QStringLiteral("   ");
    EXPECT_TRUE(artistBiographyText(info).isEmpty()) << "a blank biography hides the block";
    // Tags go but the words between them stay: "Oslo" survives the loss of its bold tag. The check
    // is for no "<" at all, because a view that reads rich text would treat a leftover tag as
    // markup, and an image tag as something to load.
    info.biography = QStringLiteral("A band <img src=\"http://evil.example/x.png\"> from <b>Oslo</b>. "
                                    "<a href=\"https://last.fm/x\">Read more</a>");
    const QString text = artistBiographyText(info);
    EXPECT_FALSE(text.contains(QLatin1Char('<'))) << text.toStdString();
    EXPECT_TRUE(text.startsWith(QStringLiteral("A band"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Oslo")));
}

TEST(ArtistDetailContentTest, SectionsUnderTheFilter)
{
    ArtistAlbumSections sections;
    sections.mainAlbums = {albumNamed("1", "Night Drive"), albumNamed("2", "Daylight")};
    sections.featuredAlbums = {albumNamed("3", "Guest Night")};
    ArtistAlbumSections featuredOnly;
    featuredOnly.featuredAlbums = sections.featuredAlbums;

    // An empty query means no filter, so both lists come back whole.
    ArtistSectionsView all = artistSectionsView(sections, QString(), false);
    EXPECT_EQ(all.kind, ArtistSectionsView::Kind::sections);
    EXPECT_EQ(all.own.size(), 2);
    EXPECT_EQ(all.featured.size(), 1);

    // The query goes in already normalized, as the callers here do it. "NIGHT" then finds "Night
    // Drive" and "Guest Night", but not "Daylight", which holds only "light".
    ArtistSectionsView night = artistSectionsView(sections, normalizeSearchText("NIGHT"), false);
    ASSERT_EQ(night.own.size(), 1);
    EXPECT_EQ(night.own[0].id, QStringLiteral("1"));
    EXPECT_EQ(night.featured.size(), 1);

    EXPECT_EQ(artistSectionsView(sections, normalizeSearchText("zzz"), false).kind,
              ArtistSectionsView::Kind::noResults);
    // The last argument says that a top track matches the query. It keeps the kind at `sections`
    // even though both album lists are empty; with false the same query gives `noResults`.
    const ArtistSectionsView topOnly = artistSectionsView(sections, normalizeSearchText("zzz"), true);
    EXPECT_EQ(topOnly.kind, ArtistSectionsView::Kind::sections) << "a top track still matches";
    EXPECT_TRUE(topOnly.own.isEmpty());
    EXPECT_TRUE(topOnly.featured.isEmpty());

    const ArtistSectionsView guest = artistSectionsView(featuredOnly, QString(), false);
    EXPECT_TRUE(guest.own.isEmpty()) << "no \"Albums\" section";
    EXPECT_EQ(guest.featured.size(), 1);
    // An artist without albums is `empty` even under a query, as `noResults` is for albums that
    // exist and were filtered out.
    EXPECT_EQ(artistSectionsView(ArtistAlbumSections{}, normalizeSearchText("x"), false).kind,
              ArtistSectionsView::Kind::empty);
}

TEST(ArtistDetailContentTest, MissingAlbumSubtitleAndArtwork)
{
    struct Case {
        std::optional<QString> date;
        std::optional<QString> type;
        QString expected;
    };
    // The year is shown only if the date starts with four digits that are not all zero: "20" is
    // too short, "abcd" is no number and "0000" is no year. The type is matched without regard to
    // case, and an unknown one such as "mixtape" is left out, not shown raw.
    const QList<Case> cases = {
        {QStringLiteral("2019-05-01"), QStringLiteral("ep"), "2019 • EP"},
        {QStringLiteral("20"), QStringLiteral("album"), "Album"},
        {QStringLiteral("abcd-01"), QStringLiteral("SINGLE"), "Single"},
        {QStringLiteral("0000-00-00"), QStringLiteral("compile"), "Compilation"},
        {std::nullopt, QStringLiteral("mixtape"), ""},
        {QStringLiteral("1999"), std::nullopt, "1999"},
    };
    for (const Case& c : cases) {
        DeezerAlbum album;
        album.releaseDate = c.date;
        album.recordType = c.type;
        EXPECT_EQ(missingAlbumSubtitle(album), c.expected) << c.date.value_or("-").toStdString();
    }

    DeezerAlbum album;
    // An address that is not a web address is passed over and the next size is tried. With
    // `coverXl` set that one is taken, and once it is reset the medium cover follows.
    album.coverBig = QStringLiteral("javascript:alert(1)");
    album.coverXl = QStringLiteral("https://cdn.example.org/xl.jpg");
    album.coverMedium = QStringLiteral("https://cdn.example.org/m.jpg");
    EXPECT_EQ(missingAlbumArtworkUrl(album), QStringLiteral("https://cdn.example.org/xl.jpg"));
    album.coverXl.reset();
    EXPECT_EQ(missingAlbumArtworkUrl(album), QStringLiteral("https://cdn.example.org/m.jpg"));
}

TEST(ArtistDetailContentTest, PhotoCandidatesFallBackInOrder)
{
    const QString a = QStringLiteral("https://music.example.org/a.jpg");
    const QString b = QStringLiteral("https://cdn.example.org/b.jpg");
    // The predicate looks at the host alone and would accept the file and data addresses, whose
    // host is empty. Their absence from the result therefore comes from the function's own check
    // of the scheme. The order of the remaining candidates must be kept, since it is the order of
    // fallback.
    const QStringList allowed = allowedArtistImageUrls(
        {a, QStringLiteral("file:///etc/passwd"), QStringLiteral("data:image/png;base64,AA"), b,
         QStringLiteral("https://blocked.example.net/c.jpg")},
        [](const QUrl& url) { return url.host() != QStringLiteral("blocked.example.net"); });
    EXPECT_EQ(allowed, (QStringList{a, b}));

    // The second argument holds the addresses that failed to load, and the first candidate not
    // among them wins. The last one holds back every photo, even with good candidates at hand.
    EXPECT_EQ(chosenArtistPhoto(allowed, {}, false), a);
    EXPECT_EQ(chosenArtistPhoto(allowed, {a}, false), b) << "a failed photo moves on to the next";
    EXPECT_EQ(chosenArtistPhoto(allowed, {a, b}, false), std::nullopt) << "then the monogram";
    EXPECT_EQ(chosenArtistPhoto(allowed, {}, true), std::nullopt) << "held while the info loads";

    EXPECT_EQ(artistMonogram(QString()), QStringLiteral("?"));
    // The initial is upper-cased beyond ASCII as well, so "ñu" gives "Ñ"; an empty name gives a
    // question mark.
    EXPECT_EQ(artistMonogram(QStringLiteral("björk")), QStringLiteral("B"));
    EXPECT_EQ(artistMonogram(QStringLiteral("ñu")), QStringLiteral("Ñ"));
}

TEST(ArtistDetailContentTest, TheBodyWaitsForARemoteArtistsAlbums)
{
    struct Case {
        const char* name;
        ArtistBodyInputs in;
        bool expected;
    };
    // Flags left out of a row keep their defaults. A remote artist needs proof before its body is
    // shown: albums at hand, a hydration that counted some, or a confirmed empty result. Known but
    // empty sections are not enough, because the albums may still be on their way, and failed
    // sections outweigh the confirmation. The library artist needs no such proof.
    const QList<Case> cases = {
        {"no row", {.hasRow = false}, false},
        {"library artist without albums", {.hasRow = true, .sectionsKnown = true}, true},
        {"remote, sections still loading", {.hasRow = true, .remote = true}, false},
        {"remote, no albums yet", {.hasRow = true, .remote = true, .sectionsKnown = true}, false},
        {"remote, confirmed empty", {.hasRow = true, .remote = true, .sectionsKnown = true, .confirmedEmpty = true},
         true},
        {"remote with albums", {.hasRow = true, .remote = true, .sectionsKnown = true, .anyAlbums = true}, true},
        {"remote, sections failed", {.hasRow = true, .remote = true, .sectionsFailed = true, .confirmedEmpty = true},
         false},
        {"remote, hydration counted albums", {.hasRow = true, .remote = true, .hydratedAlbumCount = 2}, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(artistShowsDetails(c.in), c.expected) << c.name;
    }
    ArtistsTableData row;
    row.id = QStringLiteral("ar-1");
    // Without a row the id's form decides, as the page can open before any row exists. With a row
    // its flag is enough, even if the id looks like a library id such as "ar-1".
    EXPECT_FALSE(isRemoteArtist(row, row.id));
    EXPECT_TRUE(isRemoteArtist(std::nullopt, QStringLiteral("ext-deezer-artist-27")));
    row.isExternal = true;
    EXPECT_TRUE(isRemoteArtist(row, row.id));
}

TEST(ArtistDetailContentTest, RelatedArtistsKeepTheListShownFirst)
{
    using S = RelatedArtistsSource;
    struct Case {
        const char* name;
        RelatedArtistsInputs in;
        std::optional<S> expected;
    };
    // The server's list is held back until the catalogue has answered empty, has failed or has
    // used up its wait. `previous` is the list already on screen: it stays while it has entries,
    // so a late catalogue answer does not swap the list under the user. Only when the server's
    // entries are gone does the catalogue's list replace it.
    const QList<Case> cases = {
        {"nothing yet", {}, std::nullopt},
        {"server list while the catalogue is awaited", {.serverHasEntries = true}, std::nullopt},
        {"server list after the wait", {.serverHasEntries = true, .catalogueWaitOver = true}, S::server},
        {"catalogue answered empty", {.catalogueSettledEmpty = true, .serverHasEntries = true}, S::server},
        {"catalogue failed", {.catalogueFailed = true, .serverHasEntries = true}, S::server},
        {"catalogue entries first", {.catalogueHasEntries = true, .serverHasEntries = true}, S::deezer},
        {"late catalogue keeps the server's list",
         {.previous = S::server, .catalogueHasEntries = true, .serverHasEntries = true}, S::server},
        {"server list gone: the catalogue's",
         {.previous = S::server, .catalogueHasEntries = true, .serverHasEntries = false}, S::deezer},
        {"deezer kept", {.previous = S::deezer, .catalogueHasEntries = true, .serverHasEntries = true}, S::deezer},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(chooseRelatedArtistsSource(c.in), c.expected) << c.name;
    }
}

TEST(ArtistDetailContentTest, ThePhotoHeaderFollowsTheWindowsHeightAndTheTextOverIt)
{
    // The text over the photo without a subtitle or chip: 67.2 + 20 + 8.
    struct Case {
        const char* name;
        double windowHeight;
        double width;
        double subtitleLine;
        bool external;
        ArtistPhotoHeaderMetrics metrics;
        // Comes last and has a default, so that only the rows about enlarged text need to give it.
        double textScale = 1;
    };
    // An alignment of -1 shows the photo's top and 0 its middle: at a height of 200 it goes from
    // -1 at 300 wide to -0.5 at 400 and 0 at 600. The plain overlay needs 95.2, well under 200, so
    // it decides nothing there. Subtitle and chip add 26 and 40, which makes 161.2 in the short
    // window; tripled text makes 229.6 and beats the bound of 200.
    const Case cases[] = {
        {"regular, 600 wide: the lower bound", 800, 600, 0, false, {200, 0}},
        {"regular, wide: the upper bound, centred", 800, 1280, 0, false, {300, 0}},
        {"regular, 400 wide: between top and middle", 800, 400, 0, false, {200, -0.5}},
        {"regular, 300 wide: the top shows", 800, 300, 0, false, {200, -1}},
        {"tall: the overlay is ignored", 1000, 1000, 20, true, {320, 0}},
        {"short with subtitle and chip: the overlay wins", 700, 700, 20, true, {67.2 + 20 + 26 + 40 + 8, 0}},
        {"tall, 1,000 by 400: centred", 1000, 1250, 0, false, {400, 0}},
        // The name's line grows with the text scale: 64 x 3 x 1.05 + 28.
        {"regular at three times the text: the name's line wins", 800, 600, 0, false, {201.6 + 28, 0}, 3},
        {"tall at three times the text: still ignored", 1000, 1000, 0, false, {320, 0}, 3},
    };
    for (const Case& c : cases) {
        const ArtistPhotoHeaderMetrics m =
            artistPhotoHeaderMetrics(c.windowHeight, c.width, c.subtitleLine, c.external, c.textScale);
        // The heights are sums of fractions such as 67.2 that binary floating point cannot hold
        // exactly, so an exact comparison could fail on the last digit.
        EXPECT_NEAR(m.height, c.metrics.height, 1e-9) << c.name;
        EXPECT_NEAR(m.verticalAlignment, c.metrics.verticalAlignment, 1e-9) << c.name;
    }
}

TEST(ArtistDetailContentTest, MissingAlbumsOnlyForALibraryArtistWithoutMirroredAlbums)
{
    auto albumRow = [](const QString& id, const QString& name, bool external) {
        AlbumsTableData row;
        row.id = id;
        row.name = name;
        row.isExternal = external;
        return row;
    };
    DeezerAlbum fresh;
    fresh.id = 41;
    fresh.title = QStringLiteral("Fresh");
    fresh.recordType = QStringLiteral("album");
    DeezerAlbum owned;
    owned.id = 42;
    owned.title = QStringLiteral("Owned");
    owned.recordType = QStringLiteral("album");
    const QList<DeezerAlbum> outside{fresh, owned};
    ArtistsTableData artist;
    artist.id = QStringLiteral("ar1");
    artist.name = QStringLiteral("Zed");
    ArtistsTableData outsideArtist = artist;
    outsideArtist.isExternal = true;
    ArtistAlbumSections plain;
    // "Owned (Deluxe)" has to count as the catalogue's "Owned", which leaves only album 41 as
    // missing.
    plain.mainAlbums = {albumRow(QStringLiteral("al1"), QStringLiteral("Owned (Deluxe)"), false)};
    ArtistAlbumSections mirroredOwn = plain;
    // The mirrored album matches neither catalogue title, so the empty result expected for it can
    // only come from its external flag, not from a match by name.
    mirroredOwn.mainAlbums.append(albumRow(QStringLiteral("ext-deezer-album-9"), QStringLiteral("Other"), true));
    ArtistAlbumSections mirroredFeatured = plain;
    mirroredFeatured.featuredAlbums = {albumRow(QStringLiteral("ext-deezer-album-9"), QStringLiteral("Guest"), true)};

    struct Case {
        const char* name;
        std::optional<ArtistsTableData> artist;
        std::optional<ArtistAlbumSections> sections;
        std::optional<QList<DeezerAlbum>> outside;
        QList<qint64> ids;
    };
    // The first row is the one that yields an album; each later row changes a single input of it
    // and expects nothing. Unknown albums must give no result, or owned albums would be listed as
    // missing while the library's rows are still loading.
    const QList<Case> cases{
        {"library artist", artist, plain, outside, {41}},
        {"no artist row", std::nullopt, plain, outside, {}},
        {"outside artist", outsideArtist, plain, outside, {}},
        {"albums not known yet", artist, std::nullopt, outside, {}},
        {"catalogue albums not known yet", artist, plain, std::nullopt, {}},
        {"a mirrored album of its own", artist, mirroredOwn, outside, {}},
        {"a mirrored album it appears on", artist, mirroredFeatured, outside, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QList<qint64> ids;
        for (const DeezerAlbum& album : artistMissingAlbums(c.artist, c.sections, c.outside)) {
            ids.append(album.id);
        }
        EXPECT_EQ(ids, c.ids);
    }
}

} // namespace
} // namespace tarlo
