// The Home & Library page over the graph's real settings row, and the
// Looks section's actions over the real Looks controller.

#include "database/daos/app_settings_dao.h"
#include "app/wiring/settings_screens.h"
#include "database/sqlite/connection.h"
#include "database/tarlo_database.h"
#include "features/home/domain/home_section_ids.h"
#include "features/settings/presentation/appearance_looks_option.h"
#include "features/settings/presentation/interface_settings_view_model.h"
#include "providers/app_graph.h"
#include "../../providers/graph_test_support.h"
#include "support/database_reader_blocker.h"
#include "support/fresh_home.h"
#include "support/task_runner.h"

#include "providers/setup_highlights_provider.h"
#include "features/server/data/secure_credential_store.h"
#include "features/settings/data/settings_repository.h"
#include "providers/app_settings_cell.h"

#include <utility>

#include <gtest/gtest.h>

namespace tarlo {
namespace {

using test::runTask;
using test::waitUntil;
using L = LibrarySection;

// Hiding is stored as an extra last entry, "!downloaded", while the plain entry keeps its place in
// the list, so the page's position is not lost.
TEST(LibraryPageOrder, TheDownloadedPageIsHiddenByTheEntryAtTheEnd)
{
    const QList<L> order{L::genres, L::albums, L::liked, L::artists, L::playlists, L::radio, L::downloaded};
    EXPECT_EQ(encodeLibraryPageOrder(order, false),
              QStringLiteral("[\"genres\",\"albums\",\"liked\",\"artists\",\"playlists\",\"radio\",\"downloaded\"]"));
    EXPECT_EQ(encodeLibraryPageOrder(order, true),
              QStringLiteral("[\"genres\",\"albums\",\"liked\",\"artists\",\"playlists\",\"radio\",\"downloaded\","
                             "\"!downloaded\"]"));
}

TEST(HomeSectionVisibility, ShowingADefaultHiddenSectionNeverSavedAlsoSavesTheOrder)
{
    const QStringList shown = HomeSectionIds::normalizeOrder(std::nullopt);
    const QStringList hiddenByDefault = HomeSectionIds::defaultHidden();
    ASSERT_FALSE(hiddenByDefault.isEmpty());
    const QString section = hiddenByDefault.first();
    const QStringList hidden = HomeSectionIds::normalizeHidden(std::nullopt, std::nullopt);
    ASSERT_TRUE(hidden.contains(section));

    // Never part of a saved order: the order goes with the hidden list.
    const HomeSectionRules& rules = HomeSectionIds::rules();
    // The order in the result is optional: filled when the order must be saved too, nullopt when
    // only the hidden list is to be written. The two calls differ in the saved order alone,
    // nullopt here and the full list below.
    const HomeSectionVisibilityWrite shownNow =
        homeSectionVisibilityWrite(rules, shown, hidden, std::nullopt, section, true);
    EXPECT_FALSE(shownNow.hidden.contains(section));
    EXPECT_EQ(shownNow.order, shown);
    // Named by the saved order: the hidden list alone.
    EXPECT_EQ(homeSectionVisibilityWrite(rules, shown, hidden, shown, section, true).order, std::nullopt);
    // Hiding adds once.
    const QString other = shown.first();
    const HomeSectionVisibilityWrite hiding = homeSectionVisibilityWrite(rules, shown, hidden, shown, other, false);
    EXPECT_EQ(hiding.hidden.count(other), 1);
    // Hiding a section that is already hidden leaves one entry, not two.
    EXPECT_EQ(homeSectionVisibilityWrite(rules, shown, hiding.hidden, shown, other, false).hidden.count(other), 1);
}

// Runs a whole graph on a fresh home directory for each test. The models start empty; a test
// builds the one it needs after SetUp, and TearDown takes them down again.
struct GraphFixture : ::testing::Test {
    void SetUp() override
    {
        graph = std::make_unique<AppGraph>(test::graphOverrides(connections));
        ASSERT_TRUE(waitUntil([&] { return graph->appSettings().hasModel(); }));
    }
    void TearDown() override
    {
        // Models go before the graph they were built from, and option before looks, since it was
        // given a reference to it. Pending writes then finish before dispose, so none runs against
        // a graph already taken down.
        page.reset();
        option.reset();
        looks.reset();
        runTask(graph->settingsWrites().waitForAll());
        runTask(graph->dispose());
    }
    // Reads the database itself rather than the model, so a test sees what was stored. No row
    // gives an empty string, the same as an empty column.
    QString text(const QString& sql)
    {
        const auto rows = runTask(
            graph->database().select<QString>(sql, {}, [](const Statement& s) { return s.columnText(0); }));
        return rows.empty() ? QString() : rows.front();
    }
    // Written and back through the settings stream.
    void settle(const std::function<bool()>& shown)
    {
        // Finished writes do not mean that the model has caught up, so the condition is awaited as
        // well. A failed ASSERT ends this helper only; the calling test goes on.
        runTask(graph->settingsWrites().waitForAll());
        ASSERT_TRUE(waitUntil(shown));
    }

