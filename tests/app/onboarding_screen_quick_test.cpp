// The onboarding flow in an offscreen window over the graph's real
// database: the frame, the steps, skipping, the finish and a settings
// stream that fails.

#include "../providers/fake_playback_handler.h"
#include "../providers/graph_test_support.h"
#include "app/wiring/onboarding_screen_factory.h"
#include "app/root/tarlo_app_state.h"
#include "features/settings/presentation/color_scheme_grid.h"
#include "database/daos/app_settings_dao.h"
#include "database/tarlo_database.h"
#include "features/settings/data/settings_repository.h"
#include "providers/playback_engine_assembly.h"
#include "providers/session_gate_cells.h"
#include "quick_page.h"
#include "support/fresh_home.h"
#include "theme/tarlo_theme_cache.h"
#include "theme/theme_object.h"

#include <QQmlExpression>
#include <QQmlContext>
#include <QQmlEngine>

namespace tarlo::test {
namespace {

// Drives the onboarding screen with clicks and keys and compares three places: what the window
// shows, what the model holds as pending and what the database stores. open() builds a graph if
// there is none, then the model, then the window that binds to it; taking them down goes the other
// way round. home_ outlives the graphs, so settings written through one graph are there for the
// next. The exit hooks do not navigate: they append to left_, which the tests compare with the
// exits they expect.
class OnboardingScreenQuickTest : public ::testing::Test, protected QuickPage {
protected:
    void SetUp() override { registerRootTypes(); }
    void TearDown() override
    {
        // The window goes first because its QML binds to the model, and the model goes before the
        // graph it was built from. The window is inherited, so without this reset it would outlive
        // engine_, which is a member of this class. After closeWindow() model_ is null and the
        // delete does nothing.
        window.reset();
        delete model_;
        if (graph_) {
            runTask(graph_->dispose());
        }
    }
    void makeGraph(AppGraphOverrides overrides)
    {
        // The new graph is built before the assignment destroys the old one, so a test that
        // replaces a graph has to dispose the old one first, as storeFirst() does.
        graph_ = std::make_unique<AppGraph>(std::move(overrides));
    }
    void open(const QString& location = QStringLiteral("/onboarding"), int width = 1200, int height = 900)
    {
        // A graph made beforehand is kept, so a test can call makeGraph() with its own overrides
        // or write settings first. It also means that repeated calls of open() share one graph and
        // its database.
        if (!graph_) {
            makeGraph(graphOverrides(connections_));
        }
        // An exit is recorded as the way out plus the target, such as "go /" or "pop /settings".
        // currentLocation reads location_ at the time of the call, so a test can move the router
        // while the screen is open.
        OnboardingScreenHooks hooks{
            .go = [this](const QString& to) { left_.append(QStringLiteral("go ") + to); },
            .popOrGo = [this](const QString& to) { left_.append(QStringLiteral("pop ") + to); },
            .currentLocation = [this] { return location_; },
            .precacheCover = [](QString, int) -> QCoro::Task<bool> { co_return false; },
        };
        location_ = location;
        model_ = makeOnboardingScreen(*graph_, onboardingRouteArgumentsOf(location), hooks, nullptr);
        // The model exists but no QML has bound to it yet, so what is set here is in place when
        // the page first appears.
        if (beforeLoad_) {
            beforeLoad_(*model_);
        }
        // Must be set before the window loads, because the QML text below names testModel. The
        // engine does not own the model, which is why the fixture deletes it.
        engine_.rootContext()->setContextProperty(QStringLiteral("testModel"), model_);
        QString error;
        window = loadTestWindow(engine_, QStringLiteral("OnboardingScreen { anchors.fill: parent; model: testModel }"),
                                width, height, QStringLiteral("#202020"), &error);
        ASSERT_NE(window, nullptr) << error.toStdString();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    qint64 storedVersion()
    {
        // Asks the database directly, past the settings stream and the model's pending copy. -1
        // means there is no settings row, which keeps it apart from a stored 0 for a flow not
        // completed.
        const auto rows = runTask(graph_->database().select<qint64>(
            QStringLiteral("SELECT onboarding_version FROM app_settings WHERE id = 1"), {},
            [](const Statement& s) { return s.columnInt64(0); }));
        return rows.empty() ? -1 : rows.front();
    }
    void confirmSkip()
    {
        ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("onboardingSkipConfirm")); }));
        click(QStringLiteral("onboardingSkipConfirm"));
    }
    void closeWindow()
    {
        // Leaves the graph running, so the next open() works on the same database. model_ must be
        // set to null, or TearDown() would delete it a second time.
        window.reset();
        delete model_;
        model_ = nullptr;
    }
    // Presses Continue until the step's progress text shows.
    void goToStep(int step)
    {
        // Counts presses, not step numbers, and expects to start on the first step; goToStep(0)
        // presses nothing.
        for (int at = 0; at < step; ++at) {
            click(QStringLiteral("onboardingPrimary"));
            // The loop counts from 0 and the page from 1: after the first press at is 0 and the
            // text must read "Step 2 of 4". Waiting for it after each press keeps the next click
            // from landing on the old step.
            const QString progress = QStringLiteral("Step %1 of 4").arg(at + 2);
            ASSERT_TRUE(waitUntil([&] { return text(QStringLiteral("onboardingProgressText")) == progress; }));
        }
    }

    QString stored(const char* column)
    {
        // A column name cannot be bound as an SQL parameter, so it is put into the text; pass only
        // literals. NULL, an empty text and a missing row all come back as an empty string, and a
        // number comes back as its decimal digits.
        const QString sql = QStringLiteral("SELECT coalesce(%1, '') FROM app_settings").arg(QLatin1String(column));
        const auto rows = runTask(
            graph_->database().select<QString>(sql, {}, [](const Statement& s) { return s.columnText(0); }));
        return rows.empty() ? QString() : rows.front();
    }
    // Writes stored settings, then starts a graph that reads them: the
    // flow copies the first settings it sees.
    void storeFirst(const std::function<void(AppSettingsDao&)>& write)
    {
        makeGraph(graphOverrides(connections_));
        AppSettingsDao dao(graph_->database());
        write(dao);
        // The first graph serves only to write. It is disposed before the second one opens the
        // same database, and the second reads the row as a start of the app would.
        runTask(graph_->dispose());
        makeGraph(graphOverrides(connections_));
    }
    // The look step once its accent grid is on screen.
    void openLook()
    {
        open();
        ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("onboardingAccentGrid")); }));
        settle();
    }
    // Until two frames agree on the step's length (its sections ease in).
    void settle()
    {
        QQuickItem* list = item(QStringLiteral("onboarding-step-list"));
        ASSERT_NE(list, nullptr);
        // Stands for "no frame yet". With lengths of 500, 540 and 540 the first two polls differ
        // from the one before and the third ends the wait.
        qreal last = -1;
        ASSERT_TRUE(waitUntil([&] {
            // Each poll renders a frame, so the layout is brought up to date before the length is
            // read.
            window->grabWindow();
            const qreal now = list->property("contentHeight").toReal();
            const bool same = now == last;
            last = now;
            return same;
        }));
    }
    // Opens "More Appearance Options" unless it is open.
    void openMore()
    {
        // The header is a toggle: a click while the group is open would close it.
        if (!shown(QStringLiteral("onboardingMoreAppearanceContent"))) {
            click(QStringLiteral("onboardingMoreAppearanceHeader"));
            QQuickItem* content = item(QStringLiteral("onboardingMoreAppearanceContent"));
            QQuickItem* body = item(QStringLiteral("onboarding-more-appearance-optionsBody"));
            // Until the group has eased fully open.
            ASSERT_TRUE(waitUntil([&] { return content->isVisible() && body->height() >= content->implicitHeight(); }));
            settle();
        }
    }
    QVariant lookValue(const char* name) const
    {
        // Copies the look first, because readOnGadget() needs the address of a value that stays
        // alive during the read. The name must be a property of OnboardingLook exactly as spelt
        // there; indexOfProperty() gives -1 for any other.
        const OnboardingLook look = model_->look();
        const QMetaObject& meta = OnboardingLook::staticMetaObject;
        return meta.property(meta.indexOfProperty(name)).readOnGadget(&look);
    }
    QColor pagePrimary() const
    {
        // Without a preview theme the result is an invalid colour, so a test can wait for
        // isValid() before it compares.
        auto* theme = qobject_cast<ThemeData*>(model_->previewTheme());
        return theme ? theme->colors()->primary() : QColor();
    }
    // The grid's own long press on a custom chip.
    void longPressPreset(qint64 colour)
    {
        // Emits the grid's signal directly instead of holding the mouse down, so no press timing
        // is involved. The colour is the same ARGB number that ends the chip's item name. A signal
        // that was renamed or takes other arguments makes invokeMethod() return false and fails
        // the test.
        QQuickItem* grid = item(QStringLiteral("onboardingAccentGrid"));
        ASSERT_NE(grid, nullptr);
        ASSERT_TRUE(QMetaObject::invokeMethod(grid, "presetLongPressed", Q_ARG(QVariant, QVariant(colour))));
    }
    // Types a colour into the picker and saves it as a custom colour.
    void pickAndSave(const std::string& hex)
    {
        click(QStringLiteral("colorChip-custom"));
        ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("customColorHex")); }));
        click(QStringLiteral("customColorHex"));
        QQuickItem* field = item(QStringLiteral("customColorHex"));
        // Typed keys go to the item with the active focus, so typing before the field has it would
        // lose the first characters.
        ASSERT_TRUE(waitUntil([&] { return field->hasActiveFocus(); }));
        // Selects what the field already holds, so the typed text replaces it instead of being
        // added to it.
        QTest::keyClick(window.get(), Qt::Key_A, Qt::ControlModifier);
        for (const char key : hex) {
            QTest::keyClick(window.get(), key);
        }
        click(QStringLiteral("customColorSavePreset"));
        // The picker closes on saving. Waiting for that lets a second call start from the grid
        // again.
        ASSERT_TRUE(waitUntil([&] { return !shown(QStringLiteral("customColorHex")); }));
    }

    // Stays set for each later open() until a test replaces it, so whatever it captures has to
    // live that long.
    std::function<void(OnboardingScreenModel&)> beforeLoad_;
    // Declared before the graph, as connections_ is, so both are destroyed after it.
    FreshHome home_;
    SwitchableConnections connections_;
    std::unique_ptr<AppGraph> graph_;
    // An owning pointer, deleted by closeWindow() or TearDown() and null when no screen is open.
    OnboardingScreenModel* model_ = nullptr;
    QStringList left_;
    // Where the router is, as the screen's hooks read it.
    QString location_;
    QQmlEngine engine_;
};

