/*
 * Saves, replaces, moves and deletes radio stations through RadioStationActions and looks at what
 * reaches the local table and the server. The first tests pass no client at all, so the form
 * checks and the device stations have to work without a server. The next ones use a loopback stub
 * that keeps its stations in a list owned by the test and records each request. The last one runs
 * against supysonic behind a proxy that drops an answer, to see that a station is not created
 * twice. Where a change callback is passed, the tests also count how often it is called.
 */
#include "database/dao_test_fixture.h"

#include "api/support/server_test_support.h"
#include "features/library/data/radio_station_actions.h"
#include "support/counting_proxy.h"
#include "support/supysonic_server.h"

#include <QUuid>

namespace tarlo {
namespace {

using test::LoopbackHttpServer;
using test::runTask;
using Response = LoopbackHttpServer::Response;

// Tests build their own RadioStationActions, since each needs another client or callback; only the
// table access is shared.
class RadioStationActionsTest : public test::DaoTest {
protected:
    void SetUp() override
    {
        DaoTest::SetUp();
        dao_ = std::make_unique<LocalRadioStationDao>(*db_);
    }
    void TearDown() override
    {
        // The DAO works on *db_, so it goes before the base teardown.
        dao_.reset();
        DaoTest::TearDown();
    }

    // A server with the given stations that records what it was asked.
    std::unique_ptr<LoopbackHttpServer> server(QList<QByteArray>* stations,
                                               std::function<void()> onCreate = {})
    {
        // The handler keeps the pointer to the caller's list, so the list must be declared before
        // the server and outlive it.
        return std::make_unique<LoopbackHttpServer>([stations, onCreate](const LoopbackHttpServer::Request& r) {
            if (r.path.endsWith(QLatin1String("getInternetRadioStations.view"))) {
                QByteArray list;
                for (const QByteArray& station : *stations) {
                    // Puts a comma before every station but the first, so an empty list gives a
                    // valid empty array.
                    list += (list.isEmpty() ? "" : ",") + station;
                }
                return Response::subsonicOk(R"("internetRadioStations":{"internetRadioStation":[)" + list + "]}");
            }
            if (r.path.endsWith(QLatin1String("createInternetRadioStation.view"))) {
                // The new station joins the list with a fixed id, so a listing after the create
                // finds it by its name.
                stations->append(R"({"id":"9","name":")" + r.queryValue(QStringLiteral("name")).toUtf8() +
                                 R"(","streamUrl":"http://s.example/x"})");
                // Runs before the create is answered, which lets a test change the device's copy
                // while the save is still waiting.
                if (onCreate) {
                    onCreate();
                }
            }
            // Updates and deletes land here too: they are accepted and recorded, but do not change
            // the list.
            return Response::subsonicOk();
        });
    }
    std::unique_ptr<SubsonicApiClient> client(const LoopbackHttpServer& s)
    {
        return test::makeClient(s.baseUrl(), SubsonicAuthConfig{QStringLiteral("me"), QStringLiteral("pw"),
                                                                QStringLiteral("1.16.1"), SubsonicAuthType::token});
    }
    static const LoopbackHttpServer::Request* request(const LoopbackHttpServer& s, const char* endpoint)
    {
        // The match is copied into a static slot, so the pointer stays valid after the list of
        // requests is gone. The next successful call overwrites the slot, so finish with one
        // result before asking for another.
        static LoopbackHttpServer::Request found;
        for (const auto& r : s.requests()) {
            if (r.path.endsWith(QLatin1String(endpoint))) {
                found = r;
                return &found;
            }
        }
        return nullptr;
    }

    std::unique_ptr<LocalRadioStationDao> dao_;
};

