// The sign-in flow with a scripted server side: which address is tried,
// verified and stored, and what the screen is told.

#include "api/subsonic_exception.h"
#include "common/completer.h"
#include "features/server/data/server_connection_service.h"
#include "features/server/presentation/login_view_model.h"
#include "features/server/data/secure_credential_store.h"
#include "support/task_runner.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <map>

namespace tarlo {
namespace {

using test::runTask;

// Answers per address: a result, or a failure to throw.
class ScriptedConnection : public ServerConnectionService {
public:
    QCoro::Task<ServerConnectionProbeResult> testConnection(QString url, QString username,
                                                            QString password) const override
    {
        // Recorded before the failure is looked up, so tested also lists the addresses that
        // failed, in the order they were tried.
        tested.append(url);
        if (const auto failure = failures.find(url); failure != failures.end()) {
            // Thrown inside the coroutine, the failure reaches the caller when it awaits the task,
            // not at the call itself.
            std::rethrow_exception(failure->second);
        }
        co_return ServerConnectionProbeResult{QStringLiteral("1.16.1"), false, {}};
    }
    std::map<QString, std::exception_ptr> failures;
    // Mutable because testConnection is const but has to record its calls.
    mutable QStringList tested;
};

// One call of the address probe. withExpected tells whether a fingerprint was passed for
// comparison, which separates identifying a server from checking a second address against it.
struct ProbeCall {
    QString address;
    std::chrono::milliseconds connect;
    bool withExpected;
};

// The fields are both the script and the record of a sign-in: a test sets answers such as match_,
// confirm_ and statuses_, runs the flow, then reads the counters and saved_. By default nothing is
// retained, every address connects and every probe answers ok.
class LoginViewModelTest : public ::testing::Test {
protected:
    // The services point into the fixture and capture it, so a view model built from them must not
    // outlive the test. Answers are read at call time, which lets a test change them between two
    // runs of the same view model.
    LoginFlowServices services()
    {
        return {
            .connection = &connection_,
            .retainedServer = [this]() -> QCoro::Task<std::optional<ServerConfigModel>> {
                std::optional<ServerConfigModel> copy = retained_;
                co_return copy;
            },
            .matchRetainedServer = [this](ServerConfigModel) -> QCoro::Task<RetainedServerMatch> { co_return match_; },
            .waitForSignOut = []() -> QCoro::Task<void> { co_return; },
            .confirmReplaceLocalData = [this]() -> QCoro::Task<bool> {
                // Counts the question itself, whatever the answer is.
                ++confirmations_;
                co_return confirm_;
            },
            .signOutClearingServerData = [this]() -> QCoro::Task<void> {
                ++signOuts_;
                co_return;
            },
            .saveServer = [this](ServerConfigModel model) -> QCoro::Task<void> {
                saved_.append(model);
                co_return;
            },
            .options = {.probe = [this](QString address, SubsonicAuthConfig, AddressProbeTimeouts timeouts,
                                        std::optional<ServerFingerprint> expected) -> QCoro::Task<AddressProbeResult> {
                probes_.append({address, timeouts.connect, expected.has_value()});
                // An address without a scripted status answers ok, so tests list only the ones
                // that should fail.
                const AddressProbeStatus status = statuses_.value(address, AddressProbeStatus::ok);
                // A fingerprint is returned with ok only; the other statuses carry none.
                co_return AddressProbeResult{status == AddressProbeStatus::ok ? std::optional(fingerprint_) : std::nullopt,
                                             status};
            }},
        };
    }

    // The spaces around the name and password are deliberate input: the name must be stored
    // trimmed and the password unchanged. An empty second address leaves that option switched off.
    void fill(LoginViewModel& login, const QString& url, const QString& second = {})
    {
        login.setUrl(url);
        login.setUsername(QStringLiteral(" alice "));
        login.setPassword(QStringLiteral(" pw "));
        if (!second.isEmpty()) {
            login.setSecondAddressEnabled(true);
            login.setSecondAddress(second);
        }
    }

