// The server page's connection test against a supysonic of its own (so it
// can be stopped), signed in with legacy authentication through the graph.

#include "api/subsonic_exception.h"
#include "common/app_logger.h"
#include "database/tarlo_database.h"
#include "app/wiring/settings_screens.h"
#include "features/settings/presentation/server_settings_view_model.h"
#include "features/settings/presentation/server_address_checks.h"
#include "features/settings/presentation/second_address_form.h"
#include "features/server/data/server_config_repository.h"
#include "support/counting_proxy.h"
#include "support/loopback_http_server.h"
#include "../../api/support/server_test_support.h"
#include "../../providers/graph_test_support.h"
#include "features/server/data/server_config_notifier.h"
#include "features/server/data/server_connection_service.h"
#include "database/tarlo_database.h"
#include "providers/app_graph.h"
#include "support/fresh_home.h"
#include "support/supysonic_server.h"
#include "support/task_runner.h"

#include "features/server/data/server_address_probe.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkProxy>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace tarlo {
namespace {

using namespace std::chrono_literals;
using test::runTask;
using test::waitUntil;

class ServerSettingsServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString error;
        ASSERT_TRUE(server_.start(&error)) << error.toStdString();
        graph_ = std::make_unique<AppGraph>(test::graphOverrides(connections_));
        ASSERT_TRUE(waitUntil([&] { return graph_->serverConfigState().isLoaded(); }));
    }
    void TearDown() override
    {
        page_.reset();
        runTask(graph_->dispose());
        server_.stop();
    }
    void signIn(ServerConfigModel model)
    {
        runTask(graph_->serverConfigState().saveServer(std::move(model)));
        page_ = std::make_unique<ServerSettingsViewModel>(
            serverSettingsDepsOf(*graph_), std::make_shared<SubsonicServerConnectionService>(test::capturedOptions()));
        ASSERT_TRUE(waitUntil([&] { return page_->state() == ServerSettingsState::config; }));
    }
    // The notice of one connection test.
    QVariantList testOnce()
    {
        QSignalSpy notices(page_.get(), &ServerSettingsViewModel::noticeRequested);
        page_->testConnection();
        EXPECT_TRUE(page_->testing());
        // A second press while it runs starts nothing.
        page_->testConnection();
        EXPECT_TRUE(waitUntil([&] { return notices.count() >= 1; }, 60s));
        EXPECT_FALSE(page_->testing());
        EXPECT_EQ(notices.count(), 1);
        return notices.isEmpty() ? QVariantList() : notices.first();
    }
    QString row(const QString& label) const
    {
        for (const ServerInfoRow& entry : page_->rows()) {
            if (entry.label == label) {
                return entry.value;
            }
        }
        return QStringLiteral("<missing>");
    }

    test::FreshHome home_;
    test::SupysonicServer server_;
    test::SwitchableConnections connections_;
    std::unique_ptr<AppGraph> graph_;
    std::unique_ptr<ServerSettingsViewModel> page_;
};