TEST_F(OnboardingScreenQuickTest, StepsBackSkipAndFinish)
{
    // Starts on a database without a completed flow, so this is a first run: it ends with "go /",
    // where a review ends with "pop /settings".
    open();
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("onboarding-header")); }));
    EXPECT_EQ(text(QStringLiteral("onboardingTitle")), QStringLiteral("Make Tarlo Yours"));
    EXPECT_EQ(text(QStringLiteral("onboardingProgressText")), QStringLiteral("Step 1 of 4"));
    EXPECT_FALSE(shown(QStringLiteral("onboardingBack")));
    EXPECT_TRUE(shown(QStringLiteral("onboarding-more-appearance-options")));

    click(QStringLiteral("onboardingPrimary"));
    ASSERT_TRUE(waitUntil([&] { return text(QStringLiteral("onboardingProgressText")) == QStringLiteral("Step 2 of 4"); }));
    EXPECT_TRUE(shown(QStringLiteral("onboardingWifiQuality")));
    EXPECT_TRUE(shown(QStringLiteral("onboardingBack")));
    // Gapless off hides the crossfade row.
    click(QStringLiteral("onboardingGaplessSwitch"));
    // Besides hiding the row, this leaves a pending change behind. The last check of the test
    // relies on it to show that skipping throws such changes away.
    ASSERT_TRUE(waitUntil([&] { return !shown(QStringLiteral("onboardingCrossfade")); }));

    click(QStringLiteral("onboardingPrimary"));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("onboardingAlbumQueue")); }));
    EXPECT_FALSE(shown(QStringLiteral("onboarding-scroll-hint"))) << "never on Queue and Downloads";

    // Skip from step 2: only the integrations remain.
    click(QStringLiteral("onboardingSkip"));
    confirmSkip();
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("onboarding-integrations-master")); }));
    EXPECT_EQ(text(QStringLiteral("onboardingProgressText")), QStringLiteral("Step 4 of 4"));
    // After the skip there is no way back to the steps that were passed over.
    EXPECT_FALSE(shown(QStringLiteral("onboardingBack")));
    EXPECT_EQ(text(QStringLiteral("onboardingPrimary")), QStringLiteral("Finish"));
    EXPECT_TRUE(shown(QStringLiteral("onboarding-integrations-service-deezer")));
    EXPECT_TRUE(shown(QStringLiteral("onboarding-listenbrainz-token")));

    click(QStringLiteral("onboardingPrimary"));
    ASSERT_TRUE(waitUntil([&] { return !left_.isEmpty(); }));
    // Compares the whole list, so a second exit would fail as well as a wrong target.
    EXPECT_EQ(left_, QStringList{QStringLiteral("go /")});
    EXPECT_EQ(storedVersion(), 1);
    const AppSettingsModel stored = runTask(graph_->settingsRepository().loadSettings());
    EXPECT_TRUE(stored.gaplessEnabled()) << "an integrations-only finish drops the other steps";
}

