// The Storage & Cache and Home & Library pages, and the About page's
// licences and legal rows, in offscreen windows over their models and the
// graph's real database.

#include "../features/server/fake_reachability_inputs.h"
#include "../providers/graph_test_support.h"
#include "app/root/tarlo_app_state.h"
#include "app/wiring/settings_screens.h"
#include "common_widgets/tarlo_haptics.h"
#include "database/daos/app_settings_dao.h"
#include "database/sqlite/connection.h"
#include "database/tarlo_database.h"
#include "features/settings/presentation/about_links.h"
#include "features/settings/presentation/about_view_model.h"
#include "features/settings/presentation/appearance_looks_option.h"
#include "features/settings/presentation/cache_settings_view_model.h"
#include "features/settings/presentation/color_tuning_panel.h"
#include "features/settings/presentation/interface_settings_view_model.h"
#include "features/settings/presentation/sync_settings_view_model.h"
#include "providers/rolling_cache_cells.h"
#include "providers/preference_cells.h"
#include "quick_page.h"
#include "routing/app_notice_controller.h"
#include "support/fresh_home.h"

#include <QQmlContext>
#include <QScopeGuard>
#include <QQmlEngine>
#include <QSignalSpy>

namespace tarlo::test {
namespace {

// Drives the settings pages as a user would, with each page loaded from a QML body over a model
// made from a real app graph. A test makes its model, hands it to load(), which publishes it to
// QML as testModel, and then works the page's items by objectName. It checks the result on the
// page, in the model or, through column(), in the database. Settings are written in the
// background, so a test polls or waits for the graph's settings writes before it reads a stored
// value.
class PageFixture : public ::testing::Test, protected QuickPage {
protected:
    void SetUp() override
    {
        // The bodies given to load() name these QML types, so they are registered before the
        // engine meets any of them.
        registerRootTypes();
        graph_ = std::make_unique<AppGraph>(graphOverrides(connections_));
        // The settings arrive asynchronously. Waiting here lets a test build its model over
        // settings that are already there.
        ASSERT_TRUE(waitUntil([&] { return graph_->appSettings().hasModel(); }));
    }
    void TearDown() override
    {
        // The order matters: the window's bindings read the models, and the models were made from
        // the graph, so each goes before what it uses. The window is inherited, so without this
        // reset it would also outlive engine_, a member of this class.
        window.reset();
        models_.clear();
        // Writes still queued need an open database, so they finish before the graph is disposed
        // of.
        runTask(graph_->settingsWrites().waitForAll());
        runTask(graph_->dispose());
    }
    void load(QObject* model, const QString& body, int width = 1280)
    {
        // Set before the window is made, because the body's bindings look up testModel while it is
        // being created.
        engine_.rootContext()->setContextProperty(QStringLiteral("testModel"), model);
        QString error;
        window = loadTestWindow(engine_, body, width, 900, QStringLiteral("#202020"), &error);
        ASSERT_NE(window, nullptr) << error.toStdString();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    // Gives the first column of the first row as text. No row gives an empty string, so a poll can
    // start before the settings row exists.
    QString column(const QString& sql)
    {
        const auto rows = runTask(
            graph_->database().select<QString>(sql, {}, [](const Statement& s) { return s.columnText(0); }));
        return rows.empty() ? QString() : rows.front();
    }

    // Members are built from the top down and destroyed from the bottom up, so the home is there
    // before the graph opens anything, and the connections outlast the graph that was built with
    // them.
    FreshHome home_;
    SwitchableConnections connections_;
    std::unique_ptr<AppGraph> graph_;
    // Owns the models, while the tests keep raw pointers. A model from an earlier pass of a loop
    // therefore lives until TearDown.
    std::vector<std::unique_ptr<QObject>> models_;
    QQmlEngine engine_;
};

TEST_F(PageFixture, StoragePageShowsItsValuesAndTheNoLimitSwitchHidesTheSlider)
{
    // Clears the row before the model is made, so the checks below don't rest on an earlier stored
    // choice.
    runTask(graph_->database().execute(QStringLiteral("DELETE FROM app_settings"), {}));
    auto* model = new CacheSettingsViewModel(cacheSettingsDepsOf(*graph_));
    models_.emplace_back(model);
    // Waiting for the model before the page loads lets the checks after load() read the page
    // directly, without polling.
    runTask(model->loaded());
    load(model, QStringLiteral("CacheSettingsScreen { anchors.fill: parent; model: testModel }"));

    EXPECT_TRUE(shown(QStringLiteral("cacheBudgetSlider")));
    EXPECT_TRUE(shown(QStringLiteral("preCacheAllCoverArt")));
    // With no limit on covers there is nothing for this slider to set, so it is hidden while the
    // pre-cache switch is offered. Turning the limit on swaps the two.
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
    // The dialog is looked up again on every poll, as it may not exist yet, and it counts only
    // once it reports itself opened.
    ASSERT_TRUE(waitUntil([&] {
        dialog = window->findChild<QObject*>(QStringLiteral("clearStreamingCacheConfirm"));
        return dialog && dialog->property("opened").toBool();
    }));
    // Attached before the confirmation, so that a notice sent during the call is caught too.
    QSignalSpy noticed(model, &CacheSettingsViewModel::noticeRequested);
    QMetaObject::invokeMethod(dialog, "confirm");
    // The limit's own notice may still come first.
    ASSERT_TRUE(waitUntil([&] {
        // Looks at the latest notice, whose first argument is its text, so an earlier one neither
        // ends nor fails the wait.
        return !noticed.isEmpty() && noticed.last().first().toString() == QLatin1String("Cache cleared.");
    }));
    // The notice marks the end of the work: by then the model is no longer busy and the list has
    // its place back.
    EXPECT_FALSE(model->busy());
    EXPECT_TRUE(shown(QStringLiteral("cacheSettingsList")));
}

// A success of the page replaces the notice showing, an error included
// (an error never expires, nor gives way to a plain notice).
TEST_F(PageFixture, StorageSuccessesReplaceAnErrorNotice)
{
    auto* model = new CacheSettingsViewModel(cacheSettingsDepsOf(*graph_));
    models_.emplace_back(model);
    runTask(model->loaded());
    AppNoticeController notices;
    engine_.rootContext()->setContextProperty(QStringLiteral("testNotices"), &notices);
    // The attached AppNoticeScope gives the page this controller, so the test sees the notice that
    // is left standing, not just the model's signal.
    load(model, QStringLiteral("CacheSettingsScreen { anchors.fill: parent; model: testModel;"
                               " AppNoticeScope.controller: testNotices }"));
    notices.show(QStringLiteral("Earlier failure"), AppNoticeLevel::error);
    click(QStringLiteral("clearStreamingCache"));
    QObject* dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        dialog = window->findChild<QObject*>(QStringLiteral("clearStreamingCacheConfirm"));
        return dialog && dialog->property("opened").toBool();
    }));
    QMetaObject::invokeMethod(dialog, "confirm");
    ASSERT_TRUE(waitUntil([&] { return notices.message() == QStringLiteral("Cache cleared."); }));
    EXPECT_EQ(notices.levelName(), QStringLiteral("success"));
}

