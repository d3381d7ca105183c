/*
 * Runs the genre page's view model over a real library database with 150 songs of one genre, while
 * playback is replaced by a recorder. The fixture builds the app graph, attaches the recorder and
 * fills the song table; open() then hands out a page whose first songs are in. Tests drive the
 * page through its setters and tasks, wait for a load signal or a state, and then compare the
 * rows, the texts and the queues the recorder noted. Reads finish asynchronously, so a check made
 * without such a wait could still see the old list.
 */
#include "features/library/presentation/genre_detail_view_model.h"
#include "app/wiring/library_screens.h"

#include "../../providers/fake_playback_handler.h"
#include "../../providers/graph_test_support.h"
#include "common/app_localizations.h"
#include "database/tables/string_list_converter.h"
#include "database/tarlo_database.h"
#include "providers/app_graph.h"
#include "features/player/data/audio_bootstrap.h"
#include "providers/preference_cells.h"
#include "support/fresh_home.h"
#include "support/task_runner.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace tarlo {
namespace {

using test::runTask;

// The three lists grow together, one entry per call, so the same index in each describes the same
// queue replacement. Nothing is played.
class RecordingHandler : public test::FakePlaybackHandler {
public:
    QCoro::Task<void> replaceQueueWithData(QList<SongsTableData> rows, ReplaceQueueOptions options) override
    {
        QStringList ids;
        for (const SongsTableData& row : rows) {
            ids.append(row.id);
        }
        queued.append(ids);
        starts.append(options.startIndex);
        originalOrders.append(options.originalOrder);
        co_return;
    }
    QList<QStringList> queued;
    QList<int> starts;
    QList<std::optional<QStringList>> originalOrders;
};

// 150 songs of one genre in a real library file.
class GenreDetailViewModelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        graph_ = std::make_unique<AppGraph>(test::graphOverrides(connections_));
        handler_ = std::make_shared<RecordingHandler>();
        runTask(graph_->audioHandlerState().attach(handler_));
        for (int i = 0; i < 150; ++i) {
            // Numbers are padded to three digits so that text order equals number order: "Song
            // 010" comes after "Song 009", while an unpadded "Song 10" would sort before "Song 9".
            // The tests rely on this when they expect s029 at index 29. The genre is stored as
            // "Jazz", and the pages are opened with the key "jazz".
            runTask(graph_->database().execute(
                QStringLiteral("INSERT INTO songs (id, title, artist_name, genres) VALUES (?, ?, 'Band', ?)"),
                {QStringLiteral("s%1").arg(i, 3, 10, QLatin1Char('0')),
                 QStringLiteral("Song %1").arg(i, 3, 10, QLatin1Char('0')),
                 StringListConverter::toSql({QStringLiteral("Jazz")})}));
        }
    }
    // The graph is disposed while the home directory and the connections still exist; the members
    // themselves are destroyed after this returns.
    void TearDown() override { runTask(graph_->dispose(), 60s); }

    std::unique_ptr<GenreDetailViewModel> open()
    {
        auto vm = std::make_unique<GenreDetailViewModel>(
            genreDetailDepsOf(*graph_), QStringLiteral("jazz"),
            GenreDetailViewModel::Inputs{.notice = [](QString, bool) {}, .openAlbum = [](QString, QString) {}});
        // A spy sees just the signals emitted after it was made, so the wait below accepts either
        // a signal or rows that are already there.
        QSignalSpy loaded(vm.get(), &GenreDetailViewModel::songsLoaded);
        // The list may already be in when the spy starts.
        EXPECT_TRUE(QTest::qWaitFor([&] { return loaded.count() > 0 || vm->songs().rowCount() > 0; }, 30000));
        // An ASSERT cannot be used in a function that returns a value. After a timeout the failure
        // is recorded and the page is still returned, so the caller's own checks run as well.
        return vm;
    }

    test::FreshHome home_;
    // Members are destroyed in reverse order, so the graph goes before the connections and the
    // home directory it was built on. Keep it declared after them.
    test::SwitchableConnections connections_;
    std::unique_ptr<AppGraph> graph_;
    std::shared_ptr<RecordingHandler> handler_;
};

