// The playlist cells over a real database file, with the library sync
// answered by the test.

#include "database/dao_test_fixture.h"
#include "features/playlists/playlist_test_wires.h"

#include "providers/playlist_providers.h"

#include <QSignalSpy>

namespace tarlo {
namespace {

using test::runTask;
using test::waitUntil;

class PlaylistCellsTest : public test::DaoTest {
protected:
    void SetUp() override
    {
        DaoTest::SetUp();
        PlaylistCells::Inputs in = test::playlistCellsOver(
            db_.get(), [this](LibrarySyncTarget target, bool fresh) -> QCoro::Task<LibrarySyncState> {
                syncs_.append(QVariant::fromValue(target.kind).toString() + QLatin1Char(' ') +
                              target.id.value_or(QString()) + (fresh ? QStringLiteral(" fresh") : QString()));
                co_return LibrarySyncState(answer_);
            });
        in.createOnServerSetting = [this] { return setting_; };
        cells_ = std::make_unique<PlaylistCells>(std::move(in));
    }
    void TearDown() override
    {
        cells_.reset();
        DaoTest::TearDown();
    }

    void addPlaylist(const QString& id, bool local, std::optional<qint64> songCount = std::nullopt)
    {
        exec(QStringLiteral("INSERT INTO playlists (id, name, is_local, song_count) VALUES (?, ?, ?, ?)"),
             {id, QStringLiteral("P ") + id, qint64(local ? 1 : 0), songCount ? SqlValue(*songCount) : SqlValue()});
    }

    static LibrarySyncState state(LibrarySyncStatus status, std::optional<QString> category = std::nullopt,
                                  std::optional<QString> message = std::nullopt)
    {
        LibrarySyncState s;
        s.status = status;
        s.failureCategory = category;
        s.errorMessage = message;
        return s;
    }

    // The outcome of a refresh cell once it has run: empty for success.
    static std::optional<QString> outcome(PlaylistCells::RefreshCell& cell)
    {
        EXPECT_TRUE(waitUntil([&] { return !cell.state().loading; }, std::chrono::seconds(20)));
        if (!cell.state().error) {
            return std::nullopt;
        }
        try {
            std::rethrow_exception(cell.state().error);
        } catch (const std::exception& e) {
            return QString::fromUtf8(e.what());
        }
    }

