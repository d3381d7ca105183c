// A request under way keeps the server client it was sent on. A switch of
// the active address replaces the graph's client; the like dispatcher, the
// download worker and the station actions must not lose theirs mid-request.

#include "api/subsonic_api_client.h"
#include "database/daos/star_sync_dao.h"
#include "database/sqlite/connection.h"
#include "database/tarlo_database.h"
#include "features/downloads/data/download_service.h"
#include "features/downloads/data/download_transfer_worker.h"
#include "features/library/data/annotation_sync_dispatcher.h"
#include "features/library/data/radio_station_actions.h"
#include "features/server/data/server_config_notifier.h"
#include "graph_test_support.h"
#include "providers/download_cells.h"
#include "providers/library_sync_cells.h"
#include "providers/update_cells.h"
#include "support/fresh_home.h"
#include "support/loopback_http_server.h"
#include "support/task_runner.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace tarlo {
namespace {

using test::LoopbackHttpServer;
using test::runTask;
using test::waitUntil;
using Response = LoopbackHttpServer::Response;

class ServerClientHoldTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        graph_ = std::make_unique<AppGraph>(test::graphOverrides(connections_));
        ASSERT_TRUE(waitUntil([&] { return graph_->serverConfigState().isLoaded(); }));
        ServerConfigModel model;
        model.name = QStringLiteral("Loopback");
        model.url = home_.baseUrl().toString();
        model.alternateUrl = outside_.baseUrl().toString();
        model.username = QStringLiteral("ann");
        model.password = QStringLiteral("secret");
        model.apiVersion = QStringLiteral("1.16.1");
        runTask(graph_->serverConfigState().saveServer(model));
        ASSERT_TRUE(graph_->subsonicApi());
    }
    void TearDown() override
    {
        release();
        runTask(graph_->dispose());
    }

    // Answers every request at once, except the first one of the endpoint,
    // which waits for release().
    Response answer(const LoopbackHttpServer::Request& request)
    {
        const QString endpoint = request.path.section(QLatin1Char('/'), -1).section(QLatin1Char('.'), 0, 0);
        if (endpoint == heldEndpoint_) {
            ++heldEndpointRequests_;
        }
        if (endpoint != heldEndpoint_ || heldEndpointRequests_ > 1) {
            return endpoint == QLatin1String("download") ? Response{.status = 404, .reason = "Not Found"}
                                                          : Response::subsonicOk();
        }
        Response response = Response::subsonicOk();
        response.defer = [this](std::function<void()> send) { held_ = std::move(send); };
        return response;
    }
    void release()
    {
        if (held_) {
            std::exchange(held_, {})();
            released_ = true;
        }
    }

    qint64 count(const QString& sql)
    {
        return runTask(graph_->database().read([sql](Connection& c) { return c.queryInt64(sql).value_or(-1); }));
    }

    // Holds the request to the endpoint, switches the address under it and
    // checks that the client it went out on lives until it is answered.
    void switchAddressDuring(const QString& endpoint, const std::function<void()>& send,
                             const std::function<bool()>& finished)
    {
        heldEndpoint_ = endpoint;
        std::weak_ptr<SubsonicApiClient> sentOn = graph_->subsonicApi();
        send();
        ASSERT_TRUE(waitUntil([&] { return bool(held_); })) << "the request reached the server";
        newServer_ = requestsTo(home_, endpoint) == 1 ? &outside_ : &home_;

        ActiveServerAddress& address = graph_->activeServerAddress();
        address.setRole(address.role() == ServerAddressRole::internal ? ServerAddressRole::external
                                                                       : ServerAddressRole::internal);
        ASSERT_NE(graph_->subsonicApi().get(), sentOn.lock().get()) << "the graph has a new client";
        EXPECT_FALSE(sentOn.expired()) << "the request still holds the client it was sent on";

        release();
        ASSERT_TRUE(waitUntil(finished));
        EXPECT_TRUE(waitUntil([&] { return sentOn.expired(); })) << "and lets it go once answered";
    }

    static int requestsTo(const LoopbackHttpServer& server, const QString& endpoint)
    {
        const auto& sent = server.requests();
        return int(std::count_if(sent.begin(), sent.end(), [&](const LoopbackHttpServer::Request& request) {
            return request.path.section(QLatin1Char('/'), -1).section(QLatin1Char('.'), 0, 0) == endpoint;
        }));
    }

    test::FreshHome fresh_;
    test::SwitchableConnections connections_;
    LoopbackHttpServer home_{[this](const auto& request) { return answer(request); }};
    LoopbackHttpServer outside_{[this](const auto& request) { return answer(request); }};
    QString heldEndpoint_;
    int heldEndpointRequests_ = 0;
    std::function<void()> held_;
    bool released_ = false;
    // The server of the address switched to.
    LoopbackHttpServer* newServer_ = nullptr;
    std::unique_ptr<AppGraph> graph_;
};

