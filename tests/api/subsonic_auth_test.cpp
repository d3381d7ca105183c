/*
 * Fixes what SubsonicApiClient and its helpers put into URLs: the parameters of both
 * authentication modes, percent encoding, the joining of base paths, and what is left of a URL
 * once its credentials are hidden or removed. Parameter order is compared as well as presence.
 * Token mode draws a new salt per call, so the tests recompute the token or compare two results
 * and never expect a fixed one. No request is sent; the interceptors are called directly on
 * hand-made requests.
 */
#include "api/subsonic_api_client.h"
#include "api/subsonic_auth.h"
#include "api/subsonic_interceptors.h"
#include "api/url_credentials.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QUrlQuery>

#include <gtest/gtest.h>

using namespace tarlo;

namespace {

// The tests for the legacy mode start from this too and change authType afterwards.
SubsonicAuthConfig tokenConfig(const QString& password = QStringLiteral("sesame"))
{
    return SubsonicAuthConfig{QStringLiteral("alice"), password, QStringLiteral("1.16.1"), SubsonicAuthType::token};
}

// Keeps order and duplicates, so comparing the list also catches a parameter that was added twice
// or in the wrong place.
QStringList keysOf(const QueryParams& params)
{
    QStringList keys;
    for (const auto& [k, v] : params) {
        keys << k;
    }
    return keys;
}

} // namespace

TEST(SubsonicAuthParameters, TokenModeCarriesFreshSaltAndMatchingToken)
{
    // Not plain ASCII on purpose: "ä" is the bytes C3 A4 in UTF-8 but E4 in Latin-1, so a token
    // hashed from the wrong encoding would not match.
    const QString password = QStringLiteral("pässwörd");
    const QueryParams first = subsonicAuthParameters(tokenConfig(password));
    const QueryParams second = subsonicAuthParameters(tokenConfig(password));
    EXPECT_EQ(keysOf(first), (QStringList{"u", "v", "c", "f", "s", "t"}));
    EXPECT_EQ(queryValue(first, "c"), QStringLiteral("Tarlo [Linux]"));
    EXPECT_EQ(queryValue(first, "f"), QStringLiteral("json"));
    for (const QueryParams& params : {first, second}) {
        const QString salt = queryValue(params, "s");
        EXPECT_TRUE(QRegularExpression("^[0-9a-f]{12}$").match(salt).hasMatch()) << salt.toStdString();
        // The token is the MD5 of the password followed by the salt, in lower-case hex. It is
        // recomputed from the salt in the same parameter set, so salt and token must belong
        // together.
        const QByteArray expected =
            QCryptographicHash::hash(password.toUtf8() + salt.toUtf8(), QCryptographicHash::Md5).toHex();
        EXPECT_EQ(queryValue(params, "t"), QString::fromLatin1(expected));
    }
    // The password is the same, so a repeated salt would repeat the token as well.
    EXPECT_NE(queryValue(first, "s"), queryValue(second, "s"));
}

TEST(SubsonicAuthParameters, LegacyModeHexEncodesUtf8Password)
{
    SubsonicAuthConfig config = tokenConfig(QStringLiteral("é1"));
    config.authType = SubsonicAuthType::legacyPassword;
    const QueryParams params = subsonicAuthParameters(config);
    EXPECT_EQ(keysOf(params), (QStringList{"u", "v", "c", "f", "p"}));
    // "é" is C3 A9 in UTF-8 and "1" is 31, which gives c3a931 after the prefix.
    EXPECT_EQ(queryValue(params, "p"), QStringLiteral("enc:c3a931"));
}

TEST(SubsonicAuthInterceptor, RemovesTheOtherModesParameters)
{
    SubsonicAuthConfig legacy = tokenConfig();
    legacy.authType = SubsonicAuthType::legacyPassword;
    SubsonicAuthInterceptor legacyInterceptor(legacy);
    SubsonicRequest request;
    // The t and s belong to token mode and the u to another user. The interceptor must drop all
    // three before adding its own set, so u appears once, behind the untouched id.
    request.query = {{"id", "7"}, {"t", "stale"}, {"s", "stale"}, {"u", "mallory"}};
    legacyInterceptor.onRequest(request);
    EXPECT_EQ(keysOf(request.query), (QStringList{"id", "u", "v", "c", "f", "p"}));
    EXPECT_EQ(queryValue(request.query, "u"), QStringLiteral("alice"));

    SubsonicAuthInterceptor tokenInterceptor(tokenConfig());
    SubsonicRequest tokenRequest;
    // The reverse direction: a legacy password left in the query must not travel along with a
    // token.
    tokenRequest.query = {{"p", "enc:00"}};
    tokenInterceptor.onRequest(tokenRequest);
    EXPECT_FALSE(keysOf(tokenRequest.query).contains("p"));
    EXPECT_TRUE(keysOf(tokenRequest.query).contains("t"));
}

