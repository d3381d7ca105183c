// Library data families of the state graph over a real database file.

#include "database/daos/library_dao_fixture.h"
#include "features/library/data/library_sync_controller.h"
#include "features/server/domain/network_connection_reader.h"
#include "features/server/data/secure_credential_store.h"
#include "providers/app_graph.h"
#include "providers/library_cells.h"
#include "providers/library_sync_cells.h"
#include "support/fresh_home.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace tarlo {
namespace {

using namespace std::chrono_literals;
using test::runTask;
using test::waitUntil;

// Checks the graph's library cells over a real database file. The fixture gives an AppGraph the
// same database the tests seed through SQL and the DAO; each test asks graph_->library() for a
// cell, waits until its state leaves loading and then looks at the value. A clock read from now_
// and one constant ethernet connection keep results independent of the machine. No test signs in,
// so lookups that would ask a server end with a cached entry or a neutral value. Tests that drop a
// cell read it again afterwards to tell a kept member from a fresh one.
class Wired : public NetworkConnectionReader {
public:
    ConnectionList connections() const override { return QList<ConnectionKind>{ConnectionKind::ethernet}; }
};

// Fills just the fields the section assertions read. A nullopt year is what puts an album into the
// undated section.
AlbumsTableData albumRow(const char* id, const char* name, std::optional<qint64> year)
{
    AlbumsTableData row;
    row.id = QString::fromLatin1(id);
    row.name = QString::fromLatin1(name);
    row.year = year;
    return row;
}

class LibraryCellsTest : public test::LibraryDaoTest {
protected:
    void SetUp() override
    {
        // The base fixture goes first because db_, which the overrides point into, comes from it.
        test::LibraryDaoTest::SetUp();
        AppGraphOverrides overrides;
        // A borrowed pointer: db_ stays with the base fixture, so the graph has to be gone before
        // the base tears down.
        overrides.database = db_.get();
        overrides.credentialBackend = [] { return std::make_unique<InMemoryCredentialBackend>(); };
        overrides.connectivity = &connections_;
        // Reads now_ on each call rather than copying it, so the graph's time is whatever the
        // fixture holds at that moment.
        overrides.clock = [this] { return now_; };
        graph_ = std::make_unique<AppGraph>(overrides);
    }
    void TearDown() override
    {
        // Disposal is awaited while the database, the connection reader and the clock's fixture
        // are still there; after that the graph object goes, and the base's database last.
        runTask(graph_->dispose());
        graph_.reset();
        test::LibraryDaoTest::TearDown();
    }

    // Looks at loading alone, so a cell that ended without a value passes too. Callers therefore
    // check the value separately before they read through it.
    template <typename Cell>
    static bool settled(const Cell& cell)
    {
        return !cell.state().loading;
    }