// Runs the reset twice. Off a metered network one confirmation gives rebuilds [false]; on one, the
// list stays empty after the first confirmation and becomes [true] after the second.
TEST_F(PageFixture, TheResetAsksAboutMobileDataOnlyOnAMeteredNetwork)
{
    for (const bool metered : {false, true}) {
        auto* model = new CacheSettingsViewModel(cacheSettingsDepsOf(*graph_));
        models_.emplace_back(model);
        runTask(model->loaded());
        // The rebuilds property stands beside the page and ends up on the window itself, where the
        // test reads it. Each request is added by assigning a new array. The metered answer is a
        // fixed function, so the real network plays no part.
        load(model, QStringLiteral("property var rebuilds: []\n"
                                   "CacheSettingsScreen { anchors.fill: parent; model: testModel;"
                                   " meteredNow: () => %1;"
                                   " onRebuildRequested: allowed => rebuilds = rebuilds.concat([allowed]) }")
                        .arg(metered ? QStringLiteral("true") : QStringLiteral("false")));
        // Gives the dialog only while it is open, so null covers both one that was never made and
        // one that has closed.
        auto opened = [&](const char* name) {
            QObject* dialog = window->findChild<QObject*>(QString::fromLatin1(name));
            return dialog && dialog->property("opened").toBool() ? dialog : nullptr;
        };
        click(QStringLiteral("resetCachesAndRebuild"));
        ASSERT_TRUE(waitUntil([&] { return opened("resetCachesConfirm") != nullptr; }));
        QMetaObject::invokeMethod(opened("resetCachesConfirm"), "confirm");
        if (metered) {
            ASSERT_TRUE(waitUntil([&] { return opened("resetCachesMeteredConfirm") != nullptr; }));
            EXPECT_TRUE(window->property("rebuilds").toList().isEmpty()) << "not before the second answer";
            QMetaObject::invokeMethod(opened("resetCachesMeteredConfirm"), "confirm");
        }
        ASSERT_TRUE(waitUntil([&] { return window->property("rebuilds").toList().size() == 1; })) << metered;
        EXPECT_EQ(window->property("rebuilds").toList().first().toBool(), metered);
        EXPECT_EQ(opened("resetCachesMeteredConfirm"), nullptr);
        // Closes this pass's page before the next pass points testModel at another model.
        window.reset();
    }
}

