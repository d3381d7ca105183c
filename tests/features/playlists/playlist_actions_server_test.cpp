// Server playlists through supysonic (API 1.10.2), behind a proxy that counts
// the requests and can drop or alter one, over a database that a full
// library sync filled from the same server.

#include "../library/synced_library_fixture.h"

#include "database/daos/playlist_dao.h"
#include "features/playlists/data/playlist_actions.h"
#include "features/playlists/domain/playlist_changed_exception.h"
#include "features/playlists/domain/playlist_move_notice.h"
#include "support/counting_proxy.h"

#include <QUuid>

namespace tarlo {
namespace {

using namespace std::chrono_literals;
using test::CountingProxy;
using test::runTask;

class PlaylistActionsServerTest : public test::SyncedLibraryFixture {
protected:
    void SetUp() override
    {
        SyncedLibraryFixture::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        proxy_ = std::make_unique<CountingProxy>(server_->baseUrl());
        api_ = client(proxy_->baseUrl());
        buildActions();
    }

    void TearDown() override
    {
        actions_.reset();
        SyncedLibraryFixture::TearDown();
    }

    void buildActions()
    {
        PlaylistActionsInputs in{
            .database = db_.get(),
            .api = [this] { return api_; },
            .invalidatePlaylistSync = [this] { ++invalidations_; },
            .syncTarget = [this](LibrarySyncTarget target, bool requireFresh) -> QCoro::Task<void> {
                syncRequests_.append(target.id.value_or(QString()) +
                                     (requireFresh ? QStringLiteral(" fresh") : QString()));
                co_return;
            },
            .rememberMovedToServer = [this](QString device, QString serverId) { moved_.insert(device, serverId); },
            .options = {.pause = [this](std::chrono::milliseconds delay) -> QCoro::Task<void> {
                pauses_.append(delay);
                co_return;
            }},
        };
        actions_ = std::make_unique<PlaylistActions>(std::move(in));
    }

    static QString unique(const char* name)
    {
        return QLatin1String(name) + QLatin1Char(' ') + QUuid::createUuid().toString(QUuid::WithoutBraces).left(8);
    }

    QStringList songs(std::initializer_list<int> indexes) const
    {
        QStringList list;
        for (int i : indexes) {
            list.append(songs_.at(i));
        }
        return list;
    }

    // A server playlist made straight on supysonic, mirrored locally the way
    // the library sync mirrors it; gives the local row.
    PlaylistsTableData serverPlaylist(const QStringList& ids)
    {
        const QString name = unique("Server");
        runTask(direct_->createPlaylist(name, ids));
        QString id;
        for (const Playlist& p : runTask(direct_->getPlaylists())) {
            if (p.name == name) {
                id = p.id;
            }
        }
        EXPECT_FALSE(id.isEmpty());
        syncPlaylist(id);
        const std::optional<PlaylistsTableData> row = runTask(PlaylistDao(*db_).getPlaylist(id));
        EXPECT_TRUE(row.has_value());
        return row.value_or(PlaylistsTableData{});
    }

    void syncPlaylist(const QString& id)
    {
        const LibrarySyncState state = runTask(engine_->syncPlaylist(id), kLong);
        EXPECT_EQ(state.status, LibrarySyncStatus::succeeded) << state.errorMessage.value_or(QString()).toStdString();
    }

    QStringList onServer(const QString& id) const
    {
        QStringList ids;
        for (const Song& entry : runTask(direct_->getPlaylist(id)).entries) {
            ids.append(entry.id);
        }
        return ids;
    }

    QStringList localEntries(const QString& id)
    {
        return texts(QStringLiteral("SELECT song_id FROM playlist_songs WHERE playlist_id = ? ORDER BY sort_order"),
                     {id});
    }

    std::optional<Playlist> serverByName(const QString& name) const
    {
        for (const Playlist& p : runTask(direct_->getPlaylists())) {
            if (p.name == name) {
                return p;
            }
        }
        return std::nullopt;
    }

    static int queryCount(const CountingProxy::Query& query, const QString& key)
    {
        int n = 0;
        for (const auto& [k, v] : query) {
            n += k == key ? 1 : 0;
        }
        return n;
    }