TEST_F(GenreDetailViewModelTest, ATappedSongBeyondTheLoadedPagesQueuesTheWholeGenre)
{
    auto vm = open();
    EXPECT_EQ(vm->viewState(), GenreViewState::data);
    EXPECT_EQ(vm->title(), QStringLiteral("Jazz"));
    EXPECT_EQ(vm->countsLine(), QStringLiteral("150 songs • 0 albums"));
    ASSERT_EQ(vm->songs().rowCount(), 100);

    // The list shows 100 of the 150 songs at this point. The queue must still hold all 150, and
    // the start index must point at the same song there as in the list.
    runTask(vm->playSongAtTask(29));
    ASSERT_TRUE(test::waitUntil([&] { return !handler_->queued.isEmpty(); }));
    EXPECT_EQ(handler_->queued.last().size(), 150);
    EXPECT_EQ(handler_->starts.last(), 29);
    EXPECT_EQ(handler_->queued.last().at(29), QStringLiteral("s029"));

    // The next page comes back short: nothing more to load after it.
    QSignalSpy loaded(vm.get(), &GenreDetailViewModel::songsLoaded);
    // The spy above is made before the load is asked for, so its signal cannot be missed. The
    // second page brings 50 rows, 100 + 50 = 150, and since 50 is less than a full page the next
    // loadMoreSongs() returns false.
    ASSERT_TRUE(vm->loadMoreSongs());
    ASSERT_TRUE(test::waitUntil([&] { return (loaded.count()) == (1); }, std::chrono::milliseconds(30000)));
    EXPECT_EQ(vm->songs().rowCount(), 150);
    EXPECT_FALSE(vm->loadMoreSongs());
}

TEST_F(GenreDetailViewModelTest, PlayAndShuffleTakeTheWholeGenreWhileOnePageIsShown)
{
    auto vm = open();
    ASSERT_EQ(vm->songs().rowCount(), 100);
    QStringList byTitle;
    // Ids and titles carry the same padded number, so this id list s000 to s149 is also the title
    // order.
    for (int i = 0; i < 150; ++i) {
        byTitle.append(QStringLiteral("s%1").arg(i, 3, 10, QLatin1Char('0')));
    }
    runTask(vm->playGenreTask(false));
    ASSERT_EQ(handler_->queued.size(), 1);
    EXPECT_EQ(handler_->queued.last(), byTitle) << "every song, in title order";
    EXPECT_EQ(handler_->starts.last(), 0);
    EXPECT_FALSE(handler_->originalOrders.last().has_value());

    // A random order of 150 songs equals the title order with a chance of one in 150 factorial, so
    // the inequality below holds in practice. Sorting the copy afterwards shows that no song was
    // lost or queued twice.
    runTask(vm->playGenreTask(true));
    ASSERT_EQ(handler_->queued.size(), 2);
    QStringList shuffled = handler_->queued.last();
    EXPECT_NE(shuffled, byTitle);
    shuffled.sort();
    EXPECT_EQ(shuffled, byTitle) << "each song once";
    EXPECT_EQ(handler_->originalOrders.last(), std::optional<QStringList>(byTitle))
        << "the unshuffled order goes along";
}