TEST_F(PageFixture, TheCachingCircleShowsTheKnownShareElseSpins)
{
    auto* model = new CacheSettingsViewModel(cacheSettingsDepsOf(*graph_));
    models_.emplace_back(model);
    runTask(model->loaded());
    load(model, QStringLiteral("CacheSettingsScreen { anchors.fill: parent; model: testModel }"));
    EXPECT_FALSE(shown(QStringLiteral("cacheActivityRow")));

    // The state is set straight on the graph's controller, so the page's reaction is tested
    // without caching a track.
    RollingCacheActivityController& activity = graph_->rollingCache().activity();
    struct Case {
        double fraction;
        const char* text;
        bool ring;
    };
    // A share counts as known only between the two ends: 0.426 is rounded to 43% and drawn as a
    // ring. At 0 and at 1 the text drops the figure and the spinner runs instead.
    const Case cases[] = {{0.426, "Caching current track\u2026 43%", true},
                          {0.0, "Caching current track\u2026", false},
                          {1.0, "Caching current track\u2026", false}};
    for (const Case& c : cases) {
        activity.setState({RollingCacheActivityStatus::caching, QStringLiteral("s1"), c.fraction});
        // The text is awaited first. The ring and the spinner follow from the same state, so they
        // can then be checked at once.
        ASSERT_TRUE(waitUntil([&] { return text(QStringLiteral("cacheActivity")) == QString::fromUtf8(c.text); }))
            << c.fraction;
        EXPECT_EQ(shown(QStringLiteral("cacheActivityRing")), c.ring) << c.fraction;
        EXPECT_EQ(shown(QStringLiteral("cacheActivitySpinner")), !c.ring) << c.fraction;
    }
    // The last case had a share of 1, yet the hidden ring reads 0, so it does not start out full
    // when a new share arrives.
    EXPECT_NEAR(item(QStringLiteral("cacheActivityRing"))->property("progress").toDouble(), 0, 1e-9);
    activity.setState({RollingCacheActivityStatus::caching, QStringLiteral("s1"), 0.25});
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("cacheActivityRing")); }));
    EXPECT_NEAR(item(QStringLiteral("cacheActivityRing"))->property("progress").toDouble(), 0.25, 1e-9);
    activity.setState({});
    ASSERT_TRUE(waitUntil([&] { return !shown(QStringLiteral("cacheActivityRow")); }));

    // The usage bar is filled to the share of the budget, empty with nothing cached.
    QQuickItem* bar = item(QStringLiteral("cacheStatsBar"));
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->height(), 8);
    // Nothing has been cached in this home, so the filled part has no width although the bar keeps
    // its height.
    EXPECT_EQ(item(QStringLiteral("cacheStatsBarFill"))->width(), 0);
}

