// The Storage & Cache and Home & Library pages, and the About page's
// licences and legal rows, in offscreen windows over their models and the
// graph's real database.

#include "../features/server/fake_reachability_inputs.h"
#include "../providers/graph_test_support.h"
#include "app/root/tarlo_app_state.h"
#include "database/daos/app_settings_dao.h"
#include "database/sqlite/connection.h"
#include "database/tarlo_database.h"
#include "features/settings/presentation/about_links.h"
#include "features/settings/presentation/about_view_model.h"
#include "features/settings/presentation/appearance_looks_option.h"
#include "features/settings/presentation/cache_settings_view_model.h"
#include "features/settings/presentation/color_tuning_panel.h"
#include "features/settings/presentation/interface_settings_view_model.h"
#include "providers/preference_cells.h"
#include "quick_page.h"
#include "support/fresh_home.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QSignalSpy>

namespace tarlo::test {
namespace {

class PageFixture : public ::testing::Test, protected QuickPage {
protected:
    void SetUp() override
    {
        registerRootTypes();
        graph_ = std::make_unique<AppGraph>(graphOverrides(connections_));
        ASSERT_TRUE(waitUntil([&] { return graph_->appSettings().hasModel(); }));
    }
    void TearDown() override
    {
        window.reset();
        models_.clear();
        runTask(graph_->settingsWrites().waitForAll());
        runTask(graph_->dispose());
    }
    void load(QObject* model, const QString& body, int width = 1280)
    {
        engine_.rootContext()->setContextProperty(QStringLiteral("testModel"), model);
        QString error;
        window = loadTestWindow(engine_, body, width, 900, QStringLiteral("#202020"), &error);
        ASSERT_NE(window, nullptr) << error.toStdString();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    QString column(const QString& sql)
    {
        const auto rows = runTask(
            graph_->database().select<QString>(sql, {}, [](const Statement& s) { return s.columnText(0); }));
        return rows.empty() ? QString() : rows.front();
    }

    FreshHome home_;
    SwitchableConnections connections_;
    std::unique_ptr<AppGraph> graph_;
    std::vector<std::unique_ptr<QObject>> models_;
    QQmlEngine engine_;
};

TEST_F(PageFixture, StoragePageShowsItsValuesAndTheNoLimitSwitchHidesTheSlider)
{
    runTask(graph_->database().execute(QStringLiteral("DELETE FROM app_settings"), {}));
    auto* model = new CacheSettingsViewModel(*graph_);
    models_.emplace_back(model);
    runTask(model->loaded());
    load(model, QStringLiteral("CacheSettingsScreen { anchors.fill: parent; model: testModel }"));

    EXPECT_TRUE(shown(QStringLiteral("cacheBudgetSlider")));
    EXPECT_TRUE(shown(QStringLiteral("preCacheAllCoverArt")));
    EXPECT_FALSE(shown(QStringLiteral("coverLimitSlider")));
    EXPECT_TRUE(shown(QStringLiteral("coverStorageUsed")));

    // Off: the slider at 500 images, no pre-cache; the choice is stored.
    click(QStringLiteral("coverArtNoLimit"));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("coverLimitSlider")); }));
    EXPECT_FALSE(shown(QStringLiteral("preCacheAllCoverArt")));
    EXPECT_EQ(model->coverLimitLabel(), QStringLiteral("500 images"));

    // Asked first; confirmed, the busy view takes the page until it ends.
    click(QStringLiteral("clearStreamingCache"));
    QObject* dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        dialog = window->findChild<QObject*>(QStringLiteral("clearStreamingCacheConfirm"));
        return dialog && dialog->property("opened").toBool();
    }));
    QSignalSpy noticed(model, &CacheSettingsViewModel::noticeRequested);
    QMetaObject::invokeMethod(dialog, "confirm");
    ASSERT_TRUE(waitUntil([&] { return noticed.count() == 1; }));
    EXPECT_EQ(noticed.first().first().toString(), QStringLiteral("Cache cleared."));
    EXPECT_FALSE(model->busy());
    EXPECT_TRUE(shown(QStringLiteral("cacheSettingsList")));
}

TEST_F(PageFixture, HomeAndLibraryOnTheDesktopHidesTheTabletControls)
{
    auto* model = new InterfaceSettingsViewModel(*graph_, {});
    models_.emplace_back(model);
    load(model, QStringLiteral("InterfaceSettingsScreen { anchors.fill: parent; model: testModel }"));
    EXPECT_TRUE(shown(QStringLiteral("keepTitleVersionVisible")));
    EXPECT_FALSE(shown(QStringLiteral("homeRecommendationsAutoAdvance")));
    EXPECT_FALSE(shown(QStringLiteral("recommendationsIntervalSelector")));
    EXPECT_FALSE(shown(QStringLiteral("tabletMediumSidebarToggle")));
    EXPECT_FALSE(shown(QStringLiteral("languageSelector")));
    ASSERT_TRUE(shown(QStringLiteral("library-page-downloaded")));

    // Hiding the Downloaded page from its switch stores the entry.
    click(QStringLiteral("library-page-downloaded-visible"));
    runTask(graph_->settingsWrites().waitForAll());
    EXPECT_TRUE(column(QStringLiteral("SELECT library_page_order FROM app_settings")).endsWith("\"!downloaded\"]"));
}