TEST_F(ServerSettingsServerTest, TheConnectionTestReportsSuccessWrongPasswordAndAStoppedServer)
{
    signIn(test::supysonicModel(server_));
    EXPECT_EQ(row(QStringLiteral("URL")), server_.baseUrl().toString());
    EXPECT_EQ(row(QStringLiteral("Username")), server_.username());
    EXPECT_EQ(row(QStringLiteral("Name")), QStringLiteral("supysonic"));
    EXPECT_EQ(row(QStringLiteral("API Version")), QStringLiteral("1.10.2"));
    EXPECT_EQ(row(QStringLiteral("Auth Mode")), QStringLiteral("Legacy Password"));
    // A loopback address is not a remote plain-HTTP one.
    EXPECT_TRUE(page_->httpWarning().isEmpty());
    EXPECT_EQ(page_->secondAddressText(), QStringLiteral("Add a home or outside address"));

    QVariantList notice = testOnce();
    ASSERT_EQ(notice.size(), 2);
    EXPECT_EQ(notice.at(0).toString(), QStringLiteral("Connection successful (API 1.10.2)."));
    EXPECT_EQ(notice.at(1).toString(), QStringLiteral("success"));

    ServerConfigModel wrong = test::supysonicModel(server_);
    wrong.password = QStringLiteral("not-the-password");
    runTask(graph_->serverConfigState().saveServer(wrong));
    ASSERT_TRUE(waitUntil([&] { return graph_->serverConfigState().model()->password == wrong.password; }));
    notice = testOnce();
    ASSERT_EQ(notice.size(), 2);
    EXPECT_EQ(notice.at(0).toString(), QStringLiteral("Authentication failed. Check your credentials."));
    EXPECT_EQ(notice.at(1).toString(), QStringLiteral("error"));

    server_.stop();
    notice = testOnce();
    ASSERT_EQ(notice.size(), 2);
    EXPECT_EQ(notice.at(0).toString(), QStringLiteral("Could not reach server. Check URL and network."));
    EXPECT_EQ(notice.at(1).toString(), QStringLiteral("error"));
}

TEST_F(ServerSettingsServerTest, APublicHttpAddressWarnsAndItsPasswordNeverLeaves)
{
    // The public address is answered by a catch-all proxy on loopback that
    // plays a server without token support.
    test::LoopbackHttpServer catchAll([](const test::LoopbackHttpServer::Request& request) {
        if (request.hasQueryKey(QStringLiteral("t"))) {
            return test::LoopbackHttpServer::Response::subsonicError(41, "Token authentication not supported");
        }
        return test::LoopbackHttpServer::Response::subsonicOk();
    });
    const QNetworkProxy saved = QNetworkProxy::applicationProxy();
    QNetworkProxy::setApplicationProxy(
        QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), catchAll.port()));
    ServerConfigModel model = test::supysonicModel(server_);
    model.url = QStringLiteral("http://music.example.com");
    model.useLegacyAuth = false;
    signIn(model);
    EXPECT_EQ(page_->httpWarning(), QStringLiteral("This server uses HTTP. HTTPS is safer."));
    const QVariantList notice = testOnce();
    QNetworkProxy::setApplicationProxy(saved);
    ASSERT_EQ(notice.size(), 2);
    EXPECT_EQ(notice.at(0).toString(),
              QStringLiteral("This server requires legacy authentication. Use HTTPS to protect your password."));
    EXPECT_FALSE(catchAll.requests().isEmpty()) << "the token ping went out";
    for (const auto& request : catchAll.requests()) {
        EXPECT_FALSE(request.hasQueryKey(QStringLiteral("p"))) << request.target.toStdString();
    }

    // Legacy sign-in to such an address is refused before it is ever stored.
    model.useLegacyAuth = true;
    EXPECT_THROW(runTask(graph_->serverConfigState().saveServer(model)), SubsonicInsecureLegacyAuthException);
}

class ServerAddressPairTest : public ServerSettingsServerTest {
protected:
    ServerConfigModel withSecond(const QString& second, bool home)
    {
        ServerConfigModel model = test::supysonicModel(server_);
        model.alternateUrl = second;
        model.alternateIsInternal = home;
        return model;
    }
    QList<ServerInfoChip> chipsOf(const QString& label) const
    {
        for (const ServerInfoRow& entry : page_->rows()) {
            if (entry.label == label) {
                return entry.chips;
            }
        }
        return {};
    }
    QStringList chipTexts(const QString& label) const
    {
        QStringList texts;
        for (const ServerInfoChip& chip : chipsOf(label)) {
            texts << chip.label;
        }
        return texts;
    }
};