    ScriptedConnection connection_;
    QHash<QString, AddressProbeStatus> statuses_;
    // Every successful probe returns this same value, so two addresses look like one server unless
    // a status says otherwise.
    ServerFingerprint fingerprint_{std::nullopt, true, QStringLiteral("0.53"), QStringLiteral("navidrome"), std::nullopt};
    QList<ProbeCall> probes_;
    std::optional<ServerConfigModel> retained_;
    RetainedServerMatch match_ = RetainedServerMatch::none;
    bool confirm_ = false;
    int confirmations_ = 0;
    int signOuts_ = 0;
    QList<ServerConfigModel> saved_;
};

TEST_F(LoginViewModelTest, PublicMainAddressWithASecondOne)
{
    LoginViewModel login(services());
    QSignalSpy notices(&login, &LoginViewModel::noticeShown);
    QSignalSpy routes(&login, &LoginViewModel::navigationRequested);
    fill(login, QStringLiteral("https://music.example.org/"), QStringLiteral("http://192.168.1.5:4533"));
    EXPECT_TRUE(login.secondAddressIsHome());
    runTask(login.connectFlow());

    ASSERT_EQ(saved_.size(), 1);
    const ServerConfigModel& model = saved_.first();
    // The trailing slash typed by the user is gone from the stored address.
    EXPECT_EQ(model.url, QStringLiteral("https://music.example.org"));
    EXPECT_EQ(model.alternateUrl, QStringLiteral("http://192.168.1.5:4533"));
    EXPECT_TRUE(model.alternateIsInternal);
    // The form has no name set, and the stored name equals the host of the main address.
    EXPECT_EQ(model.name, QStringLiteral("music.example.org"));
    EXPECT_EQ(model.username, QStringLiteral("alice"));
    EXPECT_EQ(model.password, QStringLiteral(" pw "));
    // The fingerprint found by the probe is stored in the model as JSON; decoding it must give
    // back an equal value.
    EXPECT_EQ(decodeServerFingerprint(model.capabilitiesJson), fingerprint_);
    // The outside address answered: it is identified, then the home one checked against it.
    ASSERT_EQ(probes_.size(), 2);
    EXPECT_EQ(probes_[0].connect, kOutsideProbeTimeouts.connect);
    // Nothing is known about the server yet, so the first probe has no fingerprint to compare
    // with.
    EXPECT_FALSE(probes_[0].withExpected);
    EXPECT_EQ(probes_[1].address, QStringLiteral("http://192.168.1.5:4533"));
    EXPECT_TRUE(probes_[1].withExpected);
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(notices.first().at(0).toString(), QStringLiteral("Connected successfully."));
    EXPECT_EQ(routes.first().at(0).toString(), QStringLiteral("/"));
    EXPECT_FALSE(login.busy());
}

// The role of each address follows from the main one: a private IPv4 address or a .local name is
// taken as home, which makes the second address the outside one.
TEST_F(LoginViewModelTest, PrivateMainAddressMakesTheSecondOneTheOutsideAddress)
{
    for (const char* main : {"http://10.0.0.4:4533", "http://nas.local:4533"}) {
        // Both rounds share one fixture, so the records of the first have to be emptied before the
        // second.
        saved_.clear();
        connection_.tested.clear();
        LoginViewModel login(services());
        fill(login, QLatin1String(main), QStringLiteral("https://music.example.org"));
        EXPECT_FALSE(login.secondAddressIsHome()) << main;
        runTask(login.connectFlow());
        ASSERT_EQ(saved_.size(), 1) << main;
        EXPECT_EQ(connection_.tested.first(), QStringLiteral("https://music.example.org")) << main;
        // The outside address is stored as url and the typed main address as alternateUrl, so the
        // two swap places compared with the form.
        EXPECT_EQ(saved_.first().url, QStringLiteral("https://music.example.org")) << main;
        EXPECT_EQ(saved_.first().alternateUrl, QLatin1String(main)) << main;
    }
}

TEST_F(LoginViewModelTest, UnreachableOutsideAddressFallsBackToHome)
{
    // Only the connection test fails here; a probe of this address would still answer ok, so the
    // fallback is driven by the exception.
    connection_.failures[QStringLiteral("https://music.example.org")] =
        std::make_exception_ptr(SubsonicConnectionException("refused"));
    LoginViewModel login(services());
    fill(login, QStringLiteral("https://music.example.org"), QStringLiteral("http://192.168.1.5"));
    runTask(login.connectFlow());
    EXPECT_EQ(connection_.tested, (QStringList{QStringLiteral("https://music.example.org"),
                                               QStringLiteral("http://192.168.1.5")}));
    // The outside address is not probed after its connection test failed. The home address is the
    // one identified, with the home timeouts.
    ASSERT_EQ(probes_.size(), 1);
    EXPECT_EQ(probes_.first().connect, kHomeProbeTimeouts.connect);
    ASSERT_EQ(saved_.size(), 1);
    // Signing in through the home address does not change the roles: the unreachable outside
    // address is still stored as url.
    EXPECT_EQ(saved_.first().url, QStringLiteral("https://music.example.org"));
}

TEST_F(LoginViewModelTest, AnAuthenticationFailureDoesNotFallBack)
{
    // A rejected login means that the server did answer, so trying the second address is not the
    // remedy it is for a connection failure.
    connection_.failures[QStringLiteral("https://music.example.org")] =
        std::make_exception_ptr(SubsonicAuthException(QStringLiteral("Wrong username or password"), 40));
    LoginViewModel login(services());
    QSignalSpy notices(&login, &LoginViewModel::noticeShown);
    fill(login, QStringLiteral("https://music.example.org"), QStringLiteral("http://192.168.1.5"));
    runTask(login.connectFlow());
    // One tested address proves that the home address was never tried.
    EXPECT_EQ(connection_.tested.size(), 1);
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(notices.first().at(0).toString(), QStringLiteral("Authentication failed. Check your credentials."));
    // The second argument of the notice is its kind.
    EXPECT_EQ(notices.first().at(1).toString(), QStringLiteral("error"));
    EXPECT_TRUE(saved_.isEmpty());
    EXPECT_FALSE(login.busy());
}

TEST_F(LoginViewModelTest, SecondAddressProblemsBlockTheSignIn)
{
    // Pairs a probe status of the second address with the message expected at its field. The empty
    // text for unreachable marks the one case that does not block: a home address often cannot be
    // reached from elsewhere.
    const std::vector<std::pair<AddressProbeStatus, const char*>> cases{
        {AddressProbeStatus::authFailed, "This address did not accept your username and password."},
        {AddressProbeStatus::differentServer, "This address answers as a different server."},
        {AddressProbeStatus::insecureLegacy,
         "This server requires legacy authentication. Use HTTPS to protect your password."},
        {AddressProbeStatus::unreachable, ""},
    };
    for (const auto& [status, text] : cases) {
        saved_.clear();
        // Only the home address gets the status; the outside one keeps answering ok, so the
        // sign-in gets as far as checking the second address.
        statuses_[QStringLiteral("http://192.168.1.5")] = status;
        LoginViewModel login(services());
        fill(login, QStringLiteral("https://music.example.org"), QStringLiteral("http://192.168.1.5"));
        runTask(login.connectFlow());
        EXPECT_EQ(login.secondAddressError(), QLatin1String(text)) << text;
        // An empty message means one stored server, a message means none.
        EXPECT_EQ(saved_.size(), QString(QLatin1String(text)).isEmpty() ? 1 : 0) << text;
        EXPECT_FALSE(login.busy());
    }
}

TEST_F(LoginViewModelTest, ADifferentRetainedServerAsksFirst)
{
    match_ = RetainedServerMatch::different;
    LoginViewModel login(services());
    QSignalSpy notices(&login, &LoginViewModel::noticeShown);
    fill(login, QStringLiteral("https://music.example.org"));
    runTask(login.connectFlow());
    EXPECT_EQ(confirmations_, 1);
    // Declining leaves the old server's data alone: no sign-out, nothing stored, and no notice
    // either, since the user made that choice.
    EXPECT_EQ(signOuts_, 0);
    EXPECT_TRUE(saved_.isEmpty());
    EXPECT_TRUE(notices.isEmpty());
    EXPECT_FALSE(login.busy());

    // The same view model is used again, which also shows that a declined attempt leaves it able
    // to connect.
    confirm_ = true;
    runTask(login.connectFlow());
    // Once confirmed, the old server's data is cleared through a single sign-out and the new
    // server is stored.
    EXPECT_EQ(signOuts_, 1);
    EXPECT_EQ(saved_.size(), 1);
}

TEST_F(LoginViewModelTest, PrefillOnlyIntoEmptyFields)
{
    retained_ = ServerConfigModel{};
    retained_->url = QStringLiteral("https://music.example.org");
    retained_->username = QStringLiteral("alice");
    LoginViewModel login(services());
    runTask(login.prefillFromRetainedServer());
    EXPECT_EQ(login.url(), retained_->url);
    EXPECT_EQ(login.username(), QStringLiteral("alice"));
    // The password is left for the user to type; only address and name are filled in.
    EXPECT_TRUE(login.password().isEmpty());

    LoginViewModel typed(services());
    typed.setUsername(QStringLiteral("bob"));
    runTask(typed.prefillFromRetainedServer());
    // One typed field stops the whole prefill. Filling just the empty address would pair bob with
    // the server retained for alice.
    EXPECT_TRUE(typed.url().isEmpty());
}

TEST_F(LoginViewModelTest, FormChecksAndTheHttpHint)
{
    LoginViewModel login(services());
    QSignalSpy urlChanges(&login, &LoginViewModel::urlChanged);
    login.setUrl(QStringLiteral("http://music.example.org"));
    // The warning follows the current address: shown for http on a public host, gone once it is
    // https.
    EXPECT_TRUE(login.showInsecureHttpWarning());
    EXPECT_EQ(urlChanges.size(), 1);
    login.setUrl(QStringLiteral("https://music.example.org"));
    EXPECT_FALSE(login.showInsecureHttpWarning());
    // The offer names the opposite of the main address: a public one suggests a home address, a
    // private one an outside address.
    EXPECT_EQ(login.secondAddressOffer(), QStringLiteral("Have a faster address at home? Add a home address"));
    login.setUrl(QStringLiteral("http://192.168.1.4:4533"));
    EXPECT_EQ(login.secondAddressOffer(), QStringLiteral("Also reachable from outside your home? Add an outside address"));
    login.setUrl(QStringLiteral("ftp://music.example.org"));
    // With an address that is not valid there is nothing to offer a second one for.
    EXPECT_TRUE(login.secondAddressOffer().isEmpty());
    login.setUrl(QStringLiteral("https://music.example.org"));

    EXPECT_EQ(LoginViewModel::validateServerUrl(QStringLiteral("ftp://music.example.org")),
              QStringLiteral("Enter a valid server URL."));
    // Blank input is reported as missing rather than as malformed.
    EXPECT_EQ(LoginViewModel::validateServerUrl(QStringLiteral("  ")), QStringLiteral("Server URL is required."));
    login.setUsername(QStringLiteral("alice"));
    // A password of spaces alone counts as empty, although spaces around a real password are kept.
    login.setPassword(QStringLiteral("   "));
    EXPECT_EQ(login.passwordError(), QStringLiteral("Password is required."));
    login.setSecondAddressEnabled(true);
    login.setSecondAddress(QStringLiteral("HTTPS://Music.Example.org/"));
    // The addresses are compared in normalized form: upper case in scheme and host and the
    // trailing slash do not make a different address.
    EXPECT_EQ(login.secondAddressFieldError(), QStringLiteral("The second address must differ from the first."));
    login.setSecondAddress(QStringLiteral("https://a:b@music.example.org:8443"));
    EXPECT_EQ(login.secondAddressFieldError(), QStringLiteral("The second address cannot contain a username or password."));

    EXPECT_FALSE(login.validateOnInteraction());
    // The form still holds a blank password and a refused second address, so the connect stops at
    // the checks. The failed attempt switches on validateOnInteraction, and no address is
    // contacted.
    runTask(login.connectFlow());
    EXPECT_TRUE(login.validateOnInteraction());
    EXPECT_TRUE(connection_.tested.isEmpty());
}

// Two quick presses of Connect start one connect; a connect while a
// sign-out runs stores nothing until that sign-out has ended.
TEST_F(LoginViewModelTest, TwoQuickPressesConnectOnceAndASignOutInProgressIsAwaited)
{
    // Holds the flow at waitForSignOut until the test completes it. The lambda keeps its own copy,
    // and completing this one releases the wait on that copy.
    const Completer<Unit> signOutEnds;
    int waits = 0;
    LoginFlowServices flow = services();
    flow.waitForSignOut = [&waits, signOutEnds]() -> QCoro::Task<void> {
        // Counted before the wait, so a second connect flow would show up even while the first is
        // still held.
        ++waits;
        co_await signOutEnds.wait();
    };
    LoginViewModel login(std::move(flow));
    fill(login, QStringLiteral("https://music.example.org"));
    // Both calls are made without running the event loop in between, so the second has to be
    // turned away by state the first one set at once.
    login.connectToServer();
    login.connectToServer();
    // Reaching the wait shows that the flow is under way; only then does an empty saved_ mean that
    // it is being held back.
    ASSERT_TRUE(test::waitUntil([&] { return waits == 1; }));
    EXPECT_TRUE(login.busy());
    EXPECT_TRUE(saved_.isEmpty()) << "stored while the sign-out still runs";
    signOutEnds.complete();
    ASSERT_TRUE(test::waitUntil([&] { return !login.busy(); }));
    // One tested address, one stored server and one wait together show that the second press
    // started nothing.
    EXPECT_EQ(connection_.tested, QStringList{QStringLiteral("https://music.example.org")});
    EXPECT_EQ(saved_.size(), 1);
    EXPECT_EQ(waits, 1);
}

TEST(LoginConnectErrorTextTest, Failures)
{
    // The expected text depends on the exception type. A generic Subsonic error shows the server's
    // own message, while the unknown runtime_error gets a fixed sentence and its text "x" stays
    // hidden.
    const std::vector<std::pair<std::exception_ptr, const char*>> cases{
        {std::make_exception_ptr(SubsonicInsecureLegacyAuthException(QStringLiteral("x"), 41)),
         "This server requires legacy authentication. Use HTTPS to protect your password."},
        {std::make_exception_ptr(SubsonicAuthException(QStringLiteral("x"), 40)),
         "Authentication failed. Check your credentials."},
        {std::make_exception_ptr(SubsonicConnectionException("x")), "Could not reach server. Check URL and network."},
        {std::make_exception_ptr(SubsonicGenericException(QStringLiteral("Server fault"), 0)), "Server fault"},
        {std::make_exception_ptr(CredentialTimeoutException()),
         "Tarlo couldn't save your password securely on this device. Try again."},
        {std::make_exception_ptr(std::runtime_error("x")), "Unexpected error while connecting."},
    };
    for (const auto& [failure, text] : cases) {
        EXPECT_EQ(LoginViewModel::connectErrorText(failure), QLatin1String(text));
    }
}

} // namespace
} // namespace tarlo