    std::unique_ptr<CountingProxy> proxy_;
    std::shared_ptr<SubsonicApiClient> api_;
    std::unique_ptr<PlaylistActions> actions_;
    int invalidations_ = 0;
    QStringList syncRequests_;
    QHash<QString, QString> moved_;
    QList<std::chrono::milliseconds> pauses_;
};

TEST_F(PlaylistActionsServerTest, CreateOnTheServerGivesTheRealIdNotAPlaceholder)
{
    const QString name = unique("Created");
    const QString id = runTask(actions_->create(QStringLiteral("  ") + name + QStringLiteral(" "), songs({0, 1}), true),
                               kLong);
    // supysonic answers createPlaylist without a playlist; the id comes from
    // the listing before and after.
    EXPECT_NE(id, QStringLiteral("created"));
    const std::optional<Playlist> made = serverByName(name);
    ASSERT_TRUE(made.has_value());
    EXPECT_EQ(id, made->id);
    EXPECT_EQ(onServer(id), songs({0, 1}));
    EXPECT_EQ(proxy_->count(QStringLiteral("createPlaylist")), 1);
    EXPECT_EQ(invalidations_, 1);
    // The list refresh may be held back by its schedule: the new playlist is
    // asked for on its own.
    EXPECT_EQ(syncRequests_, QStringList{id + QStringLiteral(" fresh")});
}

TEST_F(PlaylistActionsServerTest, AddingSendsOneBatchAndRetriesARefusedOneSongBySong)
{
    const PlaylistsTableData playlist = serverPlaylist(songs({0, 1}));
    proxy_->resetCounts();
    QStringList request = songs({1, 2, 2});
    request.append(QStringLiteral("not-a-song"));
    const PlaylistAddResult result = runTask(actions_->addSongs(playlist, request), kLong);
    EXPECT_EQ(result, (PlaylistAddResult{1, 2, 1}));
    EXPECT_EQ(onServer(playlist.id), songs({0, 1, 2}));
    // The batch [C, X] is refused for X; C and X then go alone.
    const QList<CountingProxy::Query> updates = proxy_->queries(QStringLiteral("updatePlaylist"));
    ASSERT_EQ(updates.size(), 3);
    EXPECT_EQ(queryCount(updates[0], QStringLiteral("songIdToAdd")), 2);
    EXPECT_EQ(queryCount(updates[1], QStringLiteral("songIdToAdd")), 1);
    EXPECT_EQ(proxy_->count(QStringLiteral("getPlaylist")), 2);
    EXPECT_EQ(localEntries(playlist.id), songs({0, 1, 2}));
    EXPECT_EQ(syncRequests_, QStringList{playlist.id + QStringLiteral(" fresh")});
    EXPECT_FALSE(actions_->hasServerLane(playlist.id));

    // Everything there already: no write at all.
    proxy_->resetCounts();
    EXPECT_EQ(runTask(actions_->addSongs(playlist, songs({0, 2})), kLong), (PlaylistAddResult{0, 2, 0}));
    EXPECT_EQ(proxy_->count(QStringLiteral("updatePlaylist")), 0);
}

// A batch whose answer is lost is read back: songs the server shows are
// not sent again (the playlist would hold them twice); a batch that never
// reached the server goes again song by song.
TEST_F(PlaylistActionsServerTest, ABatchWhoseAnswerIsLostIsReadBackBeforeAnythingGoesAgain)
{
    const struct {
        const char* name;
        bool reachesServer;
        int updates;
    } cases[] = {
        {"closed before the server saw it", false, 3},
        {"closed after the server made it", true, 1},
    };
    for (const auto& c : cases) {
        const PlaylistsTableData playlist = serverPlaylist(songs({0, 1}));
        proxy_->resetCounts();
        if (c.reachesServer) {
            proxy_->loseAnswers(QStringLiteral("updatePlaylist"));
        } else {
            proxy_->interceptOnce(QStringLiteral("updatePlaylist"), [](CountingProxy::Query&) {
                test::LoopbackHttpServer::Response closed;
                closed.dropConnection = true;
                return std::optional(closed);
            });
        }
        const PlaylistAddResult result = runTask(actions_->addSongs(playlist, songs({2, 3})), kLong);
        EXPECT_EQ(result, (PlaylistAddResult{2, 0, 0})) << c.name;
        EXPECT_EQ(onServer(playlist.id), songs({0, 1, 2, 3})) << c.name;
        EXPECT_EQ(proxy_->count(QStringLiteral("updatePlaylist")), c.updates) << c.name;
    }
}

TEST_F(PlaylistActionsServerTest, RemovingTheSecondOccurrenceLeavesTheFirst)
{
    const PlaylistsTableData playlist = serverPlaylist(songs({0, 1, 0, 2}));
    runTask(actions_->removeSong(playlist, 2, 1, songs_.at(0)), kLong);
    EXPECT_EQ(onServer(playlist.id), songs({0, 1, 2}));
    EXPECT_EQ(localEntries(playlist.id), songs({0, 1, 2}));
    EXPECT_TRUE(pauses_.isEmpty());
}

TEST_F(PlaylistActionsServerTest, ADroppedRemovalIsSentAgainAfterAPause)
{
    const PlaylistsTableData playlist = serverPlaylist(songs({0, 1, 2}));
    proxy_->resetCounts();
    proxy_->interceptOnce(QStringLiteral("updatePlaylist"), [](CountingProxy::Query&) {
        return std::optional(CountingProxy::swallowed());
    });
    runTask(actions_->removeSong(playlist, 1, 0, songs_.at(1)), kLong);
    EXPECT_EQ(proxy_->count(QStringLiteral("updatePlaylist")), 2);
    EXPECT_EQ(pauses_, QList<std::chrono::milliseconds>{removalRetryPause(2)});
    EXPECT_EQ(onServer(playlist.id), songs({0, 2}));
}

TEST_F(PlaylistActionsServerTest, AServerThatRemovesAnotherRowGetsTheWholeListBack)
{
    const PlaylistsTableData playlist = serverPlaylist(songs({0, 1, 2, 3, 4, 5}));
    proxy_->resetCounts();
    proxy_->interceptOnce(QStringLiteral("updatePlaylist"), [](CountingProxy::Query& query) {
        for (auto& [key, value] : query) {
            if (key == QLatin1String("songIndexToRemove")) {
                value = QStringLiteral("2");
            }
        }
        return std::optional<test::LoopbackHttpServer::Response>();
    });
    runTask(actions_->removeSong(playlist, 1, 0, songs_.at(5)), kLong);
    EXPECT_EQ(onServer(playlist.id), songs({0, 1, 2, 3, 4}));
    // The replacement goes through createPlaylist with the playlist's id.
    const QList<CountingProxy::Query> replaced = proxy_->queries(QStringLiteral("createPlaylist"));
    ASSERT_EQ(replaced.size(), 1);
    EXPECT_EQ(queryCount(replaced[0], QStringLiteral("playlistId")), 1);
    EXPECT_EQ(proxy_->count(QStringLiteral("updatePlaylist")), 1);
}

// A long list goes in several requests and the API has no transactions: a
// batch the server refuses must not leave it holding the first batch only
// (the sync would then copy the shortened list). The earlier list goes back,
// and the failure says what the server holds.
TEST_F(PlaylistActionsServerTest, AReplacementStoppedPartWayPutsTheEarlierListBack)
{
    auto refuse = [](CountingProxy::Query&) {
        return std::optional(test::LoopbackHttpServer::Response::subsonicError(0, "Refused"));
    };
    const struct {
        const char* name;
        std::function<void(CountingProxy&)> relay;
        bool fails;
        bool restored;
    } cases[] = {
        // The third batch is the second append after the replacing create.
        {"the third batch refused", [&](CountingProxy& p) { p.interceptOnce(QStringLiteral("updatePlaylist"), refuse, 2); },
         true, true},
        {"every append refused, the restore too",
         [&](CountingProxy& p) { p.interceptEvery(QStringLiteral("updatePlaylist"), refuse); }, true, false},
        {"answers lost, the server made every batch",
         [](CountingProxy& p) { p.loseAnswers(QStringLiteral("updatePlaylist")); }, false, false},
    };
    for (const auto& c : cases) {
        proxy_ = std::make_unique<CountingProxy>(server_->baseUrl());
        api_ = client(proxy_->baseUrl());
        QStringList many;
        for (int i = 0; i < 150; ++i) {
            many.append(songs_.at(i % songs_.size()));
        }
        ASSERT_GE(songIdBatches(many, QStringLiteral("songId")).size(), 3);
        const PlaylistsTableData playlist = serverPlaylist(many);
        ASSERT_TRUE(onServer(playlist.id) == many);
        QStringList reordered = many;
        reordered.move(0, many.size() - 1);
        c.relay(*proxy_);
        syncRequests_.clear();
        if (!c.fails) {
            runTask(actions_->moveSong(playlist, many, 0, many.size() - 1), kLong);
            EXPECT_TRUE(onServer(playlist.id) == reordered) << c.name;
            continue;
        }
        try {
            runTask(actions_->moveSong(playlist, many, 0, many.size() - 1), kLong);
            ADD_FAILURE() << c.name << ": reported done";
        } catch (const PlaylistReplaceIncompleteException& e) {
            const QStringList held = onServer(playlist.id);
            EXPECT_EQ(e.restored(), c.restored) << c.name;
            EXPECT_EQ(e.serverIds(), std::optional(held)) << c.name;
            if (c.restored) {
                EXPECT_TRUE(held == many) << c.name << ": the server holds " << held.size();
                EXPECT_STREQ(e.what(), kServerKeptEarlierListMessage);
            } else {
                EXPECT_LT(held.size(), many.size()) << c.name;
                EXPECT_EQ(QString::fromUtf8(e.what()),
                          QStringLiteral("The server playlist now holds %1 of 150 songs.").arg(held.size()))
                    << c.name;
            }
        }
        // The copy still follows the server.
        EXPECT_EQ(syncRequests_, QStringList{playlist.id + QStringLiteral(" fresh")}) << c.name;
    }
}

// The removal's repair sends the whole list: stopped part-way, the list the
// user saw goes back, not the server's wrong removal nor a first batch.
TEST_F(PlaylistActionsServerTest, ARemovalRepairStoppedPartWayPutsTheListTheUserSawBack)
{
    QStringList many;
    for (int i = 0; i < 150; ++i) {
        many.append(songs_.at(i % songs_.size()));
    }
    // The song removed occurs once: the last one, a song of its own.
    many.last() = songs_.last();
    for (qsizetype i = 0; i + 1 < many.size(); ++i) {
        if (many[i] == songs_.last()) {
            many[i] = songs_.first();
        }
    }
    const PlaylistsTableData playlist = serverPlaylist(many);
    proxy_->resetCounts();
    // The removal takes another row; the repair's third batch is refused.
    proxy_->interceptOnce(QStringLiteral("updatePlaylist"), [](CountingProxy::Query& query) {
        for (auto& [key, value] : query) {
            if (key == QLatin1String("songIndexToRemove")) {
                value = QStringLiteral("2");
            }
        }
        return std::optional<test::LoopbackHttpServer::Response>();
    });
    proxy_->interceptEvery(QStringLiteral("updatePlaylist"), [this](CountingProxy::Query&) {
        // The repair's appends: the second one is refused.
        if (proxy_->count(QStringLiteral("updatePlaylist")) == 3) {
            return std::optional(test::LoopbackHttpServer::Response::subsonicError(0, "Refused"));
        }
        return std::optional<test::LoopbackHttpServer::Response>();
    });
    EXPECT_THROW(runTask(actions_->removeSong(playlist, 1, 0, songs_.last()), kLong),
                 PlaylistReplaceIncompleteException);
    EXPECT_TRUE(onServer(playlist.id) == many) << "the server holds " << onServer(playlist.id).size();
}

TEST_F(PlaylistActionsServerTest, AStaleMoveWritesNothing)
{
    const PlaylistsTableData playlist = serverPlaylist(songs({0, 1, 2}));
    // Someone else moved a song since the list was shown.
    runTask(direct_->replacePlaylistSongs(playlist.id, songs({1, 0, 2})));
    proxy_->resetCounts();
    EXPECT_THROW(runTask(actions_->moveSong(playlist, songs({0, 1, 2}), 0, 2), kLong), PlaylistChangedException);
    EXPECT_EQ(proxy_->count(QStringLiteral("createPlaylist")), 0);
    EXPECT_EQ(proxy_->count(QStringLiteral("updatePlaylist")), 0);
    EXPECT_EQ(onServer(playlist.id), songs({1, 0, 2}));
    // A sync is asked for even after the failure, so the copy catches up.
    EXPECT_EQ(syncRequests_.size(), 1);

    runTask(actions_->moveSong(playlist, songs({1, 0, 2}), 0, 2), kLong);
    EXPECT_EQ(onServer(playlist.id), songs({0, 2, 1}));
    EXPECT_EQ(localEntries(playlist.id), songs({0, 2, 1}));
}

TEST_F(PlaylistActionsServerTest, ChangesOfOnePlaylistRunOneAfterAnother)
{
    const PlaylistsTableData playlist = serverPlaylist(songs({0, 1, 2, 3}));
    // Both removals count on the list as it is when their turn comes.
    auto first = actions_->removeSong(playlist, 1, 0, songs_.at(3));
    auto second = actions_->removeSong(playlist, 1, 0, songs_.at(0));
    EXPECT_TRUE(actions_->hasServerLane(playlist.id));
    runTask(std::move(first), kLong);
    runTask(std::move(second), kLong);
    EXPECT_EQ(onServer(playlist.id), songs({1, 2}));
    EXPECT_FALSE(actions_->hasServerLane(playlist.id));
}

TEST_F(PlaylistActionsServerTest, RenameAndADeleteThatAlsoRemovesTheLocalRow)
{
    const PlaylistsTableData playlist = serverPlaylist(songs({0, 1}));
    const QString name = unique("Renamed");
    runTask(actions_->rename(playlist, QStringLiteral(" ") + name + QStringLiteral(" ")), kLong);
    EXPECT_EQ(runTask(direct_->getPlaylist(playlist.id)).name, name);

    runTask(actions_->deletePlaylist(playlist), kLong);
    EXPECT_FALSE(serverByName(name).has_value());
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM playlists WHERE id = ?"), {playlist.id}), 0);
    EXPECT_TRUE(localEntries(playlist.id).isEmpty());
    // Nothing of the playlist is left for a later sync to read.
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM library_sync_local_mutations WHERE entity_id = ?"),
                    {playlist.id}),
              0);
    EXPECT_EQ(invalidations_, 2);
    // The next refresh of the list leaves it gone.
    const LibrarySyncState headers = runTask(engine_->syncPlaylistHeaders(), kLong);
    EXPECT_EQ(headers.status, LibrarySyncStatus::succeeded);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM playlists WHERE id = ?"), {playlist.id}), 0);
}