TEST_F(ServerAddressPairTest, TheTestProbesBothAddressesAndStoresTheIdentityFirst)
{
    test::CountingProxy home(server_.baseUrl());
    signIn(withSecond(home.baseUrl().toString(), true));
    QSignalSpy notices(page_.get(), &ServerSettingsViewModel::noticeRequested);
    page_->testConnection();
    ASSERT_TRUE(waitUntil([&] { return !page_->testing(); }, 60s));
    EXPECT_TRUE(notices.isEmpty());
    EXPECT_TRUE(chipTexts(QStringLiteral("Home network")).contains(QStringLiteral("Reachable")));
    EXPECT_TRUE(chipTexts(QStringLiteral("Outside address")).contains(QStringLiteral("Reachable")));
    EXPECT_GE(home.count(QStringLiteral("ping")), 1);
    ASSERT_TRUE(waitUntil([&] {
        const auto& model = graph_->serverConfigState().model();
        return model && decodeServerFingerprint(model->capabilitiesJson).has_value();
    }));

    // The identity is in hand before the second address hears anything.
    home.resetCounts();
    int pingsWhenStored = -1;
    std::function<QCoro::Task<void>(ServerFingerprint)> stored = [&](ServerFingerprint) -> QCoro::Task<void> {
        pingsWhenStored = home.count(QStringLiteral("ping"));
        co_return;
    };
    const AddressProbePair pair = runTask(probeBothAddresses(withSecond(home.baseUrl().toString(), true),
                                                             home.baseUrl().toString(), ServerAddressRole::internal,
                                                             stored));
    EXPECT_EQ(pingsWhenStored, 0);
    EXPECT_EQ(pair.first.status, AddressProbeStatus::ok);
    EXPECT_EQ(pair.second.status, AddressProbeStatus::ok);

    // Editing the second address clears the chips.
    page_->clearAddressStatuses();
    EXPECT_FALSE(chipTexts(QStringLiteral("Home network")).contains(QStringLiteral("Reachable")));
}

TEST_F(ServerAddressPairTest, AHomeFirstAddressIsStillProbedAsAnOutsideOne)
{
    // The second address is the outside one, so the first is at home; its
    // probe still gets the outside time-outs.
    test::CountingProxy outside(server_.baseUrl());
    const ServerConfigModel model = withSecond(outside.baseUrl().toString(), false);
    QList<std::pair<ServerAddressRole, QString>> probed;
    AddressRoleProbe recording = [&probed](ServerConfigModel configuration, ServerAddressRole role, QString address,
                                           std::optional<ServerFingerprint> expected) {
        probed.append({role, address});
        return probeAddressForRole(std::move(configuration), role, std::move(address), std::move(expected));
    };
    const AddressProbePair pair =
        runTask(probeBothAddresses(model, outside.baseUrl().toString(), ServerAddressRole::external, {}, recording));
    EXPECT_EQ(pair.first.status, AddressProbeStatus::ok);
    EXPECT_EQ(pair.second.status, AddressProbeStatus::ok);
    const QList<std::pair<ServerAddressRole, QString>> expected = {
        {ServerAddressRole::external, model.url}, {ServerAddressRole::external, outside.baseUrl().toString()}};
    EXPECT_EQ(probed, expected);

    // A home second address keeps its own role.
    probed.clear();
    runTask(probeBothAddresses(model, outside.baseUrl().toString(), ServerAddressRole::internal, {}, recording));
    ASSERT_EQ(probed.size(), 2);
    EXPECT_EQ(probed.at(0).first, ServerAddressRole::external);
    EXPECT_EQ(probed.at(1).first, ServerAddressRole::internal);
}

TEST_F(ServerAddressPairTest, WithoutAnIdentityTheSecondAddressIsNotContacted)
{
    test::CountingProxy home(server_.baseUrl());
    ServerConfigModel model = withSecond(home.baseUrl().toString(), true);
    model.url = QStringLiteral("http://127.0.0.1:") + QString::number(test::LoopbackHttpServer::closedPort());
    model.capabilitiesJson.reset();
    const AddressProbePair pair =
        runTask(probeBothAddresses(model, home.baseUrl().toString(), ServerAddressRole::internal));
    EXPECT_EQ(pair.first.status, AddressProbeStatus::unreachable);
    EXPECT_EQ(pair.second.status, AddressProbeStatus::unverified);
    EXPECT_EQ(home.count(QStringLiteral("ping")), 0);
    EXPECT_EQ(addressStatusChipText(pair.second.status), QStringLiteral("Could not confirm it is the same server"));
}

