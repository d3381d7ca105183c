#include "features/server/data/server_connection_service.h"
#include "features/server/domain/server_config_model.h"
#include "support/task_runner.h"

#include <gtest/gtest.h>

#include <unordered_set>

namespace tarlo {
namespace {

ServerConfigModel sample()
{
    ServerConfigModel model;
    model.id = 4;
    model.name = QStringLiteral("music.example.org");
    model.url = QStringLiteral("https://alice:hunter2@music.example.org/sub");
    model.alternateUrl = QStringLiteral("http://192.168.1.5:4533");
    model.alternateIsInternal = true;
    model.username = QStringLiteral("alice");
    model.password = QStringLiteral("pw-7f3e");
    model.apiVersion = QStringLiteral("1.16.1");
    model.capabilitiesJson = QStringLiteral("{\"extensions\":[]}");
    model.lastSynced = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    return model;
}

TEST(ServerConfigModelTest, EqualityAndHashCoverEveryField)
{
    const ServerConfigModel base = sample();
    EXPECT_EQ(base, sample());
    EXPECT_EQ(base.hash(), sample().hash());
    const std::vector<std::function<void(ServerConfigModel&)>> changes{
        [](auto& m) { m.id = 5; },
        [](auto& m) { m.name.reset(); },
        [](auto& m) { m.url = QStringLiteral("https://music.example.org/sub"); },
        [](auto& m) { m.alternateUrl.reset(); },
        [](auto& m) { m.alternateIsInternal = false; },
        [](auto& m) { m.username = QStringLiteral("bob"); },
        [](auto& m) { m.password = QStringLiteral("other"); },
        [](auto& m) { m.apiVersion = QStringLiteral("1.15.0"); },
        [](auto& m) { m.useLegacyAuth = true; },
        [](auto& m) { m.capabilitiesJson.reset(); },
        [](auto& m) { m.lastSynced.reset(); },
        [](auto& m) { m.lastFullSyncedAt = QDateTime::fromSecsSinceEpoch(1, Qt::UTC); },
    };
    std::unordered_set<std::size_t> hashes{base.hash()};
    for (std::size_t i = 0; i < changes.size(); ++i) {
        ServerConfigModel changed = base;
        changes[i](changed);
        EXPECT_NE(changed, base) << "field " << i;
        hashes.insert(changed.hash());
    }
    EXPECT_EQ(hashes.size(), changes.size() + 1);
}

TEST(ServerConfigModelTest, TextAndJsonShowNoPasswordAndNoUserInfo)
{
    const ServerConfigModel model = sample();
    const QString text = model.toString();
    const QString json = dumpOrderedJson(model.toJson());
    for (const QString& form : {text, json}) {
        EXPECT_FALSE(form.contains(QLatin1String("pw-7f3e"))) << form.toStdString();
        EXPECT_FALSE(form.contains(QLatin1String("hunter2"))) << form.toStdString();
        EXPECT_FALSE(form.contains(QLatin1String("alice:"))) << form.toStdString();
        EXPECT_TRUE(form.contains(QLatin1String("REDACTED")));
    }
    EXPECT_TRUE(text.startsWith(QLatin1String("ServerConfigModel(id: 4, name: music.example.org, "
                                              "url: https://music.example.org/sub, ")));
    EXPECT_EQ(json.left(json.indexOf(QLatin1String(",\"alternateUrl\""))),
              QStringLiteral("{\"id\":4,\"name\":\"music.example.org\",\"url\":\"https://music.example.org/sub\""));
    EXPECT_TRUE(json.contains(QLatin1String("\"lastSynced\":\"2023-11-14T22:13:20.000Z\",\"lastFullSyncedAt\":null}")));
}

TEST(ServerConfigModelTest, RolesAndAccountKey)
{
    ServerConfigModel model = sample();
    EXPECT_EQ(model.urlForRole(ServerAddressRole::internal), *model.alternateUrl);
    EXPECT_EQ(model.urlForRole(ServerAddressRole::external), model.url);
    model.alternateIsInternal = false;
    EXPECT_EQ(model.urlForRole(ServerAddressRole::internal), model.url);
    model.alternateUrl.reset();
    EXPECT_EQ(model.urlForRole(ServerAddressRole::external), model.url);

    ServerConfigModel a;
    a.url = QStringLiteral("HTTPS://Music.Example.org:443/");
    a.username = QStringLiteral(" alice ");
    ServerConfigModel b;
    b.url = QStringLiteral("https://music.example.org");
    b.username = QStringLiteral("alice");
    EXPECT_EQ(a.accountKey(), b.accountKey());
    EXPECT_EQ(a.accountKey().size(), 32);
    EXPECT_EQ(a.accountKey(), a.accountKey().toLower());
}

TEST(ServerConfigModelTest, ReachableAddressFollowsTheNetworkOrder)
{
    struct Case {
        const char* what;
        bool secondAddress;
        NetworkType network;
        bool vpn;
        QStringList answering;
        std::optional<QString> expected;
        QStringList probed;
    };
    const QString home = QStringLiteral("http://192.168.1.5:4533");
    const QString outside = QStringLiteral("https://alice:hunter2@music.example.org/sub");
    const Case cases[] = {
        {"one address is not probed", false, NetworkType::wifi, false, {}, outside, {}},
        {"home first on wifi", true, NetworkType::wifi, false, {home, outside}, home, {home}},
        {"outside first on cellular", true, NetworkType::cellular, false, {home, outside}, outside, {outside}},
        {"a vpn lets home come first", true, NetworkType::cellular, true, {home, outside}, home, {home}},
        {"falls back in order", true, NetworkType::wifi, false, {outside}, outside, {home, outside}},
        {"none answers", true, NetworkType::wifi, false, {}, std::nullopt, {home, outside}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ServerConfigModel model = sample();
        if (!c.secondAddress) {
            model.alternateUrl.reset();
        }
        QStringList probed;
        const QStringList answering = c.answering;
        ServerConfigModel::AddressProbe probe = [&probed, answering](QString address,
                                                                     ServerAddressRole) -> QCoro::Task<bool> {
            probed.append(address);
            co_return answering.contains(address);
        };
        EXPECT_EQ(test::runTask(model.resolveReachableAddress(c.network, probe, c.vpn)), c.expected);
        EXPECT_EQ(probed, c.probed);
    }
}

TEST(ServerAddressTest, NormalizeAndParse)
{
    const std::vector<std::pair<const char*, const char*>> cases{
        {"HTTPS://Music.Example.ORG:443/", "https://music.example.org"},
        {"http://host:80/rest//", "http://host/rest"},
        {"https://host:8443/a/", "https://host:8443/a"},
        {"https://u:p@host/x?y=1#f", "https://host/x"},
        {"  not a url//  ", "not a url"},
    };
    for (const auto& [given, expected] : cases) {
        EXPECT_EQ(normalizeServerUrl(QLatin1String(given)), QLatin1String(expected)) << given;
    }
    EXPECT_FALSE(parseServerUri(QStringLiteral("music.example.org")));
    EXPECT_FALSE(parseServerUri(QStringLiteral("https://")));
    EXPECT_TRUE(parseServerUri(QStringLiteral(" https://host/ ")));
    EXPECT_EQ(userInfoOf(QStringLiteral("https://a:b@host/x@y")), QStringLiteral("a:b"));
    EXPECT_EQ(withUserInfo(QStringLiteral("https://host/x"), QStringLiteral("a:b")), QStringLiteral("https://a:b@host/x"));
    EXPECT_EQ(withoutUserInfo(QStringLiteral("https://a:b@host/x")), QStringLiteral("https://host/x"));
}

TEST(ServerAddressTest, LocalHosts)
{
    for (const char* host : {"nas", "box.lan", "10.1.2.3", "172.16.0.1", "172.31.255.1", "192.168.1.1", "[fd00::1]",
                             "127.0.0.1", "::1", "169.254.1.1", "media.local", "x.home.arpa", "y.internal"}) {
        EXPECT_TRUE(isLocalHost(QLatin1String(host))) << host;
    }
    for (const char* host : {"172.32.0.1", "music.example.org", "8.8.8.8", "2001:db8::1"}) {
        EXPECT_FALSE(isLocalHost(QLatin1String(host))) << host;
    }
}

TEST(ServerAddressTest, RetainedAccountMatch)
{
    const StoredServerAddresses row{QStringLiteral("alice"), QStringLiteral("https://music.example.org"),
                                    QStringLiteral("http://192.168.1.5:4533"), true};
    ServerConfigModel model;
    model.username = QStringLiteral("alice ");
    model.url = QStringLiteral("HTTPS://music.example.org/");
    // Same primary, no second address in the model: the row's second stays.
    EXPECT_EQ(addressCandidates(row, model), (AddressCandidate{true, row.alternateUrl}));
    // Only the row's second address given: still the same account.
    model.url = QStringLiteral("http://192.168.1.5:4533");
    EXPECT_EQ(addressCandidates(row, model), (AddressCandidate{true, row.alternateUrl}));
    model.url = QStringLiteral("https://other.example.org");
    EXPECT_FALSE(addressCandidates(row, model));
    model.url = row.url;
    model.username = QStringLiteral("bob");
    EXPECT_FALSE(addressCandidates(row, model));
}

TEST(ServerFingerprintTest, WriteAndDecode)
{
    ServerFingerprint fingerprint;
    fingerprint.type = QStringLiteral("navidrome");
    fingerprint.serverVersion = QStringLiteral("0.53.0");
    fingerprint.openSubsonic = true;

    EXPECT_EQ(writeServerFingerprint(QStringLiteral("not json"), fingerprint),
              QStringLiteral("{\"serverFingerprint\":{\"type\":\"navidrome\",\"serverVersion\":\"0.53.0\","
                             "\"openSubsonic\":true}}"));
    const QString kept = writeServerFingerprint(
        QStringLiteral("{\"tarlo\":{\"a\":\"1\"},\"extensions\":[],\"serverFingerprint\":{}}"), fingerprint);
    EXPECT_TRUE(kept.startsWith(QLatin1String("{\"tarlo\":{\"a\":\"1\"},\"extensions\":[],\"serverFingerprint\":{\"type\"")))
        << kept.toStdString();
    EXPECT_EQ(decodeServerFingerprint(kept), fingerprint);

    EXPECT_FALSE(decodeServerFingerprint(
        QStringLiteral("{\"serverFingerprint\":{\"type\":null,\"serverVersion\":null,\"openSubsonic\":false,"
                       "\"version\":\"1.10.2\"}}")));
    ServerFingerprint classic;
    classic.version = QStringLiteral("1.10.2");
    classic.error = QStringLiteral("10:Missing parameter");
    const QString stored = writeServerFingerprint(std::nullopt, classic);
    EXPECT_TRUE(stored.contains(QLatin1String("\"error\":{\"code\":\"10\",\"message\":\"Missing parameter\"}")));
    EXPECT_EQ(decodeServerFingerprint(stored), classic);
    EXPECT_FALSE(decodeServerFingerprint(QStringLiteral("  ")));
    EXPECT_FALSE(decodeServerFingerprint(QStringLiteral("{bad")));
}

TEST(ServerConnectionServiceTest, ClassicApiVersions)
{
    EXPECT_TRUE(apiVersionBelow(QStringLiteral("1.10.2"), 1, 13));
    EXPECT_TRUE(apiVersionBelow(QStringLiteral("1.12"), 1, 13));
    EXPECT_FALSE(apiVersionBelow(QStringLiteral("1.13.0"), 1, 13));
    EXPECT_FALSE(apiVersionBelow(QStringLiteral("1.16.1"), 1, 13));
    EXPECT_FALSE(apiVersionBelow(QString(), 1, 13));
    EXPECT_FALSE(apiVersionBelow(QStringLiteral("x.y"), 1, 13));
}

} // namespace
} // namespace tarlo