    test::FreshHome home_;
    Wired connections_;
    // Noon UTC on a fixed day: cache ages are counted back from here, so the seven-day limit can
    // be hit to the second.
    QDateTime now_ = QDateTime(QDate(2026, 6, 1), QTime(12, 0), Qt::UTC);
    std::unique_ptr<AppGraph> graph_;
};

// A wait for a stream cell's value ends with the value, at once when it is
// there, and ends too when the cell goes first: nothing waits on a cell
// that can no longer deliver.
TEST(LoadedValueOfTest, EndsWithTheValueOrWhenTheCellGoes)
{
    auto cell = std::make_unique<StreamCell<int>>(QStringLiteral("numbers"));
    // The outer optional says whether the wait has ended, the inner one whether it brought a
    // value. After publish(7) it holds 7; after the cell is destroyed it is engaged but holds
    // nullopt.
    std::optional<std::optional<int>> answer;
    QObject context;
    QCoro::connect(loadedValueOf(QPointer<StreamCell<int>>(cell.get())), &context,
                   [&answer](std::optional<int> value) { answer = value; });
    // One pass of the event loop gives a wait that ends too early the chance to show it.
    QCoreApplication::processEvents();
    EXPECT_FALSE(answer) << "nothing published yet";
    cell->publish(7);
    ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
    EXPECT_EQ(*answer, 7);
    EXPECT_EQ(runTask(loadedValueOf(QPointer<StreamCell<int>>(cell.get()))), 7) << "there already";

    auto empty = std::make_unique<StreamCell<int>>(QStringLiteral("never"));
    answer.reset();
    QCoro::connect(loadedValueOf(QPointer<StreamCell<int>>(empty.get())), &context,
                   [&answer](std::optional<int> value) { answer = value; });
    // The cell is destroyed while the wait is pending and without a value ever published, so only
    // its going can end the wait.
    empty.reset();
    ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
    EXPECT_EQ(*answer, std::nullopt);
}

TEST_F(LibraryCellsTest, AnAlbumFollowsItsRowAndSongsAndGoesWithTheRow)
{
    seedAlbum(QStringLiteral("al"), albumChange(QStringLiteral("al"), QStringLiteral("Night")));
    for (const char* id : {"s1", "s2"}) {
        SongsTableCompanion song;
        song.albumId = QStringLiteral("al");
        seedSong(QString::fromLatin1(id), song);
    }
    auto album = graph_->library().album(QStringLiteral("al"));
    // Two levels again: the outer optional means the query has answered, the inner one that the
    // album row exists. A deleted row thus gives an engaged outer value with nothing inside, which
    // is what the wait after the DELETE looks for.
    ASSERT_TRUE(waitUntil([&] { return album->state().value && album->state().value->has_value(); }));
    EXPECT_EQ((*album->state().value)->album.name, QStringLiteral("Night"));
    EXPECT_EQ((*album->state().value)->songs.size(), 2);

    // The same cell is held across the delete and the new insert, so both changes have to reach it
    // through its open query and not through a new read.
    sql(QStringLiteral("DELETE FROM albums WHERE id = 'al'"));
    ASSERT_TRUE(waitUntil([&] { return album->state().value && !album->state().value->has_value(); }));
    seedAlbum(QStringLiteral("al"), albumChange(QStringLiteral("al"), QStringLiteral("Night again")));
    ASSERT_TRUE(waitUntil([&] { return album->state().value && album->state().value->has_value(); }));
    EXPECT_EQ((*album->state().value)->album.name, QStringLiteral("Night again"));

    // Nothing holds it any more: the query closes.
    album.reset();
    // Read straight after the release, with no wait between. A member that had survived would
    // still show "Night again" instead of loading.
    auto again = graph_->library().album(QStringLiteral("al"));
    EXPECT_TRUE(again->state().loading) << "a fresh member starts from loading";
}

TEST_F(LibraryCellsTest, YearSectionsGroupNewestFirstWithUndatedLast)
{
    // Seven rows make four sections: 2021 with x2, 1999 with x3, x4 and x5, 1994 with x1, and the
    // undated pair. The decade is the year rounded down to ten, so 1999 and 1994 both give 1990
    // yet stay separate sections.
    const QList<AlbumYearSection> sections = albumYearSectionsOf(
        {albumRow("x1", "b side", 1994), albumRow("x2", "Zed", 2021), albumRow("x3", "a", 1999),
         albumRow("u2", "same", std::nullopt), albumRow("u1", "same", std::nullopt), albumRow("x4", "Beta", 1999),
         albumRow("x5", "alpha", 1999)});
    ASSERT_EQ(sections.size(), 4);
    EXPECT_EQ(sections[0].label, QStringLiteral("2021"));
    EXPECT_EQ(sections[0].decade, 2020);
    EXPECT_EQ(sections[1].label, QStringLiteral("1999"));
    EXPECT_EQ(sections[1].decade, 1990);
    ASSERT_EQ(sections[1].albums.size(), 3);
    // Names are compared by character code: "B" is 0x42 and "a" is 0x61, so Beta comes before a
    // and alpha. An order that ignored case would put "a" first.
    EXPECT_EQ(sections[1].albums[0].name, QStringLiteral("Beta")) << "upper case before lower case";
    EXPECT_EQ(sections[2].decade, 1990);
    EXPECT_EQ(sections[3].label, QStringLiteral("Unknown year"));
    EXPECT_TRUE(sections[3].isUndated);
    EXPECT_EQ(sections[3].decade, std::nullopt);
    // The input lists u2 before u1, so the id really decides here and not the order of arrival.
    EXPECT_EQ(sections[3].albums[0].id, QStringLiteral("u1")) << "same name: by id";
    EXPECT_EQ(albumYearSectionsOf({albumRow("u", "u", std::nullopt)}).size(), 1);
    EXPECT_TRUE(albumYearSectionsOf({}).isEmpty());

    // Downloaded-only before the downloaded ids are known: empty.
    seedAlbum(QStringLiteral("al"));
    auto downloaded = graph_->library().albumYearSections(true, false);
    ASSERT_TRUE(waitUntil([&] { return settled(*downloaded); }));
    EXPECT_TRUE(downloaded->state().value->isEmpty());
    auto all = graph_->library().albumYearSections(false, false);
    ASSERT_TRUE(waitUntil([&] { return settled(*all); }));
    EXPECT_EQ(all->state().value->size(), 1);
}

TEST_F(LibraryCellsTest, AlbumInformationKeepsToItsSevenDayCache)
{
    // The first entry is 604800 - 3600 = 601200 seconds old, that is 6 days and 23 hours, and
    // still fresh. At exactly seven days the entry is already stale, so the limit itself is
    // excluded.
    EXPECT_TRUE(isAlbumInfoFresh(now_.addSecs(-(7 * 24 * 3600 - 3600)), now_));
    EXPECT_FALSE(isAlbumInfoFresh(now_.addDays(-7), now_));

    // Signed out, nothing cached: none.
    auto missing = graph_->library().albumInfo(QStringLiteral("none"));
    ASSERT_TRUE(waitUntil([&] { return settled(*missing); }));
    // "No information" is a finished answer: the outer value must be there and only the inner one
    // empty.
    ASSERT_TRUE(missing->state().value);
    EXPECT_FALSE(missing->state().value->has_value());

    // A week-old entry without a client to ask: the old entry is shown.
    AlbumInfoCacheTableData cached;
    cached.albumId = QStringLiteral("al");
    cached.notes = QStringLiteral("Recorded live.");
    // Exactly the age judged stale above, so the entry can be shown only because staleness does
    // not discard it.
    cached.fetchedAt = now_.addDays(-7);
    runTask(dao_->upsertAlbumInfoCache(cached));
    auto stale = graph_->library().albumInfo(QStringLiteral("al"));
    ASSERT_TRUE(waitUntil([&] { return settled(*stale); }));
    ASSERT_TRUE(stale->state().value && stale->state().value->has_value());
    EXPECT_EQ((*stale->state().value)->notes, QStringLiteral("Recorded live."));

    // Members stay once read: nothing holds them, and the next read finds
    // the answer without computing again.
    const AsyncCell<std::optional<AlbumInfo>>* first = stale.get();
    stale.reset();
    missing.reset();
    // Any release put off to the event loop happens here, before the next read.
    QCoreApplication::processEvents();
    auto again = graph_->library().albumInfo(QStringLiteral("al"));
    EXPECT_EQ(again.get(), first);
    EXPECT_EQ(again->generation(), 1u) << "computed once";
    // Asserted without a wait: the answer has to be there at the moment of the read.
    ASSERT_TRUE(settled(*again));
    EXPECT_EQ((*again->state().value)->notes, QStringLiteral("Recorded live."));
}

TEST_F(LibraryCellsTest, SmallLookupsAndTheirNeutralValues)
{
    for (int i = 0; i < 3; ++i) {
        seedAlbum(QStringLiteral("al%1").arg(i));
    }
    // The limit of 0 is raised to 1. Three albums are seeded so that one result cannot be mistaken
    // for the whole list.
    auto page = graph_->library().pagedAlbums(0, AlbumSortOrder::name);
    ASSERT_TRUE(waitUntil([&] { return settled(*page); }));
    EXPECT_EQ(page->state().value->size(), 1) << "a limit below 1 reads one album";
    auto starred = graph_->library().songStarred(QStringLiteral("no-such-song"));
    auto rating = graph_->library().songRating(QStringLiteral("no-such-song"));
    ASSERT_TRUE(waitUntil([&] { return settled(*starred) && settled(*rating); }));
    // An unknown song is plainly not starred, while its rating is a present value with nothing in
    // it, so readers need no error path for a missing row.
    EXPECT_EQ(starred->state().value, false);
    ASSERT_TRUE(rating->state().value);
    EXPECT_FALSE(rating->state().value->has_value());
    ASSERT_TRUE(waitUntil([&] { return settled(graph_->library().albumCount()); }));
    EXPECT_EQ(graph_->library().albumCount().state().value, 3);
    // Signed out: no server stations.
    ASSERT_TRUE(waitUntil([&] { return graph_->library().radioStations().state().hasValue(); }));
    EXPECT_TRUE(graph_->library().radioStations().state().value->isEmpty());
    // A sync that never ran (no engine) does not load them again.
    const quint64 loads = graph_->library().radioStations().generation();
    runTask(graph_->librarySync().controller().requestLibrarySync(true, false));
    EXPECT_EQ(graph_->librarySync().controller().state().status, LibrarySyncStatus::failed);
    EXPECT_EQ(graph_->library().radioStations().generation(), loads);
}

// An album's rating keeps its query once read; a song's closes when its
// last reader goes and starts from loading on the next read.
TEST_F(LibraryCellsTest, AnAlbumRatingStaysOnceReadAndASongRatingGoesWithItsReaders)
{
    // Both ratings are read, released and read again in the same way, so the difference below
    // comes from the kind of member alone.
    seedAlbum(QStringLiteral("al"));
    seedSong(QStringLiteral("s1"), SongsTableCompanion{});
    auto album = graph_->library().albumRating(QStringLiteral("al"));
    auto song = graph_->library().songRating(QStringLiteral("s1"));
    ASSERT_TRUE(waitUntil([&] { return settled(*album) && settled(*song); }));
    album.reset();
    song.reset();
    QCoreApplication::processEvents();
    EXPECT_FALSE(graph_->library().albumRating(QStringLiteral("al"))->state().loading) << "kept with its value";
    EXPECT_TRUE(graph_->library().songRating(QStringLiteral("s1"))->state().loading) << "a fresh member";

    // Written after the album cell lost its readers: the kept query has to pick the change up for
    // the next reader.
    sql(QStringLiteral("UPDATE albums SET user_rating = 4 WHERE id = 'al'"));
    auto again = graph_->library().albumRating(QStringLiteral("al"));
    ASSERT_TRUE(waitUntil([&] { return again->state().value == std::optional<qint64>(4); }));
}

} // namespace
} // namespace tarlo