TEST_F(ServerAddressPairTest, AHomeAddressRefusingTheSignInIsMarkedAndEditingClearsBothChips)
{
    // The same server answers at home, but turns the credentials away there.
    const std::optional<QJsonObject> identity =
        runTask(identityPing(server_.baseUrl().toString(), QStringLiteral("1.16.1"), kHomeProbeTimeouts));
    ASSERT_TRUE(identity.has_value());
    const QByteArray identityBody =
        QJsonDocument(QJsonObject{{QStringLiteral("subsonic-response"), *identity}}).toJson(QJsonDocument::Compact);
    test::LoopbackHttpServer refusing([identityBody](const test::LoopbackHttpServer::Request& request) {
        if (request.hasQueryKey(QStringLiteral("t")) || request.hasQueryKey(QStringLiteral("p"))) {
            return test::LoopbackHttpServer::Response::subsonicError(40, "Wrong username or password");
        }
        return test::LoopbackHttpServer::Response::json(identityBody);
    });
    signIn(withSecond(refusing.baseUrl().toString(), true));
    page_->testConnection();
    ASSERT_TRUE(waitUntil([&] { return !page_->testing(); }, 60s));
    const auto statusChip = [&](const QString& label) {
        for (const ServerInfoChip& chip : chipsOf(label)) {
            if (!chip.inUse) {
                return chip;
            }
        }
        return ServerInfoChip();
    };
    EXPECT_EQ(statusChip(QStringLiteral("Home network")).label,
              QStringLiteral("Sign-in failed"));
    EXPECT_TRUE(statusChip(QStringLiteral("Home network")).error);
    EXPECT_EQ(statusChip(QStringLiteral("Outside address")).label,
              QStringLiteral("Reachable"));
    EXPECT_FALSE(statusChip(QStringLiteral("Outside address")).error);
    EXPECT_EQ(statusChip(QStringLiteral("Home network")).icon, QStringLiteral("error"));
    EXPECT_EQ(statusChip(QStringLiteral("Outside address")).icon, QStringLiteral("check"));

    page_->clearAddressStatuses();
    EXPECT_TRUE(statusChip(QStringLiteral("Home network")).label.isEmpty());
    EXPECT_TRUE(statusChip(QStringLiteral("Outside address")).label.isEmpty());
}

TEST_F(ServerAddressPairTest, AnotherServerAtTheSecondAddressIsNamed)
{
    test::LoopbackHttpServer other([](const test::LoopbackHttpServer::Request&) {
        return test::LoopbackHttpServer::Response::json(
            R"({"subsonic-response":{"status":"ok","version":"1.16.1","type":"elsewhere","serverVersion":"9.9","openSubsonic":true}})");
    });
    signIn(withSecond(other.baseUrl().toString(), false));
    page_->testConnection();
    ASSERT_TRUE(waitUntil([&] { return !page_->testing(); }, 60s));
    EXPECT_TRUE(chipTexts(QStringLiteral("Outside address")).contains(QStringLiteral("A different server answers here")));
    EXPECT_TRUE(chipTexts(QStringLiteral("Home network")).contains(QStringLiteral("Reachable")));
    // Only the identity ping reached the other server: no credentials.
    for (const auto& request : other.requests()) {
        EXPECT_FALSE(request.hasQueryKey(QStringLiteral("p")));
        EXPECT_FALSE(request.hasQueryKey(QStringLiteral("t")));
    }
}