TEST_F(PageFixture, HomeSectionsMoveByDraggingTheirHandle)
{
    auto* model = new InterfaceSettingsViewModel(interfaceSettingsDepsOf(*graph_), {});
    models_.emplace_back(model);
    load(model, QStringLiteral("InterfaceSettingsScreen { anchors.fill: parent; model: testModel }"));
    const QStringList before = model->shownHomeOrder();
    const QString first = QStringLiteral("home-section-") + before.first();
    const QString last = QStringLiteral("home-section-") + before.last();
    ASSERT_TRUE(waitUntil([&] { return shown(first + "-handle") && shown(last); }));
    // Rendering a frame applies pending layout, so the positions mapped below are the ones on
    // screen.
    window->grabWindow();
    QQuickItem* handle = item(first + "-handle");
    QQuickItem* lastRow = item(last);
    const QPoint from = handle->mapToScene(QPointF(handle->width() / 2, handle->height() / 2)).toPoint();
    // Ends 20 pixels under the last row's bottom edge, so the dragged row is carried past the last
    // one. The x stays on the handle.
    const QPoint to(from.x(), int(lastRow->mapToScene(QPointF(0, lastRow->height())).y()) + 20);
    ASSERT_LT(to.y(), window->height()) << "the whole list is on screen";
    std::vector<Haptic> played;
    TarloHaptics::setPerformHook([&played](Haptic kind, PlatformFeedback) { played.push_back(kind); });
    // The hook is static and refers to the local list, so it is removed on every way out, a failed
    // assertion included.
    const auto unhook = qScopeGuard([] { TarloHaptics::setPerformHook({}); });
    QTest::mousePress(window.get(), Qt::LeftButton, {}, from);
    // Moves in steps of 8 pixels, as a hand would, so the drag can start and pass the rows in
    // turn. From 100 to 130 the moves stop at 124, and the release supplies the last 6 pixels.
    for (int y = from.y(); y <= to.y(); y += 8) {
        QTest::mouseMove(window.get(), QPoint(from.x(), y));
    }
    QTest::mouseRelease(window.get(), Qt::LeftButton, {}, to);
    EXPECT_EQ(played, (std::vector<Haptic>{Haptic::dragStart, Haptic::dragEnd})) << "a cue as the drag starts and ends";

    QStringList expected = before;
    // Taking the first entry to the end turns a, b, c into b, c, a.
    expected.move(0, before.size() - 1);
    EXPECT_EQ(model->shownHomeOrder(), expected) << "shown at once";
    // The model changes before the write is done, so the row is read only after the queue has
    // emptied.
    runTask(graph_->settingsWrites().waitForAll());
    const QString stored = column(QStringLiteral("SELECT home_section_order FROM app_settings"));
    // The order is stored as a JSON array in text, so the moved section has to be the last quoted
    // entry before the bracket.
    EXPECT_TRUE(stored.endsWith(QStringLiteral("\"%1\"]").arg(before.first()))) << stored.toStdString();
    // The list did not scroll with the drag.
    EXPECT_EQ(item(QStringLiteral("interfaceSettingsList"))->property("contentY").toDouble(), 0);
}