// The credential fields: an icon at the start and a show/hide button at
// the end whose tooltip names what it does; the link to the service's page
// for its key or token.
TEST_F(OnboardingScreenQuickTest, TheCredentialFieldsCarryTheirIconAndAShowHideButton)
{
    open();
    // Counts the numbers the page shows, so step 2 is the text expected after the first press.
    for (int step = 2; step <= 4; ++step) {
        click(QStringLiteral("onboardingPrimary"));
        const QString progress = QStringLiteral("Step %1 of 4").arg(step);
        ASSERT_TRUE(waitUntil([&] { return text(QStringLiteral("onboardingProgressText")) == progress; }));
    }
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("onboarding-listenbrainz-token")); }));
    struct Field {
        const char* name;
        const char* icon;
        const char* link;
    };
    for (const Field& field : {Field{"onboarding-lastfm-key", "key", "Get API Key"},
                               Field{"onboarding-listenbrainz-token", "token", "Get Token"}}) {
        SCOPED_TRACE(field.name);
        const QString name = QString::fromLatin1(field.name);
        ASSERT_TRUE(shown(name + QStringLiteral("-icon")));
        EXPECT_EQ(item(name + QStringLiteral("-icon"))->property("name").toString(), QString::fromLatin1(field.icon));
        // The page it opens lies outside the app: the open-in-new icon.
        ASSERT_TRUE(shown(name + QStringLiteral("-link")));
        EXPECT_EQ(text(name + QStringLiteral("-link")), QString::fromLatin1(field.link));
        EXPECT_EQ(buttonIcon(item(name + QStringLiteral("-link"))), (ButtonIcon{"open_in_new", 18, false}));
        // No connection to show: 12 of space before the buttons.
        ASSERT_TRUE(shown(name + QStringLiteral("-buttonsGap")));
        EXPECT_EQ(item(name + QStringLiteral("-buttonsGap"))->height(), 12);
        // The field and its buttons may have different parents, so both edges are taken in scene
        // coordinates: the buttons start at least 12 below the field's lower edge.
        EXPECT_GE(item(name + QStringLiteral("-buttons"))->mapToScene(QPointF()).y(),
                  item(name)->mapToScene(QPointF(0, item(name)->height())).y() + 12);
        QQuickItem* toggle = item(name + QStringLiteral("-visibility"));
        ASSERT_NE(toggle, nullptr);
        EXPECT_EQ(toggle->property("tip").toString(), QStringLiteral("Show"));
        // Numbers of Qt's TextInput.EchoMode: 2 is Password and 0 is Normal.
        EXPECT_EQ(item(name)->property("echoMode").toInt(), 2) << "hidden";
        click(name + QStringLiteral("-visibility"));
        ASSERT_TRUE(waitUntil([&] { return toggle->property("tip").toString() == QStringLiteral("Hide"); }));
        EXPECT_EQ(item(name)->property("echoMode").toInt(), 0) << "shown";
        // The button lies inside the field, at its end.
        const QRectF box = item(name)->mapRectToScene(QRectF(0, 0, item(name)->width(), item(name)->height()));
        // The centre has to lie inside the field's box and to the right of its middle. For a field
        // from x 100 to 500 that means between 300 and 500.
        const QPointF centre = toggle->mapToScene(QPointF(toggle->width() / 2, toggle->height() / 2));
        EXPECT_TRUE(box.contains(centre));
        EXPECT_GT(centre.x(), box.center().x());
    }
    // The picture once the step has faded in.
    ASSERT_TRUE(waitUntil([&] {
        // value(0) gives null while the step has no child yet, so the poll goes on instead of
        // reading a missing entry.
        QQuickItem* loaded = item(QStringLiteral("onboarding-step"))->childItems().value(0);
        auto* step = loaded ? loaded->property("item").value<QQuickItem*>() : nullptr;
        return step && step->opacity() == 1.0;
    }));
    saveScreenshot(*window, QStringLiteral("onboarding-credential-fields"));
}

TEST_F(OnboardingScreenQuickTest, AHighlightShownIsRecordedSeenAndKeepsItsTagForTheVisit)
{
    VersionScope version(QStringLiteral("1.5.4"));
    makeGraph(graphOverrides(connections_));
    // Completion is recorded before the screen opens, so the review meets a database where the
    // flow has already run once.
    runTask(AppSettingsDao(graph_->database()).setOnboardingVersion());
    open(QStringLiteral("/onboarding?review=1"));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("onboardingNightScheduleNew")); }));
    // Queries the row anew on each call, so the wait below sees the write when it arrives.
    const auto seen = [&] {
        const auto rows = runTask(graph_->database().select<QString>(
            QStringLiteral("SELECT coalesce(setup_highlights_seen, '') FROM app_settings WHERE id = 1"), {},
            [](const Statement& s) { return s.columnText(0); }));
        return rows.empty() ? QString() : rows.front();
    };
    ASSERT_TRUE(waitUntil([&] { return seen().contains(QStringLiteral("nightSchedule")); }));
    EXPECT_TRUE(shown(QStringLiteral("onboardingNightScheduleNew"))) << "the visit keeps its tag";
}