// The second-address dialog's form against the real server and stubs.
class SecondAddressFormServerTest : public ServerAddressPairTest {
protected:
    std::unique_ptr<SecondAddressFormModel> form()
    {
        return std::make_unique<SecondAddressFormModel>(graph_->serverConfigState(),
                                                        *graph_->serverConfigState().model());
    }
    // Saves `address` and gives the form's state once the save ended.
    void saveAndWait(SecondAddressFormModel& form, const QString& address)
    {
        form.setAddress(address);
        form.save();
        EXPECT_TRUE(form.saving());
        // A second press while it saves starts nothing.
        form.save();
        ASSERT_TRUE(waitUntil([&] { return !form.saving(); }, 60s));
    }
    const ServerConfigModel& stored() const { return *graph_->serverConfigState().model(); }
};

TEST_F(SecondAddressFormServerTest, AnotherServersIdentityIsRefusedInTheFormAndNothingIsStored)
{
    test::LoopbackHttpServer other([](const test::LoopbackHttpServer::Request&) {
        return test::LoopbackHttpServer::Response::json(
            R"({"subsonic-response":{"status":"ok","version":"1.16.1","type":"elsewhere","serverVersion":"9.9","openSubsonic":true}})");
    });
    signIn(test::supysonicModel(server_));
    auto model = form();
    QSignalSpy closes(model.get(), &SecondAddressFormModel::closeRequested);
    saveAndWait(*model, other.baseUrl().toString());
    EXPECT_EQ(model->errorText(), QStringLiteral("This address answers as a different server."));
    EXPECT_TRUE(closes.isEmpty());
    EXPECT_EQ(model->address(), other.baseUrl().toString());
    runTask(graph_->serverConfigState().reload());
    EXPECT_FALSE(stored().alternateUrl.has_value());
    // Typing clears the message at once.
    model->setAddress(other.baseUrl().toString() + QStringLiteral("x"));
    EXPECT_TRUE(model->errorText().isEmpty());
}

TEST_F(SecondAddressFormServerTest, LegacySignInToAPublicHttpAddressIsRefusedWithoutContactingIt)
{
    // Every request that would leave the machine lands here instead.
    test::LoopbackHttpServer catchAll([](const test::LoopbackHttpServer::Request&) {
        return test::LoopbackHttpServer::Response::json("{}", 502, "Bad Gateway");
    });
    const QNetworkProxy saved = QNetworkProxy::applicationProxy();
    QNetworkProxy::setApplicationProxy(
        QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), catchAll.port()));
    signIn(test::supysonicModel(server_));
    auto model = form();
    model->setAddress(QStringLiteral("http://music.example.com:4533"));
    EXPECT_TRUE(model->plainHttp());
    saveAndWait(*model, QStringLiteral("http://music.example.com:4533"));
    QNetworkProxy::setApplicationProxy(saved);
    EXPECT_EQ(model->errorText(),
              QStringLiteral("This server requires legacy authentication. Use HTTPS to protect your password."));
    EXPECT_TRUE(catchAll.requests().isEmpty());
    EXPECT_FALSE(stored().alternateUrl.has_value());
}