TEST_F(PlaylistActionsServerTest, TwoMovesOfOneDevicePlaylistMakeOneServerPlaylist)
{
    const QString name = unique("Device");
    const QString device = runTask(actions_->create(name, songs({0, 1, 0})));
    proxy_->resetCounts();
    auto first = actions_->moveToServer(device);
    auto second = actions_->moveToServer(device);
    const PlaylistMoveResult a = runTask(std::move(first), kLong);
    const PlaylistMoveResult b = runTask(std::move(second), kLong);
    EXPECT_EQ(a, b);
    EXPECT_EQ(proxy_->count(QStringLiteral("createPlaylist")), 1);
    EXPECT_FALSE(a.deviceCopyKept);
    EXPECT_EQ(a.kept, 3);
    EXPECT_EQ(a.total, 3);
    EXPECT_EQ(onServer(a.serverId), songs({0, 1, 0}));
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM playlists WHERE id = ?"), {device}), 0);
    EXPECT_EQ(localEntries(a.serverId), songs({0, 1, 0}));
    EXPECT_EQ(moved_.value(device), a.serverId);
    EXPECT_EQ(playlistMoveNoticeLines(a), QStringList());
}

TEST_F(PlaylistActionsServerTest, ARenameDuringTheMoveKeepsTheDeviceCopyAndTheNextMoveReusesTheServerOne)
{
    const QString name = unique("Moving");
    const QString device = runTask(actions_->create(name, songs({0, 1})));
    const PlaylistsTableData row = *runTask(PlaylistDao(*db_).getPlaylist(device));
    const QString later = unique("Later");
    std::optional<QCoro::Task<void>> rename;
    // While the server creates its copy, the device playlist is renamed.
    proxy_->interceptOnce(QStringLiteral("createPlaylist"), [&](CountingProxy::Query&) {
        rename.emplace(actions_->rename(row, later));
        return std::optional<test::LoopbackHttpServer::Response>();
    });
    const PlaylistMoveResult first = runTask(actions_->moveToServer(device), kLong);
    ASSERT_TRUE(rename.has_value());
    runTask(std::move(*rename), kLong);
    EXPECT_TRUE(first.deviceCopyKept);
    EXPECT_EQ(runTask(direct_->getPlaylist(first.serverId)).name, name);
    EXPECT_EQ(runTask(PlaylistDao(*db_).getPlaylist(device))->name, later);
    EXPECT_TRUE(moved_.isEmpty());
    EXPECT_EQ(playlistMoveNoticeLines(first), QStringList{QStringLiteral("Playlist changed while saving; the device copy was kept")});

    runTask(actions_->addSongs(*runTask(PlaylistDao(*db_).getPlaylist(device)), songs({2})));
    proxy_->resetCounts();
    const PlaylistMoveResult second = runTask(actions_->moveToServer(device), kLong);
    EXPECT_EQ(proxy_->count(QStringLiteral("createPlaylist")), 1) << "the replacement only, no new playlist";
    EXPECT_EQ(queryCount(proxy_->queries(QStringLiteral("createPlaylist")).value(0), QStringLiteral("playlistId")), 1);
    EXPECT_EQ(second.serverId, first.serverId);
    EXPECT_FALSE(second.deviceCopyKept);
    EXPECT_EQ(second.total, 3);
    EXPECT_EQ(runTask(direct_->getPlaylist(first.serverId)).name, later);
    EXPECT_EQ(onServer(first.serverId), songs({0, 1, 2}));
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM playlists WHERE id = ?"), {device}), 0);
    EXPECT_FALSE(serverByName(name).has_value());
}

