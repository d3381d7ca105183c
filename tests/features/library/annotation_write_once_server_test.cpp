// Likes and ratings delivered to supysonic through a relay that can pass a
// write on and then close the connection unanswered: each change reaches
// the server once and its queue row settles.

#include "database/dao_test_fixture.h"

#include "api/support/server_test_support.h"
#include "features/library/data/annotation_sync_dispatcher.h"
#include "support/counting_proxy.h"
#include "support/supysonic_server.h"

namespace tarlo {
namespace {

using namespace std::chrono_literals;
using test::CountingProxy;
using test::runTask;

// Two clients reach the same server: direct_ prepares and inspects its state, relayed_ carries the
// queued writes through a proxy. Keeping them apart means the proxy's counts hold none of the
// test's own requests.
class AnnotationWriteOnceTest : public test::DaoTest {
protected:
    void SetUp() override
    {
        DaoTest::SetUp();
        server_ = test::SupysonicServer::shared();
        ASSERT_NE(server_, nullptr) << "supysonic is not running";
        const SubsonicAuthConfig auth{server_->username(), server_->password(), QStringLiteral("1.10.2"),
                                      SubsonicAuthType::legacyPassword};
        direct_ = test::makeClient(server_->baseUrl(), auth);
        // The ids come from the server's own answer, and too few of them ends the setup, so the
        // cases have real items to work on.
        const SearchResult3 found = runTask(direct_->search3(QString(), 0, 2, 4), 30s);
        ASSERT_GE(found.songs.size(), 4);
        ASSERT_GE(found.albums.size(), 1);
        songs_ = found.songs;
        album_ = found.albums.first().id;
    }

    void relayThroughNewProxy()
    {
        // The old client goes before the proxy it points at. A new proxy starts its counts afresh,
        // so the star of the last case is not added to the star of the first.
        relayed_.reset();
        proxy_ = std::make_unique<CountingProxy>(server_->baseUrl());
        relayed_ = test::makeClient(proxy_->baseUrl(), SubsonicAuthConfig{server_->username(), server_->password(),
                                                                          QStringLiteral("1.10.2"),
                                                                          SubsonicAuthType::legacyPassword});
    }

    void queue(const QString& itemId, const QString& type, const QString& operation, const QString& action)
    {
        // The values are bound in column order, with action before operation, while the parameters
        // have operation first.
        exec(QStringLiteral("INSERT INTO star_sync_queue (item_id, item_type, action, operation, queued_at) "
                            "VALUES (?, ?, ?, ?, 1)"),
             {itemId, type, action, operation});
    }

    void drain()
    {
        // The callback holds its own shared pointer, so the client lives as long as the dispatcher
        // may ask for it.
        const std::shared_ptr<SubsonicApiClient> api = relayed_;
        AnnotationSyncDispatcher dispatcher(
            *db_, [api] { return api; }, [] { return std::optional<QString>(QStringLiteral("1|url|me")); },
            [] { return true; });
        // The drain is waited for here because the dispatcher is a local and ends with this
        // method.
        runTask(dispatcher.drainOnce(), 60s);
    }

    test::SupysonicServer* server_ = nullptr;
    std::unique_ptr<SubsonicApiClient> direct_;
    std::unique_ptr<CountingProxy> proxy_;
    std::shared_ptr<SubsonicApiClient> relayed_;
    QList<Song> songs_;
    QString album_;
};

// Each case puts the server in a starting state, queues one change, drains once through a fresh
// relay, then asks the server directly whether the change shows.
TEST_F(AnnotationWriteOnceTest, AChangeWhoseAnswerIsLostOrRefusedAsDoneReachesTheServerOnceAndSettles)
{
    using Check = std::function<bool(SubsonicApiClient&)>;
    const QString song0 = songs_.at(0).id;
    const QString song1 = songs_.at(1).id;
    const QString song2 = songs_.at(2).id;
    const struct Case {
        const char* name;
        QString itemId;
        QString type;
        QString operation;
        QString action;
        // Names both the call whose answer is dropped and the call that is counted.
        const char* endpoint;
        bool loseAnswer;
        std::function<void(SubsonicApiClient&)> before;
        Check shown;
        // Takes the change back, since the server is shared and its stars and ratings outlive the
        // case. The album case ends unstarred and has nothing to undo.
        std::function<void(SubsonicApiClient&)> after;
    } cases[] = {
        {"song star, answer lost", song0, QStringLiteral("song"), QStringLiteral("star"), QStringLiteral("star"),
         "star", true, [](SubsonicApiClient&) {},
         [song0](SubsonicApiClient& c) { return runTask(c.getSong(song0)).starred.has_value(); },
         [song0](SubsonicApiClient& c) { runTask(c.unstar(song0, QStringLiteral("song"))); }},
        {"song rating, answer lost", song1, QStringLiteral("song"), QStringLiteral("rating"), QStringLiteral("4"),
         "setRating", true, [](SubsonicApiClient&) {},
         [song1](SubsonicApiClient& c) { return runTask(c.getSong(song1)).userRating == 4; },
         [song1](SubsonicApiClient& c) { runTask(c.setRating(song1, 0)); }},
        {"album unstar, answer lost", album_, QStringLiteral("album"), QStringLiteral("star"),
         QStringLiteral("unstar"), "unstar", true,
         [this](SubsonicApiClient& c) { runTask(c.star(album_, QStringLiteral("album"))); },
         [this](SubsonicApiClient& c) { return !runTask(c.getAlbum(album_)).starred.has_value(); },
         [](SubsonicApiClient&) {}},
        // The server says "already starred": it holds what was asked.
        {"song starred already", song2, QStringLiteral("song"), QStringLiteral("star"), QStringLiteral("star"),
         "star", false, [song2](SubsonicApiClient& c) { runTask(c.star(song2, QStringLiteral("song"))); },
         [song2](SubsonicApiClient& c) { return runTask(c.getSong(song2)).starred.has_value(); },
         [song2](SubsonicApiClient& c) { runTask(c.unstar(song2, QStringLiteral("song"))); }},
    };
    for (const Case& c : cases) {
        // Runs over direct_ ahead of the relay: the last case stars song2 here, and the star
        // counted below is then the queued one alone.
        c.before(*direct_);
        relayThroughNewProxy();
        if (c.loseAnswer) {
            proxy_->loseAnswers(QLatin1String(c.endpoint));
        }
        queue(c.itemId, c.type, c.operation, c.action);
        drain();
        // Zero would mean the write was never passed on, two that it was sent again after the lost
        // answer.
        EXPECT_EQ(proxy_->count(QLatin1String(c.endpoint)), 1) << c.name;
        EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM star_sync_queue")), 0) << c.name;
        EXPECT_TRUE(c.shown(*direct_)) << c.name;
        // A failed expectation does not stop the loop, so a row left behind is removed here and
        // cannot be drained by the next case.
        exec(QStringLiteral("DELETE FROM star_sync_queue"));
        c.after(*direct_);
    }
}

} // namespace
} // namespace tarlo