TEST_F(PageFixture, HomeAndLibraryOnATabletShowsTheIntervalOnlyWhileAdvancing)
{
    auto* model = new InterfaceSettingsViewModel(*graph_, {});
    models_.emplace_back(model);
    load(model, QStringLiteral("InterfaceSettingsScreen { anchors.fill: parent; model: testModel }"), 800);
    EXPECT_TRUE(shown(QStringLiteral("homeRecommendationsAutoAdvance")));
    EXPECT_TRUE(shown(QStringLiteral("tabletMediumSidebarToggle")));
    const bool advancing = model->autoAdvance();
    EXPECT_EQ(shown(QStringLiteral("recommendationsIntervalSelector")), advancing);
    click(QStringLiteral("homeRecommendationsAutoAdvance"));
    ASSERT_TRUE(waitUntil([&] { return model->autoAdvance() != advancing; }));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("recommendationsIntervalSelector")) != advancing; }));
    if (!advancing) {
        const QString selected = QStringLiteral("recommendationsInterval-%1").arg(model->intervalSeconds());
        ASSERT_NE(item(selected), nullptr);
        EXPECT_TRUE(item(selected)->property("checked").toBool());
    }
}

TEST_F(PageFixture, AboutOpensTheLicencesAndOffersTheLegalLinks)
{
    auto* model = new AboutViewModel(*graph_);
    models_.emplace_back(model);
    QVariantList links;
    for (const AboutLink& link : aboutLegalLinks()) {
        links << QVariantMap{{QStringLiteral("key"), link.key},
                             {QStringLiteral("title"), link.title},
                             {QStringLiteral("subtitle"), link.subtitle}};
    }
    engine_.rootContext()->setContextProperty(QStringLiteral("testLinks"), links);
    load(model, QStringLiteral("AboutScreen { anchors.fill: parent; model: testModel; legalLinks: testLinks;"
                               " licenseEntries: () => [{packages: \"libmpv\", text: \"LGPL\"}] }"));
    for (const char* key : {"about-website", "about-source-code", "about-report-bug", "about-contact-support",
                            "about-privacy-policy"}) {
        EXPECT_TRUE(shown(QString::fromLatin1(key))) << key;
    }
    const QList<AboutLink> all = aboutLegalLinks();
    EXPECT_EQ(all.at(3).target.scheme(), QStringLiteral("mailto"));
    EXPECT_EQ(all.at(4).target.path(), QStringLiteral("/privacy/app"));
    for (const AboutLink& link : all) {
        EXPECT_TRUE(link.target.scheme() == QLatin1String("https") || link.target.scheme() == QLatin1String("mailto"));
    }

    click(QStringLiteral("aboutOpenSourceLicenses"));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("openSourceLicensesPage")); }));
    EXPECT_EQ(text(QStringLiteral("licensesName")), QStringLiteral("Tarlo"));
    EXPECT_EQ(text(QStringLiteral("licensesVersion")), model->plainVersion());
    click(QStringLiteral("licensesBack"));
    ASSERT_TRUE(waitUntil([&] { return !shown(QStringLiteral("openSourceLicensesPage")); }));

    QSignalSpy opened(item(QStringLiteral("aboutScreen")), SIGNAL(openLocation(QString)));
    click(QStringLiteral("aboutChangelog"));
    ASSERT_TRUE(waitUntil([&] { return opened.count() == 1; }));
    EXPECT_EQ(opened.first().first().toString(), QStringLiteral("/settings/about/changelog"));
}

// The themes page's first form: the Looks description and the colour panel
// opened from its entry, whose steps commit and whose Reset follows the
// outside tuning.
TEST_F(PageFixture, ThemesPageOpensTheColourPanel)
{
    auto* controller = new AppearanceLooksController(*graph_, {});
    models_.emplace_back(controller);
    auto* looks = new AppearanceLooksOptionModel(*controller, {});
    models_.emplace_back(looks);
    std::vector<ColorTuning> commits;
    ColorTuningPanelModel::Callbacks callbacks;
    callbacks.commit = [&](const ColorTuning& tuning) { commits.push_back(tuning); };
    // Handed to the panel, which lets it go when it closes.
    QPointer<ColorTuningPanelModel> panel(
        new ColorTuningPanelModel(ColorTuning(0, 0, 0, 0, 0, TarloControlColor::white), {}, callbacks, true));
    engine_.rootContext()->setContextProperty(QStringLiteral("testPanel"), panel.data());
    load(looks, QStringLiteral("ThemesSettingsScreen { anchors.fill: parent; looks: testModel;"
                               " makeColorPanel: hint => testPanel }"));
    EXPECT_EQ(text(QStringLiteral("appearanceLooksDescription")),
              QStringLiteral("Save your whole appearance from the menu, then switch back to it any time."));
    click(QStringLiteral("colorTuningOption"));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("colorTuning-summary")); }));
    EXPECT_EQ(text(QStringLiteral("colorTuning-summary")), QStringLiteral("White controls"));
    EXPECT_TRUE(shown(QStringLiteral("colorTuning-looksHint")));
    click(QStringLiteral("colorTuning-color-plus"));
    ASSERT_EQ(commits.size(), 1u);
    EXPECT_EQ(commits.back().vividness(), 1);
    click(QStringLiteral("colorTuning-reset"));
    ASSERT_EQ(commits.size(), 2u);
    EXPECT_EQ(commits.back(), ColorTuning());
}

} // namespace
} // namespace tarlo::test