TEST_F(RadioStationActionsTest, FormChecksComeFirstAndInOrder)
{
    // With no client, a form that gets past its checks can only end in the missing connection.
    RadioStationActions actions(nullptr, *dao_, {});
    // A null field marks the case that must fail with the state exception; the others name the
    // form field at fault.
    struct Case {
        const char* name;
        const char* stream;
        const char* homePage;
        bool device;
        const char* field;
        const char* message;
    };
    // The first row has both a blank name and a bad stream, and the name must be reported. The
    // next three are URLs with a wrong scheme, no scheme and no host. The last form is valid and
    // meant for the server, so only there does the missing connection show.
    const Case cases[] = {
        {"   ", "ftp://x", "", true, "name", "Station name is required"},
        {"A", "ftp://radio.example/s", "", true, "streamUrl", "An absolute HTTP(S) URL is required"},
        {"A", "radio.example/s", "", true, "streamUrl", "An absolute HTTP(S) URL is required"},
        {"A", "http://", "", true, "streamUrl", "An absolute HTTP(S) URL is required"},
        {"A", "http://radio.example/s", "mailto:me@example.org", true, "homePageUrl",
         "An absolute HTTP(S) URL is required"},
        {"A", "http://radio.example/s", "", false, nullptr, "No server connection available"},
    };
    for (const Case& c : cases) {
        // The name is "A" in five of the six cases, so the stream is added to tell them apart.
        SCOPED_TRACE(std::string(c.name) + " " + c.stream);
        try {
            runTask(actions.saveStation(std::nullopt, c.homePage, c.device, false, c.name, c.stream));
            // Reached only if the save returned, which no case allows.
            ADD_FAILURE() << "accepted";
        } catch (const RadioStationArgumentException& e) {
            // Reading c.field is fine here because only the cases with a named field may end in
            // this exception.
            EXPECT_EQ(e.field(), QLatin1String(c.field));
            EXPECT_STREQ(e.what(), c.message);
        } catch (const RadioStationStateException& e) {
            // Fails if a form error is reported as a missing connection.
            EXPECT_EQ(c.field, nullptr);
            EXPECT_STREQ(e.what(), c.message);
        }
    }
    // A refused form must leave nothing behind, even for the cases aimed at the device.
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM local_radio_stations")), 0);
}

TEST_F(RadioStationActionsTest, DeviceStationsAreStoredAndReplacedLocally)
{
    RadioStationActions actions(nullptr, *dao_, {});
    // The blanks around the name and the URL are part of the test: both must be trimmed before
    // they are stored.
    runTask(actions.saveStation(std::nullopt, "", true, false, " Jazz ", "  https://radio.example/jazz  "));
    // The three columns come back as one text, "id name url", so a single row can be checked by
    // its start and its end.
    const QStringList rows = texts(QStringLiteral("SELECT id || ' ' || name || ' ' || stream_url FROM local_radio_stations"));
    ASSERT_EQ(rows.size(), 1);
    EXPECT_TRUE(rows.front().startsWith(QStringLiteral("local:")));
    EXPECT_TRUE(rows.front().endsWith(QStringLiteral(" Jazz https://radio.example/jazz")));
    // The id is everything up to the first blank.
    const QString id = rows.front().section(QLatin1Char(' '), 0, 0);
    InternetRadioStation existing{id, QStringLiteral("Jazz"), QStringLiteral("https://radio.example/jazz"), {}};
    // Passing the existing station makes this a replacement: the list below has exactly one entry,
    // so no second row was added.
    runTask(actions.saveStation(existing, "http://home.example", true, false, "Jazz FM", "https://radio.example/jazz"));
    EXPECT_EQ(texts(QStringLiteral("SELECT name || ' ' || home_page_url FROM local_radio_stations")),
              QStringList{"Jazz FM http://home.example"});
    // existing still has the name from before the edit, and the delete must find the row all the
    // same.
    runTask(actions.deleteStation(existing, true));
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM local_radio_stations")), 0);
}

TEST_F(RadioStationActionsTest, ServerStationsGetAnEmptyHomePageOnlyOnUpdate)
{
    QList<QByteArray> stations;
    auto stub = server(&stations);
    auto api = client(*stub);
    // Declared before the actions, whose callback refers to it.
    int changes = 0;
    RadioStationActions actions(api.get(), *dao_, [&] { ++changes; });
    // The home page is a single blank, which counts as none: the create leaves the key out
    // altogether.
    runTask(actions.saveStation(std::nullopt, " ", false, false, "Rock", "http://radio.example/rock"));
    const auto* create = request(*stub, "createInternetRadioStation.view");
    ASSERT_TRUE(create);
    EXPECT_FALSE(create->hasQueryKey(QStringLiteral("homepageUrl")));
    // Id 4 is not in the stub's list, so the update must take the id from the station it was
    // given.
    InternetRadioStation existing{QStringLiteral("4"), QStringLiteral("Rock"), QStringLiteral("http://radio.example/rock"), {}};
    runTask(actions.saveStation(existing, "", false, false, "Rock", "http://radio.example/rock"));
    const auto* update = request(*stub, "updateInternetRadioStation.view");
    ASSERT_TRUE(update);
    // An update sends the key even with an empty value. Leaving it out, as on a create, would not
    // tell the server that the page was cleared.
    EXPECT_TRUE(update->hasQueryKey(QStringLiteral("homepageUrl")));
    EXPECT_EQ(update->queryValue(QStringLiteral("id")), QStringLiteral("4"));
    runTask(actions.deleteStation(existing, false));
    // One call each for the create, the update and the delete.
    EXPECT_EQ(changes, 3);
}