TEST_F(PlaylistActionsServerTest, SongsTheServerDroppedOnCreateAreReported)
{
    QStringList twenty;
    for (int i = 0; i < 20; ++i) {
        twenty.append(songs_.at(i % songs_.size()));
    }
    const QString device = runTask(actions_->create(unique("Twenty"), twenty));
    proxy_->interceptOnce(QStringLiteral("createPlaylist"), [](CountingProxy::Query& query) {
        int dropped = 0;
        for (qsizetype i = query.size() - 1; i >= 0 && dropped < 2; --i) {
            if (query[i].first == QLatin1String("songId")) {
                query.removeAt(i);
                ++dropped;
            }
        }
        return std::optional<test::LoopbackHttpServer::Response>();
    });
    const PlaylistMoveResult result = runTask(actions_->moveToServer(device), kLong);
    EXPECT_EQ(result.kept, 18);
    EXPECT_EQ(result.total, 20);
    EXPECT_FALSE(result.deviceCopyKept);
    EXPECT_EQ(playlistMoveNoticeLines(result), QStringList{QStringLiteral("Saved on server: 18 of 20 songs")});
    EXPECT_EQ(localEntries(result.serverId), twenty.mid(0, 18));
}

// More songs than one request carries: the rest follow the create. The
// server does not tell the new id, and a playlist of that name is there
// already, so the new one is the one that was not listed before.
TEST_F(PlaylistActionsServerTest, ALongPlaylistMovedBesideOneOfTheSameNameKeepsEverySong)
{
    const QString name = unique("Long");
    runTask(direct_->createPlaylist(name, songs({0})));
    QStringList many;
    for (int i = 0; i < 100; ++i) {
        many.append(songs_.at(i % songs_.size()));
    }
    ASSERT_GT(songIdBatches(many, QStringLiteral("songId")).size(), 1);
    const QString device = runTask(actions_->create(name, many));
    proxy_->resetCounts();
    const PlaylistMoveResult result = runTask(actions_->moveToServer(device), kLong);
    EXPECT_EQ(result.kept, 100);
    EXPECT_EQ(result.total, 100);
    EXPECT_FALSE(result.deviceCopyKept);
    EXPECT_TRUE(onServer(result.serverId) == many) << "every song, in order";
    EXPECT_EQ(proxy_->count(QStringLiteral("createPlaylist")), 1);
}