// A move is shown at once and saved afterwards, so a failed save has to undo it. A trigger makes
// the database refuse the save.
TEST_F(PageFixture, ARefusedHomeReorderPutsTheStoredOrderBackWithAnErrorNotice)
{
    auto* model = new InterfaceSettingsViewModel(interfaceSettingsDepsOf(*graph_), {});
    models_.emplace_back(model);
    load(model, QStringLiteral("InterfaceSettingsScreen { anchors.fill: parent; model: testModel }"));
    QSignalSpy noticed(model, &InterfaceSettingsViewModel::noticeRequested);
    // The row first: a first write inserts it, which no update trigger sees.
    runTask(AppSettingsDao(graph_->database()).setTabletMediumSidebar(false));
    // The row has to be in the table before the move; otherwise the save could be an insert and go
    // through.
    runTask(graph_->settingsWrites().waitForAll());
    // Fires only for an update that names home_section_order, and RAISE(ABORT) makes that
    // statement fail, while other columns can still be written.
    runTask(graph_->database().execute(
        QStringLiteral("CREATE TRIGGER refuse_order BEFORE UPDATE OF home_section_order ON app_settings"
                       " BEGIN SELECT RAISE(ABORT, 'refused'); END"),
        {}));
    const QStringList before = model->shownHomeOrder();
    model->moveHomeSection(0, 1);
    ASSERT_TRUE(waitUntil([&] { return noticed.count() == 1; }));
    // The second argument of the notice is its level.
    EXPECT_EQ(noticed.first().at(1).toString(), QStringLiteral("error"));
    EXPECT_EQ(model->shownHomeOrder(), before);
    // The first row on screen is the stored first again.
    ASSERT_TRUE(waitUntil([&] {
        // Compares the rows' positions, since a right order in the model does not prove that the
        // view moved its rows back.
        QQuickItem* firstRow = item(QStringLiteral("home-section-") + before.first());
        QQuickItem* secondRow = item(QStringLiteral("home-section-") + before.at(1));
        return firstRow && secondRow && firstRow->y() < secondRow->y();
    }));
}

TEST_F(PageFixture, ATabletChoosesTheSidebarStyleWithItsButtons)
{
    auto* model = new InterfaceSettingsViewModel(interfaceSettingsDepsOf(*graph_), {});
    models_.emplace_back(model);
    load(model, QStringLiteral("InterfaceSettingsScreen { anchors.fill: parent; model: testModel; desktop: false }"), 800);
    click(QStringLiteral("interfaceNavbarStyle-icons"));
    // The click's write may still be under way, so the stored value is polled until it appears.
    ASSERT_TRUE(waitUntil([&] { return column(QStringLiteral("SELECT desktop_navbar_style FROM app_settings")) == "icons"; }));
    // The button follows the setting, and picking one style leaves the other unpicked.
    ASSERT_TRUE(waitUntil([&] { return item(QStringLiteral("interfaceNavbarStyle-icons"))->property("picked").toBool(); }));
    EXPECT_FALSE(item(QStringLiteral("interfaceNavbarStyle-compact"))->property("picked").toBool());
}

TEST_F(PageFixture, SyncPageCardsAreFlatOnTheDesktopAndRaisedElsewhere)
{
    for (const bool desktop : {true, false}) {
        // Here confirm answers no without asking and notices are dropped, as the test starts no
        // sync.
        auto* model = new SyncSettingsViewModel(
            syncSettingsDepsOf(*graph_), {.confirm = [](QString, QString, QString) -> QCoro::Task<bool> { co_return false; },
                      .notice = [](const QString&) {}});
        models_.emplace_back(model);
        load(model, QStringLiteral("SyncSettingsScreen { anchors.fill: parent; model: testModel; desktop: %1 }")
                        .arg(desktop ? QStringLiteral("true") : QStringLiteral("false")));
        // Only the page was told which form to take, so this shows that it passes the choice on to
        // its model.
        EXPECT_EQ(model->desktop(), desktop);
        QQuickItem* times = item(QStringLiteral("syncTimesCard"));
        ASSERT_NE(times, nullptr);
        // A flat card is one whose fill is fully transparent.
        EXPECT_EQ(times->property("color").value<QColor>().alpha() == 0, desktop);
        EXPECT_EQ(shown(QStringLiteral("syncSettingsBack")), desktop);
        // No tile: the metrics panel takes no space.
        EXPECT_FALSE(shown(QStringLiteral("syncMetricsPanel")));
        EXPECT_EQ(text(QStringLiteral("sync-time-last-checked-value")), QStringLiteral("Never synced"));
        window.reset();
    }
}