// The finish records completion, waits, then leaves. Once completion has
// taken the router elsewhere (home, then wherever the listener went), it
// stays there; a review still shows the flow and leaves for the settings.
TEST_F(OnboardingScreenQuickTest, TheFinishLeavesOnlyWhileTheFlowStillShows)
{
    const struct {
        const char* name;
        const char* location;
        // Where the router is once completion is recorded; none: it stays.
        const char* afterCompletion;
        // The complete list of exits expected; empty means the flow must not navigate at all.
        QStringList left;
    } cases[] = {
        {"first run, an album opened from home meanwhile", "/onboarding", "/library/albums/a1", {}},
        {"review", "/onboarding?review=1", nullptr, {QStringLiteral("pop /settings")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Takes down the pass before: window and model first, then the graph they used. On the
        // first pass nothing is open and this does nothing. The database stays, so the first run
        // has to be the first case: it needs a version not yet recorded, and it leaves 1 behind.
        closeWindow();
        if (graph_) {
            runTask(graph_->dispose());
        }
        makeGraph(graphOverrides(connections_));
        // A review runs after the first one; the first run needs the flow.
        if (!c.afterCompletion) {
            runTask(AppSettingsDao(graph_->database()).setOnboardingVersion());
        }
        left_.clear();
        open(QString::fromLatin1(c.location));
        ASSERT_TRUE(waitUntil([&] { return model_->initialised(); }));
        ValueCell<std::optional<bool>>& required = graph_->sessionGates().onboardingRequired();
        QMetaObject::Connection moved;
        if (c.afterCompletion) {
            // Plays the part of the router: as soon as completion is known, the location changes
            // under the open flow. With model_ as the context the connection also ends when the
            // model is deleted.
            moved = QObject::connect(&required, &StateCell::changed, model_, [&, to = c.afterCompletion] {
                // An optional without a value is not equal to false, so only a known "not
                // required" moves the location.
                if (required.value() == false) {
                    location_ = QString::fromLatin1(to);
                }
            });
        }
        goToStep(3);
        ASSERT_EQ(text(QStringLiteral("onboardingPrimary")), QStringLiteral("Finish"));
        click(QStringLiteral("onboardingPrimary"));
        ASSERT_TRUE(model_->saving());
        // Saving ends after the pause, once the leave is decided.
        ASSERT_TRUE(waitUntil([&] { return !model_->saving(); }));
        EXPECT_EQ(storedVersion(), 1);
        EXPECT_EQ(left_, c.left);
        // For the review no connection was made, and disconnecting an empty one does nothing.
        QObject::disconnect(moved);
    }
}

// Only the exact value 1 sets a flag, so review=true does not count. The last case also shows that
// the flags are read apart and in either order: homeWarmup=0 stays off while review=1 after it is
// on.
TEST(OnboardingRouteArguments, TheQueryFlagsAreSetOnlyByOne)
{
    const struct {
        const char* location;
        bool review;
        bool homeWarmup;
    } cases[] = {
        {"/onboarding", false, false},
        {"/onboarding?review=1", true, false},
        {"/onboarding?review=true", false, false},
        {"/onboarding?homeWarmup=1", false, true},
        {"/onboarding?homeWarmup=0&review=1", true, false},
    };
    for (const auto& c : cases) {
        const OnboardingRouteArguments arguments = onboardingRouteArgumentsOf(QString::fromLatin1(c.location));
        EXPECT_EQ(arguments.review, c.review) << c.location;
        EXPECT_EQ(arguments.homeWarmup, c.homeWarmup) << c.location;
    }
}

TEST_F(OnboardingScreenQuickTest, CompactWindowsNarrowTheContentAndWrapTheNavigation)
{
    // The heights 699 and 700 lie on either side of the limit at a width that is not compact by
    // itself. 599 is compact by its width, at a height that would be enough.
    const struct {
        int width, height;
        bool compact;
    } cases[] = {{599, 900, true}, {1200, 699, true}, {1200, 700, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        open(QStringLiteral("/onboarding?review=1"), c.width, c.height);
        ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("onboardingNavigation")); }));
        EXPECT_EQ(text(QStringLiteral("onboardingTitle")), QStringLiteral("Customize Tarlo"));
        // The content is capped at 760 or 900 but never wider than the window: 599 for the first
        // case, 760 for the second and 900 for the third.
        EXPECT_EQ(item(QStringLiteral("onboardingContent"))->width(), std::min(c.compact ? 760 : 900, c.width));
        goToStep(1);
        ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("onboardingBack")); }));
        // Renders a frame with Back in place, so the positions measured below belong to the new
        // layout.
        window->grabWindow();
        QQuickItem* navigation = item(QStringLiteral("onboardingNavigation"));
        // All three buttons are measured in the navigation's own coordinates. Skip and the primary
        // button keep their full width because their right edges are compared; for Back a width of
        // 1 is enough, as only its left edge is used.
        const QRectF skip = item(QStringLiteral("onboardingSkip"))->mapRectToItem(navigation, QRectF(0, 0, item(QStringLiteral("onboardingSkip"))->width(), 1));
        const QRectF back = item(QStringLiteral("onboardingBack"))->mapRectToItem(navigation, QRectF(0, 0, 1, 1));
        QQuickItem* primaryItem = item(QStringLiteral("onboardingPrimary"));
        const QRectF primary = primaryItem->mapRectToItem(navigation, QRectF(0, 0, primaryItem->width(), 1));
        if (c.compact) {
            EXPECT_EQ(back.left() - skip.right(), 12) << "wrapped, 12 after Skip Setup";
            EXPECT_FALSE(shown(QStringLiteral("onboardingNavigationGap")));
        } else {
            EXPECT_NEAR(primary.right(), navigation->width(), 2) << "one row ending at the right edge";
            EXPECT_GT(back.left() - skip.right(), 100) << "with a flexible gap";
        }
        closeWindow();
    }
}

