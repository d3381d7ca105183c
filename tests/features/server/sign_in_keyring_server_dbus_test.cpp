// Sign-in through the sign-in view-model against supysonic, with the
// keyring of the private session (tests/support/with_keyring_session.sh).

#include "api/support/server_test_support.h"
#include "support/secret_tool.h"
#include "features/server/data/server_connection_service.h"
#include "features/server/presentation/login_view_model.h"
#include "server_repository_fixture.h"

#include <QProcess>
#include <QSignalSpy>

namespace tarlo {
namespace {

using test::runTask;

using test::secretToolLookup;

class SignInKeyringTest : public test::ServerRepositoryFixture {
protected:
    // The binary shares one keyring session: every case starts without secrets.
    void SetUp() override
    {
        ServerRepositoryFixture::SetUp();
        runTask(repository_->clearCredentials());
    }

    std::unique_ptr<CredentialBackend> makeBackend() override
    {
        return std::make_unique<QtKeychainCredentialBackend>();
    }

    LoginFlowServices services()
    {
        return {
            .connection = &connection_,
            .retainedServer = [this] { return repository_->getRetainedServer(); },
            .matchRetainedServer = [this](ServerConfigModel model) { return repository_->matchRetainedServer(model); },
            .waitForSignOut = []() -> QCoro::Task<void> { co_return; },
            .confirmReplaceLocalData = []() -> QCoro::Task<bool> { co_return false; },
            .signOutClearingServerData = []() -> QCoro::Task<void> { co_return; },
            .saveServer = [this](ServerConfigModel model) { return repository_->save(model); },
        };
    }

    SubsonicServerConnectionService connection_{test::capturedOptions()};
};

TEST_F(SignInKeyringTest, PasswordLivesOnlyInTheKeyringAndSurvivesARestart)
{
    test::SupysonicServer* server = test::SupysonicServer::shared();
    if (!server) {
        GTEST_SKIP() << "supysonic is not running";
    }
    LoginViewModel login(services());
    QSignalSpy notices(&login, &LoginViewModel::noticeShown);
    QSignalSpy routes(&login, &LoginViewModel::navigationRequested);
    login.setUrl(server->baseUrl().toString() + QLatin1Char('/'));
    login.setUsername(server->username());
    login.setPassword(server->password());
    runTask(login.connectFlow());

    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(notices.first().at(0).toString(), QStringLiteral("Connected successfully."));
    ASSERT_EQ(routes.size(), 1);
    EXPECT_FALSE(login.busy());

    EXPECT_EQ(secretToolLookup(kServerPasswordKey), server->password());
    EXPECT_FALSE(secretToolLookup(kServerUserInfoKey));
    const std::optional<ServerConfigTableData> stored = row();
    ASSERT_TRUE(stored);
    EXPECT_TRUE(stored->useLegacyAuth);
    EXPECT_EQ(stored->apiVersion, QStringLiteral("1.10.2"));
    EXPECT_EQ(stored->url, test::SupysonicServer::shared()->baseUrl().toString());
    // No column of the row holds the password, user info or a credential query.
    const QString everything = scalar(QStringLiteral(
        "SELECT ifnull(name, '') || '|' || url || '|' || username || '|' || api_version || '|' || "
        "ifnull(capabilities, '') || '|' || ifnull(alternate_url, '') FROM server_config"))
                                   .toString();
    EXPECT_FALSE(everything.contains(server->password()));
    EXPECT_FALSE(everything.contains(QLatin1Char('@')));
    for (const char* key : {"?u=", "&t=", "&p=", "?p="}) {
        EXPECT_FALSE(everything.contains(QLatin1String(key))) << key;
    }

    restart();
    const std::optional<ServerConfigModel> model = runTask(repository_->getServerConfig());
    ASSERT_TRUE(model);
    EXPECT_EQ(model->password, server->password());
    EXPECT_EQ(model->username, server->username());
    EXPECT_TRUE(model->useLegacyAuth);

    runTask(repository_->clearCredentials());
    EXPECT_FALSE(secretToolLookup(kServerPasswordKey));
}

TEST_F(SignInKeyringTest, AWrongPasswordStoresNothing)
{
    test::SupysonicServer* server = test::SupysonicServer::shared();
    if (!server) {
        GTEST_SKIP() << "supysonic is not running";
    }
    LoginViewModel login(services());
    QSignalSpy notices(&login, &LoginViewModel::noticeShown);
    login.setUrl(server->baseUrl().toString());
    login.setUsername(server->username());
    login.setPassword(QStringLiteral("not-the-password"));
    runTask(login.connectFlow());
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(notices.first().at(0).toString(), QStringLiteral("Authentication failed. Check your credentials."));
    EXPECT_EQ(notices.first().at(1).toString(), QStringLiteral("error"));
    EXPECT_FALSE(row());
    EXPECT_FALSE(secretToolLookup(kServerPasswordKey));
}

} // namespace
} // namespace tarlo
