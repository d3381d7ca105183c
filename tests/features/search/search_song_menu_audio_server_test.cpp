// The search song menu over the queue controller, the engine on libmpv
// (null audio output) and a library synced from supysonic.

#include "../player/queue_controller_fixture.h"

#include "database/daos/match_flow_dao.h"
#include "features/search/presentation/search_song_menu.h"

namespace tarlo {
namespace {

using namespace tarlo::test;

// Menu actions run against the real queue controller of the base fixture, while the user interface
// callbacks only record. Notices and playlist sheets land in notices_ and sheets_; the album,
// artist and instant mix callbacks do nothing.
class SearchSongMenuTest : public QueueControllerTest {
protected:
    SearchSongMenuActions menu()
    {
        // The callbacks read mounted_ when they are called, not when the menu is built. The menu
        // itself is a temporary that lives until the end of the calling expression, so its task
        // has to be run to completion there, as runTask does.
        return SearchSongMenuActions({
            .queue = controller_.get(),
            .mounted = [this] { return mounted_; },
            .showSuccess = [this](const QString& message) { notices_.append(message); },
            .showAddToPlaylistSheet = [this](const QStringList& ids) { sheets_.append(ids); },
            .openAlbum = [](const QString&, const std::optional<QString>&, const std::optional<QString>&) {},
            .openArtist = [](const QString&, const std::optional<QString>&) {},
            .startInstantMix = [](QString) -> QCoro::Task<void> { co_return; },
        });
    }

    bool mounted_ = true;
    QStringList notices_;
    QList<QStringList> sheets_;
};

TEST_F(SearchSongMenuTest, PlayNextStoresASongNotInTheLibraryFirstAndTellsAfterwards)
{
    const Song song = serverSong(songs_.at(3));
    // With the row deleted, a count of 1 further down can only come from the menu action storing
    // the song.
    exec(QStringLiteral("DELETE FROM songs WHERE id = ?"), {song.id});
    queue({songs_.at(0), songs_.at(1)});
    EXPECT_TRUE(runTask(menu().run(SearchSongAction::playNext, song), kLong));
    // Play next inserts behind the first song instead of appending: songs 0, 1 become 0, 3, 1.
    EXPECT_TRUE(settlesAt({songs_.at(0), song.id, songs_.at(1)}));
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM songs WHERE id = ?"), {song.id}), 1);
    EXPECT_EQ(notices_, QStringList{QLatin1Char('"') + song.title + QStringLiteral("\" added to play next.")});

    // Add to queue appends, so 0, 3, 1 becomes 0, 3, 1, 4.
    EXPECT_TRUE(runTask(menu().run(SearchSongAction::addToQueue, serverSong(songs_.at(4))), kLong));
    EXPECT_TRUE(settlesAt({songs_.at(0), song.id, songs_.at(1), songs_.at(4)}));
    EXPECT_EQ(notices_.size(), 2);
    EXPECT_TRUE(notices_.last().endsWith(QStringLiteral("\" added to queue.")));
}

TEST_F(SearchSongMenuTest, AFailedQueueChangeShowsNoSuccessNotice)
{
    queue({songs_.at(0)});
    attached_ = false; // the engine is gone
    // The failure comes back as false and is reported once through errors_, not as an exception.
    EXPECT_FALSE(runTask(menu().run(SearchSongAction::addToQueue, serverSong(songs_.at(2))), kLong));
    EXPECT_TRUE(notices_.isEmpty());
    EXPECT_EQ(errors_.size(), 1);
    // A screen closed meanwhile gets no notice either.
    attached_ = true;
    mounted_ = false;
    // The queue change still succeeds and returns true; only the notice is held back.
    EXPECT_TRUE(runTask(menu().run(SearchSongAction::addToQueue, serverSong(songs_.at(2))), kLong));
    EXPECT_TRUE(notices_.isEmpty());
    // The sheet is opened even though mounted_ is false, with a list holding just this song's id.
    EXPECT_TRUE(runTask(menu().run(SearchSongAction::addToPlaylist, serverSong(songs_.at(2))), kLong));
    EXPECT_EQ(sheets_, QList<QStringList>{QStringList{songs_.at(2)}});
}

TEST(SearchSongMenuEntriesTest, ThePointerMenuHasFourEntriesTheSheetTheLinksTheSongHas)
{
    Song song;
    song.id = QStringLiteral("s");
    // Comparing words in a list checks the order of the entries as well as their presence.
    const auto values = [](const QList<SearchSongMenuEntry>& entries) {
        QStringList out;
        for (const SearchSongMenuEntry& e : entries) {
            out.append(searchSongActionWord(e.action));
        }
        return out;
    };
    const QStringList four{"play-next", "add-queue", "add-playlist", "instant-mix"};
    song.albumId = QStringLiteral("al");
    song.artistId = QStringLiteral("ar");
    EXPECT_EQ(values(searchSongMenuEntries(song, true)), four);
    // The sheet puts the two links between add-queue and add-playlist; the rest keeps its order.
    EXPECT_EQ(values(searchSongMenuEntries(song, false)),
              (QStringList{"play-next", "add-queue", "go-album", "go-artist", "add-playlist", "instant-mix"}));
    // A blank album id counts as no album, just like the unset artist id, so both links disappear.
    song.albumId = QStringLiteral("  ");
    song.artistId.reset();
    EXPECT_EQ(values(searchSongMenuEntries(song, false)), four);
}

} // namespace
} // namespace tarlo

namespace tarlo {
namespace {

using namespace tarlo::test;

class SearchMatchFlowTest : public QueueControllerTest {};

TEST_F(SearchMatchFlowTest, AMasterPlayedFromTheSearchBringsItsFlowIntoTheQueue)
{
    settings_.matchFlowEnabled = true;
    MatchFlowDao flows(*db_);
    const QString flow = runTask(flows.createFlow());
    // Songs 0, 2 and 4 are not neighbours in songs_, so the expected queue cannot arise from
    // simply continuing that list.
    runTask(flows.addSong(flow, songs_.at(0)));
    runTask(flows.addSong(flow, songs_.at(2)));
    runTask(flows.addSong(flow, songs_.at(4)));
    // A search row's tap: the song as the server reported it.
    runTask(controller_->playRemoteSongs({serverSong(songs_.at(0))}, {.autoPlay = false}), kLong);
    // One song was passed in; the other two come from the flow, in the order they were added.
    EXPECT_TRUE(settlesAt({songs_.at(0), songs_.at(2), songs_.at(4)}));
}

} // namespace
} // namespace tarlo