TEST_F(SecondAddressFormServerTest, AnAddressThatDoesNotAnswerIsStoredWithTheIdentityAndRemovedAgain)
{
    ServerConfigModel signedIn = test::supysonicModel(server_);
    signedIn.capabilitiesJson.reset();
    signIn(signedIn);
    ASSERT_FALSE(decodeServerFingerprint(stored().capabilitiesJson).has_value());
    const QString home = QStringLiteral("http://127.0.0.1:") + QString::number(test::LoopbackHttpServer::closedPort());
    auto model = form();
    // Nothing stored yet: nothing to remove.
    EXPECT_FALSE(model->canRemove());
    // A loopback first address is a home one: the second starts as outside.
    EXPECT_FALSE(model->isHome());
    EXPECT_EQ(model->otherCaption(), QStringLiteral("Your home address"));
    model->chooseRole(true);
    EXPECT_EQ(model->otherCaption(), QStringLiteral("Your outside address"));
    QSignalSpy closes(model.get(), &SecondAddressFormModel::closeRequested);
    saveAndWait(*model, QStringLiteral("  ") + home + QStringLiteral("/ "));
    ASSERT_EQ(closes.count(), 1);
    EXPECT_TRUE(closes.first().at(0).toBool());
    EXPECT_TRUE(model->errorText().isEmpty());
    EXPECT_EQ(stored().alternateUrl, std::optional<QString>(home));
    EXPECT_TRUE(stored().alternateIsInternal);
    // The first address answered: its identity was stored with the address.
    EXPECT_TRUE(decodeServerFingerprint(stored().capabilitiesJson).has_value());

    auto again = form();
    EXPECT_TRUE(again->canRemove());
    EXPECT_TRUE(again->isHome());
    EXPECT_EQ(again->address(), home);
    QSignalSpy removed(again.get(), &SecondAddressFormModel::closeRequested);
    again->remove();
    ASSERT_TRUE(waitUntil([&] { return removed.count() == 1; }, 60s));
    EXPECT_TRUE(removed.first().at(0).toBool());
    EXPECT_FALSE(stored().alternateUrl.has_value());
    EXPECT_FALSE(stored().alternateIsInternal);
}

// A store that refuses the address keeps the dialog open with the typed
// text and no message in the form; the failure is logged.
TEST_F(SecondAddressFormServerTest, ARefusedStoreKeepsTheDialogOpenWithoutAMessage)
{
    signIn(test::supysonicModel(server_));
    runTask(graph_->database().execute(QStringLiteral(
        "CREATE TRIGGER refuse_address BEFORE UPDATE ON server_config BEGIN SELECT RAISE(ABORT, 'refused'); END")));
    const QString home = QStringLiteral("http://127.0.0.1:") + QString::number(test::LoopbackHttpServer::closedPort());
    auto model = form();
    QSignalSpy closes(model.get(), &SecondAddressFormModel::closeRequested);
    const QList<LogEntry> earlier = AppLogger::warningEntries();
    const qint64 before = earlier.isEmpty() ? -1 : earlier.last().seq;
    saveAndWait(*model, home);
    EXPECT_EQ(closes.count(), 0);
    EXPECT_TRUE(model->errorText().isEmpty()) << model->errorText().toStdString();
    EXPECT_EQ(model->address(), home);
    EXPECT_FALSE(stored().alternateUrl.has_value());
    ASSERT_TRUE(waitUntil([&] {
        for (const LogEntry& entry : AppLogger::warningEntries()) {
            if (entry.seq > before && entry.text.startsWith(QStringLiteral("Saving the second address failed: "))) {
                return true;
            }
        }
        return false;
    }));
}

TEST_F(SecondAddressFormServerTest, ASavedAddressClearsThePagesChips)
{
    test::CountingProxy home(server_.baseUrl());
    signIn(withSecond(home.baseUrl().toString(), true));
    page_->testConnection();
    ASSERT_TRUE(waitUntil([&] { return !page_->testing(); }, 60s));
    ASSERT_TRUE(chipTexts(QStringLiteral("Home network")).contains(QStringLiteral("Reachable")));
    QObject dialog;
    SecondAddressFormModel* model = page_->createSecondAddressForm(&dialog);
    ASSERT_NE(model, nullptr);
    QSignalSpy closes(model, &SecondAddressFormModel::closeRequested);
    model->setAddress(home.baseUrl().toString() + QStringLiteral("/"));
    model->save();
    ASSERT_TRUE(waitUntil([&] { return closes.count() == 1; }, 60s));
    EXPECT_FALSE(chipTexts(QStringLiteral("Home network")).contains(QStringLiteral("Reachable")));
    EXPECT_FALSE(chipTexts(QStringLiteral("Outside address")).contains(QStringLiteral("Reachable")));
}

// Sign-out from the page, keeping or clearing the library data.
class ServerSignOutServerTest : public ServerSettingsServerTest,
                                public ::testing::WithParamInterface<bool> {};