// The server made the playlist; an echo it sends back with a malformed
// entry must not turn that into a failure (a retry would make a second
// one), and the songs past the first request still follow.
TEST_F(PlaylistActionsServerTest, AMalformedEchoOfTheCreateStillSendsTheRestOfTheSongs)
{
    const QString name = unique("Echo");
    QStringList many;
    for (int i = 0; i < 100; ++i) {
        many.append(songs_.at(i % songs_.size()));
    }
    ASSERT_GT(songIdBatches(many, QStringLiteral("songId")).size(), 1);
    proxy_->rewriteAnswers(QStringLiteral("createPlaylist"), [&name](const CountingProxy::Query&, QByteArray& body) {
        body = R"({"subsonic-response":{"status":"ok","version":"1.10.2","playlist":{"name":")" + name.toUtf8() +
               R"(","songCount":"one hundred","entry":[{"title":"no id"},{"id":"x","title":"T","track":"one"}]}}})";
    });
    const QString id = runTask(actions_->create(name, many, true), kLong);
    const std::optional<Playlist> made = serverByName(name);
    ASSERT_TRUE(made.has_value());
    EXPECT_EQ(id, made->id);
    EXPECT_TRUE(onServer(id) == many) << "every song, in order";
    EXPECT_EQ(proxy_->count(QStringLiteral("createPlaylist")), 1);
}