// Skip on the look, listening or integrations step: the dialog's message
// and what confirming it leads to.
TEST_F(OnboardingScreenQuickTest, SkipConfirmedOnEachStep)
{
    // step counts presses of Continue, so 3 is the integrations step, shown as "Step 4 of 4".
    // There the skip completes the flow; from the other steps it leads to the integrations.
    const struct {
        int step;
        bool last;
    } cases[] = {{0, false}, {1, false}, {3, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step);
        left_.clear();
        if (graph_) {
            // The cases share one graph and database, so the version is set back before each
            // further case. The check for 0 below depends on it.
            runTask(graph_->database().execute(QStringLiteral("UPDATE app_settings SET onboarding_version = 0")));
        }
        open();
        ASSERT_TRUE(waitUntil([&] { return model_->initialised(); }));
        goToStep(c.step);
        // Set through the model, since the switch is not on each of the steps tried. It is the
        // pending change that must not reach the database, whichever way the skip goes.
        model_->setListeningSwitch(OnboardingScreenModel::ListeningSwitch::gaplessEnabled, false);
        click(QStringLiteral("onboardingSkip"));
        ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("onboardingSkipConfirmMessage")); }));
        // The sentence about choosing services first belongs only to the steps before the
        // integrations; on that step itself the dialog leaves it out.
        EXPECT_EQ(text(QStringLiteral("onboardingSkipConfirmMessage")).contains(QStringLiteral("Before you start")),
                  !c.last);
        confirmSkip();
        if (c.last) {
            ASSERT_TRUE(waitUntil([&] { return !left_.isEmpty(); }));
            EXPECT_EQ(left_, QStringList{QStringLiteral("go /")});
            EXPECT_EQ(storedVersion(), 1) << "the flow still completes";
        } else {
            ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("onboarding-integrations-master")); }));
            EXPECT_EQ(text(QStringLiteral("onboardingProgressText")), QStringLiteral("Step 4 of 4"));
            EXPECT_FALSE(shown(QStringLiteral("onboardingBack")));
            EXPECT_EQ(text(QStringLiteral("onboardingPrimary")), QStringLiteral("Finish"));
            EXPECT_EQ(storedVersion(), 0);
        }
        EXPECT_TRUE(runTask(graph_->settingsRepository().loadSettings()).gaplessEnabled())
            << "nothing of the other steps is stored";
        closeWindow();
    }
}

TEST_F(OnboardingScreenQuickTest, TheBackKeyAsksToSkipOnTheFirstStepAndStepsBackLater)
{
    open();
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("onboarding-header")); }));
    window->requestActivate();
    QTest::keyClick(window.get(), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("onboardingSkipConfirmMessage")); }));
    EXPECT_TRUE(text(QStringLiteral("onboardingSkipConfirmMessage"))
                    .contains(QStringLiteral("Before you start, choose which online services")));
    click(QStringLiteral("onboardingSkipConfirmCancel"));
    ASSERT_TRUE(waitUntil([&] { return !shown(QStringLiteral("onboardingSkipConfirmMessage")); }));
    // The model counts steps from 0, so cancelling has left the flow on its first step.
    EXPECT_EQ(model_->step(), 0);

    goToStep(2);
    // The clicks in goToStep() may have moved the focus. Escape has to reach the screen for it to
    // step back.
    item(QStringLiteral("onboardingScreen"))->forceActiveFocus();
    QTest::keyClick(window.get(), Qt::Key_Escape);
    // Two presses led to step 3, so one step back is step 2; the dialog must not appear on the
    // way.
    ASSERT_TRUE(waitUntil([&] { return text(QStringLiteral("onboardingProgressText")) == QStringLiteral("Step 2 of 4"); }));
    EXPECT_FALSE(shown(QStringLiteral("onboardingSkipConfirmMessage")));
}

TEST_F(OnboardingScreenQuickTest, TheScrollHintNeedsMoreThan24PixelsLeft)
{
    // 700 is the lowest height that is not compact at this width, which keeps the normal layout
    // while the step is longer than its view.
    open(QStringLiteral("/onboarding"), 1200, 700);
    ASSERT_TRUE(waitUntil([&] { return model_ && model_->initialised(); }));
    goToStep(1);
    QQuickItem* list = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        // Looked up again in each poll, because the list may not exist yet. More than 100 pixels
        // to scroll keep both positions tested below well away from the top.
        list = item(QStringLiteral("onboarding-step-list"));
        return list && list->property("contentHeight").toReal() > list->height() + 100;
    }));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("onboarding-scroll-hint")); })) << "more below at the top";
    EXPECT_EQ(item(QStringLiteral("onboarding-scroll-hint-icon"))->property("name").toString(), QStringLiteral("swipe_up"));
    // Scrolls so that exactly the given number of pixels lies below the view. With content of 900
    // in a view of 500 the extent is 400, and leave(24) sets contentY to 376. The extent is worked
    // out on each call, so a changed length is taken into account.
    const auto leave = [&](qreal remaining) {
        const qreal extent = list->property("contentHeight").toReal() - list->height();
        list->setProperty("contentY", extent - remaining);
    };
    leave(24);
    ASSERT_TRUE(waitUntil([&] { return !shown(QStringLiteral("onboarding-scroll-hint")); }));
    // One more frame before the second look, so a hint that vanishes only for a moment does not
    // pass.
    window->grabWindow();
    EXPECT_FALSE(shown(QStringLiteral("onboarding-scroll-hint")));
    // One pixel more than before: 24 left hides the hint, 25 left shows it.
    leave(25);
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("onboarding-scroll-hint")); }));
    window->grabWindow();
    EXPECT_TRUE(shown(QStringLiteral("onboarding-scroll-hint")));
}

TEST_F(OnboardingScreenQuickTest, FinishingAskThePlayingEngineToReloadItsSettings)
{
    makeGraph(graphOverrides(connections_));
    auto handler = std::make_shared<FakePlaybackHandler>();
    // Attached before the finish, so there is a handler to reload when the settings are saved.
    runTask(graph_->audioHandlerState().attach(handler));
    open();
    ASSERT_TRUE(waitUntil([&] { return model_->initialised(); }));
    goToStep(3);
    click(QStringLiteral("onboardingPrimary"));
    // Makes sure the save is still running; otherwise the second press below would test nothing.
    ASSERT_TRUE(model_->saving());
    model_->primary(); // a second press while the save runs
    ASSERT_TRUE(waitUntil([&] { return !left_.isEmpty(); }));
    EXPECT_EQ(left_, QStringList{QStringLiteral("go /")});
    EXPECT_EQ(handler->reloads, 1) << "two presses, one save";
    EXPECT_EQ(storedVersion(), 1);
}

