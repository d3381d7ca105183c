// The privacy page's texts and columns, and the ListenBrainz connection row.

#include "features/settings/domain/app_settings.h"
#include "features/settings/presentation/listenbrainz_connection_status.h"
#include "features/settings/presentation/privacy_view_model.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace tarlo {
namespace {

UpdateEndpoints configured()
{
    UpdateEndpoints endpoints;
    endpoints.updateHostPrefix = QStringLiteral("https://updates.maker.test/tarlo/");
    endpoints.releaseDownloadPrefix = QStringLiteral("https://code.test/Quillmarsh/Tarlo/releases/download/");
    endpoints.releaseAssetHosts = {QStringLiteral("objects.code.test"), QStringLiteral("assets.code.test")};
    endpoints.releaseNotesHost = QStringLiteral("maker.test");
    return endpoints;
}

TEST(PrivacyPage, NamesTheConfiguredHostsAndWhereCredentialsLive)
{
    IntegrationHosts hosts;
    hosts.codeRawHost = QStringLiteral("raw.code.test");
    hosts.codeApiHost = QStringLiteral("api.code.test");
    const QList<PrivacySection> sections = privacySections(configured(), hosts);
    ASSERT_EQ(sections.size(), 5);
    QStringList titles;
    for (const PrivacySection& entry : sections) {
        titles << entry.title;
    }
    EXPECT_EQ(titles, (QStringList{QStringLiteral("Accounts and Credentials"), QStringLiteral("Online Services"),
                                   QStringLiteral("External Scrobbling"), QStringLiteral("Downloads and Cache"),
                                   QStringLiteral("Diagnostics")}));
    const QString online = sections.at(1).body;
    for (const char* host : {"updates.maker.test", "code.test", "objects.code.test", "assets.code.test", "raw.code.test",
                             "api.code.test"}) {
        EXPECT_TRUE(online.contains(QString::fromLatin1(host))) << host;
    }
    EXPECT_FALSE(online.contains(QStringLiteral("github")));
    EXPECT_EQ(sections.at(1).action, QStringLiteral("integrations"));
    const QString accounts = sections.at(0).body;
    EXPECT_TRUE(accounts.contains(QStringLiteral("Last.fm API key you enter yourself are stored in the platform's "
                                                 "secure credential store")));
    EXPECT_FALSE(accounts.contains(QStringLiteral("Last.fm API key you enter yourself is stored in the app database")));
}

TEST(PrivacyPage, ColumnsAndThePolicyLink)
{
    EXPECT_FALSE(privacyUsesTwoColumns(true, 899));
    EXPECT_TRUE(privacyUsesTwoColumns(true, 900));
    EXPECT_FALSE(privacyUsesTwoColumns(false, 2000));

    QStringList opened;
    bool works = false;
    PrivacyViewModel page(configured(), IntegrationHosts(), [&](const QString& link) {
        opened << link;
        return works;
    });
    QSignalSpy notices(&page, &PrivacyViewModel::noticeRequested);
    page.openPolicy();
    EXPECT_EQ(opened, QStringList{QStringLiteral("https://maker.test/privacy/app")});
    ASSERT_EQ(notices.count(), 1);
    EXPECT_EQ(notices.at(0).at(0).toString(), QStringLiteral("Couldn't open Privacy Policy."));
    works = true;
    page.openPolicy();
    EXPECT_EQ(notices.count(), 1);
}

TEST(ListenBrainzConnectionRow, ShownOnlyForAValidatedTokenWithTheUserName)
{
    struct Case {
        bool valid;
        std::optional<QString> user;
        bool shown;
        const char* subtitle;
    };
    const std::vector<Case> cases = {
        {false, QStringLiteral("alice"), false, "Connected as alice."},
        {true, QStringLiteral("alice"), true, "Connected as alice."},
        {true, std::nullopt, true, "Your token is valid."},
        {true, QStringLiteral(""), true, "Your token is valid."},
        {true, QStringLiteral("100%1"), true, "Connected as 100%1."},
    };
    for (const Case& c : cases) {
        AppSettingsModel::Changes changes;
        changes.listenBrainzTokenValid = c.valid;
        changes.listenBrainzUserName = c.user;
        const AppSettingsModel model = AppSettingsModel::defaults().copyWith(changes);
        EXPECT_EQ(listenBrainzConnectionShown(model), c.shown);
        EXPECT_EQ(listenBrainzConnectionSubtitle(model), QString::fromUtf8(c.subtitle));
    }
}

} // namespace
} // namespace tarlo
