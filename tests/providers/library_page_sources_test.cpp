// The Albums and Artists pages fed by the graph's library cells over a real
// database file: paging of 60, the footer, a whole list while filtering and
// new rows arriving as edits of the grid.

#include "database/daos/library_dao_fixture.h"
#include "common/app_localizations.h"
#include "features/library/presentation/library_page_sources.h"
#include "features/server/domain/network_connection_reader.h"
#include "features/server/data/secure_credential_store.h"
#include "providers/app_graph.h"
#include "support/fresh_home.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace tarlo {
namespace {

using test::runTask;
using test::waitUntil;

// Feeds the Albums and Artists page objects from the graph's library cells through
// LibraryPageSources and checks what the pages then show. A test seeds rows with plain SQL, calls
// start() to connect the sources, and then acts as the user would by nearing the end, typing a
// query or choosing a sort. Data comes back through the event loop, so the page is polled with
// waitUntil before it is compared.
class Wired : public NetworkConnectionReader {
public:
    ConnectionList connections() const override { return QList<ConnectionKind>{ConnectionKind::ethernet}; }
};

class LibraryPageSourcesTest : public test::LibraryDaoTest {
protected:
    void SetUp() override
    {
        test::LibraryDaoTest::SetUp();
        AppGraphOverrides overrides;
        overrides.database = db_.get();
        overrides.credentialBackend = [] { return std::make_unique<InMemoryCredentialBackend>(); };
        overrides.connectivity = &connections_;
        graph_ = std::make_unique<AppGraph>(overrides);
    }
    void TearDown() override
    {
        // The sources are built on the graph's cells and on both pages, so they go before the
        // graph is disposed of.
        sources_.reset();
        runTask(graph_->dispose());
        graph_.reset();
        test::LibraryDaoTest::TearDown();
    }
    // Ids are padded to three digits, as in al003. Years run from 1980 to 1999 and start over
    // after twenty albums. Album 7 alone has the artist Zoë, which makes it the single hit for the
    // filter test; a count of 7 or less would leave it out.
    void seedAlbums(int count)
    {
        for (int i = 0; i < count; ++i) {
            sql(QStringLiteral("INSERT INTO albums (id, name, artist_name, year) VALUES (?, ?, ?, ?)"),
                {QStringLiteral("al%1").arg(i, 3, 10, QLatin1Char('0')), QStringLiteral("Album %1").arg(i),
                 i == 7 ? QStringLiteral("Zoë") : QStringLiteral("Band"), SqlValue(qint64(1980 + i % 20))});
        }
    }
    // Kept out of SetUp so that a test can seed first and the first page is read from a filled
    // table.
    void start()
    {
        sources_ = std::make_unique<LibraryPageSources>(graph_->library(), graph_->downloads().downloadedContentIds(),
                                                        albums_, artists_);
    }

    test::FreshHome home_;
    Wired connections_;
    std::unique_ptr<AppGraph> graph_;
    const AppLocalizations& texts_ = lookupAppLocalizations(QStringLiteral("en"));
    // Both pages are declared before sources_, so they also outlive it when the fixture's members
    // are destroyed.
    LibraryAlbumsPage albums_{texts_};
    LibraryArtistsPage artists_{texts_};
    std::unique_ptr<LibraryPageSources> sources_;
};

TEST_F(LibraryPageSourcesTest, AlbumsArriveInPagesOfSixty)
{
    // 125 albums make two full pages and a short one: 60, then 120, then 125.
    seedAlbums(125);
    start();
    ASSERT_TRUE(waitUntil([&] { return albums_.grid()->rowCount() == 60 && albums_.total() == 125; }));
    EXPECT_EQ(albums_.footerText(), QStringLiteral("Loaded 60 of 125 albums"));

    // Set up after the first page has arrived, so the initial fill does not count. From here on,
    // appended pages and the rename must reach the grid without a model reset.
    QSignalSpy resets(albums_.grid(), &QAbstractItemModel::modelReset);
    albums_.onNearEnd();
    ASSERT_TRUE(waitUntil([&] { return albums_.grid()->rowCount() == 120; }));
    albums_.onNearEnd();
    ASSERT_TRUE(waitUntil([&] { return albums_.grid()->rowCount() == 125; }));
    // With nothing left to load the footer is empty rather than "Loaded 125 of 125".
    EXPECT_EQ(albums_.footerText(), QString());

    // A row written while the page is shown joins the grid as an edit.
    sql(QStringLiteral("UPDATE albums SET name = 'Renamed' WHERE id = 'al003'"));
    const auto renamed = [&] {
        for (const auto& album : albums_.grid()->albums()) {
            if (album.id == QStringLiteral("al003"))
                return album.name == QStringLiteral("Renamed");
        }
        return false;
    };
    // The row count is part of the condition so that the new name is accepted only with all three
    // loaded pages still in the grid.
    ASSERT_TRUE(waitUntil([&] { return albums_.grid()->rowCount() == 125 && renamed(); }));
    EXPECT_EQ(resets.count(), 0);
}

TEST_F(LibraryPageSourcesTest, AQueryFiltersTheWholeListAndAnEmptyOneGoesBackToPages)
{
    seedAlbums(125);
    start();
    ASSERT_TRUE(waitUntil([&] { return albums_.grid()->rowCount() == 60; }));
    // Typed without the diaeresis, it still finds "Zoë".
    sources_->setQuery(QStringLiteral("zoe"));
    ASSERT_TRUE(waitUntil([&] { return albums_.grid()->rowCount() == 1; }));
    sources_->setQuery(QStringLiteral("abc"));
    ASSERT_TRUE(waitUntil([&] { return albums_.empty(); }));
    EXPECT_EQ(albums_.emptyTitle(), QStringLiteral("No results for \"abc\""));
    sources_->setQuery(QString());
    ASSERT_TRUE(waitUntil([&] { return albums_.grid()->rowCount() == 60; }));
}

TEST_F(LibraryPageSourcesTest, ByYearAndArtistsFollowTheirCells)
{
    seedAlbums(30);
    // Seven names fall under four letters: the three spellings of Abba under A, zoë under Z, ßeta
    // under SS because ß becomes SS in upper case, and élan and 東京事変 under # since neither starts
    // with a plain Latin letter.
    sql(QStringLiteral("INSERT INTO artists (id, name) VALUES ('a1', 'élan'), ('a2', 'zoë'), ('a3', 'ßeta'), "
                       "('a4', 'ABBA'), ('a5', 'Abba'), ('a6', 'abba'), ('a7', '東京事変')"));
    start();
    albums_.setSort(int(AlbumPageSort::byYear));
    ASSERT_TRUE(waitUntil([&] { return !albums_.railLabels().isEmpty(); }));
    // Thirty albums cover the years 1980 to 1999, hence two decades, newest first.
    EXPECT_EQ(albums_.railLabels(), (QStringList{"1990s", "1980s"}));
    ASSERT_TRUE(waitUntil([&] { return artists_.letters().size() == 4; }));
    EXPECT_EQ(artists_.letters(), (QStringList{"#", "A", "SS", "Z"}));
    QStringList underA;
    for (const auto& item : artists_.items().items) {
        // An item can carry a letter without an artist, so the artist is checked before its name
        // is read.
        if (item.letter == QStringLiteral("A") && item.artist)
            underA.append(item.artist->name);
    }
    EXPECT_EQ(underA, (QStringList{"ABBA", "Abba", "abba"}));
}

} // namespace
} // namespace tarlo