    std::unique_ptr<PlaylistCells> cells_;
    QStringList syncs_;
    LibrarySyncState answer_ = state(LibrarySyncStatus::succeeded);
    std::optional<bool> setting_;
};

TEST_F(PlaylistCellsTest, DetailRefreshByRowAndSyncOutcome)
{
    addSong(QStringLiteral("s1"));
    addPlaylist(QStringLiteral("empty"), false, 0);
    addPlaylist(QStringLiteral("full"), false, 3);
    exec(QStringLiteral("INSERT INTO playlist_songs (playlist_id, song_id, sort_order) VALUES ('full', 's1', 0)"));
    addPlaylist(QStringLiteral("device"), true);
    struct Case {
        const char* id;
        LibrarySyncState sync;
        std::optional<QString> error;
        bool synced;
    };
    const QString secret = QStringLiteral("GET https://m.example/rest/getPlaylist.view?u=alice&t=26719a&s=c19b2d");
    const Case cases[] = {
        {"local:nothing-here", state(LibrarySyncStatus::failed), std::nullopt, false},
        {"device", state(LibrarySyncStatus::failed), std::nullopt, false},
        {"empty", state(LibrarySyncStatus::deferred), std::nullopt, true},
        {"missing", state(LibrarySyncStatus::deferred), QString::fromLatin1(kPlaylistNotLoadedMessage), true},
        {"full", state(LibrarySyncStatus::failed, QStringLiteral("databaseBusy")), std::nullopt, true},
        {"missing", state(LibrarySyncStatus::failed, QStringLiteral("databaseBusy")),
         QString::fromLatin1(kPlaylistNotLoadedMessage), true},
        {"full", state(LibrarySyncStatus::failed), QString::fromLatin1(kPlaylistRefreshFailedMessage), true},
        {"full", state(LibrarySyncStatus::failed, QStringLiteral("network"), secret),
         QStringLiteral("GET https://m.example/rest/getPlaylist.view?u=REDACTED&t=REDACTED&s=REDACTED"), true},
        {"missing", state(LibrarySyncStatus::succeeded), std::nullopt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.id) + " " + std::to_string(int(c.sync.status)));
        syncs_.clear();
        answer_ = c.sync;
        auto cell = cells_->playlistDetailSync(QLatin1String(c.id));
        EXPECT_EQ(outcome(*cell), c.error);
        EXPECT_EQ(syncs_, c.synced ? QStringList{QStringLiteral("playlist ") + QLatin1String(c.id)} : QStringList());
    }
}

TEST_F(PlaylistCellsTest, ListRefreshAsksForFreshHeadersAndRunsAgainOnlyWhileHeld)
{
    auto sync = cells_->playlistSync();
    EXPECT_EQ(outcome(*sync), std::nullopt);
    EXPECT_EQ(syncs_, QStringList{QStringLiteral("playlistHeaders  fresh")});
    answer_ = state(LibrarySyncStatus::failed, std::nullopt, QStringLiteral("Server said no"));
    cells_->invalidatePlaylistSync();
    EXPECT_EQ(outcome(*sync), QStringLiteral("Server said no"));
    EXPECT_EQ(syncs_.size(), 2);
    sync.reset();
    cells_->invalidatePlaylistSync();
    // A fresh holder runs it once more, and only that.
    auto again = cells_->playlistSync();
    EXPECT_EQ(outcome(*again), QStringLiteral("Server said no"));
    EXPECT_EQ(syncs_.size(), 3);
}

TEST_F(PlaylistCellsTest, ServerCreationAndTheDialogsStartingChoice)
{
    struct Case {
        NetworkType network;
        bool client;
        ServerReachabilityStatus reachability;
        bool available;
    };
    const Case cases[] = {
        {NetworkType::wifi, true, ServerReachabilityStatus::checking, true},
        {NetworkType::wifi, true, ServerReachabilityStatus::online, true},
        {NetworkType::offline, true, ServerReachabilityStatus::online, false},
        {NetworkType::wifi, false, ServerReachabilityStatus::online, false},
        {NetworkType::wifi, true, ServerReachabilityStatus::offline, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(playlistServerCreationAvailable(c.network, c.client, c.reachability), c.available);
    }

    EXPECT_FALSE(cells_->createOnServer().value());
    cells_->setServerState(NetworkType::wifi, true, ServerReachabilityStatus::online);
    EXPECT_TRUE(cells_->createOnServer().value()) << "settings not loaded yet count as on";
    setting_ = false;
    cells_->settingChanged();
    EXPECT_FALSE(cells_->createOnServer().value());
    setting_ = true;
    cells_->settingChanged();
    EXPECT_TRUE(cells_->createOnServer().value());
    cells_->setServerState(NetworkType::wifi, true, ServerReachabilityStatus::offline);
    EXPECT_FALSE(cells_->createOnServer().value());
    cells_->setServerState(NetworkType::wifi, true, ServerReachabilityStatus::checking);
    EXPECT_TRUE(cells_->createOnServer().value());
}

TEST_F(PlaylistCellsTest, StreamsFollowTheTables)
{
    for (const char* id : {"a", "b", "c", "d", "e"}) {
        exec(QStringLiteral("INSERT INTO songs (id, title, cover_art) VALUES (?, ?, ?)"),
             {QLatin1String(id), QLatin1String(id), QStringLiteral("cov-") + QLatin1String(id)});
    }
    exec(QStringLiteral("INSERT INTO songs (id, title, cover_art) VALUES ('a2', 'a2', 'cov-a')"));
    addPlaylist(QStringLiteral("local:1"), true);
    int order = 0;
    for (const char* song : {"a", "a2", "b", "c", "d", "e"}) {
        exec(QStringLiteral("INSERT INTO playlist_songs (playlist_id, song_id, sort_order) VALUES ('local:1', ?, ?)"),
             {QLatin1String(song), qint64(order++)});
    }
    PlaylistCells::CoverArtCell& covers = cells_->devicePlaylistCoverArtIds();
    // Each insert commits alone, so earlier answers hold part of the list:
    // wait for the answer after the last one.
    const QStringList expected{"cov-a", "cov-b", "cov-c", "cov-d"};
    EXPECT_TRUE(waitUntil([&] {
        return covers.state().hasValue() && covers.state().value->value(QStringLiteral("local:1")) == expected;
    })) << covers.state().value.value_or(PlaylistCoverArtMap()).value(QStringLiteral("local:1")).join(QLatin1Char(',')).toStdString();

    auto songs = cells_->playlistSongs(QStringLiteral("local:1"));
    ASSERT_TRUE(waitUntil([&] { return songs->state().hasValue() && songs->state().value->size() == 6; }));
    addPlaylist(QStringLiteral("Beta"), false);
    PlaylistCells::PlaylistsCell& list = cells_->playlistList();
    ASSERT_TRUE(waitUntil([&] { return list.state().hasValue() && list.state().value->size() == 2; }));

    QSignalSpy moved(&cells_->movedToServer(), &StateCell::changed);
    cells_->rememberMovedToServer(QStringLiteral("local:1"), QStringLiteral("srv-9"));
    EXPECT_EQ(moved.count(), 1);
    EXPECT_EQ(cells_->movedToServer().value().value(QStringLiteral("local:1")), QStringLiteral("srv-9"));
}

} // namespace
} // namespace tarlo