// The engine reads the settings stream when it reloads, and the stream reads
// the row again only after the finish wrote it: the finish reloads the engine
// once the stream holds its choices, so the engine never takes the settings
// from before them.
TEST_F(OnboardingScreenQuickTest, TheFinishReloadsTheEngineWithTheChoicesItWrote)
{
    class RecordingHandler : public FakePlaybackHandler {
    public:
        QCoro::Task<void> reloadPlaybackSettings() override
        {
            // The override is a plain function that hands on the base class's task, so onReload
            // runs the moment the reload is asked for, even before the task is awaited. It must be
            // set before the handler is attached, since calling an empty std::function throws.
            onReload();
            return FakePlaybackHandler::reloadPlaybackSettings();
        }
        std::function<void()> onReload;
    };
    makeGraph(graphOverrides(connections_));
    PlaybackEngineAssembly& engine = graph_->engineAssembly();
    std::vector<bool> gapless;
    auto handler = std::make_shared<RecordingHandler>();
    // Records what the engine would read at the moment of each reload, not what it holds once
    // things have settled.
    handler->onReload = [&] { gapless.push_back(engine.runtimeSettings().gaplessEnabled); };
    runTask(graph_->audioHandlerState().attach(handler));
    open();
    ASSERT_TRUE(waitUntil([&] { return model_->initialised(); }));
    // The level for untagged songs comes from the library once, with its own reload.
    ASSERT_TRUE(waitUntil([&] { return engine.replayGainAutoUntaggedDb().value().has_value(); }));
    // Drops the reloads of the start, so what is recorded from here on belongs to the flow.
    gapless.clear();
    // Gapless starts on, so a recorded false can only come from the choice made below.
    ASSERT_TRUE(engine.runtimeSettings().gaplessEnabled);

    goToStep(1);
    click(QStringLiteral("onboardingGaplessSwitch"));
    ASSERT_TRUE(waitUntil([&] { return !shown(QStringLiteral("onboardingCrossfade")); }));
    for (const QString& progress : {QStringLiteral("Step 3 of 4"), QStringLiteral("Step 4 of 4")}) {
        click(QStringLiteral("onboardingPrimary"));
        ASSERT_TRUE(waitUntil([&] { return text(QStringLiteral("onboardingProgressText")) == progress; }));
    }
    // The switch and two more steps have changed only the pending settings, so no reload has been
    // asked for yet.
    EXPECT_TRUE(gapless.empty()) << "nothing is written before the finish";
    click(QStringLiteral("onboardingPrimary"));
    ASSERT_TRUE(waitUntil([&] { return !left_.isEmpty(); }));
    // Needed for the next check: with no reload at all, both lists there would be empty and equal.
    ASSERT_FALSE(gapless.empty());
    // The number of reloads is left open, but each one has to see gapless off. A single reload
    // that came before the stream had the new row would record true and fail.
    EXPECT_EQ(gapless, std::vector<bool>(gapless.size(), false));
}

TEST_F(OnboardingScreenQuickTest, AFailingSettingsStreamOffersRetryAndSkip)
{
    FailingReadSettingsStore store;
    // Set before the graph and the screen exist, so the very first read fails.
    store.failReads = true;
    SecureCredentialStore credentials(std::make_unique<InMemoryCredentialBackend>());
    SettingsRepository repository(store, credentials);
    AppGraphOverrides overrides = graphOverrides(connections_);
    overrides.settingsRepository = &repository;
    makeGraph(overrides);
    open();
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("onboardingLoadFailed")); }));
    EXPECT_FALSE(shown(QStringLiteral("onboardingLoading"))) << "no spinner for ever";

    // Reads work again before Retry is pressed, so the same screen has to recover by reading once
    // more, without being opened anew.
    store.failReads = false;
    click(QStringLiteral("onboardingRetry"));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("onboarding-header")); }));
    EXPECT_FALSE(shown(QStringLiteral("onboardingLoadFailed")));
}

} // namespace
} // namespace tarlo::test