TEST_F(PageFixture, HomeAndLibraryOnTheDesktopHidesTheTabletControls)
{
    auto* model = new InterfaceSettingsViewModel(interfaceSettingsDepsOf(*graph_), {});
    models_.emplace_back(model);
    load(model, QStringLiteral("InterfaceSettingsScreen { anchors.fill: parent; model: testModel }"));
    EXPECT_TRUE(shown(QStringLiteral("keepTitleVersionVisible")));
    // These controls are kept off the desktop form; the tablet test below looks for the first
    // three.
    EXPECT_FALSE(shown(QStringLiteral("homeRecommendationsAutoAdvance")));
    EXPECT_FALSE(shown(QStringLiteral("recommendationsIntervalSelector")));
    EXPECT_FALSE(shown(QStringLiteral("tabletMediumSidebarToggle")));
    EXPECT_FALSE(shown(QStringLiteral("languageSelector")));
    ASSERT_TRUE(shown(QStringLiteral("library-page-downloaded")));
    // The Genres row carries the same "New" tag as its heading.
    EXPECT_EQ(shown(QStringLiteral("library-page-genres-new")), model->pageVisibilityNew());
    EXPECT_FALSE(shown(QStringLiteral("library-page-albums-new")));

    // Hiding the Downloaded page from its switch stores the entry.
    click(QStringLiteral("library-page-downloaded-visible"));
    runTask(graph_->settingsWrites().waitForAll());
    // A hidden page stays in the stored order with an exclamation mark before its name, so one
    // entry records both its place and its visibility.
    EXPECT_TRUE(column(QStringLiteral("SELECT library_page_order FROM app_settings")).endsWith("\"!downloaded\"]"));
}

TEST_F(PageFixture, HomeAndLibraryOnATabletShowsTheIntervalOnlyWhileAdvancing)
{
    auto* model = new InterfaceSettingsViewModel(interfaceSettingsDepsOf(*graph_), {});
    models_.emplace_back(model);
    load(model, QStringLiteral("InterfaceSettingsScreen { anchors.fill: parent; model: testModel; desktop: false }"), 800);
    EXPECT_TRUE(shown(QStringLiteral("homeRecommendationsAutoAdvance")));
    EXPECT_TRUE(shown(QStringLiteral("tabletMediumSidebarToggle")));
    // The starting value is read, not assumed, so the test holds whichever way the switch stands:
    // it flips the switch and expects the selector to do the opposite of before.
    const bool advancing = model->autoAdvance();
    EXPECT_EQ(shown(QStringLiteral("recommendationsIntervalSelector")), advancing);
    click(QStringLiteral("homeRecommendationsAutoAdvance"));
    ASSERT_TRUE(waitUntil([&] { return model->autoAdvance() != advancing; }));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("recommendationsIntervalSelector")) != advancing; }));
    // The selector is on show here only if the switch began off. Each interval's button is named
    // by its seconds, so 10 would give recommendationsInterval-10, and the current one must be
    // checked.
    if (!advancing) {
        const QString selected = QStringLiteral("recommendationsInterval-%1").arg(model->intervalSeconds());
        ASSERT_NE(item(selected), nullptr);
        EXPECT_TRUE(item(selected)->property("checked").toBool());
    }
}