TEST_F(GenreDetailViewModelTest, ShowAllTurnsTheLibrarysDownloadedOnlyFilterOff)
{
    auto vm = open();
    QSignalSpy loaded(vm.get(), &GenreDetailViewModel::songsLoaded);
    vm->setDownloadedOnly(true);
    // The count must be exactly one here and exactly two after showAll(). A second reload for one
    // change of the filter could make the later wait or the row counts fail.
    ASSERT_TRUE(test::waitUntil([&] { return (loaded.count()) == (1); }, std::chrono::milliseconds(30000)));
    EXPECT_EQ(vm->songs().rowCount(), 0) << "nothing is downloaded";
    EXPECT_EQ(vm->emptyTitle(), QStringLiteral("No Downloaded Content"));
    EXPECT_TRUE(vm->offersShowAll());
    EXPECT_EQ(vm->viewState(), GenreViewState::data) << "the summary never filters";
    EXPECT_EQ(vm->countsLine(), QStringLiteral("150 songs • 0 albums"));
    // The fixture stores no albums, so this list is empty with or without the filter. The wait
    // makes sure its read has ended before the filter changes again.
    ASSERT_TRUE(test::waitUntil([&] { return vm->albumsState() == GenreListState::empty; }, 30s));

    vm->showAll();
    // Read without a wait, so showAll() has to change the preference's value before it returns;
    // the song list follows later.
    EXPECT_FALSE(graph_->preferences().downloadedOnlyFilter().value()) << "the one filter of every library page";
    ASSERT_TRUE(test::waitUntil([&] { return (loaded.count()) == (2); }, std::chrono::milliseconds(30000)));
    EXPECT_EQ(vm->songs().rowCount(), 100);
    EXPECT_FALSE(vm->offersShowAll());
}

TEST_F(GenreDetailViewModelTest, EmptyResultsAndAGenreThatIsGone)
{
    const AppLocalizations& texts = lookupAppLocalizations(QStringLiteral("en"));
    // With a query the given title gives way to one that names the query, and a hint is added.
    // Without a query the title passes through unchanged and the hint stays empty.
    EXPECT_EQ(genreEmptyResults("No Songs Found", "zz", true, texts),
              (GenreEmptyResults{"No results for \"zz\"", "Try a different search", "search_off", true}));
    EXPECT_EQ(genreEmptyResults("No Songs Found", {}, false, texts),
              (GenreEmptyResults{"No Songs Found", {}, "tag", false}));

    QStringList notices;
    // The callback refers to notices, which is declared before the pages and so outlives them. The
    // same inputs serve the later pages too.
    GenreDetailViewModel::Inputs inputs{.notice = [&notices](QString message, bool) { notices.append(message); },
                                        .openAlbum = [](QString, QString) {}};
    GenreDetailViewModel gone(genreDetailDepsOf(*graph_), QStringLiteral("polka"), inputs);
    // The songs are known once the first read is in; it may be in before
    // the constructor returns, so no spy started after it would see it.
    ASSERT_TRUE(test::waitUntil([&] { return gone.songsState() != GenreListState::shimmer; }, 30s));
    // Without a full library sync of this build the genre may still come.
    EXPECT_EQ(gone.viewState(), GenreViewState::pending);
    // No stored song has this genre, so the play request ends in a single notice and the task
    // still completes.
    runTask(gone.playGenreTask(false));
    EXPECT_EQ(notices, QStringList{QLatin1String(GenreDetailViewModel::kNoLongerInLibrary)});

    // A key of only separators names no genre: no summary, nothing listed.
    for (const QString& key : {QStringLiteral(".."), QStringLiteral("."), QStringLiteral(" - _ ")}) {
        SCOPED_TRACE(key.toStdString());
        GenreDetailViewModel none(genreDetailDepsOf(*graph_), key, inputs);
        // Both lists must have left shimmer before they are compared, as each is read on its own
        // and may come in second.
        ASSERT_TRUE(test::waitUntil([&] { return none.songsState() != GenreListState::shimmer
                                                 && none.albumsState() != GenreListState::shimmer; }, 30s));
        EXPECT_NE(none.viewState(), GenreViewState::data);
        EXPECT_EQ(none.songsState(), GenreListState::empty);
        EXPECT_EQ(none.albumsState(), GenreListState::empty);
    }
}