namespace tarlo::test {
namespace {

TEST_F(OnboardingScreenQuickTest, DefaultInTheAccentGridClearsTheSeedAndThePageFollowsAtOnce)
{
    // A stored pink seed gives the flow an accent to clear; without one, choosing Default would
    // change nothing.
    storeFirst([](AppSettingsDao& dao) { runTask(dao.setColorSchemeSeed(0xFFE91E63LL)); });
    openLook();
    ASSERT_TRUE(waitUntil([&] { return lookValue("accent").toLongLong() == 0xFFE91E63LL; }));
    // Taken before the click, so the test can show that the page's colour really moved away from
    // the seeded one.
    const QColor seeded = pagePrimary();

    click(QStringLiteral("colorChip-default"));
    ASSERT_TRUE(waitUntil([&] { return lookValue("accent").isNull(); }));
    EXPECT_TRUE(shown(QStringLiteral("colorChipCheck-default")));
    // The page shows what no seed gives, as a flow started without one does.
    TarloThemeCache cache;
    // Works out the expected colour apart from the page: default settings without a seed go
    // through the same theme key and a cache of their own. The platform's brightness is taken from
    // the model, so both sides are light or both are dark.
    AppSettingsModel::Changes clear;
    clear.clearColorSchemeSeed = true;
    const AppSettingsModel unseeded = AppSettingsModel::defaults().copyWith(clear);
    ThemeData expected(cache.themeFor(onboardingPreviewThemeKey(unseeded, model_->platformDark())));
    const QColor shownPrimary = pagePrimary();
    EXPECT_NE(shownPrimary, seeded);
    EXPECT_EQ(shownPrimary,
              expected.colors()->primary());
    // The database still holds the seed as decimal text, 4293467747 for 0xFFE91E63.
    EXPECT_EQ(stored("color_scheme_seed"), QString::number(0xFFE91E63LL)) << "only the pending copy changes";
}

TEST_F(OnboardingScreenQuickTest, TheAccentChipsPreviewThePendingColourStyle)
{
    // openLook() asserts inside a helper, which ends only the helper. This wrapper ends the test
    // too, so nothing below runs on a page that never appeared.
    ASSERT_NO_FATAL_FAILURE(openLook());
    ColorSchemeGridModel* grid = model_->accentGrid();
    // The first preset chip after Default.
    const QModelIndex chip = grid->index(1);
    // Reads the role anew each time, so the waits see the chip follow the style. rgb() is
    // compared, which leaves alpha and the way a QColor stores its parts out of it.
    const auto display = [&] { return grid->data(chip, ColorSchemeGridModel::DisplayColorRole).value<QColor>(); };
    const QColor seed = grid->data(chip, ColorSchemeGridModel::SeedColorRole).value<QColor>();
    ASSERT_TRUE(seed.isValid());
    EXPECT_EQ(display().rgb(), seed.rgb()) << "untouched: the colour itself";
    model_->setLookValue(OnboardingScreenModel::LookValue::colorStyle, QVariant::fromValue(TarloColorStyle::night));
    ASSERT_TRUE(waitUntil([&] { return display().rgb() != seed.rgb(); })) << "the accent that colour makes in Night";
    // Going back to neutral has to give the plain colour again, so the night accent must not stick
    // to the chip.
    model_->setLookValue(OnboardingScreenModel::LookValue::colorStyle, QVariant::fromValue(TarloColorStyle::neutral));
    ASSERT_TRUE(waitUntil([&] { return display().rgb() == seed.rgb(); }));
}

// The skip question is drawn in the theme the page previews, not the stored one.
TEST_F(OnboardingScreenQuickTest, TheSkipQuestionTakesThePreviewedTheme)
{
    ASSERT_NO_FATAL_FAILURE(openLook());
    // Night is only pending here and not stored, so a dialog drawn in the stored theme would show
    // another primary colour.
    model_->setLookValue(OnboardingScreenModel::LookValue::colorStyle, QVariant::fromValue(TarloColorStyle::night));
    ASSERT_TRUE(waitUntil([&] { return pagePrimary().isValid(); }));
    const QColor previewed = pagePrimary();
    click(QStringLiteral("onboardingSkip"));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("onboardingSkipConfirmMessage")); }));
    QQuickItem* message = item(QStringLiteral("onboardingSkipConfirmMessage"));
    // Evaluated in the message's own context, so Theme resolves to what the dialog itself is drawn
    // with. The same expression on the screen item then shows that page and dialog agree.
    QQmlExpression primary(qmlContext(message), message, QStringLiteral("Theme.colors.primary"));
    EXPECT_EQ(primary.evaluate().value<QColor>().rgb(), previewed.rgb());
    QQmlExpression page(qmlContext(item(QStringLiteral("onboardingScreen"))), item(QStringLiteral("onboardingScreen")),
                        QStringLiteral("Theme.colors.primary"));
    EXPECT_EQ(page.evaluate().value<QColor>().rgb(), previewed.rgb());
}

TEST_F(OnboardingScreenQuickTest, DeletingACustomColourClearsTheAccentOnlyWhenItIsTheAccent)
{
    const qint64 mine = 0xFF123456LL;
    const qint64 other = 0xFF654321LL;
    // The presets are stored as a JSON list of decimal ARGB numbers, here [4279383126,4284826401].
    const QString presets = QStringLiteral("[%1,%2]").arg(mine).arg(other);
    storeFirst([&](AppSettingsDao& dao) {
        runTask(dao.setCustomColorPresets(presets));
        runTask(dao.setColorSchemeSeed(mine));
    });
    openLook();
    const QString mineChip = QStringLiteral("colorChip-custom-") + QString::number(mine);
    const QString otherChip = QStringLiteral("colorChip-custom-") + QString::number(other);
    // Waits for the second chip and for the check mark on the first, so the presets and the accent
    // have both arrived before one is deleted.
    ASSERT_TRUE(waitUntil([&] { return item(otherChip) != nullptr && shown(QStringLiteral("colorChipCheck-custom-") + QString::number(mine)); }));

    // The colour that is not the accent goes first, while the accent still points at the other
    // one. In the reverse order the accent would be gone already, and this half would show
    // nothing.
    longPressPreset(other);
    ASSERT_TRUE(waitUntil([&] { return item(otherChip) == nullptr; }));
    EXPECT_EQ(lookValue("accent").toLongLong(), mine) << "another colour leaves the accent alone";
    EXPECT_EQ(model_->customPresets(), QList<qint64>{mine});

    longPressPreset(mine);
    ASSERT_TRUE(waitUntil([&] { return item(mineChip) == nullptr; }));
    EXPECT_TRUE(lookValue("accent").isNull());
    EXPECT_TRUE(shown(QStringLiteral("colorChipCheck-default")));
    EXPECT_TRUE(model_->customPresets().isEmpty());
    // Nothing is written before the finish.
    EXPECT_EQ(stored("custom_color_presets"), presets);
    EXPECT_EQ(stored("color_scheme_seed"), QString::number(mine));
}

TEST_F(OnboardingScreenQuickTest, SavingTheSameCustomColourTwiceKeepsOneEntry)
{
    openLook();
    pickAndSave("#1e88e5");
    pickAndSave("#1e88e5");
    // 0xFF1E88E5 as a decimal number: the typed colour gets a full alpha. The second save finds
    // the entry already there and only leaves it as the accent.
    EXPECT_EQ(model_->customPresets(), QList<qint64>{4280191205LL});
    EXPECT_EQ(lookValue("accent").toLongLong(), 4280191205LL);
    EXPECT_NE(item(QStringLiteral("colorChip-custom-4280191205")), nullptr);
    EXPECT_EQ(stored("custom_color_presets"), QString()) << "kept for the finish";
}

TEST_F(OnboardingScreenQuickTest, OledForAutoPreviewsOledOnlyUnderSystemWhileThePlatformIsDark)
{
    openLook();
    // The platform's brightness is set through the model, so the result does not depend on the
    // machine that runs the test.
    model_->setPlatformDark(true);
    click(QStringLiteral("themeMode-system"));
    ASSERT_TRUE(waitUntil([&] { return lookValue("themeMode").value<ThemeMode>() == ThemeMode::system; }));
    openMore();
    click(QStringLiteral("onboardingOledForAuto"));
    ASSERT_TRUE(waitUntil([&] { return lookValue("oledForAuto").toBool(); }));
    // Three things have to meet for OLED: the system mode, a dark platform and the option itself.
    // The steps below take away first the mode and then the dark platform.
    ASSERT_TRUE(waitUntil([&] { return model_->previewTheme()->property("oled").toBool(); }));
    EXPECT_TRUE(model_->previewTheme()->property("dark").toBool());

    // Dark is dark whatever OLED for auto says.
    click(QStringLiteral("themeMode-dark"));
    ASSERT_TRUE(waitUntil([&] { return !model_->previewTheme()->property("oled").toBool(); }));
    EXPECT_TRUE(model_->previewTheme()->property("dark").toBool());
    // Choosing Dark does not switch the option off; it only has no effect there, and so it is
    // still on when the mode returns to system.
    EXPECT_TRUE(lookValue("oledForAuto").toBool());

    // Back to system with a light platform: light, not OLED.
    click(QStringLiteral("themeMode-system"));
    model_->setPlatformDark(false);
    ASSERT_TRUE(waitUntil([&] { return !model_->previewTheme()->property("dark").toBool(); }));
    EXPECT_FALSE(model_->previewTheme()->property("oled").toBool());
}

