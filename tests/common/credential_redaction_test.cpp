#include <gtest/gtest.h>

#include "common/app_logger.h"
#include "common/credential_redaction.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QTimeZone>

#include <nlohmann/json.hpp>

#include <ostream>

static void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace tarlo {
namespace {

struct TextCase {
    const char* name;
    QString input;
    QString expected;
};

void PrintTo(const TextCase& c, std::ostream* os)
{
    *os << c.name;
}

// redactCredentials

class RedactCredentials : public testing::TestWithParam<TextCase> {};

TEST_P(RedactCredentials, ReplacesOnlyTheSecret)
{
    EXPECT_EQ(redactCredentials(GetParam().input), GetParam().expected);
}

const QString kLoneHigh = QString(QChar(0xD800));

INSTANTIATE_TEST_SUITE_P(
    Cases, RedactCredentials,
    testing::Values(
        TextCase{"UserInfoAndSubsonicParameters",
                 QStringLiteral("GET https://alice:s3cret@music.example.org/rest/ping.view?u=alice&t=26719a&s=c19b2d&f=json"),
                 QStringLiteral("GET https://music.example.org/rest/ping.view?u=REDACTED&t=REDACTED&s=REDACTED&f=json")},
        TextCase{"SchemeRelativeUserInfo", QStringLiteral("//bob:pw@cdn.example.net/a"),
                 QStringLiteral("//cdn.example.net/a")},
        TextCase{"TwicePercentEncodedParameters",
                 QStringLiteral("target=https%253A%252F%252Fh%252Frest%253Fu%253Dbob%2526t%253Dtok%2526v%253D1"),
                 QStringLiteral("target=https%253A%252F%252Fh%252Frest%253Fu%253DREDACTED%2526t%253DREDACTED%2526v%253D1")},
        TextCase{"OncePercentEncodedParameter", QStringLiteral("next=%2Frest%3Fp%3Dhunter2%26id%3D7"),
                 QStringLiteral("next=%2Frest%3Fp%3DREDACTED%26id%3D7")},
        TextCase{"HtmlEscapedAmpersand", QStringLiteral("a?id=1&amp;t=abc&amp;x=2"),
                 QStringLiteral("a?id=1&amp;t=REDACTED&amp;x=2")},
        TextCase{"ParameterNamesIgnoreCaseInText", QStringLiteral("/rest/x?U=alice&ApiKey=k1"),
                 QStringLiteral("/rest/x?U=REDACTED&ApiKey=REDACTED")},
        TextCase{"SingleLetterNameNeedsIntroducer", QStringLiteral("s=1 t=2 access_token=abc"),
                 QStringLiteral("s=1 t=2 access_token=REDACTED")},
        TextCase{"QuotedPasswordWithBlank", QStringLiteral(R"(login password="my secret pass" ok)"),
                 QStringLiteral(R"(login password="REDACTED" ok)")},
        TextCase{"JsonMember", QStringLiteral(R"({"password": "p@ss word", "user": "x"})"),
                 QStringLiteral(R"({"password": "REDACTED", "user": "x"})")},
        TextCase{"EscapedJsonMember", QStringLiteral(R"({\"salt\":\"abc\"})"), QStringLiteral(R"({\"salt\":\"REDACTED\"})")},
        TextCase{"SingleQuotedValue", QStringLiteral("secret='a b'"), QStringLiteral("secret='REDACTED'")},
        TextCase{"UnquotedValueEndsAtSeparator", QStringLiteral("passwd: hunter2, next"), QStringLiteral("passwd: REDACTED, next")},
        TextCase{"ApiKeyVariants", QStringLiteral("api-key=1 API_KEY: 2"), QStringLiteral("api-key=REDACTED API_KEY: REDACTED")},
        TextCase{"SetCookieLine", QStringLiteral("Set-Cookie: session=abc; Path=/; HttpOnly\nnext line"),
                 QStringLiteral("Set-Cookie: REDACTED\nnext line")},
        TextCase{"CookieHeader", QStringLiteral("cookie=a=b; c=d"), QStringLiteral("cookie=REDACTED")},
        TextCase{"JsonWebToken", QStringLiteral("id eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.sig-nat_ure rest"),
                 QStringLiteral("id REDACTED rest")},
        TextCase{"BearerToken", QStringLiteral("sent Bearer abc.def~ghi/jk= now"), QStringLiteral("sent Bearer REDACTED now")},
        TextCase{"AuthorizationWithScheme", QStringLiteral("Authorization: Basic YWxpY2U6c2VjcmV0; next"),
                 QStringLiteral("Authorization: Basic REDACTED; next")},
        TextCase{"AuthorizationQuoted", QStringLiteral(R"(headers {"Authorization": "Token abcd"})"),
                 QStringLiteral(R"(headers {"Authorization": "Token REDACTED"})")},
        // ECMAScript's \s covers Unicode white space: the value starts after the
        // no-break space and ends at the line separator.
        TextCase{"UnicodeWhiteSpaceAroundValue", QStringLiteral("password=\u00a0hunter2\u2028rest"),
                 QStringLiteral("password=\u00a0REDACTED\u2028rest")},
        TextCase{"NoBreakSpaceEndsUserInfoScan", QStringLiteral("see //a\u00a0b:pw@h"), QStringLiteral("see //a\u00a0b:pw@h")},
        TextCase{"LoneSurrogateDoesNotStopRedaction",
                 kLoneHigh + QStringLiteral(" https://bob:pw@h.example/rest?t=tok ") + kLoneHigh,
                 kLoneHigh + QStringLiteral(" https://h.example/rest?t=REDACTED ") + kLoneHigh},
        TextCase{"NothingToRedact", QStringLiteral("Played 3 songs from passage"), QStringLiteral("Played 3 songs from passage")}));

// redactServerAddresses

struct HostCase {
    const char* name;
    QString input;
    QString host;
    QString expected;
};

void PrintTo(const HostCase& c, std::ostream* os)
{
    *os << c.name;
}

class RedactServerAddresses : public testing::TestWithParam<HostCase> {};

TEST_P(RedactServerAddresses, ReplacesAddressesWithPlaceholder)
{
    EXPECT_EQ(redactServerAddresses(GetParam().input, GetParam().host), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RedactServerAddresses,
    testing::Values(
        HostCase{"SchemeAndAuthorityKeepPath",
                 QStringLiteral("GET https://music.example.org:4533/rest/ping.view?u=REDACTED&t=REDACTED&s=REDACTED"), {},
                 QStringLiteral("GET <server>/rest/ping.view?u=REDACTED&t=REDACTED&s=REDACTED")},
        HostCase{"SocketErrorFragments",
                 QStringLiteral("Connection refused (OS Error: Connection refused, errno = 111), address = 10.0.0.5, port = 4533"),
                 {}, QStringLiteral("Connection refused (OS Error: Connection refused, errno = 111)")},
        HostCase{"FailedHostLookup", QStringLiteral("Failed host lookup: 'music.example.org' (OS Error)"), {},
                 QStringLiteral("Failed host lookup: '<server>' (OS Error)")},
        HostCase{"SchemeRelativeAuthority", QStringLiteral("cover //cdn.example.net/img.png"), {},
                 QStringLiteral("cover <server>/img.png")},
        HostCase{"SourcePositionsStay", QStringLiteral("at load (src/common/app_logger.cpp:123) startup_timeline.h:4567 Main.kt:88"),
                 {}, QStringLiteral("at load (src/common/app_logger.cpp:123) startup_timeline.h:4567 Main.kt:88")},
        HostCase{"HostWithFourDigitPort", QStringLiteral("connect to music.example.org:4533 failed"), {},
                 QStringLiteral("connect to <server> failed")},
        HostCase{"HostWithoutPortNeedsGivenHost", QStringLiteral("lookup music.example.org failed"), {},
                 QStringLiteral("lookup music.example.org failed")},
        HostCase{"Ipv4WithPort", QStringLiteral("peer 192.168.1.20:4533 reset"), {}, QStringLiteral("peer <server> reset")},
        HostCase{"BracketedIpv6WithZoneAndPort", QStringLiteral("peer [fe80::1%eth0]:4533 reset"), {},
                 QStringLiteral("peer <server> reset")},
        HostCase{"BracketedMappedIpv4", QStringLiteral("peer [::ffff:192.0.2.1]:80 and [a.b] stay? [::1"), {},
                 QStringLiteral("peer <server> and [a.b] stay? [<server>")},
        HostCase{"BareIpv6", QStringLiteral("peer fe80::1 and 2001:0db8:0000:0000:0000:ff00:0042:8329 gone"), {},
                 QStringLiteral("peer <server> and <server> gone")},
        HostCase{"GivenHostAsWholeWord", QStringLiteral("music.example.org:80 and MUSIC.example.org; not music.example.organ"),
                 QStringLiteral("music.example.org"), QStringLiteral("<server> and <server>; not music.example.organ")},
        HostCase{"GivenHostMatchedLiterally", QStringLiteral("aab.example and a+b.example and axbxexample"),
                 QStringLiteral("a+b.example"), QStringLiteral("aab.example and <server> and axbxexample")},
        HostCase{"GivenHostWithLoneSurrogate", QStringLiteral("lookup a") + kLoneHigh + QStringLiteral("b.example failed"),
                 QStringLiteral("a") + kLoneHigh + QStringLiteral("b.example"), QStringLiteral("lookup <server> failed")},
        HostCase{"GivenBracketedIpv6Host", QStringLiteral("closed [::1] early"), QStringLiteral("[::1]"),
                 QStringLiteral("closed <server> early")}));

// redactForExport

class RedactForExport : public testing::TestWithParam<HostCase> {};

TEST_P(RedactForExport, DecodesThenRedactsEverything)
{
    EXPECT_EQ(redactForExport(GetParam().input, GetParam().host), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RedactForExport,
    testing::Values(
        HostCase{"HomeDirectory", QStringLiteral("open /home/alice/Music/song.flac"), {},
                 QStringLiteral("open ~/Music/song.flac")},
        HostCase{"MacHomeDirectory", QStringLiteral("/Users/bob/x"), {}, QStringLiteral("~/x")},
        HostCase{"WindowsUsersFolder", QStringLiteral(R"(C:\Users\alice\Music)"), {}, QStringLiteral(R"(C:\Users\~\Music)")},
        HostCase{"TwiceEncodedCredential", QStringLiteral("u=https%253A%252F%252Fh.example%252Frest%253Fp%253Dsecret"), {},
                 QStringLiteral("u=<server>/rest?p=REDACTED")},
        HostCase{"MalformedUtf8", QStringLiteral("%C3%28 ok"), {}, QStringLiteral("\ufffd( ok")},
        HostCase{"GivenHost", QStringLiteral("see music.example.org now"), QStringLiteral("music.example.org"),
                 QStringLiteral("see <server> now")}));

// URI operations

TEST(CredentialUri, ParametersRemovedAndRedactedIgnoringCase)
{
    const QUrl uri(QStringLiteral("https://bob:pw@h.example/rest/ping.view?u=bob&t=x&s=y&f=json&U=Bob&id=1&id=2"));
    EXPECT_EQ(redactCredentialParameters(uri).toString(), QStringLiteral("https://h.example/rest/ping.view?f=json&id=1&id=2"));
    EXPECT_EQ(redactCredentialQuery(uri).toString(),
              QStringLiteral("https://h.example/rest/ping.view?u=REDACTED&t=REDACTED&s=REDACTED&f=json&U=REDACTED&id=2"));
    EXPECT_EQ(redactCredentialParameters(QUrl(QStringLiteral("https://h.example/x?u=1"))).toString(),
              QStringLiteral("https://h.example/x"));
    // Other parameters keep their encoding: an encoded "&" stays inside its value.
    const QUrl encoded(QStringLiteral("https://h.example/x?t=a%20b&x=%2F%26y&name=Caf%C3%A9"));
    EXPECT_EQ(redactCredentialParameters(encoded).toString(QUrl::FullyEncoded),
              QStringLiteral("https://h.example/x?x=%2F%26y&name=Caf%C3%A9"));
    EXPECT_EQ(redactCredentialQuery(encoded).toString(QUrl::FullyEncoded),
              QStringLiteral("https://h.example/x?t=REDACTED&x=%2F%26y&name=Caf%C3%A9"));
}

TEST(CredentialUri, OneKeyTableInAnyLetterCase)
{
    const struct {
        const char* key;
        bool credential;
    } cases[] = {
        {"u", true},       {"U", true},      {"t", true},       {"S", true},      {"p", true},
        {"apiKey", true},  {"APIKEY", true}, {"api_key", true}, {"Api_Key", true}, {"v", false},
        {"c", false},      {"id", false},    {"us", false},     {"token", false}, {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isCredentialQueryKey(QString::fromLatin1(c.key)), c.credential) << c.key;
        // Every URI operation reads the same table.
        const QUrl uri(QStringLiteral("https://h.example/x?%1=secret&n=1").arg(QLatin1String(c.key)));
        if (*c.key == 0) {
            continue;
        }
        EXPECT_EQ(uriHasCredentials(uri), c.credential) << c.key;
        EXPECT_EQ(redactCredentialQuery(uri).toString().contains("secret"), !c.credential) << c.key;
        EXPECT_EQ(redactCredentialParameters(uri).toString().contains("secret"), !c.credential) << c.key;
    }
    EXPECT_EQ(loggableUrl(QUrl(QStringLiteral("https://bob:pw@h.example/rest/x?U=bob&T=abc&id=1"))),
              QStringLiteral("https://h.example/rest/x?U=REDACTED&T=REDACTED&id=1"));
}

TEST(CredentialUri, HasCredentials)
{
    const struct {
        const char* uri;
        bool expected;
    } cases[] = {
        {"https://h.example/rest?U=x", true},
        {"https://h.example/rest?apikey=1", true},
        {"https://bob@h.example/", true},
        {"https://h.example/rest?id=1&token=2", false},
        {"https://h.example/", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(uriHasCredentials(QUrl(QString::fromLatin1(c.uri))), c.expected) << c.uri;
    }
}

// JSON export

TEST(RedactJsonForExport, KeepsOrderAndRedactsKeysAndTexts)
{
    const auto value = nlohmann::ordered_json::parse(
        R"({"url":"https://bob:pw@h.example/x?t=1","/home/alice/k":[1,2.5,true,null,"password=abc"],"n":{},"l":[]})");
    EXPECT_EQ(redactJsonForExport(value), QStringLiteral("{\n"
                                                         "  \"url\": \"<server>/x?t=REDACTED\",\n"
                                                         "  \"~/k\": [\n"
                                                         "    1,\n"
                                                         "    2.5,\n"
                                                         "    true,\n"
                                                         "    null,\n"
                                                         "    \"password=REDACTED\"\n"
                                                         "  ],\n"
                                                         "  \"n\": {},\n"
                                                         "  \"l\": []\n"
                                                         "}"));
}

TEST(RedactJsonForExport, VariantValuesIncludingTimes)
{
    const QDateTime at(QDate(2026, 1, 2), QTime(3, 4, 5, 6), Qt::UTC);
    const QVariantMap map{{QStringLiteral("at"), at},
                          {QStringLiteral("token=abc"), 1},
                          {QStringLiteral("list"), QVariantList{QStringLiteral("/home/x/y"), 1.0, false}}};
    EXPECT_EQ(redactJsonForExport(QVariant(map)), QStringLiteral("{\n"
                                                                 "  \"at\": \"2026-01-02T03:04:05.006Z\",\n"
                                                                 "  \"list\": [\n"
                                                                 "    \"~/y\",\n"
                                                                 "    1.0,\n"
                                                                 "    false\n"
                                                                 "  ],\n"
                                                                 "  \"token=REDACTED\": 1\n"
                                                                 "}"));
}

// Uncaught errors

TEST(ReportUncaughtError, RecordsRedactedErrorWithStackAndCountsAsHandled)
{
    EXPECT_TRUE(reportUncaughtErrorRedacted(QStringLiteral("boom at https://h.example/rest?p=pw1"),
                                            QStringLiteral("#0 main\n#1 start\n")));
    const QList<LogEntry> warnings = AppLogger::warningEntries();
    ASSERT_FALSE(warnings.isEmpty());
    EXPECT_EQ(warnings.last().level, QStringLiteral("ERROR"));
    EXPECT_EQ(warnings.last().text, QStringLiteral("Unhandled Exception: boom at <server>/rest?p=REDACTED\n#0 main\n#1 start"));
}

// Large and malformed input: every secret goes, wherever it sits, and the
// operations stay usable on a megabyte of text.
TEST(RedactionBadInput, MegabyteTextWithSecretsEverywhere)
{
    const QString filler = QString(300'000, u'x') + u' ';
    const QString secret = QStringLiteral(" https://u1:pw1@h.example/rest?t=tok1&p=pw2 password=pw3 ");
    QString text = secret + filler + kLoneHigh + secret + filler + QString(QChar(0xDC00)) + secret + filler + secret;
    ASSERT_GT(text.size(), 900'000);
    const QString redacted = redactForExport(text);
    for (const char* value : {"u1", "pw1", "tok1", "pw2", "pw3", "h.example"}) {
        EXPECT_FALSE(redacted.contains(QLatin1String(value))) << value;
    }
    EXPECT_EQ(redacted.count(QStringLiteral("<server>/rest?t=REDACTED&p=REDACTED password=REDACTED")), 4);
}

TEST(RedactionBadInput, PathologicalAddressLikeRunsStillRedactLaterSecrets)
{
    const QString tail = QStringLiteral(" token=tok9 https://h.example:4533/x");
    const QStringList texts{
        u'[' + QString(200'000, u':') + tail,
        QString(100'000, QChar(u'a')).replace(QStringLiteral("aa"), QStringLiteral("a.")) + tail,
        QStringLiteral("password=\"") + QString(200'000, u'y') + tail,
        QString(200'000, u'%') + tail,
    };
    for (const QString& text : texts) {
        QElapsedTimer timer;
        timer.start();
        const QString redacted = redactServerAddresses(redactCredentials(text));
        EXPECT_FALSE(redacted.contains(QStringLiteral("tok9"))) << text.left(20).toStdString();
        EXPECT_TRUE(redacted.endsWith(QStringLiteral(" <server>/x"))) << text.left(20).toStdString();
        RecordProperty("ms", static_cast<int>(timer.elapsed()));
    }
}

} // namespace
} // namespace tarlo