TEST(QueryEncoding, ReservedCharactersAreEncodedInValues)
{
    struct Case {
        QString value;
        QString encoded;
    };
    // A raw "+" may be read as a space on the other side, "&" and "=" would split the value into
    // further parameters, and "#" would end the query. "Í" becomes its two UTF-8 bytes, C3 8D.
    const Case cases[] = {
        {"C++", "C%2B%2B"},
        {"a b", "a%20b"},
        {"R&B=soul", "R%26B%3Dsoul"},
        {"Ísland", "%C3%8Dsland"},
        {"#1?", "%231%3F"},
    };
    for (const Case& c : cases) {
        const QUrl url = withQuery(QUrl("http://h/rest/search3.view"), {{"query", c.value}});
        EXPECT_EQ(url.query(QUrl::FullyEncoded), QStringLiteral("query=") + c.encoded) << c.value.toStdString();
        // Reading the URL back must give the original text, which would catch a value encoded
        // twice.
        EXPECT_EQ(queryValue(queryParamsOf(url), "query"), c.value);
    }
}

TEST(SubsonicApiClient, RestUriJoinsBasePathWithoutDoubleSlashes)
{
    struct Case {
        QString base;
        QString path;
        QString expected;
    };
    // With or without a trailing slash on the base, the result must be the same path, with and
    // without a subfolder in front.
    const Case cases[] = {
        {"http://h:4040/music/", "/rest/ping.view", "/music/rest/ping.view"},
        {"http://h:4040/music", "/rest/ping.view", "/music/rest/ping.view"},
        {"http://h:4040", "/rest/ping.view", "/rest/ping.view"},
        {"http://h:4040/", "/rest/ping.view", "/rest/ping.view"},
    };
    for (const Case& c : cases) {
        SubsonicApiClient client(tokenConfig(), c.base);
        EXPECT_EQ(client.restUri(c.path).path(), c.expected) << c.base.toStdString();
    }
}

TEST(SubsonicApiClient, IdentityKeyIsKeyedAndNotABarePasswordHash)
{
    SubsonicApiClientOptions options;
    options.identitySecret = QByteArray("install-secret-1");
    SubsonicApiClient a(tokenConfig(), "http://h/", options);
    SubsonicApiClient same(tokenConfig(), "http://h", options);
    options.identitySecret = QByteArray("install-secret-2");
    SubsonicApiClient otherSecret(tokenConfig(), "http://h", options);
    SubsonicApiClient otherPassword(tokenConfig("other"), "http://h", SubsonicApiClientOptions{});

    // The plain SHA-256 of the server, user, password and mode written as a JSON list. The
    // identity key must differ from it, since the secret has to be part of the key.
    const QByteArray bare = QCryptographicHash::hash(R"(["http://h","alice","sesame","token"])",
                                                     QCryptographicHash::Sha256)
                                .toHex();
    EXPECT_EQ(a.identityKey(), same.identityKey()); // one trailing "/" does not matter
    EXPECT_NE(a.identityKey(), otherSecret.identityKey());
    EXPECT_NE(a.identityKey(), otherPassword.identityKey());
    EXPECT_NE(a.identityKey(), QString::fromLatin1(bare));
    // 64 hex digits, the length of a 256-bit digest.
    EXPECT_EQ(a.identityKey().size(), 64);
}