// The edges of a move: an empty device playlist, and a playlist that is
// not a device playlist.
TEST_F(PlaylistActionsServerTest, AnEmptyDevicePlaylistMovesAndAServerOneIsRefused)
{
    const QString device = runTask(actions_->create(unique("Empty")));
    const PlaylistMoveResult result = runTask(actions_->moveToServer(device), kLong);
    EXPECT_EQ(result.kept, 0);
    EXPECT_EQ(result.total, 0);
    EXPECT_FALSE(result.deviceCopyKept);
    EXPECT_TRUE(onServer(result.serverId).isEmpty());
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM playlists WHERE id = ?"), {device}), 0);

    const PlaylistsTableData server = serverPlaylist(songs({0}));
    proxy_->resetCounts();
    try {
        runTask(actions_->moveToServer(server.id), kLong);
        ADD_FAILURE() << "a server playlist was moved";
    } catch (const PlaylistActionStateException& e) {
        EXPECT_STREQ(e.what(), kOnlyDevicePlaylistsMoveMessage);
    }
    EXPECT_EQ(proxy_->count(QStringLiteral("createPlaylist")), 0);
}

// A server that never removes: ten requests, each after a longer pause
// (bounded), then the failure; the local copy is still brought in line.
TEST_F(PlaylistActionsServerTest, AServerThatKeepsTheSongFailsAfterTenBoundedAttempts)
{
    const PlaylistsTableData playlist = serverPlaylist(songs({0, 1, 2}));
    proxy_->resetCounts();
    proxy_->interceptEvery(QStringLiteral("updatePlaylist"), [](CountingProxy::Query&) {
        return std::optional(CountingProxy::swallowed());
    });
    try {
        runTask(actions_->removeSong(playlist, 1, 0, songs_.at(1)), kLong);
        ADD_FAILURE() << "the removal was reported done";
    } catch (const PlaylistActionStateException& e) {
        EXPECT_STREQ(e.what(), kServerKeptSongMessage);
    }
    EXPECT_EQ(proxy_->count(QStringLiteral("updatePlaylist")), 10);
    ASSERT_EQ(pauses_.size(), 9);
    for (qsizetype i = 1; i < pauses_.size(); ++i) {
        EXPECT_GE(pauses_[i], pauses_[i - 1]);
    }
    EXPECT_LE(pauses_.last(), 3200ms);
    EXPECT_EQ(onServer(playlist.id), songs({0, 1, 2}));
    EXPECT_EQ(syncRequests_, QStringList{playlist.id + QStringLiteral(" fresh")});
}

// A song already gone from the server: nothing is written, no error, and the
// local rows follow the server's list.
TEST_F(PlaylistActionsServerTest, RemovingASongTheServerNoLongerHoldsWritesNothing)
{
    const PlaylistsTableData playlist = serverPlaylist(songs({0, 1, 2}));
    runTask(direct_->replacePlaylistSongs(playlist.id, songs({0, 2})));
    proxy_->resetCounts();
    runTask(actions_->removeSong(playlist, 1, 0, songs_.at(1)), kLong);
    EXPECT_EQ(proxy_->count(QStringLiteral("updatePlaylist")), 0);
    EXPECT_EQ(proxy_->count(QStringLiteral("createPlaylist")), 0);
    EXPECT_EQ(localEntries(playlist.id), songs({0, 2}));
}

} // namespace
} // namespace tarlo