    test::FreshHome home;
    // The release whose highlights the tag tests read.
    test::VersionScope version{QStringLiteral("1.5.4")};
    // Declared before graph because members are destroyed in reverse order: the graph goes first,
    // then the connections it was given.
    test::SwitchableConnections connections;
    std::unique_ptr<AppGraph> graph;
    std::unique_ptr<InterfaceSettingsViewModel> page;
    std::unique_ptr<AppearanceLooksController> looks;
    std::unique_ptr<AppearanceLooksOptionModel> option;
};

// Keys in display order, so an index in this list is the index moveLibraryPage takes.
QStringList pageNames(const QList<InterfaceOrderRow>& rows)
{
    QStringList names;
    for (const InterfaceOrderRow& row : rows) {
        names << row.key;
    }
    return names;
}

TEST_F(GraphFixture, HidingTheDownloadedPageKeepsItsEntryLastThroughReorders)
{
    page = std::make_unique<InterfaceSettingsViewModel>(interfaceSettingsDepsOf(*graph), InterfaceSettingsViewModel::Inputs{});
    page->setLibraryPageVisible(QStringLiteral("downloaded"), false);
    settle([&] { return !graph->preferences().showPage(L::downloaded).value(); });
    // The hidden page is stored inside the order text, so a rewrite of the order has to carry the
    // marker along and keep it last.
    EXPECT_TRUE(text(QStringLiteral("SELECT library_page_order FROM app_settings")).endsWith("\"!downloaded\"]"));

    // Radio dragged to the top of the list.
    page->moveLibraryPage(int(pageNames(page->libraryPages()).indexOf(QStringLiteral("radio"))), 0);
    settle([&] { return pageNames(page->libraryPages()).first() == QLatin1String("radio"); });
    const QString stored = text(QStringLiteral("SELECT library_page_order FROM app_settings"));
    EXPECT_TRUE(stored.startsWith("[\"radio\"")) << stored.toStdString();
    EXPECT_TRUE(stored.endsWith("\"!downloaded\"]")) << stored.toStdString();

    page->setLibraryPageVisible(QStringLiteral("downloaded"), true);
    // Started without waiting for the first write; one settle covers both. Genres is hidden
    // through its own column, so its 0 is read there and not in the order text.
    page->setLibraryPageVisible(QStringLiteral("genres"), false);
    settle([&] { return graph->preferences().showPage(L::downloaded).value()
                        && !graph->preferences().showPage(L::genres).value(); });
    EXPECT_FALSE(text(QStringLiteral("SELECT library_page_order FROM app_settings")).contains("!downloaded"));
    EXPECT_EQ(text(QStringLiteral("SELECT show_genres_page FROM app_settings")), QStringLiteral("0"));
}

// A reorder made on the first settings the stream shows after the Downloaded
// page was hidden, by a page that follows the stream: a read begun before
// the hide and answered after it must not be what the page sees, or the
// reorder would store the page shown again.
TEST(InterfaceSettingsAfterAWrite, AReorderOnTheNextSettingsKeepsTheDownloadedPageHidden)
{
    test::FreshHome home;
    test::SwitchableConnections connections;
    // The test builds its own database and repository so that it can stand between the graph and
    // its reads: the store in the middle holds answers back on demand. These locals are declared
    // before the graph, which is given pointers to them.
    TarloDatabase database;
    AppSettingsDao dao(database);
    test::HeldAnswersSettingsStore store(dao);
    SecureCredentialStore credentials(std::make_unique<InMemoryCredentialBackend>());
    SettingsRepository repository(store, credentials);
    AppGraphOverrides overrides = test::graphOverrides(connections);
    overrides.database = &database;
    overrides.settingsRepository = &repository;
    auto graph = std::make_unique<AppGraph>(overrides);
    AppSettingsCell& settings = graph->appSettings();
    ASSERT_TRUE(waitUntil([&] { return settings.hasModel(); }));
    auto page =
        std::make_unique<InterfaceSettingsViewModel>(interfaceSettingsDepsOf(*graph), InterfaceSettingsViewModel::Inputs{});
    const int radio = int(pageNames(page->libraryPages()).indexOf(QStringLiteral("radio")));
    // Index 0 would make the move below a move in place, which writes nothing, and -1 would mean
    // the row is missing.
    ASSERT_GT(radio, 0);
    // With no earlier read under way, the one held answer counted below must be the refresh's.
    runTask(settings.waitForReads());

    store.hold = true;
    // This read runs now and its answer is kept, so it carries the row as it was before the hide.
    settings.refresh();
    ASSERT_TRUE(waitUntil([&] { return store.heldCount() == 1; }));
    // Every later read waits, so the held answer is the first to land.
    auto readers = std::make_unique<test::DatabaseReaderBlocker>(database);
    // The hide is stored while the old answer is still held. From here the database says hidden
    // and the held answer says shown.
    page->setLibraryPageVisible(QStringLiteral("downloaded"), false);
    runTask(graph->settingsWrites().waitForAll());

    bool asked = false;
    const auto following = QObject::connect(&settings, &StateCell::changed, [&] {
        // The flag is set before the move, since the move may emit changed itself; without that
        // the handler would call it again and again.
        if (!std::exchange(asked, true)) {
            page->moveLibraryPage(radio, 0);
        }
    });
    // The order matters: the old answer is let out first and the later reads after it, which is
    // the case where a stale model could reach the page.
    store.release();
    readers->release();
    ASSERT_TRUE(waitUntil([&] { return asked; }));
    runTask(graph->settingsWrites().waitForAll());
    QObject::disconnect(following);

    const std::optional<AppSettingsTableData> row = runTask(dao.getSettings());
    ASSERT_TRUE(row && row->libraryPageOrder);
    EXPECT_TRUE(row->libraryPageOrder->startsWith("[\"radio\"")) << row->libraryPageOrder->toStdString();
    EXPECT_TRUE(row->libraryPageOrder->endsWith("\"!downloaded\"]")) << row->libraryPageOrder->toStdString();

    // The graph uses this database by pointer, so it is disposed and destroyed before the database
    // closes.
    readers.reset();
    page.reset();
    runTask(graph->dispose());
    graph.reset();
    runTask(database.close());
}

TEST_F(GraphFixture, ControlsWriteTheirColumns)
{
    page = std::make_unique<InterfaceSettingsViewModel>(interfaceSettingsDepsOf(*graph), InterfaceSettingsViewModel::Inputs{});
    page->setKeepTitleVersionVisible(!page->keepTitleVersionVisible());
    page->setAutoAdvance(true);
    page->setIntervalSeconds(8);
    page->setTabletMediumSidebar(true);
    settle([&] { return page->intervalSeconds() == 8 && page->autoAdvance() && page->tabletMediumSidebar(); });
    EXPECT_EQ(text(QStringLiteral("SELECT home_recommendations_interval_seconds FROM app_settings")),
              QStringLiteral("8"));

    // No order has been saved in this fresh database, so showing a section hidden by default must
    // store the order along with the hidden list.
    const QString section = HomeSectionIds::defaultHidden().first();
    page->setHomeSectionVisible(section, true);
    settle([&] { return !page->hiddenHomeSections().contains(section); });
    EXPECT_FALSE(text(QStringLiteral("SELECT home_section_order FROM app_settings")).isEmpty());
}

TEST_F(GraphFixture, AShownSectionsTwoWritesGoTogether)
{
    page = std::make_unique<InterfaceSettingsViewModel>(interfaceSettingsDepsOf(*graph), InterfaceSettingsViewModel::Inputs{});
    // IFNULL turns NULL into a visible word, so a column never written can be told from one
    // holding an empty text.
    const QString before = text(QStringLiteral("SELECT IFNULL(home_sections_hidden, '<none>') FROM app_settings"));
    // The order write fails: the hidden list must not change alone.
    runTask(graph->database().execute(
        QStringLiteral("CREATE TRIGGER refuse_order BEFORE UPDATE OF home_section_order ON app_settings"
                       " BEGIN SELECT RAISE(ABORT, 'refused'); END"),
        {}));
    // This section is chosen because showing it writes both columns; the trigger aborts the order
    // update, and the hidden list must then be as before in the database and on the page.
    const QString section = HomeSectionIds::defaultHidden().first();
    int notices = 0;
    QObject::connect(page.get(), &InterfaceSettingsViewModel::noticeRequested, [&] { ++notices; });
    page->setHomeSectionVisible(section, true);
    ASSERT_TRUE(waitUntil([&] { return notices == 1; }));
    EXPECT_EQ(text(QStringLiteral("SELECT IFNULL(home_sections_hidden, '<none>') FROM app_settings")), before);
    EXPECT_TRUE(page->hiddenHomeSections().contains(section));
}

QStringList homeIds(const QList<InterfaceOrderRow>& rows)
{
    QStringList ids;
    for (const InterfaceOrderRow& row : rows) {
        ids << row.key;
    }
    return ids;
}

TEST_F(GraphFixture, ADroppedRowMovesAtOnceAndIsStoredWhole)
{
    page = std::make_unique<InterfaceSettingsViewModel>(interfaceSettingsDepsOf(*graph), InterfaceSettingsViewModel::Inputs{});
    const QStringList before = homeIds(page->homeSections());
    // First to last: the new index counts after the removal.
    page->moveHomeSection(0, before.size() - 1);
    // QStringList::move takes the same kind of index: [a, b, c] with move(0, 2) becomes [b, c, a].
    QStringList expected = before;
    expected.move(0, before.size() - 1);
    // No waiting in between: the page shows the new order right after the call, ahead of the
    // stored row.
    EXPECT_EQ(homeIds(page->homeSections()), expected) << "shown before the write lands";
    // The preference is nullopt until an order has been stored, so having a value means the write
    // came back through the stream.
    settle([&] { return graph->preferences().homeSectionOrder().value().has_value(); });
    EXPECT_EQ(homeIds(page->homeSections()), expected);
    EXPECT_EQ(graph->preferences().homeSectionOrder().value()->last(), before.first());

    const QStringList pages = pageNames(page->libraryPages());
    page->moveLibraryPage(pages.indexOf(QStringLiteral("radio")), 0);
    EXPECT_EQ(pageNames(page->libraryPages()).first(), QStringLiteral("radio"));
    settle([&] { return text(QStringLiteral("SELECT library_page_order FROM app_settings")).startsWith("[\"radio\""); });
    // Out of range or in place: nothing.
    page->moveLibraryPage(0, 99);
    page->moveLibraryPage(2, 2);
    // The settle above waited for the earlier writes, so a count of 0 straight after the calls
    // means neither started one.
    EXPECT_EQ(graph->settingsWrites().count(), 0);
}

TEST_F(GraphFixture, ARefusedOrderWriteShowsTheStoredOrderAgainAndAnErrorNotice)
{
    page = std::make_unique<InterfaceSettingsViewModel>(interfaceSettingsDepsOf(*graph), InterfaceSettingsViewModel::Inputs{});
    QStringList notices;
    QObject::connect(page.get(), &InterfaceSettingsViewModel::noticeRequested,
                     [&](const QString& message, const QString& level) { notices << level + ": " + message; });
    // The row first: a first write inserts it, which no update trigger sees.
    runTask(AppSettingsDao(graph->database()).setTabletMediumSidebar(false));
    // Created after the row exists, the trigger aborts an update that names library_page_order;
    // other settings can still be written.
    runTask(graph->database().execute(
        QStringLiteral("CREATE TRIGGER refuse_pages BEFORE UPDATE OF library_page_order ON app_settings"
                       " BEGIN SELECT RAISE(ABORT, 'refused'); END"),
        {}));
    const QStringList stored = pageNames(page->libraryPages());
    // The write may fail before the move returns: what was shown is recorded.
    QList<QStringList> shown;
    // Only a change of order is added, since changed may fire for other reasons. The list
    // therefore reads as the sequence of orders a user would have seen.
    QObject::connect(page.get(), &InterfaceSettingsViewModel::changed, [&] {
        if (shown.isEmpty() || shown.last() != pageNames(page->libraryPages())) {
            shown << pageNames(page->libraryPages());
        }
    });
    page->moveLibraryPage(stored.size() - 1, 0);
    ASSERT_TRUE(waitUntil([&] { return !notices.isEmpty(); }));
    QStringList moved = stored;
    moved.move(stored.size() - 1, 0);
    // Exactly two steps: the dropped order, then the stored one again. For [a, b, c] that is [c,
    // a, b] followed by [a, b, c].
    EXPECT_EQ(shown, (QList<QStringList>{moved, stored}));
    EXPECT_EQ(notices, QStringList{QStringLiteral("error: Could not save this change. Try again.")});
}

TEST_F(GraphFixture, TheFocusHighlightsGenresForAMoment)
{
    page = std::make_unique<InterfaceSettingsViewModel>(interfaceSettingsDepsOf(*graph), InterfaceSettingsViewModel::Inputs{.focusLibraryPages = true});
    EXPECT_TRUE(page->focusLibraryPages());
    page->focusScrollDone();
    EXPECT_TRUE(page->highlightGenres());
    EXPECT_TRUE(page->highlightTimerActive());
    for (const InterfaceOrderRow& row : page->libraryPages()) {
        EXPECT_EQ(row.highlighted, row.key == QLatin1String("genres"));
    }
}

TEST_F(GraphFixture, PageVisibilityLosesItsTagOnlyOnTheNextVisit)
{
    // Announced once setup is done.
    runTask(AppSettingsDao(graph->database()).setOnboardingVersion());
    // The highlight has to be pending before the page is built, because a page keeps the tag state
    // it started with.
    settle([&] { return graph->setupHighlights().pending().value().contains(SetupHighlight::genresPage); });
    page = std::make_unique<InterfaceSettingsViewModel>(interfaceSettingsDepsOf(*graph), InterfaceSettingsViewModel::Inputs{});
    ASSERT_TRUE(page->pageVisibilityNew());
    // A third in view is too little to count as seen, while one half is enough. The later call, at
    // 1.0, must not add a second entry.
    page->pageVisibilityVisible(1.0 / 3.0);
    EXPECT_EQ(graph->settingsWrites().count(), 0);
    page->pageVisibilityVisible(0.5);
    page->pageVisibilityVisible(1.0);
    settle([&] { return graph->appSettings().model().setupHighlightsSeen().contains(QStringLiteral("genresPage")); });
    EXPECT_EQ(graph->appSettings().model().setupHighlightsSeen().count(QStringLiteral("genresPage")), 1);
    EXPECT_TRUE(page->pageVisibilityNew()) << "for the rest of this visit";
    // A new view model stands for the next visit; it is the one that finds genresPage in the seen
    // list.
    page = std::make_unique<InterfaceSettingsViewModel>(interfaceSettingsDepsOf(*graph), InterfaceSettingsViewModel::Inputs{});
    EXPECT_FALSE(page->pageVisibilityNew());
}

TEST_F(GraphFixture, LooksSectionActionsReportThroughNoticesAndTheDialog)
{
    looks = std::make_unique<AppearanceLooksController>(appearanceLooksDepsOf(*graph), AppearanceLooksController::Inputs{});
    std::vector<AppearanceLooksOptionModel::Notice> notices;
    AppearanceLooksOptionModel::Inputs inputs{
        .notify = [&](AppearanceLooksOptionModel::Notice notice) { notices.push_back(std::move(notice)); },
        .isNew = [] { return false; },
    };
    option = std::make_unique<AppearanceLooksOptionModel>(*looks, inputs);
    EXPECT_EQ(option->pickerText(), QStringLiteral("Custom"));
    EXPECT_EQ(option->description(),
              QStringLiteral("Save your whole appearance from the menu, then switch back to it any time."));

    QStringList answers;
    QObject::connect(option.get(), &AppearanceLooksOptionModel::nameDialogAnswered,
                     [&](const QString& text) { answers << text; });
    // Names are compared trimmed and without regard to case: " default " is taken as Default.
    option->saveAsNew(QStringLiteral(" default "));
    option->saveAsNew(QStringLiteral("   "));
    // Set before saving, so the Look named Day holds the light theme, which the later theme
    // changes depart from.
    runTask(AppSettingsDao(graph->database()).setThemeMode(QStringLiteral("light")));
    option->saveAsNew(QStringLiteral("Day"));
    // One answer per saveAsNew, in call order; an empty text means the name was accepted.
    ASSERT_TRUE(waitUntil([&] { return answers.size() == 3; }));
    EXPECT_EQ(answers, (QStringList{QStringLiteral("Default is reserved. Choose another name."),
                                    QStringLiteral("Enter a name."), QString()}));
    const QString day = option->selectedId();
    ASSERT_FALSE(day.isEmpty());
    EXPECT_EQ(option->description(), QStringLiteral("Save and switch your whole appearance."));

    // A change after choosing shows the Look with "*"; discard applies it
    // again without the "Applied" notice.
    runTask(AppSettingsDao(graph->database()).setThemeMode(QStringLiteral("dark")));
    ASSERT_TRUE(waitUntil([&] { return option->pickerText() == QLatin1String("Day*"); }));
    EXPECT_EQ(option->originId(), day);
    option->discard(day);
    ASSERT_TRUE(waitUntil([&] { return option->pickerText() == QLatin1String("Day"); }));
    EXPECT_TRUE(notices.empty());

    // Choosing it from elsewhere: "Applied Day" with Undo for 6 s.
    runTask(AppSettingsDao(graph->database()).setThemeMode(QStringLiteral("oled")));
    ASSERT_TRUE(waitUntil([&] { return option->pickerText() == QLatin1String("Day*"); }));
    option->choose(day);
    ASSERT_TRUE(waitUntil([&] { return !notices.empty(); }));
    EXPECT_EQ(notices.front().message, QStringLiteral("Applied Day"));
    EXPECT_EQ(notices.front().actionLabel, QStringLiteral("Undo"));
    EXPECT_EQ(notices.front().duration, std::chrono::milliseconds(6000));
    // Undo goes back to what was there just before the choice, oled, and not to the Look's own
    // light theme.
    notices.front().onAction();
    ASSERT_TRUE(waitUntil([&] { return graph->appSettings().model().themeMode() == ThemeMode::oled; }));

    // A Look gone meanwhile.
    option->remove(QStringLiteral("missing"));
    ASSERT_TRUE(waitUntil([&] { return notices.size() == 2; }));
    EXPECT_EQ(notices.back().message, QStringLiteral("That Look no longer exists."));
    EXPECT_EQ(notices.back().level, QStringLiteral("error"));
}

} // namespace
} // namespace tarlo