TEST(MediaUrls, BuildersAddTheirParametersAfterAuthentication)
{
    SubsonicApiClient client(tokenConfig(), "http://h:4040/music/");
    const auto keys = [](const QUrl& url) { return keysOf(queryParamsOf(url)); };
    // The common front of the media URLs below. A builder's own parameters have to follow these
    // six, not mix with them.
    const QStringList auth{"u", "v", "c", "f", "s", "t"};

    EXPECT_EQ(keys(client.coverArtUrl("al-1")), auth + QStringList({"id"}));
    EXPECT_EQ(keys(client.coverArtUrl("al-1", 300)), auth + QStringList({"id", "size"}));
    EXPECT_EQ(client.coverArtUrl("al-1").path(), "/music/rest/getCoverArt.view");
    EXPECT_EQ(keys(client.streamUri("s1")), auth + QStringList({"id"}));
    // An offset of 0 is the start of the song, so it adds no timeOffset.
    EXPECT_EQ(keys(client.streamUri("s1", std::nullopt, std::nullopt, 0)), auth + QStringList({"id"}));
    // The arguments are format, bit rate and offset, but in the URL maxBitRate comes before
    // format.
    const QUrl full = client.streamUri("s1", QStringLiteral("mp3"), 128, 95);
    EXPECT_EQ(keys(full), auth + QStringList({"id", "maxBitRate", "format", "timeOffset"}));
    EXPECT_EQ(queryValue(queryParamsOf(full), "timeOffset"), "95");
    EXPECT_EQ(client.downloadUri("s1").path(), "/music/rest/download.view");
    // Every URL has its own salt.
    EXPECT_NE(queryValue(queryParamsOf(client.streamUri("s1")), "s"),
              queryValue(queryParamsOf(client.streamUri("s1")), "s"));
}

TEST(MediaUrls, CoverArtRequestsOfThisServerAreReauthenticated)
{
    SubsonicApiClientOptions options;
    // A second address of the same server. Requests that were built for either address have to be
    // recognised, whether or not the configured one ends in a slash.
    options.serverUrls = {"https://music.example.org/sub/", "http://192.168.1.5:4533"};
    SubsonicApiClient client(tokenConfig(), "https://music.example.org/sub", options);

    struct Case {
        QString request;
        bool rewritten;
    };
    // A request is rewritten when its host and base path match one of the server's addresses and
    // it names an id. The first row matches the second address and the next row the client's own.
    // The last three fail in turn on the host, on a path outside /sub, and on the missing id.
    const Case cases[] = {
        {"http://192.168.1.5:4533/rest/getCoverArt.view?id=al-1&size=64&s=old&t=old&u=bob&keep=1", true},
        {"https://music.example.org/sub/rest/getCoverArt.view?id=al-2&p=enc:41", true},
        {"https://other.example.org/sub/rest/getCoverArt.view?id=al-1&s=old", false},
        {"https://music.example.org/elsewhere/rest/getCoverArt.view?id=al-1&s=old", false},
        {"https://music.example.org/sub/rest/getCoverArt.view?size=64&s=old", false},
    };
    for (const Case& c : cases) {
        const QUrl request(c.request);
        const QUrl answer = client.coverArtRequestUri(request);
        // Must come back exactly as it was, old salt included, so this client's credentials never
        // go to a URL that is not its own.
        if (!c.rewritten) {
            EXPECT_EQ(answer, request) << c.request.toStdString();
            continue;
        }
        const QueryParams params = queryParamsOf(answer);
        EXPECT_NE(queryValue(params, "s"), "old");
        EXPECT_NE(queryValue(params, "t"), "old");
        EXPECT_EQ(queryValue(params, "u"), "alice");
        // The client is in token mode, so the p=enc:41 of the second row has to go.
        EXPECT_FALSE(keysOf(params).contains("p"));
        EXPECT_EQ(queryValue(params, "id"), queryValue(queryParamsOf(request), "id"));
        // Only the first row has these two; parameters that are not credentials must survive the
        // rewrite.
        if (c.request.contains("keep=1")) {
            EXPECT_EQ(queryValue(params, "keep"), "1");
            EXPECT_EQ(queryValue(params, "size"), "64");
        }
    }
}

TEST(UrlCredentials, LoggedUrlsNeverShowCredentialValues)
{
    // Credentials sit in two places here, before the host and in the query. "bob" is in both, so
    // hiding only one of them would still fail the check below.
    const QUrl url("http://bob:hunter2@h/rest/ping.view?u=bob&t=abcdef&s=123456&p=enc:7365&apiKey=KEY&id=9");
    const QString logged = loggableUrl(url);
    for (const char* secret : {"bob", "hunter2", "abcdef", "123456", "enc:7365", "KEY"}) {
        EXPECT_FALSE(logged.contains(QLatin1String(secret))) << logged.toStdString();
    }
    EXPECT_TRUE(logged.contains("u=REDACTED"));
    EXPECT_TRUE(logged.contains("id=9"));
    // Logging keeps the parameter names and masks the values, while stripping removes the
    // parameters and the user part altogether, so only id=9 is left.
    const QUrl stripped = stripUrlCredentials(url);
    EXPECT_EQ(stripped.toString(), QStringLiteral("http://h/rest/ping.view?id=9"));
}