TEST_F(GenreDetailViewModelTest, TheAlbumsTabPagesSearchesAndOpensAnAlbum)
{
    // 70 albums of one jazz song each, beside the 150 loose songs.
    for (int i = 0; i < 70; ++i) {
        // Two digits are enough for 70 albums, al00 to al69, and keep name order equal to number
        // order.
        const QString album = QStringLiteral("al%1").arg(i, 2, 10, QLatin1Char('0'));
        runTask(graph_->database().execute(QStringLiteral("INSERT INTO albums (id, name, artist_name) VALUES (?, ?, 'Band')"),
                                           {album, QStringLiteral("Album %1").arg(i, 2, 10, QLatin1Char('0'))}));
        runTask(graph_->database().execute(
            QStringLiteral("INSERT INTO songs (id, title, artist_name, album_id, genres) VALUES (?, ?, 'Band', ?, ?)"),
            {QStringLiteral("as%1").arg(i), QStringLiteral("Album song %1").arg(i), album,
             StringListConverter::toSql({QStringLiteral("Jazz")})}));
    }
    QStringList opened;
    GenreDetailViewModel::Inputs inputs{
        .notice = [](QString, bool) {},
        .openAlbum = [&opened](QString id, QString heroTag) { opened.append(id + QLatin1Char('|') + heroTag); }};
    GenreDetailViewModel vm(genreDetailDepsOf(*graph_), QStringLiteral("jazz"), inputs);
    ASSERT_TRUE(test::waitUntil([&] { return vm.albumsState() == GenreListState::list; }, 30s));
    // The numbers below need a page size from 36 to 69: the first page must leave something of the
    // 70 albums, and the second must come back short. With 35 the second page would be full, and
    // more could still be asked for.
    EXPECT_EQ(vm.albums().rowCount(), graph_->preferences().albumPageSize());
    EXPECT_EQ(vm.albums().rows().first().name, QStringLiteral("Album 00")) << "by name at first";

    // Made after the first page is in, so the count follows the steps below: one for the next
    // page, two for the first search, three for the second.
    QSignalSpy loaded(&vm, &GenreDetailViewModel::albumsLoaded);
    ASSERT_TRUE(vm.loadMoreAlbums());
    ASSERT_TRUE(test::waitUntil([&] { return loaded.count() == 1; }, 30s));
    EXPECT_EQ(vm.albums().rowCount(), 70);
    EXPECT_FALSE(vm.loadMoreAlbums()) << "the last page came back short";

    // Searching starts again at page one; a search that finds nothing says so.
    vm.setAlbumQuery(QStringLiteral("  album 07 "));
    ASSERT_TRUE(test::waitUntil([&] { return loaded.count() == 2; }, 30s));
    // Two pages were loaded before, so a count of one shows that the search began afresh. The
    // query also matched in spite of its outer spaces and its small letters: "  album 07 " finds
    // "Album 07".
    EXPECT_EQ(vm.albumPageCount(), 1);
    ASSERT_EQ(vm.albums().rowCount(), 1);
    vm.openAlbumAt(0);
    // The tag is built from a fixed prefix and the album id, so al07 gives
    // cover_art_genre_album_al07.
    EXPECT_EQ(opened, QStringList{QStringLiteral("al07|cover_art_genre_album_al07")});
    vm.setAlbumQuery(QStringLiteral("zz"));
    ASSERT_TRUE(test::waitUntil([&] { return loaded.count() == 3; }, 30s));
    EXPECT_EQ(vm.albumsState(), GenreListState::empty);
    EXPECT_EQ(vm.albumsEmptyTitle(), QStringLiteral("No results for \"zz\""));

    // The sort menu's third entry is the newest first.
    vm.setAlbumQuery(QString());
    // The query and the sort change one after the other without a wait between them, so the number
    // of loads is not relied on. The list was empty before, which means the list state below can
    // come just from a new read.
    vm.setAlbumSort(2);
    EXPECT_EQ(vm.albumSort(), AlbumSortOrder::newest);
    EXPECT_EQ(vm.albumSortIndex(), 2);
    ASSERT_TRUE(test::waitUntil([&] { return vm.albumsState() == GenreListState::list; }, 30s));
}

} // namespace
} // namespace tarlo
