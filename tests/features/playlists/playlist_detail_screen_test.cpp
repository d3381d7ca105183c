// The playlist page's decisions over a real database file, with the
// library sync and the hydration timer in the test's hands.

#include "database/dao_test_fixture.h"
#include "features/playlists/playlist_test_wires.h"

#include "features/playlists/presentation/playlist_detail_screen.h"
#include "features/playlists/presentation/playlist_detail_view_model.h"
#include "support/held_statements.h"
#include "support/manual_timers.h"
#include "utils/search_text.h"

#include <QSemaphore>
#include <QSignalSpy>
#include <QThreadPool>

namespace tarlo {
namespace {

using test::runTask;
using test::waitUntil;

class PlaylistDetailTest : public test::DaoTest {
protected:
    void SetUp() override
    {
        DaoTest::SetUp();
        for (const char* id : {"A", "B", "C"}) {
            exec(QStringLiteral("INSERT INTO songs (id, title, artist_name, album_name) VALUES (?, ?, ?, ?)"),
                 {QLatin1String(id), QStringLiteral("Title ") + QLatin1String(id), QStringLiteral("Artist"),
                  QStringLiteral("Album")});
        }
        cells_ = std::make_unique<PlaylistCells>(
            test::playlistCellsOver(db_.get(), [this](LibrarySyncTarget, bool) -> QCoro::Task<LibrarySyncState> {
                ++syncs_;
                if (failNext_) {
                    failNext_ = false;
                    throw std::runtime_error("refused");
                }
                if (answerNext_) {
                    answerNext_ = false;
                    co_return LibrarySyncState{};
                }
                // The server never answers (offline).
                co_return co_await never_.wait();
            }));
        actions_ = std::make_unique<PlaylistActions>(test::deviceOnlyPlaylistActions(db_.get()));
        db_->addInterceptor(gate_);
    }
    void TearDown() override
    {
        gate_->release();
        never_.complete(LibrarySyncState{});
        model_.reset();
        actions_.reset();
        cells_.reset();
        DaoTest::TearDown();
    }

    void open(const QString& id)
    {
        PlaylistDetailInputs in{
            .cells = cells_.get(),
            .actions = actions_.get(),
            .viewer = [this] { return viewer_; },
            .showNotice = [this](const PlaylistNotice& n) { notices_.append(n.text); },
            .options = {.delay = [this](std::chrono::milliseconds d, CancellationToken t) { return timers_.wait(d, t); }},
        };
        model_ = std::make_unique<PlaylistDetailModel>(id, std::move(in));
    }

    bool showsList() { return waitUntil([&] { return model_->view() == PlaylistDetailView::list; }); }

    // More entries than the first read takes: A, B and C in turn, then D
    // ("Tail") only after the first entries.
    QStringList longPlaylistSongs()
    {
        exec(QStringLiteral("INSERT INTO songs (id, title) VALUES ('D', 'Tail')"));
        QStringList ids;
        for (int i = 0; i < PlaylistDetailModel::kFirstEntries + 2; ++i) {
            ids.append(QStringList{"A", "B", "C"}.at(i % 3));
        }
        ids << "D" << "D" << "D" << "D";
        return ids;
    }

    static QStringList idsOf(const QList<PlaylistEntry>& entries)
    {
        QStringList ids;
        for (const PlaylistEntry& entry : entries) {
            ids.append(entry.song.id);
        }
        return ids;
    }

    // The page's wires, each doing nothing: a test replaces those it watches.
    static PlaylistDetailHooks quietViewHooks()
    {
        return {
            .play = [](QList<SongsTableData>, std::optional<QStringList>) {},
            .downloadedOnly = [] { return false; },
            .downloadedIds = [] { return std::optional<QSet<QString>>(); },
            .downloadWatched = {},
            .tapPlay = [](QList<SongsTableData>, int) {},
            .downloadVisible = [](const QString&, const QStringList&) {},
            .clearTypeFilter = [] {},
            .playFrom = [](QList<SongsTableData>, int) {},
            .queueSong = [](const QString&, bool) {},
            .showSuccess = [](const QString&) {},
            .openArtist = [](const QString&, const std::optional<QString>&) {},
            .openAlbum = [](const QString&, const std::optional<QString>&, const std::optional<QString>&) {},
            .addToPlaylist = [](const QStringList&) {},
            .isDownloaded = [](const QString&) { return false; },
            .download = [](const SongsTableData&) {},
            .deleteDownload = [](const QString&) {},
        };
    }

