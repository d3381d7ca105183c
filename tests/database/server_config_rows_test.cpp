#include "database/tables/entity_identity_aliases_table.h"
#include "database/rules/server_config_rules.h"
#include "row_test_database.h"
#include "database/tables/database_tables.h"

namespace tarlo {
namespace {

class ServerConfigRowTest : public test::RowTestDatabase {};

TEST_F(ServerConfigRowTest, NullableColumnsReadAsNullAndUrlIsRequired)
{
    const qint64 id = addServer();
    const ServerConfigTableData row = readOnly(unattachedTables().serverConfigTable());
    EXPECT_EQ(row.id, id);
    EXPECT_FALSE(row.name || row.capabilities || row.lastSynced || row.lastFullSynced || row.alternateUrl);
    // Not given in the change set: the column default signs the row in.
    EXPECT_TRUE(row.isAuthenticated);
    EXPECT_FALSE(row.alternateIsInternal);
    EXPECT_FALSE(row.useLegacyAuth);

    Statement select = db_->prepare(QStringLiteral("SELECT NULL AS url, * FROM server_config"));
    ASSERT_EQ(select.step(), StepResult::Row);
    // The first column named url wins, and it is NULL.
    EXPECT_THROW(unattachedTables().serverConfigTable().map(select), RowReadException);
}

TEST_F(ServerConfigRowTest, FullRowRoundTripsWithWholeSecondUtcTimes)
{
    ServerConfigTableCompanion change = ServerConfigTableCompanion::insert(
        QStringLiteral("https://music.example/sub"), QStringLiteral("me"), QStringLiteral("1.16.1"));
    const QDateTime synced = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    change.name = QStringLiteral("music.example");
    change.capabilities = QStringLiteral(R"({"extensions":[]})");
    change.lastSynced = synced;
    change.lastFullSynced = synced.addSecs(-60);
    change.alternateUrl = QStringLiteral("http://192.168.1.5:4533");
    change.alternateIsInternal = true;
    change.useLegacyAuth = true;
    writer_->insert(unattachedTables().serverConfigTable(), change);
    const ServerConfigTableData row = readOnly(unattachedTables().serverConfigTable());
    EXPECT_EQ(row.toCompanion().url, change.url);
    EXPECT_EQ(row.lastSynced, synced);
    EXPECT_EQ(row.lastFullSynced, synced.addSecs(-60));
    EXPECT_EQ(row.toJson()["lastSynced"], 1700000000000LL);
    EXPECT_EQ(row.alternateUrl, change.alternateUrl.value());
    EXPECT_TRUE(row.alternateIsInternal && row.useLegacyAuth);
    EXPECT_TRUE(row.toString().startsWith(QStringLiteral("ServerConfigTableData(id: ")));
}

TEST_F(ServerConfigRowTest, DeletingTheRowCascadesAndIdsAreNeverReused)
{
    const qint64 first = addServer();
    writer_->insert(unattachedTables().entityIdentityAliasTable(), [&] {
        EntityIdentityAliasTableCompanion alias = EntityIdentityAliasTableCompanion::insert(
            QStringLiteral("song"), QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("exactMetadata"),
            QDateTime::currentDateTimeUtc());
        alias.serverId = first;
        return alias;
    }());
    db_->execute(QStringLiteral("DELETE FROM server_config"));
    EXPECT_EQ(count(QStringLiteral("entity_identity_aliases")), 0);
    EXPECT_GT(addServer(), first);
}

TEST(ServerConfigRulesTest, CanonicalUrl)
{
    const std::pair<const char*, const char*> cases[] = {
        {"https://me:secret@music.example/rest", "https://music.example/rest"},
        {"https://music.example/?u=me&t=abc&s=salt", "https://music.example/"},
        {"https://music.example/?U=me&P=enc:7077&apiKey=k&API_KEY=k&keep=1", "https://music.example/?keep=1"},
        {"https://music.example/?", "https://music.example/"},
        {"https://music.example/?p=x#top", "https://music.example/#top"},
        {"https://music.example/?#top", "https://music.example/#top"},
        {"https://music.example/?user=me&pass=1", "https://music.example/?user=me&pass=1"},
        {"https://music.example/a@b", "https://music.example/a@b"},
        {"HTTPS://Music.Example:8443/", "HTTPS://Music.Example:8443/"},
    };
    for (const auto& [given, expected] : cases) {
        SCOPED_TRACE(given);
        EXPECT_EQ(canonicalServerUrl(QString::fromUtf8(given)), QString::fromUtf8(expected));
        EXPECT_TRUE(isCanonicalServerUrl(QString::fromUtf8(expected)));
    }
}

TEST(ServerConfigRulesTest, LegacyAuthenticationNeedsASafeAddressOnBothAddresses)
{
    struct Case {
        const char* url;
        std::optional<QString> alternate;
        bool legacy;
        std::optional<QString> refused;
    };
    const QString plainRemote = QStringLiteral("http://music.example");
    const Case cases[] = {
        {"http://music.example", std::nullopt, true, plainRemote},
        {"http://music.example", std::nullopt, false, std::nullopt},
        {"https://music.example", std::nullopt, true, std::nullopt},
        {"http://localhost:4533", std::nullopt, true, std::nullopt},
        {"http://127.0.0.9:4533", std::nullopt, true, std::nullopt},
        {"http://[::1]:4533", std::nullopt, true, std::nullopt},
        {"http://192.168.1.5", std::nullopt, true, QStringLiteral("http://192.168.1.5")},
        // The second address is used as well: a plain remote one refuses too.
        {"https://music.example", plainRemote, true, plainRemote},
        {"https://music.example", QStringLiteral("http://localhost:4533"), true, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(insecureLegacyAuthAddress(QString::fromUtf8(c.url), c.alternate, c.legacy), c.refused);
        ServerConfigTableData row;
        row.url = QString::fromUtf8(c.url);
        row.alternateUrl = c.alternate;
        row.useLegacyAuth = c.legacy;
        EXPECT_EQ(effectiveUseLegacyAuth(row), c.legacy && !c.refused);
    }
}

TEST(ServerConfigRulesTest, SecondAddress)
{
    const QString primary = QStringLiteral("https://music.example");
    EXPECT_EQ(storedAlternateUrl(QStringLiteral(" http://10.0.0.2:4533/// "), primary),
              QStringLiteral("http://10.0.0.2:4533"));
    EXPECT_EQ(storedAlternateUrl(QStringLiteral("http://10.0.0.2/?u=me&t=x"), primary),
              QStringLiteral("http://10.0.0.2"));
    EXPECT_EQ(storedAlternateUrl(QStringLiteral("  "), primary), std::nullopt);
    for (const char* bad : {"ftp://10.0.0.2", "10.0.0.2", "http://me:pw@10.0.0.2", "https://music.example/"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(storedAlternateUrl(QString::fromUtf8(bad), primary), InvalidAlternateUrlException);
    }
    const ServerConfigTableCompanion none = alternateAddressChange(std::nullopt, true);
    EXPECT_EQ(none.alternateUrl.value(), std::nullopt);
    EXPECT_EQ(none.alternateIsInternal.value(), false);
    EXPECT_TRUE(none.url.isAbsent() && none.isAuthenticated.isAbsent());
}

TEST(ServerConfigRulesTest, CapabilitiesMerge)
{
    const QString stored = QStringLiteral(R"({"tarlo":{"libraryFreshness":"x"},"serverFingerprint":"A"})");
    EXPECT_EQ(mergeCapabilities(stored, QStringLiteral(R"({"extensions":[]})")),
              QStringLiteral(R"({"extensions":[],"tarlo":{"libraryFreshness":"x"},"serverFingerprint":"A"})"));
    EXPECT_EQ(mergeCapabilities(stored, QStringLiteral(R"({"serverFingerprint":"B","tarlo":{}})")),
              QStringLiteral(R"({"serverFingerprint":"B","tarlo":{"libraryFreshness":"x"}})"));
    // Nulls carry nothing: a stored null leaves the incoming markers, an
    // incoming null fingerprint gives way to the stored one.
    EXPECT_EQ(mergeCapabilities(QStringLiteral(R"({"tarlo":null,"serverFingerprint":null})"),
                                QStringLiteral(R"({"tarlo":{"a":1},"serverFingerprint":"B"})")),
              QStringLiteral(R"({"tarlo":{"a":1},"serverFingerprint":"B"})"));
    EXPECT_EQ(mergeCapabilities(QStringLiteral(R"({"tarlo":null})"), QStringLiteral(R"({"extensions":[]})")),
              QStringLiteral(R"({"extensions":[]})"));
    EXPECT_EQ(mergeCapabilities(stored, QStringLiteral(R"({"serverFingerprint":null})")),
              QStringLiteral(R"({"serverFingerprint":"A","tarlo":{"libraryFreshness":"x"}})"));
    EXPECT_EQ(mergeCapabilities(QStringLiteral("not json"), QStringLiteral(R"({"a":1})")),
              QStringLiteral(R"({"a":1})"));
    EXPECT_EQ(mergeCapabilities(QStringLiteral(" "), QStringLiteral(R"({"a":1})")), QStringLiteral(R"({"a":1})"));
    EXPECT_EQ(mergeCapabilities(stored, std::nullopt), stored);
    EXPECT_EQ(mergeCapabilities(stored, QStringLiteral("[1]")), QStringLiteral("[1]"));
    EXPECT_TRUE(readCapabilities(QStringLiteral("[1]")).empty());
}

TEST(ServerConfigRulesTest, SyncMarkers)
{
    const QDateTime at = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC).toLocalTime();
    std::optional<QString> caps = applySyncMarkerChanges(
        std::nullopt, {{QStringLiteral("libraryHealthCheckedAt"), at}, {QStringLiteral("libraryScanDeferralStreak"), qint64(3)}});
    EXPECT_EQ(syncMarker(caps, QStringLiteral("libraryHealthCheckedAt")), QStringLiteral("2023-11-14T22:13:20.000Z"));
    EXPECT_EQ(syncMarker(caps, QStringLiteral("libraryScanDeferralStreak")), QStringLiteral("3"));

    caps = applySyncMarkerChanges(caps, {{QStringLiteral("libraryHealthCheckedAt"), std::monostate{}}});
    caps = applySyncMarkerChanges(caps, {{QStringLiteral("libraryScanDeferralStreak"), std::monostate{}}});
    EXPECT_EQ(caps, std::nullopt);

    const QString withExtensions = QStringLiteral(R"({"extensions":[],"tarlo":{"a":"1"}})");
    EXPECT_EQ(applySyncMarkerChanges(withExtensions, {{QStringLiteral("a"), std::monostate{}}}),
              QStringLiteral(R"({"extensions":[]})"));
    EXPECT_EQ(withoutSyncMarkers(withExtensions), QStringLiteral(R"({"extensions":[]})"));
    EXPECT_EQ(withoutSyncMarkers(QStringLiteral(R"({"tarlo":{"a":"1"}})")), std::nullopt);
}

TEST_F(ServerConfigRowTest, SignOutKeepsTheRowWithoutCredentials)
{
    addServer(QStringLiteral("https://me:pw@music.example/?t=tok&s=salt"));
    const ServerConfigTableData row = readOnly(unattachedTables().serverConfigTable());
    writer_->update(unattachedTables().serverConfigTable(), signOutChange(row), QStringLiteral("id = ?"), {row.id});
    const ServerConfigTableData after = readOnly(unattachedTables().serverConfigTable());
    EXPECT_EQ(after.url, QStringLiteral("https://music.example/"));
    EXPECT_FALSE(after.isAuthenticated);
    const std::optional<QString> all = db_->queryText(QStringLiteral("SELECT group_concat(url) FROM server_config"));
    EXPECT_FALSE(all->contains(QStringLiteral("pw")));
}

} // namespace
} // namespace tarlo