TEST_F(RadioStationActionsTest, MovingADeviceStationKeepsACopyEditedMeanwhile)
{
    // Both rounds make the same move; only the edit during the create differs.
    for (const bool editedDuringMove : {false, true}) {
        SCOPED_TRACE(editedDuringMove);
        // The fixture's database serves both rounds, so the second would otherwise count rows of
        // the first.
        exec(QStringLiteral("DELETE FROM local_radio_stations"));
        const QString id = runTask(dao_->upsertStation(std::nullopt, QStringLiteral("Pop"),
                                                       QStringLiteral("http://radio.example/pop"), std::nullopt));
        QList<QByteArray> stations;
        // The hook fires inside the create request, after the save got its form and before it can
        // remove the device's copy. Deleting the row at that point without comparing it would lose
        // the new name "Pop!".
        auto stub = server(&stations, [&] {
            if (editedDuringMove) {
                exec(QStringLiteral("UPDATE local_radio_stations SET name = 'Pop!' WHERE id = ?"), {id});
            }
        });
        auto api = client(*stub);
        RadioStationActions actions(api.get(), *dao_, {});
        InternetRadioStation device{id, QStringLiteral("Pop"), QStringLiteral("http://radio.example/pop"), {}};
        // Both flags are true here: the station is on the device and is to go to the server.
        const RadioStationSaveResult result =
            runTask(actions.saveStation(device, "", true, true, "Pop", "http://radio.example/pop"));
        // The result tells the caller whether the copy stayed, and the row count must agree with
        // it.
        EXPECT_EQ(result.deviceCopyKept, editedDuringMove);
        EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM local_radio_stations")), editedDuringMove ? 1 : 0);
        // The server gets its station in both rounds; a kept copy does not undo the move.
        EXPECT_EQ(stations.size(), 1);
    }
}

// A new server station whose create answer is lost is found by listing;
// when even that fails, saving the same form again finds it instead of
// making a second one.
TEST_F(RadioStationActionsTest, ANewServerStationWhoseAnswerIsLostIsMadeOnce)
{
    test::SupysonicServer* supysonic = test::SupysonicServer::shared();
    ASSERT_NE(supysonic, nullptr) << "supysonic is not running";
    const SubsonicAuthConfig auth{supysonic->username(), supysonic->password(), QStringLiteral("1.10.2"),
                                  SubsonicAuthType::legacyPassword};
    // Goes to supysonic without the proxy, so checking and cleaning up are neither counted nor hit
    // by the planned failures.
    auto direct = test::makeClient(supysonic->baseUrl(), auth);
    for (const bool listingFailsOnce : {false, true}) {
        SCOPED_TRACE(listingFailsOnce);
        test::CountingProxy proxy(supysonic->baseUrl());
        // The create reaches the server and takes effect; only its answer is dropped.
        proxy.loseAnswers(QStringLiteral("createInternetRadioStation"));
        if (listingFailsOnce) {
            // The listing after the create: the one that identifies the station.
            proxy.interceptOnce(
                QStringLiteral("getInternetRadioStations"),
                [](test::CountingProxy::Query&) { return Response::subsonicError(0, "Busy"); }, 2);
        }
        auto api = test::makeClient(proxy.baseUrl(), auth);
        int changes = 0;
        RadioStationActions actions(api.get(), *dao_, [&] { ++changes; });
        // The server is shared and may hold other stations, so a random part in the name keeps the
        // search below to this round.
        const QString name = QStringLiteral("Lost ") + QUuid::createUuid().toString(QUuid::WithoutBraces).left(8);
        // The same form key goes with both saves, which lets the second one be recognised as a
        // repeat of the first.
        const QString form = QStringLiteral("new:form-1");
        const auto save = [&] {
            return actions.saveStation(std::nullopt, "", false, false, name, "http://radio.invalid/lost", form);
        };
        if (listingFailsOnce) {
            // The create is lost and the listing answers "Busy", so the save cannot tell what
            // became of the station and reports the error.
            EXPECT_THROW(runTask(save()), SubsonicApiException);
        }
        EXPECT_NO_THROW(runTask(save()));
        // Holds for both rounds: with the failed listing there are two saves but still a single
        // create.
        EXPECT_EQ(proxy.count(QStringLiteral("createInternetRadioStation")), 1);
        // The callback runs once per station made, not once per attempt.
        EXPECT_EQ(changes, 1);
        QStringList made;
        for (const InternetRadioStation& station : runTask(direct->getInternetRadioStations())) {
            if (station.name == name) {
                made.append(station.id);
            }
        }
        // Counts by name on the server itself, since a duplicate would have an id of its own.
        EXPECT_EQ(made.size(), 1);
        for (const QString& id : made) {
            // The shared server outlives this test, so the station has to be removed.
            runTask(direct->deleteInternetRadioStation(id));
        }
    }
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM local_radio_stations")), 0);
}

} // namespace
} // namespace tarlo