TEST_F(OnboardingScreenQuickTest, MoreAppearanceOptionsOpensAtFirstByItsHighlights)
{
    // visit is the set of options that are new on this visit, and open tells whether the group
    // must start open. A new option opens it only where that option applies: OLED for auto needs
    // the system mode, flat areas need flat surfaces.
    const struct Case {
        const char* name;
        QSet<SetupHighlight> visit;
        QString themeMode;
        bool flatSurfaces;
        bool open;
    } cases[] = {
        {"OLED for auto under system", {SetupHighlight::oledForAuto}, QStringLiteral("system"), false, true},
        {"OLED for auto under dark", {SetupHighlight::oledForAuto}, QStringLiteral("dark"), false, false},
        {"flat areas with flat surfaces", {SetupHighlight::flatAreas}, QStringLiteral("dark"), true, true},
        {"flat areas without flat surfaces", {SetupHighlight::flatAreas}, QStringLiteral("dark"), false, false},
        {"corner style", {SetupHighlight::cornerStyle}, QStringLiteral("dark"), false, true},
        {"night schedule lies outside the group", {SetupHighlight::nightSchedule}, QStringLiteral("dark"), false, false},
        {"nothing new (density has no highlight)", {}, QStringLiteral("system"), true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        storeFirst([&](AppSettingsDao& dao) {
            runTask(dao.setThemeMode(c.themeMode));
            runTask(dao.setFlatSurfaces(c.flatSurfaces));
        });
        // Copied, because beforeLoad_ belongs to the fixture and outlives this pass of the loop.
        const QSet<SetupHighlight> visit = c.visit;
        beforeLoad_ = [visit](OnboardingScreenModel& model) { model.addVisitHighlights(visit); };
        openLook();
        EXPECT_EQ(lookValue("flatSurfaces").toBool(), c.flatSurfaces);
        EXPECT_EQ(shown(QStringLiteral("onboardingMoreAppearanceContent")), c.open);
        EXPECT_EQ(item(QStringLiteral("onboardingMoreAppearanceHeaderIcon"))->property("name").toString(), QStringLiteral("tune"));
        // The user's own toggle rules from then on.
        click(QStringLiteral("onboardingMoreAppearanceHeader"));
        // One click on the header turns the group to the opposite of how it started, so the
        // density row inside it must be shown exactly when the group began closed.
        EXPECT_TRUE(waitUntil([&] { return shown(QStringLiteral("onboardingDensity")) != c.open; }));
        closeWindow();
        // storeFirst() replaces the graph without disposing it, so each pass has to end its own.
        runTask(graph_->dispose());
        graph_.reset();
    }
}

TEST_F(OnboardingScreenQuickTest, AChoiceThatMakesAnOptionNewOpensTheGroupUntilTheUserTouchesIt)
{
    for (const bool touched : {false, true}) {
        SCOPED_TRACE(touched ? "opened and closed by the user" : "untouched");
        // Under dark the new option does not apply, so the group starts closed in both passes.
        storeFirst([&](AppSettingsDao& dao) { runTask(dao.setThemeMode(QStringLiteral("dark"))); });
        beforeLoad_ = [](OnboardingScreenModel& model) { model.addVisitHighlights({SetupHighlight::oledForAuto}); };
        openLook();
        ASSERT_FALSE(shown(QStringLiteral("onboardingMoreAppearanceContent")));
        if (touched) {
            // Opened and closed again: the group looks as in the untouched pass, but the user has
            // now made a choice about it.
            openMore();
            click(QStringLiteral("onboardingMoreAppearanceHeader"));
            // The content is removed once the group has eased shut, so a missing item means that
            // it is fully closed.
            ASSERT_TRUE(waitUntil([&] { return item(QStringLiteral("onboardingMoreAppearanceContent")) == nullptr; }));
        }
        // Under system the pending OLED-for-auto option is new.
        click(QStringLiteral("themeMode-system"));
        ASSERT_TRUE(waitUntil([&] { return lookValue("themeMode").value<ThemeMode>() == ThemeMode::system; }));
        // Gives the group time to open. Without it, the pass that expects it closed could look too
        // early and succeed for the wrong reason.
        settle();
        // The choice opens the group by itself only while the user has left it alone; after that
        // it stays as the user put it.
        EXPECT_EQ(shown(QStringLiteral("onboardingMoreAppearanceContent")), !touched);
        closeWindow();
        runTask(graph_->dispose());
        graph_.reset();
    }
}

TEST_F(OnboardingScreenQuickTest, TheTuningPanelWritesOnlyThePendingSettings)
{
    openLook();
    openMore();
    click(QStringLiteral("onboardingColorTuning"));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("colorTuning-tint-plus")); }));
    // The panel tunes the brightness the page shows, so this decides which of the two tints the
    // plus button must raise.
    const bool dark = lookValue("dark").toBool();
    click(QStringLiteral("colorTuning-tint-plus"));
    ASSERT_TRUE(waitUntil([&] { return lookValue(dark ? "darkTint" : "lightTint").toInt() == 1; }));
    // The tint of the other brightness has to stay at 0, so one press changes one value only.
    EXPECT_EQ(lookValue(dark ? "lightTint" : "darkTint").toInt(), 0);
    EXPECT_NE(stored(dark ? "surface_tint_dark" : "surface_tint_light"), QStringLiteral("1")) << "nothing stored";
    // The row's summary follows the pending tuning.
    EXPECT_FALSE(lookValue("colorTuningSummary").toString().isEmpty());
}

} // namespace
} // namespace tarlo::test