TEST_F(ServerClientHoldTest, TheLikeDispatcherKeepsItsClientAndLeavesTheRowForTheNewOne)
{
    runTask(StarSyncDao(graph_->database()).enqueue(StarAction::star, QStringLiteral("s1"), AnnotatedItemType::song));
    AnnotationSyncDispatcher* dispatcher = nullptr;
    // The drain of the held request ends with a retry scheduled for the row,
    // or the drain that follows it at once (the sign-in's) already sends the
    // row again; it may be delivered before a retry could be seen.
    switchAddressDuring(
        QStringLiteral("star"),
        [&] {
            graph_->librarySync().startAnnotationDispatcher();
            dispatcher = &graph_->librarySync().annotationDispatcher();
        },
        [&] { return dispatcher->retryScheduled() || heldEndpointRequests_ > 1; });
    // Answered on a client that is no longer the current one: not recorded
    // as delivered; only a later drain on the new client may deliver it. The
    // row is read first, as a drain may run while it is read.
    const qint64 rows = count(QStringLiteral("SELECT count(*) FROM star_sync_queue"));
    EXPECT_TRUE(rows == 1 || requestsTo(*newServer_, QStringLiteral("star")) == 1)
        << rows << " rows, " << heldEndpointRequests_ << " requests";
}

TEST_F(ServerClientHoldTest, ADownloadKeepsItsClientToTheEndOfTheTransfer)
{
    TarloDatabase& db = graph_->database();
    runTask(db.execute(QStringLiteral("INSERT INTO albums (id, name) VALUES ('al', 'Album')")));
    runTask(db.execute(QStringLiteral("INSERT INTO songs (id, title, album_id, artist_name, suffix, size) "
                                      "VALUES ('s1', 'Song', 'al', 'Artist', 'mp3', 1000)")));
    DownloadCells& downloads = graph_->downloads();
    graph_->startBackgroundServices();
    runTask(downloads.ready());
    switchAddressDuring(
        QStringLiteral("download"),
        [&] {
            EXPECT_EQ(runTask(downloads.worker().downloadSongs({QStringLiteral("s1")}, std::nullopt, std::nullopt)),
                      1);
        },
        [&] { return released_ && downloads.downloadService().activeTransferCount() == 0; });
}

TEST_F(ServerClientHoldTest, AStationDeletionOutlivesTheActionsItStartedOn)
{
    bool deleted = false;
    auto remove = [](RadioStationActions& actions, bool& done) -> QCoro::Task<void> {
        // Named first: a braced temporary inside co_await is destroyed twice by g++ 12.
        InternetRadioStation station{.id = QStringLiteral("st1"), .name = QStringLiteral("FM")};
        co_await actions.deleteStation(std::move(station), false);
        done = true;
    };
    std::optional<QCoro::Task<void>> running;
    switchAddressDuring(
        QStringLiteral("deleteInternetRadioStation"),
        [&] { running.emplace(remove(graph_->updates().radioStationActions(), deleted)); },
        [&] { return deleted; });
}

} // namespace
} // namespace tarlo