TEST_F(PageFixture, AboutOpensTheLicencesAndOffersTheLegalLinks)
{
    auto* model = new AboutViewModel(aboutDepsOf(*graph_));
    models_.emplace_back(model);
    // The lists are handed over as context properties wrapped in a QVariant, before load() creates
    // the page that binds them.
    engine_.rootContext()->setContextProperty(QStringLiteral("testLinks"), QVariant::fromValue(aboutLegalRows()));
    engine_.rootContext()->setContextProperty(
        QStringLiteral("testLicenses"),
        QVariant::fromValue(QList<AboutLicenseRow>{{QStringLiteral("libmpv"), QStringLiteral("LGPL")}}));
    load(model, QStringLiteral("AboutScreen { anchors.fill: parent; model: testModel; legalLinks: testLinks;"
                               " licenseEntries: testLicenses }"));
    for (const char* key : {"about-website", "about-source-code", "about-report-bug", "about-contact-support",
                            "about-privacy-policy"}) {
        EXPECT_TRUE(shown(QString::fromLatin1(key))) << key;
    }
    // The list's order matters to the checks by index: 3 is the mail contact and 4 the privacy
    // policy.
    const QList<AboutLink> all = aboutLegalLinks();
    EXPECT_EQ(all.at(3).target.scheme(), QStringLiteral("mailto"));
    EXPECT_EQ(all.at(4).target.path(), QStringLiteral("/privacy/app"));
    // A plain http or local target fails here.
    for (const AboutLink& link : all) {
        EXPECT_TRUE(link.target.scheme() == QLatin1String("https") || link.target.scheme() == QLatin1String("mailto"));
    }

    click(QStringLiteral("aboutOpenSourceLicenses"));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("openSourceLicensesPage")); }));
    EXPECT_EQ(text(QStringLiteral("licensesName")), QStringLiteral("Tarlo"));
    EXPECT_EQ(text(QStringLiteral("licensesVersion")), model->plainVersion());
    click(QStringLiteral("licensesBack"));
    ASSERT_TRUE(waitUntil([&] { return !shown(QStringLiteral("openSourceLicensesPage")); }));

    // item() gives a plain QQuickItem, which has no openLocation member to point at, so the spy
    // names the signal by its string signature.
    QSignalSpy opened(item(QStringLiteral("aboutScreen")), SIGNAL(openLocation(QString)));
    click(QStringLiteral("aboutChangelog"));
    ASSERT_TRUE(waitUntil([&] { return opened.count() == 1; }));
    // The page only asks for the route; following it is left to whoever listens to the signal.
    EXPECT_EQ(opened.first().first().toString(), QStringLiteral("/settings/about/changelog"));
}

// The themes page's first form: the Looks description and the colour panel
// opened from its entry, whose steps commit and whose Reset follows the
// outside tuning.
TEST_F(PageFixture, ThemesPageOpensTheColourPanel)
{
    auto* controller = new AppearanceLooksController(appearanceLooksDepsOf(*graph_), {});
    models_.emplace_back(controller);
    auto* looks = new AppearanceLooksOptionModel(
        *controller, {.notify = [](AppearanceLooksOptionModel::Notice) {}, .isNew = [] { return false; }});
    models_.emplace_back(looks);
    std::vector<ColorTuning> commits;
    ColorTuningPanelModel::Callbacks callbacks;
    callbacks.commit = [&](const ColorTuning& tuning) { commits.push_back(tuning); };
    // Handed to the panel, which lets it go when it closes.
    QPointer<ColorTuningPanelModel> panel(
        new ColorTuningPanelModel(ColorTuning(0, 0, 0, 0, 0, TarloControlColor::white), {}, callbacks, true));
    // The page gets its panel from makeColorPanel, which here returns this one, so the test knows
    // the starting tuning: five zeros and white controls.
    engine_.rootContext()->setContextProperty(QStringLiteral("testPanel"), panel.data());
    load(looks, QStringLiteral("ThemesSettingsScreen { anchors.fill: parent; looks: testModel;"
                               " makeColorPanel: hint => testPanel }"));
    EXPECT_EQ(text(QStringLiteral("appearanceLooksDescription")),
              QStringLiteral("Save your whole appearance from the menu, then switch back to it any time."));
    click(QStringLiteral("colorTuningOption"));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("colorTuning-summary")); }));
    EXPECT_EQ(text(QStringLiteral("colorTuning-summary")), QStringLiteral("White controls"));
    EXPECT_TRUE(shown(QStringLiteral("colorTuning-looksHint")));
    // One press is one step and one commit: vividness goes from 0 to 1.
    click(QStringLiteral("colorTuning-color-plus"));
    ASSERT_EQ(commits.size(), 1u);
    EXPECT_EQ(commits.back().vividness(), 1);
    // A text button with the restart icon.
    EXPECT_EQ(item(QStringLiteral("colorTuning-reset"))->property("iconName").toString(), QStringLiteral("restart_alt"));
    EXPECT_TRUE(shown(QStringLiteral("colorTuning-resetIcon")));
    click(QStringLiteral("colorTuning-reset"));
    // Reset is a commit of its own, and it carries a default-constructed tuning.
    ASSERT_EQ(commits.size(), 2u);
    EXPECT_EQ(commits.back(), ColorTuning());
}

} // namespace
} // namespace tarlo::test