TEST_P(ServerSignOutServerTest, SignOutEndsTheSessionWithItsNoticeAndGoesToSignIn)
{
    const bool wipe = GetParam();
    signIn(test::supysonicModel(server_));
    QSignalSpy notices(page_.get(), &ServerSettingsViewModel::noticeRequested);
    QSignalSpy locations(page_.get(), &ServerSettingsViewModel::openLocation);
    QStringList labels;
    // Collected only while the test body runs: the page outlives it.
    QObject collecting;
    QObject::connect(page_.get(), &ServerSettingsViewModel::changed, &collecting, [&] {
        if (!page_->signOutLabel().isEmpty() && !labels.contains(page_->signOutLabel())) {
            labels << page_->signOutLabel();
        }
    });
    page_->signOut(wipe);
    EXPECT_TRUE(page_->signingOut());
    EXPECT_TRUE(page_->busy());
    // Neither a test nor the editor while it runs.
    page_->testConnection();
    EXPECT_FALSE(page_->testing());
    QObject dialog;
    EXPECT_EQ(page_->createSecondAddressForm(&dialog), nullptr);
    ASSERT_TRUE(waitUntil([&] { return notices.count() == 1; }, 120s));
    EXPECT_FALSE(page_->signingOut());
    EXPECT_EQ(notices.first().at(0).toString(), wipe ? QStringLiteral("Signed out and local data cleared.")
                                                     : QStringLiteral("Signed out. Local data was preserved."));
    EXPECT_EQ(notices.first().at(1).toString(), QStringLiteral("info"));
    ASSERT_EQ(locations.count(), 1);
    EXPECT_EQ(locations.first().at(0).toString(), QStringLiteral("/login"));
    EXPECT_TRUE(labels.contains(QStringLiteral("Signing out\u2026")));
    EXPECT_FALSE(graph_->serverConfigState().model().has_value());
    EXPECT_EQ(page_->state(), ServerSettingsState::none);
    // Kept data keeps the server row for the next sign-in; cleared data does not.
    const std::optional<ServerConfigModel> retained =
        runTask(graph_->serverConfigRepository().getRetainedServer());
    EXPECT_EQ(retained.has_value(), !wipe);
}

// The library cannot be cleared: the page says the sign-out did not complete,
// yet the session ends with the teardown (the credentials are gone), and the
// server row stays so that the next sign-in elsewhere clears it again.
TEST_F(ServerSettingsServerTest, AWipeThatCannotClearTheLibraryStillEndsTheSession)
{
    signIn(test::supysonicModel(server_));
    TarloDatabase& db = graph_->database();
    runTask(db.execute(QStringLiteral("INSERT INTO songs (id, title) VALUES ('old-s', 'Old Song')")));
    runTask(db.execute(
        QStringLiteral("CREATE TRIGGER keep_songs BEFORE DELETE ON songs BEGIN SELECT RAISE(ABORT, 'kept'); END")));
    QSignalSpy notices(page_.get(), &ServerSettingsViewModel::noticeRequested);
    QSignalSpy locations(page_.get(), &ServerSettingsViewModel::openLocation);
    page_->signOut(true);
    ASSERT_TRUE(waitUntil([&] { return notices.count() == 1; }, 120s));
    EXPECT_EQ(notices.first().at(0).toString(), QStringLiteral("Could not complete sign out. Try again."));
    EXPECT_EQ(notices.first().at(1).toString(), QStringLiteral("error"));
    EXPECT_FALSE(page_->signingOut());
    // The configuration follows its row, which the teardown has emptied.
    EXPECT_TRUE(waitUntil([&] { return !graph_->serverConfigState().model().has_value(); }))
        << "still signed in without credentials";
    EXPECT_EQ(locations.count(), 0);
    EXPECT_TRUE(runTask(graph_->serverConfigRepository().getRetainedServer()).has_value());
}

INSTANTIATE_TEST_SUITE_P(KeepOrWipe, ServerSignOutServerTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Wipe" : "Keep"; });

} // namespace
} // namespace tarlo