    std::unique_ptr<PlaylistCells> cells_;
    std::unique_ptr<PlaylistActions> actions_;
    std::unique_ptr<PlaylistDetailModel> model_;
    test::ManualTimers timers_;
    Completer<LibrarySyncState> never_;
    int syncs_ = 0;
    bool failNext_ = false;
    bool answerNext_ = false;
    std::optional<QString> viewer_ = QStringLiteral("alice");
    QStringList notices_;
    // Holds the reads of a playlist's whole list (its songs without a limit).
    void holdWholeLists()
    {
        gate_->hold([](const QByteArray& sql) {
            return sql.startsWith("SELECT s.* FROM songs s JOIN playlist_songs") && !sql.contains("LIMIT");
        });
    }
    std::shared_ptr<test::HeldStatements> gate_ = std::make_shared<test::HeldStatements>();
};

TEST_F(PlaylistDetailTest, OneOfThreeLikeRowsIsRemovedByItsOccurrence)
{
    const QString id = runTask(actions_->create(QStringLiteral("Mix"), {"A", "B", "A", "C", "A"}));
    open(id);
    ASSERT_TRUE(showsList());
    QStringList keys;
    for (const PlaylistEntry& e : model_->entries()) {
        if (e.song.id == QLatin1String("A")) {
            keys.append(e.key);
        }
    }
    EXPECT_EQ(keys, (QStringList{id + "-A-0", id + "-A-1", id + "-A-2"}));
    EXPECT_TRUE(model_->reorderable());
    runTask(model_->removeEntry(2));
    EXPECT_EQ(notices_, QStringList{"Track removed"});
    EXPECT_EQ(texts(QStringLiteral("SELECT song_id FROM playlist_songs WHERE playlist_id = ? ORDER BY sort_order"),
                    {id}),
              (QStringList{"A", "B", "C", "A"}));
    EXPECT_EQ(syncs_, 0) << "a device playlist is never synced";
}

TEST_F(PlaylistDetailTest, FiltersCountOnlyMatchingEntriesAndStopReordering)
{
    const QString id = runTask(actions_->create(QStringLiteral("Mix"), {"A", "B", "C"}));
    open(id);
    ASSERT_TRUE(showsList());
    model_->setFilter(QStringLiteral("   "));
    EXPECT_TRUE(model_->reorderable()) << "white space filters nothing";
    EXPECT_EQ(model_->visibleEntries().size(), 3);
    model_->setFilter(QStringLiteral("title b"));
    ASSERT_EQ(model_->visibleEntries().size(), 1);
    EXPECT_EQ(model_->visibleEntries().first().playlistIndex, 1);
    EXPECT_FALSE(model_->reorderable());
    model_->setFilter(QString());
    model_->setDownloadedOnly(QSet<QString>{QStringLiteral("C")});
    EXPECT_EQ(model_->visibleEntries().size(), 1);
    EXPECT_FALSE(model_->reorderable());

    PlaylistsTableData row;
    row.name = QStringLiteral("x");
    row.isLocal = true;
    EXPECT_EQ(playlistOwnerLine(row, 3), QStringLiteral("On This Device · 3 songs"));
    row.isLocal = false;
    EXPECT_EQ(playlistOwnerLine(row, 1), QStringLiteral(" · 1 song"));
    row.owner = QStringLiteral("bob");
    EXPECT_EQ(playlistOwnerLine(row, 0), QStringLiteral("bob · No songs"));
}

// The songs' search texts are folded on a pool thread once they arrive; a
// key typed before the pool got to them folds them itself. Either way the
// same entries show.
TEST_F(PlaylistDetailTest, AKeyFindsTheSameEntriesWhetherThePoolFoldedTheTextsOrNot)
{
    exec(QStringLiteral("UPDATE songs SET artist_name = 'Beyoncé', album_name = 'Lemonade' WHERE id = 'B'"));
    const QString id = runTask(actions_->create(QStringLiteral("Mix"), {"A", "B", "C", "B"}));
    const auto shown = [&](const QString& filter) {
        model_->setFilter(filter);
        QList<int> places;
        for (const PlaylistEntry& entry : model_->visibleEntries()) {
            places.append(entry.playlistIndex);
        }
        return places;
    };
    const struct {
        const char* filter;
        QList<int> places;
    } keys[] = {{"beyonce", {1, 3}}, {"LEMON", {1, 3}}, {"title c", {2}}, {"album", {0, 2}}, {"zzz", {}}};
    const auto check = [&](const char* when) {
        for (const auto& key : keys) {
            EXPECT_EQ(shown(QString::fromUtf8(key.filter)), key.places) << when << ": " << key.filter;
        }
        model_->setFilter(QString());
    };

    // The pool busy elsewhere: the first key folds on this thread.
    QThreadPool* pool = QThreadPool::globalInstance();
    const int threads = pool->maxThreadCount();
    QSemaphore release;
    QSemaphore started;
    pool->setMaxThreadCount(1);
    pool->start([&] {
        started.release();
        release.acquire();
    });
    started.acquire();
    open(id);
    ASSERT_TRUE(showsList());
    check("before the pool");
    release.release();
    pool->waitForDone();
    pool->setMaxThreadCount(threads);

    // The pool free: the texts are made before the first key.
    open(id);
    ASSERT_TRUE(showsList());
    pool->waitForDone();
    check("folded by the pool");
}

// ASCII fields take a shortcut to their folded form; it must give what the
// general fold gives, punctuation, case and spacing included.
TEST(PlaylistSearchTextTest, EachFieldFoldsAsTheGeneralFoldDoes)
{
    const char* fields[] = {"  Hello,   World!! ", "ABC-def_123", "", "...", "AC/DC", "don't\tstop\nnow",
                            "Beyonc\xc3\xa9", "\xc3\x9cber Alles ABC", "\xef\xbc\xa1\xef\xbc\x91 full width",
                            "Stra\xc3\x9f" "e"};
    QHash<QString, QString> folded;
    for (const char* title : fields) {
        for (const char* other : fields) {
            SongsTableData song;
            song.title = QString::fromUtf8(title);
            song.artistName = QString::fromUtf8(other);
            song.albumName = QString::fromUtf8(title);
            const QString expected = normalizeSearchText(song.title) + QLatin1Char('\n')
                + normalizeSearchText(*song.artistName) + QLatin1Char('\n') + normalizeSearchText(*song.albumName);
            EXPECT_EQ(playlistEntrySearchText(song), expected) << title << " / " << other;
            EXPECT_EQ(playlistEntrySearchText(song, &folded), expected) << title << " / " << other << " (kept folds)";
        }
    }
    SongsTableData bare;
    bare.title = QStringLiteral("Only A Title");
    EXPECT_EQ(playlistEntrySearchText(bare), QStringLiteral("only a title\n\n"));
}

TEST_F(PlaylistDetailTest, AServerPlaylistWhoseSongsNeverComeFailsAfterTwentySeconds)
{
    exec(QStringLiteral("INSERT INTO playlists (id, name, is_local, owner) VALUES ('srv/1 x', 'Server', 0, 'bob')"));
    open(QStringLiteral("srv/1 x"));
    ASSERT_TRUE(waitUntil([&] { return syncs_ >= 1 && model_->view() == PlaylistDetailView::loadingSongs; }));
    ASSERT_TRUE(timers_.fire(PlaylistDetailModel::kHydrationTimeout));
    ASSERT_TRUE(waitUntil([&] { return model_->view() == PlaylistDetailView::hydrationFailed; }));
    model_->retryHydration();
    EXPECT_EQ(model_->view(), PlaylistDetailView::loadingSongs);
    EXPECT_EQ(timers_.requested(PlaylistDetailModel::kHydrationTimeout), 2);
    // Another owner's playlist: no edits at all.
    EXPECT_FALSE(model_->editablePlaylist().has_value());
    runTask(model_->removeEntry(0));
    EXPECT_TRUE(notices_.isEmpty());
}

TEST_F(PlaylistDetailTest, ThePageWaitsInItsListLayoutAndAPullWaitsForTheRefreshItRunsAgain)
{
    exec(QStringLiteral("INSERT INTO playlists (id, name, is_local, owner) VALUES ('srv', 'Server', 0, 'bob')"));
    open(QStringLiteral("srv"));
    PlaylistDetailViewModel page(std::move(model_), quietViewHooks());
    // The songs read, none yet, and the refresh still running: the list
    // layout, loading. Loading looks the same before the songs are read, and
    // the checks below need them read. The page runs the cell's refresh once
    // more as it opens: two syncs.
    const std::shared_ptr<PlaylistCells::SongsCell> songs = cells_->playlistSongs(QStringLiteral("srv"));
    ASSERT_TRUE(waitUntil([&] { return syncs_ == 2 && songs->state().value && page.listLoading(); }));
    EXPECT_EQ(page.view(), PlaylistPageView::list);
    EXPECT_EQ(page.name(), QStringLiteral("Server"));

    // A pull runs the refresh again and ends with it, also when it fails.
    failNext_ = true;
    runTask(page.refresh());
    EXPECT_EQ(syncs_, 3);
    EXPECT_FALSE(page.listLoading());
    EXPECT_EQ(page.view(), PlaylistPageView::failed) << "still no songs, and the refresh failed";
    answerNext_ = true;
    runTask(page.refresh());
    EXPECT_EQ(syncs_, 4);
    EXPECT_EQ(page.view(), PlaylistPageView::list);
    EXPECT_FALSE(page.listLoading());
    EXPECT_EQ(page.emptyTitle(), QStringLiteral("No Tracks"));
}

TEST_F(PlaylistDetailTest, AMovedDevicePlaylistRedirectsOnce)
{
    const QString id = runTask(actions_->create(QStringLiteral("Mix"), {"A"}));
    open(id);
    QStringList redirects;
    QObject::connect(model_.get(), &PlaylistDetailModel::movedTo, [&](const QString& to) { redirects.append(to); });
    cells_->rememberMovedToServer(QStringLiteral("local:other"), QStringLiteral("srv-0"));
    EXPECT_TRUE(redirects.isEmpty());
    cells_->rememberMovedToServer(id, QStringLiteral("srv-9"));
    cells_->rememberMovedToServer(QStringLiteral("local:third"), QStringLiteral("srv-3"));
    EXPECT_EQ(redirects, QStringList{"srv-9"});
}

TEST_F(PlaylistDetailTest, AStaleReorderIsReported)
{
    const QString id = runTask(actions_->create(QStringLiteral("Mix"), {"A", "B", "C"}));
    open(id);
    ASSERT_TRUE(showsList());
    runTask(model_->reorder(0, 2));
    ASSERT_TRUE(waitUntil([&] { return model_->entries().value(0).song.id == QLatin1String("B"); }));
    EXPECT_TRUE(notices_.isEmpty());
    // The list changes underneath before the page sees it.
    runTask(PlaylistDao(*db_).setDevicePlaylistSongs(id, {"C", "A", "B"}));
    runTask(model_->reorder(0, 1));
    EXPECT_EQ(notices_, QStringList{"Failed to reorder tracks"});
}

// What a tap, "Play Now", Download and the filter's clearing hand over.
TEST_F(PlaylistDetailTest, TapsPlayTheirCollectionAndPlayNowAndDownloadTakeTheVisibleSongs)
{
    const QString id = runTask(actions_->create(QStringLiteral("Mix"), {"A", "B", "A", "C"}));
    open(id);
    ASSERT_TRUE(showsList());
    QStringList calls;
    const auto ids = [](const QList<SongsTableData>& songs) {
        QStringList out;
        for (const SongsTableData& song : songs) {
            out << song.id;
        }
        return out.join(QLatin1Char(','));
    };
    PlaylistDetailHooks hooks = quietViewHooks();
    hooks.tapPlay = [&](QList<SongsTableData> songs, int at) { calls << QStringLiteral("tap %1 @%2").arg(ids(songs)).arg(at); };
    hooks.playFrom = [&](QList<SongsTableData> songs, int at) { calls << QStringLiteral("now %1 @%2").arg(ids(songs)).arg(at); };
    hooks.downloadVisible = [&](const QString& playlist, const QStringList& songs) {
        calls << QStringLiteral("download %1 %2").arg(playlist == id ? "mix" : "other", songs.join(QLatin1Char(',')));
    };
    hooks.clearTypeFilter = [&] { calls << QStringLiteral("clear typed keys"); };
    PlaylistDetailViewModel view(std::move(model_), hooks);

    view.playFromEntry(2);
    view.chooseSongMenuEntry(2, PlaylistSongAction::playNow);
    view.download();
    EXPECT_EQ(calls, (QStringList{"tap A,B,A,C @2", "now A,B,A,C @2", "download mix A,B,A,C"}));
    calls.clear();

    // Narrowed to the second entry of A and the C: taps and Play Now play those.
    view.setFilter(QStringLiteral("title c"));
    ASSERT_EQ(view.entries().entries().size(), 1);
    view.playFromEntry(0);
    view.chooseSongMenuEntry(0, PlaylistSongAction::playNow);
    view.download();
    view.playFromEntry(5);
    EXPECT_EQ(calls, (QStringList{"tap C @0", "now C @0", "download mix C"}));
    calls.clear();

    // A filter that hides everything: no results, nothing to download; the
    // clearing empties the filter and the typed keys.
    view.setFilter(QStringLiteral("zzz"));
    EXPECT_FALSE(view.canPlay());
    EXPECT_EQ(view.emptyKind(), PlaylistEmptyKind::noResults);
    EXPECT_EQ(view.filterQuery(), QStringLiteral("zzz"));
    view.download();
    view.clearFilter();
    EXPECT_EQ(calls, QStringList{"clear typed keys"});
    EXPECT_EQ(view.entries().entries().size(), 4);
    EXPECT_EQ(view.filterQuery(), QString());
    EXPECT_EQ(view.emptyKind(), PlaylistEmptyKind::noTracks);
}

// A long playlist shows its first entries while the whole list is read,
// with the whole list's count; what is asked of it meanwhile is done on the
// whole list once it is in, and a filter typed meanwhile filters the whole
// list.
TEST_F(PlaylistDetailTest, ALongPlaylistShowsItsFirstEntriesAndActsOnTheWholeList)
{
    const QStringList songs = longPlaylistSongs();
    const QString id = runTask(actions_->create(QStringLiteral("Mix"), songs));
    QStringList calls;
    const auto ids = [](const QList<SongsTableData>& list) {
        QStringList out;
        for (const SongsTableData& song : list) {
            out << song.id;
        }
        return out;
    };
    PlaylistDetailHooks hooks = quietViewHooks();
    hooks.play = [&](QList<SongsTableData> list, std::optional<QStringList> order) {
        QStringList played = ids(list);
        if (order) {
            std::sort(played.begin(), played.end());
            QStringList sorted = songs;
            std::sort(sorted.begin(), sorted.end());
            calls << (played == sorted && *order == songs ? QStringLiteral("shuffle the whole list")
                                                          : QStringLiteral("shuffle ") + played.join(','));
            return;
        }
        calls << (played == songs ? QStringLiteral("play the whole list") : QStringLiteral("play ") + played.join(','));
    };
    hooks.tapPlay = [&](QList<SongsTableData> list, int at) {
        calls << QStringLiteral("tap %1 @%2").arg(ids(list) == songs ? "the whole list" : "some").arg(at);
    };
    hooks.playFrom = [&](QList<SongsTableData> list, int at) {
        calls << QStringLiteral("now %1 @%2").arg(ids(list) == songs ? "the whole list" : "some").arg(at);
    };
    hooks.downloadVisible = [&](const QString&, const QStringList& list) {
        calls << QStringLiteral("download %1").arg(list == songs ? "the whole list" : "some");
    };
    holdWholeLists();
    open(id);
    PlaylistDetailModel* model = model_.get();
    PlaylistDetailViewModel view(std::move(model_), hooks);
    // The row and the first entries in, the whole list still held.
    ASSERT_TRUE(waitUntil([&] { return model->view() == PlaylistDetailView::list; }));
    EXPECT_TRUE(model->partial());
    EXPECT_FALSE(view.listLoading());
    EXPECT_EQ(idsOf(view.entries().entries()), songs.mid(0, PlaylistDetailModel::kFirstEntries));
    EXPECT_EQ(view.ownerLine(), QStringLiteral("On This Device · 70 songs"));
    EXPECT_TRUE(view.canPlay());
    EXPECT_TRUE(view.reorderable());

    view.play();
    view.shuffle();
    view.playFromEntry(2);
    view.chooseSongMenuEntry(4, PlaylistSongAction::playNow);
    view.download();
    view.setFilter(QStringLiteral("tail"));
    EXPECT_EQ(calls, QStringList{});
    EXPECT_EQ(view.entries().entries().size(), PlaylistDetailModel::kFirstEntries) << "the filter waits";
    EXPECT_EQ(view.ownerLine(), QStringLiteral("On This Device · 70 songs"));

    gate_->release();
    ASSERT_TRUE(waitUntil([&] { return calls.size() == 5; })) << calls.join(" | ").toStdString();
    EXPECT_EQ(calls, (QStringList{"play the whole list", "shuffle the whole list", "tap the whole list @2",
                                  "now the whole list @4", "download the whole list"}));
    EXPECT_FALSE(model->partial());
    EXPECT_EQ(idsOf(view.entries().entries()), (QStringList{"D", "D", "D", "D"}));
    EXPECT_EQ(view.ownerLine(), QStringLiteral("On This Device · 4 songs"));
}

// A removal or a drag made while only the first entries show is done on
// the whole list once it is in, and an entry added elsewhere meanwhile
// stays.
TEST_F(PlaylistDetailTest, EditsMadeBeforeTheWholeListIsInAreKept)
{
    exec(QStringLiteral("INSERT INTO songs (id, title) VALUES ('E', 'Added')"));
    const QStringList songs = longPlaylistSongs();
    const QString id = runTask(actions_->create(QStringLiteral("Mix"), songs));
    // Read before the gate holds a reader, which a read may queue behind.
    const PlaylistsTableData row = *runTask(PlaylistDao(*db_).getPlaylist(id));
    const auto stored = [&] {
        return texts(QStringLiteral("SELECT song_id FROM playlist_songs WHERE playlist_id = ? ORDER BY sort_order"),
                     {id});
    };
    const auto openHeld = [&]() -> std::unique_ptr<PlaylistDetailViewModel> {
        holdWholeLists();
        open(id);
        PlaylistDetailModel* model = model_.get();
        auto view = std::make_unique<PlaylistDetailViewModel>(std::move(model_), quietViewHooks());
        EXPECT_TRUE(waitUntil([&] { return model->view() == PlaylistDetailView::list; }));
        EXPECT_TRUE(model->partial());
        return view;
    };

    // The removal of the second entry (the first B), and an E added by
    // another part of the app while the whole list is being read.
    std::unique_ptr<PlaylistDetailViewModel> view = openHeld();
    const QString removedKey = view->entryKeyAt(1);
    view->chooseSongMenuEntry(1, PlaylistSongAction::removeFromPlaylist);
    runTask(actions_->addSongs(row, {"E"}));
    EXPECT_EQ(notices_, QStringList{});
    gate_->release();
    QStringList expected = songs;
    expected.removeAt(1);
    expected.append("E");
    ASSERT_TRUE(waitUntil([&] { return idsOf(view->entries().entries()) == expected; }))
        << idsOf(view->entries().entries()).join(',').toStdString() << " / " << notices_.join(';').toStdString();
    EXPECT_EQ(notices_, QStringList{"Track removed"});
    EXPECT_EQ(stored(), expected);
    EXPECT_EQ(view->entryKeyAt(1), id + QStringLiteral("-C-0"));
    EXPECT_NE(view->entryKeyAt(1), removedKey);

    // A drag of the first entry to the third place.
    view.reset();
    view = openHeld();
    view->moveEntry(0, 2);
    gate_->release();
    expected.move(0, 2);
    ASSERT_TRUE(waitUntil([&] { return stored() == expected; })) << stored().join(',').toStdString();
    ASSERT_TRUE(waitUntil([&] { return idsOf(view->entries().entries()) == expected; }));
    EXPECT_EQ(notices_, QStringList{"Track removed"}) << "no failure told";
}

// A menu chosen after the list changed acts on the entry it was opened for.
TEST_F(PlaylistDetailTest, AChoiceMadeAfterTheListChangedStaysWithItsEntry)
{
    const QString id = runTask(actions_->create(QStringLiteral("Mix"), {"A", "B", "C"}));
    open(id);
    ASSERT_TRUE(showsList());
    PlaylistDetailModel* model = model_.get();
    PlaylistDetailViewModel view(std::move(model_), quietViewHooks());
    const QString keyOfC = view.entryKeyAt(2);
    EXPECT_EQ(keyOfC, id + QStringLiteral("-C-0"));
    // B goes while C's menu is open: C now stands where B stood.
    runTask(model->removeEntry(1));
    ASSERT_TRUE(waitUntil([&] { return view.entries().entries().size() == 2; }));
    view.chooseSongEntry(keyOfC, PlaylistSongAction::removeFromPlaylist);
    ASSERT_TRUE(waitUntil([&] { return view.entries().entries().size() == 1; }));
    EXPECT_EQ(texts(QStringLiteral("SELECT song_id FROM playlist_songs WHERE playlist_id = ? ORDER BY sort_order"), {id}),
              QStringList{"A"});
    // A key no longer shown does nothing.
    view.chooseSongEntry(keyOfC, PlaylistSongAction::removeFromPlaylist);
    EXPECT_EQ(view.entries().entries().size(), 1);
}

// The filter is matched against each song's text made once for its list:
// a song that changes is matched by its new text, and changes that leave
// the list as it was (the row, a filter typed with spaces) change no row.
TEST_F(PlaylistDetailTest, TheFilterFollowsTheSongsAsTheyChange)
{
    const QString id = runTask(actions_->create(QStringLiteral("Mix"), {"A", "B", "C"}));
    open(id);
    ASSERT_TRUE(showsList());
    PlaylistDetailModel* model = model_.get();
    PlaylistDetailViewModel view(std::move(model_), quietViewHooks());
    const auto shownIds = [&] {
        QStringList ids;
        for (const PlaylistEntry& entry : view.entries().entries()) {
            ids.append(entry.song.id);
        }
        return ids;
    };
    view.setFilter(QStringLiteral("Renamed"));
    EXPECT_TRUE(shownIds().isEmpty());
    EXPECT_EQ(view.emptyKind(), PlaylistEmptyKind::noResults);

    exec(QStringLiteral("UPDATE songs SET title = 'Renamed B' WHERE id = 'B'"));
    ASSERT_TRUE(waitUntil([&] { return shownIds() == QStringList{"B"}; })) << shownIds().join(',').toStdString();
    QSignalSpy rows(&view.entries(), &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&view.entries(), &QAbstractItemModel::rowsRemoved);
    view.setFilter(QStringLiteral("  renamed "));
    exec(QStringLiteral("UPDATE playlists SET name = 'Mix 2' WHERE id = ?"), {id});
    ASSERT_TRUE(waitUntil([&] { return view.name() == QStringLiteral("Mix 2"); }));
    EXPECT_EQ(rows.count() + removed.count(), 0);

    // Back to every entry, each where it stood.
    view.clearFilter();
    EXPECT_EQ(shownIds(), (QStringList{"A", "B", "C"}));
    model->setDownloadedOnly(QSet<QString>{QStringLiteral("C")});
    EXPECT_EQ(shownIds(), QStringList{"C"});
    view.setFilter(QStringLiteral("renamed"));
    EXPECT_TRUE(shownIds().isEmpty());
}

} // namespace
} // namespace tarlo
