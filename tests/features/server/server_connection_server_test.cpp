// The connection test and the address probe against loopback stubs and the
// real supysonic.

#include "api/subsonic_exception.h"
#include "api/support/server_test_support.h"
#include "features/server/data/server_address_probe.h"
#include "features/server/data/server_connection_service.h"
#include "features/server/presentation/login_view_model.h"

#include <gtest/gtest.h>

#include "support/hanging_connect_port.h"

#include <QElapsedTimer>

namespace tarlo {
namespace {

using test::LoopbackHttpServer;
using test::runTask;
using Response = LoopbackHttpServer::Response;

// members is spliced in raw after the version and a comma, so it has to be at least one JSON
// member without outer braces; an empty value would leave a dangling comma. With "1.10.2" and
// "status":"ok" the body is {"subsonic-response":{"version":"1.10.2","status":"ok"}}.
Response envelope(const QByteArray& version, const QByteArray& members)
{
    return Response::json(R"({"subsonic-response":{"version":")" + version + R"(",)" + members + "}}");
}

// The message text is the same for every code, so a test can tell failures apart only by the
// number.
Response failed(const QByteArray& version, int code)
{
    return envelope(version, R"("status":"failed","error":{"code":)" + QByteArray::number(code)
                                 + R"(,"message":"Required parameter is missing."})");
}

// Compares the whole path, so a doubled slash or a missing .view suffix does not match.
bool isPath(const LoopbackHttpServer::Request& request, const char* name)
{
    return request.path == QStringLiteral("/rest/%1.view").arg(QLatin1String(name));
}

// Looks at the presence of the key and not at its value, so a parameter sent empty is counted too.
int countWith(const LoopbackHttpServer& server, const char* key)
{
    int count = 0;
    for (const auto& request : server.requests()) {
        count += request.hasQueryKey(QLatin1String(key)) ? 1 : 0;
    }
    return count;
}

// A server that knows only the password parameter and answers everything
// else with `tokenCode`, reporting `version`.
LoopbackHttpServer::Handler passwordOnlyServer(QByteArray version, int tokenCode)
{
    // Both values are captured by copy because the handler is called after this function has
    // returned.
    return [version, tokenCode](const LoopbackHttpServer::Request& request) {
        // The password is looked for first, so a request with p passes even if it carries other
        // credentials. Without p, a token request gets tokenCode and a request with neither gets
        // 10, the Subsonic code for a missing parameter.
        if (!request.hasQueryKey(QStringLiteral("p"))) {
            return failed(version, request.hasQueryKey(QStringLiteral("t")) ? tokenCode : 10);
        }
        // The body is not JSON, so whoever asks for the extensions here gets neither a list nor a
        // Subsonic error to read.
        if (isPath(request, "getOpenSubsonicExtensions")) {
            return Response::json("not here", 404, "Not Found");
        }
        return envelope(version, R"("status":"ok")");
    };
}

// Callers use the result as a temporary, which lives until the end of the full expression. runTask
// therefore has to finish the task in the same statement that calls service().
SubsonicServerConnectionService service()
{
    return SubsonicServerConnectionService(test::capturedOptions());
}

// Falling back to the password depends on the error code together with the reported version. Code
// 41 is enough even at 1.16.1, while code 10 leads to the fallback only for the old 1.10.2; from
// 1.13.0 on, where the API has tokens, the same code 10 is passed to the caller as an error.
TEST(ServerConnectionStubTest, ServersThatRefuseTokens)
{
    struct Case {
        const char* name;
        QByteArray version;
        int tokenCode;
        bool legacy;
    };
    const std::vector<Case> cases{
        {"classic server, error 10", "1.10.2", 10, true},
        {"error 41", "1.16.1", 41, true},
        {"error 10 from a token-era server", "1.16.1", 10, false},
        {"error 10 from API 1.13", "1.13.0", 10, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackHttpServer server(passwordOnlyServer(c.version, c.tokenCode));
        const QString url = server.baseUrl().toString();
        if (c.legacy) {
            const ServerConnectionProbeResult result =
                runTask(service().testConnection(url, QStringLiteral("u1"), QStringLiteral("pw")));
            // The version expected is the one the stub put in its envelope, not the client's own,
            // so later requests can be made in the server's version.
            EXPECT_TRUE(result.useLegacyAuth) << c.name;
            EXPECT_EQ(result.apiVersion, QString::fromLatin1(c.version)) << c.name;
            EXPECT_TRUE(result.capabilities.extensions.isEmpty()) << c.name;
        } else {
            try {
                runTask(service().testConnection(url, QStringLiteral("u1"), QStringLiteral("pw")));
                // ADD_FAILURE records the failure without leaving the test, so the password count
                // below is still checked for this case.
                ADD_FAILURE() << c.name << ": succeeded";
            } catch (const SubsonicApiException& error) {
                EXPECT_EQ(error.code(), 10) << c.name;
            }
            // Guards against a retry with the password before giving up: a single request with p,
            // even one that was ignored afterwards, makes the count nonzero.
            EXPECT_EQ(countWith(server, "p"), 0) << c.name << ": the password was sent";
        }
        test::rememberStubSecrets(server);
    }
}

// Two rounds on one server: first a list of extensions after a ping without a version, then a
// refusal of the extensions after a good ping.
TEST(ServerConnectionStubTest, ExtensionsAndTheirAbsence)
{
    LoopbackHttpServer server([](const LoopbackHttpServer::Request& request) {
        if (isPath(request, "getOpenSubsonicExtensions")) {
            return Response::subsonicOk(R"("openSubsonicExtensions":[{"name":"sonicSimilarity","versions":[1]}])");
        }
        return Response::json(R"({"subsonic-response":{"status":"ok"}})");
    });
    const ServerConnectionProbeResult result = runTask(
        service().testConnection(server.baseUrl().toString(), QStringLiteral("u1"), QStringLiteral("pw")));
    EXPECT_FALSE(result.useLegacyAuth);
    // No version in the ping: the client's own, also for the extensions.
    EXPECT_EQ(result.apiVersion, QStringLiteral("1.16.1"));
    // last() reads the newest request, so this relies on the extensions being asked for after the
    // ping.
    EXPECT_EQ(server.requests().last().queryValue(QStringLiteral("v")), QStringLiteral("1.16.1"));
    EXPECT_TRUE(result.capabilities.supportsSonicSimilarity());

    // The ping succeeds and only the extensions answer with error 40. The sign-in as a whole must
    // then fail as an authentication error, so a refusal at this point is not taken for a server
    // without extensions.
    server.setHandler([](const LoopbackHttpServer::Request& request) {
        if (isPath(request, "getOpenSubsonicExtensions")) {
            return Response::subsonicError(40, "Wrong username or password");
        }
        return Response::subsonicOk();
    });
    EXPECT_THROW(runTask(service().testConnection(server.baseUrl().toString(), QStringLiteral("u1"),
                                                  QStringLiteral("pw"))),
                 SubsonicAuthException);
    test::rememberStubSecrets(server);
}

// A login page at the address: the sign-in names the missing envelope, not
// an unexpected error.
TEST(ServerConnectionStubTest, AWebPageAtTheAddressIsNamedAtSignIn)
{
    LoopbackHttpServer server([](const LoopbackHttpServer::Request&) {
        Response page;
        page.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("text/html")));
        page.body = "<!DOCTYPE html><html><body><form>Sign in</form></body></html>";
        return page;
    });
    // Declared outside the try block because connectErrorText takes the exception itself, and the
    // pointer keeps it alive after the handler ends.
    std::exception_ptr failure;
    try {
        runTask(service().testConnection(server.baseUrl().toString(), QStringLiteral("u1"), QStringLiteral("pw")));
        ADD_FAILURE() << "succeeded";
    } catch (const SubsonicApiException&) {
        failure = std::current_exception();
    }
    // If the sign-in succeeded or threw another type, there is no stored exception to turn into
    // text; the assertion ends the test before a null pointer is passed on.
    ASSERT_TRUE(failure);
    EXPECT_EQ(LoginViewModel::connectErrorText(failure), QStringLiteral("Subsonic response did not include a valid status."));
    test::rememberStubSecrets(server);
}

// Shared by the probe tests as a constant. A test that needs another authentication type changes a
// copy.
const SubsonicAuthConfig kToken{QStringLiteral("u1"), QStringLiteral("pw"), QStringLiteral("1.16.1"),
                                SubsonicAuthType::token};

// The probe asks twice: once without credentials to learn who answers, then with them. The stub
// tells the two requests apart by the u parameter, so each case varies only the second answer
// while the first one stays the same.
TEST(AddressProbeStubTest, Statuses)
{
    // This is an error envelope with code 10, as expected for a ping without credentials, yet it
    // carries the identity fields. The "ok" case can pass only if the identity is read from a
    // failed answer as well.
    const QByteArray identity = R"({"subsonic-response":{"status":"failed","version":"1.16.1","type":"navidrome",)"
                                R"("serverVersion":"0.53","openSubsonic":true,"error":{"code":10,"message":"m"}}})";
    struct Case {
        const char* name;
        std::function<Response(const LoopbackHttpServer::Request&)> authenticated;
        AddressProbeStatus status;
    };
    const std::vector<Case> cases{
        {"ok", [](const auto&) { return Response::subsonicOk(); }, AddressProbeStatus::ok},
        {"error 41", [](const auto&) { return Response::subsonicError(41, "no tokens"); }, AddressProbeStatus::authFailed},
        {"error 70", [](const auto&) { return Response::subsonicError(70, "gone"); }, AddressProbeStatus::unreachable},
        // The code is cut to an integer, as the client reads it.
        {"error 44.5 on HTTP 401",
         [](const auto&) {
             return Response::json(R"({"subsonic-response":{"status":"failed","error":{"code":44.5}}})", 401,
                                   "Unauthorized");
         },
         AddressProbeStatus::authFailed},
        {"no envelope", [](const auto&) { return Response::json(R"({"other":{}})"); }, AddressProbeStatus::unreachable},
    };
    for (const Case& c : cases) {
        // The handler holds the case and the identity by reference. The server is created inside
        // the loop body and destroyed there, before either of them goes away.
        LoopbackHttpServer server([&](const LoopbackHttpServer::Request& request) {
            return request.hasQueryKey(QStringLiteral("u")) ? c.authenticated(request) : Response::json(identity);
        });
        // The slash added to the base address checks how the path is joined: the loop below
        // accepts /rest/ping.view only, without a doubled slash.
        const AddressProbeResult result =
            runTask(probeAddressStatus(server.baseUrl().toString() + QLatin1Char('/'), kToken, kHomeProbeTimeouts));
        EXPECT_EQ(result.status, c.status) << c.name;
        // Each case delivers an identity in the first answer, but it is handed out only with the
        // status ok, so a caller cannot store one from an address that failed the second step.
        EXPECT_EQ(result.fingerprint.has_value(), c.status == AddressProbeStatus::ok) << c.name;
        for (const auto& request : server.requests()) {
            EXPECT_EQ(request.path, QStringLiteral("/rest/ping.view")) << c.name;
        }
        test::rememberStubSecrets(server);
    }
}

// The answer agrees with the expected type and server version but says openSubsonic false where
// true is expected. A partial match must not be enough to send the credentials.
TEST(AddressProbeStubTest, AnotherServerNeverSeesTheCredentials)
{
    LoopbackHttpServer server([](const LoopbackHttpServer::Request&) {
        return Response::json(R"({"subsonic-response":{"status":"ok","version":"1.16.1","type":"navidrome",)"
                              R"("serverVersion":"0.53","openSubsonic":false}})");
    });
    ServerFingerprint expected;
    expected.type = QStringLiteral("navidrome");
    expected.serverVersion = QStringLiteral("0.53");
    expected.openSubsonic = true;
    const AddressProbeResult result =
        runTask(probeAddressStatus(server.baseUrl().toString(), kToken, kHomeProbeTimeouts, expected));
    EXPECT_EQ(result.status, AddressProbeStatus::differentServer);
    // An assertion rather than an expectation, because first() below needs a non-empty list.
    // Exactly one request means that the probe stopped after asking who is there.
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_FALSE(server.requests().first().hasQueryKey(QStringLiteral("u")));
    EXPECT_FALSE(server.requests().first().hasQueryKey(QStringLiteral("t")));
}

TEST(AddressProbeStubTest, RedirectsRefusedPortsAndPlainLegacy)
{
    // The redirect is the answer to the request without credentials. The count of one below shows
    // that this server was not asked again with them.
    LoopbackHttpServer redirecting([](const LoopbackHttpServer::Request&) {
        Response moved = Response::json("", 302, "Found");
        moved.headers.append(qMakePair(QByteArray("Location"), QByteArray("http://127.0.0.1:1/rest/ping.view")));
        return moved;
    });
    EXPECT_EQ(runTask(probeAddressStatus(redirecting.baseUrl().toString(), kToken, kHomeProbeTimeouts)).status,
              AddressProbeStatus::unreachable);
    EXPECT_EQ(redirecting.requests().size(), 1);

    const QString closed = QStringLiteral("http://127.0.0.1:%1").arg(LoopbackHttpServer::closedPort());
    EXPECT_EQ(runTask(probeAddressStatus(closed, kToken, kHomeProbeTimeouts)).status, AddressProbeStatus::unreachable);

    // Only the authentication type differs from kToken, so the result comes from combining a plain
    // password with an http address on a remote host.
    SubsonicAuthConfig legacy = kToken;
    legacy.authType = SubsonicAuthType::legacyPassword;
    // Nothing is sent, so the address need not exist.
    EXPECT_EQ(runTask(probeAddressStatus(QStringLiteral("http://music.example.org"), legacy, kHomeProbeTimeouts)).status,
              AddressProbeStatus::insecureLegacy);
    // The text form carries the name of the enum as a prefix, separated by a dot.
    EXPECT_EQ(addressProbeStatusName(AddressProbeStatus::insecureLegacy), QStringLiteral("AddressProbeStatus.insecureLegacy"));
}

TEST(AddressProbeStubTest, AConnectThatHangsEndsAtTheConnectLimit)
{
    test::HangingConnectPort hanging;
    // Port 0 means that there is no usable port, and the timing below would then prove nothing.
    ASSERT_NE(hanging.port(), 0);
    // The connect limit comes first, the receive limit second. Swapped, the connect could hang for
    // 30 s and break the bound of 15 s, which otherwise leaves ample room above 300 ms for a slow
    // machine.
    const AddressProbeTimeouts timeouts{std::chrono::milliseconds(300), std::chrono::seconds(30)};
    QElapsedTimer elapsed;
    elapsed.start();
    const AddressProbeResult result = runTask(
        probeAddressStatus(QStringLiteral("http://127.0.0.1:%1").arg(hanging.port()), kToken, timeouts));
    EXPECT_EQ(result.status, AddressProbeStatus::unreachable);
    // Far below the receive limit, which alone would have let it wait 30 s.
    EXPECT_LT(elapsed.elapsed(), 15'000);
}

// Runs the fallback against a real server and then uses its result: the version reported by the
// sign-in goes into the configuration for the address probe.
TEST(SupysonicConnectionTest, ClassicServerSignsInWithLegacyAuthentication)
{
    test::SupysonicServer* server = test::SupysonicServer::shared();
    // A null pointer leads to a skip, so the suite can run on machines without that server.
    if (!server) {
        GTEST_SKIP() << "supysonic is not running";
    }
    const ServerConnectionProbeResult result =
        runTask(service().testConnection(server->baseUrl().toString(), server->username(), server->password()));
    EXPECT_TRUE(result.useLegacyAuth);
    EXPECT_EQ(result.apiVersion, QStringLiteral("1.10.2"));

    SubsonicAuthConfig auth{server->username(), server->password(), result.apiVersion, SubsonicAuthType::legacyPassword};
    const AddressProbeResult probe = runTask(probeAddressStatus(server->baseUrl().toString(), auth, kHomeProbeTimeouts));
    EXPECT_EQ(probe.status, AddressProbeStatus::ok);
}

} // namespace
} // namespace tarlo
