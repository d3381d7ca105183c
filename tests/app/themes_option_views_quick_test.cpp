// The appearance option views on the themes page: each control writes its
// column of the real settings row, and each rule follows the stored values.
// Offscreen 1280 x 800 window over the page's model.

#include "../providers/graph_test_support.h"
#include "app/root/tarlo_app_state.h"
#include "app/wiring/settings_screens.h"
#include "database/daos/app_settings_dao.h"
#include "database/sqlite/connection.h"
#include "database/tarlo_database.h"
#include "features/settings/presentation/themes_settings_view_model.h"
#include "providers/appearance_cells.h"
#include "quick_page.h"
#include "tests/app/object_literals.h"
#include "support/fresh_home.h"
#include "theme/theme_preview_tools.h"

#include <QPointer>
#include <QQmlContext>
#include <QQmlEngine>

namespace tarlo::test {
namespace {

// Fixture that puts the real settings stack under QML: SetUp builds the provider graph and a
// ThemesSettingsViewModel over it, open() loads a QML body that reaches the model as testModel,
// and the helpers press items and read the database back. A test calls open() itself, so it can
// first write rows through dao() to choose the state the page starts from. Items exist only
// between open() and the reset of window.
class ThemesOptionViewsTest : public ::testing::Test, protected QuickPage {
protected:
    void SetUp() override
    {
        // QML type names must be known before open() loads a body that uses them.
        registerRootTypes();
        graph_ = std::make_unique<AppGraph>(graphOverrides(connections_));
        // Settings arrive asynchronously. The view model is built only after a first model is
        // there, so the tests start from loaded settings.
        ASSERT_TRUE(waitUntil([&] { return graph_->appSettings().hasModel(); }));
        ThemesSettingsViewModel::Hooks hooks{
            .confirm = [](QString, QString, QString) -> QCoro::Task<bool> { co_return false; },
            .success = [](const QString&) {},
            .previews = themePreviewTools(),
            .effectiveSeed = [g = graph_.get()] { return g->appearance().colorSchemeSeed().value(); },
            // 23:00: inside the default night window (22:00 to 07:00).
            .options = {.now = [] { return QDateTime(QDate(2026, 3, 1), QTime(23, 0)); }},
        };
        page_ = std::make_unique<ThemesSettingsViewModel>(themesSettingsDepsOf(*graph_), std::move(hooks));
        // The engine doesn't take ownership of a context property. page_ therefore has to outlive
        // the windows whose bindings read testModel.
        engine_.rootContext()->setContextProperty(QStringLiteral("testModel"), page_.get());
    }
    // Reduced motion: rows reveal at once, so two frames that agree mean
    // the layout has settled.
    void open(const QString& body = QStringLiteral("ThemesSettingsScreen { anchors.fill: parent; settings: testModel;"
                                                   " Theme.reduceMotion: true }"),
              int width = 1280)
    {
        QString error;
        window = loadTestWindow(engine_, body, width, 800, QStringLiteral("#202020"), &error);
        ASSERT_NE(window, nullptr) << error.toStdString();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        // The page's sections from the accent chips down come after its first frame.
        QQuickItem* lower = item(QStringLiteral("themesLowerSections"));
        // A body without this item passes at once, as lower is null. For the full page the wait
        // ends when the loaded content is present; before that, lookups of the lower controls
        // would find nothing.
        ASSERT_TRUE(waitUntil([&] { return !lower || lower->property("item").value<QObject*>() != nullptr; }));
        window->grabWindow(); // the page's layout takes them in
    }
    void TearDown() override
    {
        // Order matters: the window's bindings use the view model, and the view model uses the
        // graph. They are taken down from the user to the used, and dispose() is run to its end
        // before the fixture's members are destroyed.
        window.reset();
        page_.reset();
        runTask(graph_->dispose());
    }
    std::optional<QString> stored(const QString& column)
    {
        // A column name can't be a bound parameter in SQL, so it is put into the text. The callers
        // here pass literal names.
        const QString sql = QStringLiteral("SELECT %1 FROM app_settings").arg(column);
        // Reads the database rather than the view model, so a pass proves that the value was
        // written. Integer columns come back as text too, which is why tests compare with "1" or
        // "1290". NULL and an empty table both give nullopt.
        const auto rows = runTask(graph_->database().select<std::optional<QString>>(sql, {}, [](const Statement& s) {
            return s.columnIsNull(0) ? std::optional<QString>() : std::optional<QString>(s.columnText(0));
        }));
        return rows.empty() ? std::nullopt : rows.front();
    }
    bool storedIs(const QString& column, const QString& value)
    {
        // A press returns before its write has landed, so the column is polled. The result is
        // false if the value doesn't arrive in time.
        return waitUntil([&] { return stored(column) == std::optional<QString>(value); });
    }
    // Presses an item once two frames agree on where it and every item
    // above it are (a half-open reveal clips its rows' input).
    void press(const QString& name)
    {
        ASSERT_TRUE(waitUntil([&] { return shown(name); })) << "not shown: " << name.toStdString();
        reveal(item(name));
        QList<QRectF> last;
        // The first round can't succeed, because last is still empty; at least two frames are
        // compared. The item is looked up again in each round, so one that was replaced meanwhile
        // is not used through an old pointer.
        ASSERT_TRUE(waitUntil([&] {
            window->grabWindow();
            QList<QRectF> now;
            // Walks from the item to the root of the scene. Comparing the ancestors as well
            // catches a parent that is still growing or moving while the item itself already
            // stands still.
            for (QQuickItem* at = item(name); at; at = at->parentItem()) {
                now.append(at->mapRectToScene(QRectF(0, 0, at->width(), at->height())));
            }
            const bool same = now == last && !now.isEmpty() && now.front().width() > 0;
            last = now;
            return same;
        })) << name.toStdString();
        // The front entry is the item's own rectangle, as the walk began there. The click goes to
        // its centre, in the coordinates of the frame that was found stable.
        QTest::mouseClick(window.get(), Qt::LeftButton, {}, last.front().center().toPoint());
    }
    // Writes made through this bypass the view model. Tests use it to set up a state, or to check
    // that an open page follows a change it didn't make itself.
    AppSettingsDao dao() { return AppSettingsDao(graph_->database()); }
    bool enabled(const QString& name)
    {
        // isEnabled() also counts disabled ancestors. A missing item reads as disabled, so
        // !enabled() alone doesn't prove that the control exists.
        QQuickItem* found = item(name);
        return found && found->isEnabled();
    }
    QString subtitleOf(const QString& tile)
    {
        QQuickItem* found = item(tile);
        return found ? found->property("subtitle").toString() : QString();
    }
    // Picks a time in the open picker and confirms it.
    void pickTime(int hour, int minute)
    {
        ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("timePickerOk")); }));
        // The hour column has a different meaning in the two clock forms, so the index is worked
        // out from the form the model reports.
        if (page_->use24Hour()) {
            item(QStringLiteral("timePickerHour"))->setProperty("currentIndex", hour);
        } else {
            // In the 12-hour form index 0 stands for 1 and index 11 for 12. For 21:30, 21 % 12 = 9
            // and (9 + 11) % 12 = 8, the entry for 9, with the period at 1. Hours 0 and 12 both
            // give index 11 and differ only in the period.
            item(QStringLiteral("timePickerHour"))->setProperty("currentIndex", (hour % 12 + 11) % 12);
            item(QStringLiteral("timePickerPeriod"))->setProperty("currentIndex", hour >= 12 ? 1 : 0);
        }
        item(QStringLiteral("timePickerMinute"))->setProperty("currentIndex", minute);
        press(QStringLiteral("timePickerOk"));
    }

    // Members are destroyed from the last to the first: the engine goes before the view model, and
    // the graph before the connections it was built from. Keep this order when adding one. window
    // is not declared here and would outlive engine_, so TearDown resets it by hand.
    FreshHome home_;
    SwitchableConnections connections_;
    std::unique_ptr<AppGraph> graph_;
    std::unique_ptr<ThemesSettingsViewModel> page_;
    QQmlEngine engine_;
};

TEST_F(ThemesOptionViewsTest, EachControlWritesItsOwnColumn)
{
    open();
    // press is the object name of the item to click, and value is the column's content in the text
    // form that stored() returns.
    struct Step {
        const char* press;
        const char* column;
        const char* value;
    };
    // Flat areas start all on (7): Now Playing off leaves 1 + 4.
    const Step steps[] = {
        {"flatSurfacesSwitch", "flat_surfaces", "1"},
        {"flatAreaNowPlayingSwitch", "flat_areas", "5"},
        {"densitySelector-compact", "home_density", "compact"},
        {"cornerStyleSelector-square", "corner_style", "square"},
        {"nowPlayingBackgroundSelector-plain", "now_playing_background", "plain"},
        {"artistViewMode-list", "artist_view_mode", "list"},
        {"nowPlayingArtShape-circle", "now_playing_art_shape", "circle"},
    };
    // The steps share one page and one settings row, with nothing put back between them, so a step
    // sees the effects of those before it. EXPECT instead of ASSERT lets the remaining columns be
    // checked after one has failed.
    for (const Step& step : steps) {
        press(QString::fromLatin1(step.press));
        EXPECT_TRUE(storedIs(QString::fromLatin1(step.column), QString::fromLatin1(step.value))) << step.press;
    }
    // The descriptions follow the stored choice.
    EXPECT_TRUE(waitUntil([&] {
        return text(QStringLiteral("nowPlayingBackgroundOption-description"))
               == QStringLiteral("The plain background of your theme, with no album color.");
    }));
    // No wait here: the corner style was stored one step before the background whose description
    // has just been waited for.
    EXPECT_EQ(text(QStringLiteral("cornerStyleOption-description")),
              QStringLiteral("Crisp corners on cards, buttons and chips.\nArtwork follows Artwork Shape."));
}

TEST_F(ThemesOptionViewsTest, AlbumArtShadeFollowsFlatTextOverArtwork)
{
    open();
    press(QStringLiteral("albumArtShadeSwitch"));
    ASSERT_TRUE(storedIs(QStringLiteral("album_art_shade"), QStringLiteral("1")));
    press(QStringLiteral("albumArtCoverColorSwitch"));
    ASSERT_TRUE(storedIs(QStringLiteral("album_art_colored_shade"), QStringLiteral("1")));
    EXPECT_TRUE(enabled(QStringLiteral("albumArtShadeSwitch")));

    // Flat surfaces with flat text over artwork: the shade cannot be set.
    runTask(dao().setFlatSurfaces(true));
    // The change comes from the DAO, not from a press, so the switch has to react to the stored
    // row. Only flat_surfaces is written; text over artwork is already among the flat areas, which
    // start at 7.
    ASSERT_TRUE(waitUntil([&] { return !enabled(QStringLiteral("albumArtShadeSwitch")); }));
    EXPECT_FALSE(enabled(QStringLiteral("albumArtCoverColorSwitch")));
    EXPECT_TRUE(subtitleOf(QStringLiteral("albumArtShadeSwitch"))
                    .endsWith(QStringLiteral("Album titles sit below the art while Flat text over artwork is on.")));
    // Text over artwork off again: available.
    press(QStringLiteral("flatAreaArtworkTextSwitch"));
    // 7 without the artwork text bit, 4, leaves 3. Flat surfaces stay on, so it is this one area
    // that held the shade back.
    ASSERT_TRUE(storedIs(QStringLiteral("flat_areas"), QStringLiteral("3")));
    EXPECT_TRUE(waitUntil([&] { return enabled(QStringLiteral("albumArtShadeSwitch")); }));
}

TEST_F(ThemesOptionViewsTest, NightScheduleTimesKeepTheSwitchAndTheNotesFollow)
{
    open();
    // Minutes since midnight: 1320 is 22 * 60 and 420 is 7 * 60. The texts come from the model
    // because their form depends on the clock setting, and they are kept since the time rows are
    // later found by them.
    const QString start = page_->timeText(1320);
    const QString end = page_->timeText(420);
    EXPECT_EQ(subtitleOf(QStringLiteral("nightScheduleSwitch")),
              QStringLiteral("Switches the color style to Night from %1 to %2. Theme mode stays as set.").arg(start, end));
    press(QStringLiteral("nightScheduleSwitch"));
    ASSERT_TRUE(storedIs(QStringLiteral("night_schedule_enabled"), QStringLiteral("1")));
    // 23:00 lies inside 22:00..07:00.
    ASSERT_TRUE(waitUntil([&] { return text(QStringLiteral("nightScheduleNote-0")) == QStringLiteral("Night is on until %1.").arg(end); }));

    // The name of a time row contains the time it shows, so it changes after a pick. That is why
    // the last part of this test looks for the row with 1290 instead of end.
    press(QStringLiteral("Starts at ") + start);
    pickTime(21, 30);
    // 21 * 60 + 30 = 1290.
    ASSERT_TRUE(storedIs(QStringLiteral("night_schedule_start_minutes"), QStringLiteral("1290")));
    // Picking a start must leave the other two columns alone: the schedule stays on and the end
    // stays at 07:00.
    EXPECT_EQ(stored(QStringLiteral("night_schedule_enabled")), QStringLiteral("1"));
    EXPECT_EQ(stored(QStringLiteral("night_schedule_end_minutes")), QStringLiteral("420"));

    // The end set to the start: the schedule never runs.
    press(QStringLiteral("Ends at ") + end);
    pickTime(21, 30);
    ASSERT_TRUE(storedIs(QStringLiteral("night_schedule_end_minutes"), QStringLiteral("1290")));
    EXPECT_TRUE(waitUntil([&] { return text(QStringLiteral("nightScheduleNote-0")) == QStringLiteral("Pick different start and end times."); }));
    // With equal times there is a single note, so no second one may be present.
    EXPECT_FALSE(item(QStringLiteral("nightScheduleNote-1")));

    // Cancelling the picker writes nothing.
    press(QStringLiteral("Ends at ") + page_->timeText(1290));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("timePickerCancel")); }));
    // Moves the hour away from the stored one first. Without this, a cancel that did write could
    // store the same 1290 and go unnoticed.
    item(QStringLiteral("timePickerHour"))->setProperty("currentIndex", 3);
    press(QStringLiteral("timePickerCancel"));
    // The picker has to be closed before the column is read, so that the check comes after the
    // cancel was handled.
    ASSERT_TRUE(waitUntil([&] { return !shown(QStringLiteral("timePickerCancel")); }));
    EXPECT_EQ(stored(QStringLiteral("night_schedule_end_minutes")), QStringLiteral("1290"));
}

TEST_F(ThemesOptionViewsTest, NightStyleLeavesTheScheduleOnlyToTurnOff)
{
    // Stored before open(), so the page starts under the Night style with the schedule still off.
    // In that state the switch has nothing to offer and is disabled.
    runTask(dao().setColorStyle(QStringLiteral("night")));
    open();
    ASSERT_TRUE(waitUntil([&] { return subtitleOf(QStringLiteral("nightScheduleSwitch")) == QStringLiteral("Your color style is already Night."); }));
    EXPECT_FALSE(enabled(QStringLiteral("nightScheduleSwitch")));
    runTask(dao().updateNightSchedule(true, std::nullopt, std::nullopt));
    // A schedule that is on must stay reachable even under the Night style, or it could not be
    // turned off from here. The wait also makes sure that the page has taken in the new row before
    // the note is looked for; at 23:00 the note would otherwise be due.
    ASSERT_TRUE(waitUntil([&] { return enabled(QStringLiteral("nightScheduleSwitch")); }));
    // No "Night is on" note under the Night style.
    EXPECT_FALSE(item(QStringLiteral("nightScheduleNote-0")));
    press(QStringLiteral("nightScheduleSwitch"));
    EXPECT_TRUE(storedIs(QStringLiteral("night_schedule_enabled"), QStringLiteral("0")));
}

TEST_F(ThemesOptionViewsTest, AutoRowsFollowTheModeAndWriteTheirFields)
{
    open();
    // Outside Auto its rows are not made at all.
    EXPECT_EQ(item(QStringLiteral("autoThemeSourceChoice")), nullptr);
    EXPECT_EQ(item(QStringLiteral("autoLooksSwitch")), nullptr);
    // "system" is the stored value of the Auto mode.
    press(QStringLiteral("themeMode-system"));
    ASSERT_TRUE(storedIs(QStringLiteral("theme_mode"), QStringLiteral("system")));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("autoLooksSwitch")); }));

    // No saved Look and the switch off: it cannot be turned on.
    EXPECT_EQ(subtitleOf(QStringLiteral("autoLooksSwitch")), QStringLiteral("Save a preset first"));
    EXPECT_FALSE(enabled(QStringLiteral("autoLooksSwitch")));

    press(QStringLiteral("autoThemeSourceChoice-schedule"));
    ASSERT_TRUE(storedIs(QStringLiteral("auto_theme_source"), QStringLiteral("schedule")));
    // Read from the model just before the press, since the row's name is built from the time now
    // shown.
    const QString darkStart = page_->timeText(page_->autoDarkStartMinutes());
    press(QStringLiteral("Dark starts at ") + darkStart);
    pickTime(22, 0);
    ASSERT_TRUE(storedIs(QStringLiteral("auto_dark_start_minutes"), QStringLiteral("1320")));
    const QString darkEnd = page_->timeText(page_->autoDarkEndMinutes());
    press(QStringLiteral("Dark ends at ") + darkEnd);
    pickTime(22, 0);
    // Both ends are now 22 * 60 = 1320, which makes the dark window empty rather than a full day
    // long.
    ASSERT_TRUE(storedIs(QStringLiteral("auto_dark_end_minutes"), QStringLiteral("1320")));
    EXPECT_TRUE(waitUntil([&] {
        return text(QStringLiteral("autoDarkWindowNote")) == QStringLiteral("Start and end are the same, so it is never dark.");
    }));

    // Leaving Auto hides its rows; once made they stay, for the next time.
    press(QStringLiteral("themeMode-dark"));
    // Hidden and not created are different states: shown() is false for these rows now, yet item()
    // still finds them, unlike at the start of the test.
    EXPECT_TRUE(waitUntil([&] { return !shown(QStringLiteral("autoLooksSwitch")) && !shown(QStringLiteral("oledForAutoSwitch")); }));
    EXPECT_NE(item(QStringLiteral("autoLooksSwitch")), nullptr);
}

TEST_F(ThemesOptionViewsTest, AutoLooksShowOnlyLooksThatExistAndCanAlwaysBeTurnedOff)
{
    // On, pointing at a Look that was deleted since.
    runTask(dao().setThemeMode(QStringLiteral("system")));
    // "gone" matches no saved Look. The row keeps the id, while the dropdown has to fall back to
    // its "none" text.
    runTask(dao().setAutoLooks(true, std::nullopt, QStringLiteral("gone")));
    open();
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("autoDarkLookDropdown")); }));
    EXPECT_EQ(item(QStringLiteral("autoDarkLookDropdown"))->property("displayText").toString(),
              QStringLiteral("None (keep current look)"));
    // No Look exists, but the switch is on, so it stays enabled. Once it is off the same lack of
    // Looks disables it, which the end of the test waits for.
    EXPECT_TRUE(enabled(QStringLiteral("autoLooksSwitch")));
    press(QStringLiteral("autoLooksSwitch"));
    ASSERT_TRUE(storedIs(QStringLiteral("auto_looks_enabled"), QStringLiteral("0")));
    EXPECT_TRUE(waitUntil([&] { return !shown(QStringLiteral("autoDarkLookDropdown")); }));
    EXPECT_TRUE(waitUntil([&] { return !enabled(QStringLiteral("autoLooksSwitch")); }));
    // A disabled switch is drawn faded, not like one that can be pressed.
    auto* toggle = item(QStringLiteral("autoLooksSwitch"))->property("switchItem").value<QQuickItem*>();
    ASSERT_NE(toggle, nullptr);
    EXPECT_LT(toggle->opacity(), 0.5);
}

// The selected segment's fill keeps to the control's rounded ends: the
// corner pixels outside the curve show what lies behind the control.
TEST_F(ThemesOptionViewsTest, TheSelectedSegmentFillStaysInsideTheRoundedEnds)
{
    // The first and last choices are tried because only they touch a rounded end.
    for (const QString& current : {QStringLiteral("a"), QStringLiteral("c")}) {
        open(QStringLiteral("Item { anchors.fill: parent; AppearanceSegmentedChoice { objectName: \"seg\"; x: 20; y: 20;"
                            " width: 300; current: \"%1\"; choices: [{ value: \"a\", label: \"A\" },"
                            " { value: \"b\", label: \"B\" }, { value: \"c\", label: \"C\" }] } }")
                 .arg(current));
        QQuickItem* control = item(QStringLiteral("seg"));
        ASSERT_NE(control, nullptr);
        ASSERT_GT(control->property("radius").toReal(), 8.0);
        const QImage frame = window->grabWindow();
        // The grabbed image is in device pixels and item positions are in logical ones, so scene
        // points are scaled before a pixel is read.
        const qreal dpr = frame.devicePixelRatio();
        const auto pixel = [&](qreal x, qreal y) {
            const QPointF at = control->mapToScene(QPointF(x, y)) * dpr;
            return frame.pixelColor(at.toPoint()).rgba();
        };
        const bool first = current == QStringLiteral("a");
        // Samples 3 pixels in from the chosen end. For "a" that is x = 3, for "c" 300 - 3 = 297.
        // With a radius of 20, for example, the point (3, 3) is 17 * 1.41, about 24, from the
        // curve's centre and so outside it.
        const qreal outer = first ? 3 : control->width() - 3;
        // Three segments share 300 pixels, so 50 from the end lies in the middle of the chosen
        // one. This check keeps the corner checks from passing on a control that draws no fill.
        const qreal inside = first ? 50 : control->width() - 50;
        // Must be the same color that open() gives the window as its background.
        const QRgb behind = QColor(QStringLiteral("#202020")).rgba();
        EXPECT_NE(pixel(inside, control->height() / 2), behind) << "the chosen segment is filled";
        EXPECT_EQ(pixel(outer, 3), behind) << current.toStdString();
        EXPECT_EQ(pixel(outer, control->height() - 3), behind) << current.toStdString();
        window.reset();
    }
}

TEST_F(ThemesOptionViewsTest, ThemeModesBecomeARadioListOnlyWhenNarrowAndTooLong)
{
    // At three times the text size "Light" and "OLED" outgrow a quarter of
    // 439 pixels at size 11; at 440 the form is never narrow.
    struct Case {
        int width;
        bool radios;
    };
    for (const Case c : {Case{439, true}, Case{440, false}}) {
        open(QStringLiteral("Item { anchors.fill: parent; Theme.textScale: 3;"
                            " ThemeModeSelector { width: %1; mode: SettingsEnums.ThemeMode.dark;"
                            " onChosen: m => testModel.setThemeMode(m);"
                            " usesRadioList: testModel.themeModeUsesRadioList } }")
                 .arg(c.width));
        ASSERT_TRUE(waitUntil([&] { return item(QStringLiteral("themeMode-oled")) != nullptr; }));
        // Both forms name their entries themeMode-..., so the press below works for either. Only
        // the themeModeRadios item tells which form was built.
        EXPECT_EQ(shown(QStringLiteral("themeModeRadios")), c.radios) << c.width;
        press(QStringLiteral("themeMode-oled"));
        EXPECT_TRUE(storedIs(QStringLiteral("theme_mode"), QStringLiteral("oled"))) << c.width;
        // Puts the column back to dark. Otherwise "oled" from the first round would still be
        // stored, and the second round would pass without writing anything.
        runTask(dao().setThemeMode(QStringLiteral("dark")));
        window.reset();
    }
    // At normal size the narrow labels fit: still segments.
    open(QStringLiteral("Item { anchors.fill: parent;"
                        " ThemeModeSelector { width: 439; usesRadioList: testModel.themeModeUsesRadioList } }"));
    ASSERT_TRUE(waitUntil([&] { return item(QStringLiteral("themeMode-oled")) != nullptr; }));
    EXPECT_FALSE(shown(QStringLiteral("themeModeRadios")));
}

TEST_F(ThemesOptionViewsTest, TheFineTuneRowSummarisesTheTuningOfTheSideShown)
{
    open();
    EXPECT_EQ(text(QStringLiteral("colorTuningOption-summary")), QStringLiteral("Default"));
    // Dark is shown: the light pair is named as the other side.
    ColorTuningColumns tuning;
    tuning.lightDepth = 2;
    tuning.controls = QStringLiteral("white");
    // The depth belongs to the light side only, so the summary names that side while dark is
    // shown. The controls choice carries no side in either text.
    runTask(dao().setColorTuning(tuning));
    EXPECT_TRUE(waitUntil([&] {
        return text(QStringLiteral("colorTuningOption-summary")) == QStringLiteral("Light Brightness \u22122 \u00B7 White controls");
    })) << text(QStringLiteral("colorTuningOption-summary")).toStdString();
    // Only the mode changes, not the tuning. The light side is now the one shown, so its name
    // drops out of the summary.
    runTask(dao().setThemeMode(QStringLiteral("light")));
    EXPECT_TRUE(waitUntil([&] {
        return text(QStringLiteral("colorTuningOption-summary")) == QStringLiteral("Brightness \u22122 \u00B7 White controls");
    }));
}

TEST_F(ThemesOptionViewsTest, SubOptionsStartAtTheInsetPlusSixteen)
{
    // Without a layout scope the inset is 16; the themes page sets none.
    open(QStringLiteral("Item { anchors.fill: parent;"
                        " Column { width: 600; AppearanceHeading { objectName: \"h\"; width: 600; title: \"T\" }"
                        " Item { objectName: \"inner\"; property real inset: AppearanceLayout.horizontalInset;"
                        " property real sub: AppearanceLayout.subOptionInset } }"
                        " Item { AppearanceLayout.horizontalInset: 0; Item { objectName: \"onboarding\";"
                        " property real inset: AppearanceLayout.horizontalInset } } }"));
    // The sub-option inset is the inset plus 16, here 16 + 16 = 32. The "onboarding" item sets
    // nothing itself: it takes the 0 that its parent sets.
    EXPECT_DOUBLE_EQ(item(QStringLiteral("inner"))->property("inset").toDouble(), 16);
    EXPECT_DOUBLE_EQ(item(QStringLiteral("inner"))->property("sub").toDouble(), 32);
    EXPECT_DOUBLE_EQ(item(QStringLiteral("onboarding"))->property("inset").toDouble(), 0);
    QQuickItem* title = item(QStringLiteral("hTitle"));
    ASSERT_NE(title, nullptr);
    // Measures the title's left edge inside the heading, which shows that the heading really
    // applies the inset.
    EXPECT_DOUBLE_EQ(title->mapToItem(item(QStringLiteral("h")), QPointF(0, 0)).x(), 16);
}

TEST_F(ThemesOptionViewsTest, HiddenSubOptionsCollapseAtOnceUnderReducedMotion)
{
    struct Case {
        bool reduced;
        bool collapsedAtOnce;
    };
    for (const Case c : {Case{true, true}, Case{false, false}}) {
        open(QStringLiteral("Item { anchors.fill: parent; Theme.reduceMotion: %1;"
                            " AppearanceSubOptionReveal { objectName: \"r\"; width: 300; shown: true;"
                            " Rectangle { height: 40; color: \"red\" } } }")
                 .arg(c.reduced ? QStringLiteral("true") : QStringLiteral("false")));
        QQuickItem* reveal = item(QStringLiteral("r"));
        // The reveal must have its full height of 40 before it is hidden, or a height of 0
        // afterwards would say nothing.
        ASSERT_TRUE(waitUntil([&] { return reveal->implicitHeight() == 40; }));
        reveal->setProperty("shown", false);
        // Read straight after the property change, with no event loop in between. An animation has
        // had no time to advance, so 0 here can only mean that the height jumped. A wait put
        // between the two lines would spoil the check.
        EXPECT_EQ(reveal->implicitHeight() == 0, c.collapsedAtOnce);
        // Either way it ends with no height and out of sight.
        EXPECT_TRUE(waitUntil([&] { return reveal->implicitHeight() == 0 && !reveal->isVisible(); }));
        window.reset();
    }
}

// Another corner style's longer description grows the section over 180 ms,
// or at once under reduced motion.
TEST_F(ThemesOptionViewsTest, AChangedDescriptionAnimatesTheSectionsHeight)
{
    struct Case {
        bool reduced;
        bool grownAtOnce;
    };
    for (const Case c : {Case{true, true}, Case{false, false}}) {
        open(QStringLiteral("Item { anchors.fill: parent; Theme.reduceMotion: %1;"
                            " AppearanceChoiceSection { objectName: \"s\"; width: 200; title: \"Corner Style\";"
                            " description: \"Crisp corners on cards, buttons and chips.\"; Item { height: 40 } } }")
                 .arg(c.reduced ? QStringLiteral("true") : QStringLiteral("false")));
        QQuickItem* box = item(QStringLiteral("s-descriptionBox"));
        QQuickItem* description = item(QStringLiteral("s-description"));
        ASSERT_NE(box, nullptr);
        // The box is the text's height plus 8 when it is at rest. The start height is taken only
        // then.
        ASSERT_TRUE(waitUntil([&] { return box->implicitHeight() == description->implicitHeight() + 8; }));
        const qreal before = box->implicitHeight();
        item(QStringLiteral("s"))->setProperty(
            "description", QStringLiteral("Larger, softer corners on cards, buttons and sheets.\nArtwork follows Artwork Shape."));
        // The text has its new height at once, while the box may still be on its way. The target
        // can therefore be computed before the animation runs.
        const qreal target = description->implicitHeight() + 8;
        // If the new text were no taller, the box would already be at the target and the two
        // motion cases could not be told apart.
        ASSERT_GT(target, before);
        EXPECT_EQ(box->implicitHeight() == target, c.grownAtOnce) << c.reduced;
        EXPECT_TRUE(waitUntil([&] { return box->implicitHeight() == target; })) << c.reduced;
        window.reset();
    }
}

// Tapping the chosen tile reports it again; a new selection (a new list of
// styles) keeps the tiles and moves the frame over 180 ms, or at once under
// reduced motion.
TEST_F(ThemesOptionViewsTest, StyleTilesReportEveryTapAndTheirFrameFollowsTheMotionPolicy)
{
    struct Case {
        bool reduced;
        bool framedAtOnce;
    };
    for (const Case c : {Case{true, true}, Case{false, false}}) {
        // The styles list is rebuilt whenever selected changes, as each entry reads it.
        // onStyleChosen uses the enum value as an index into keys, so keys must follow the order
        // of the enum. The test records taps but doesn't change selected from them.
        open(QStringLiteral("Item { id: root; objectName: \"root\"; anchors.fill: parent; Theme.reduceMotion: %1;"
                            " property var chosen: [];"
                            " property string selected: \"neutral\";"
                            " readonly property var keys: [\"neutral\", \"pastel\", \"immersive\", \"night\"];"
                            " ColorStyleSelector { width: 600;"
                            " styles: root.keys.map(k => ({ style: SettingsEnums.TarloColorStyle[k], key: k, title: k,"
                            " description: k + \" text\", selected: k === root.selected }));"
                            " onStyleChosen: s => root.chosen = root.chosen.concat([root.keys[s]]) } }")
                 .arg(c.reduced ? QStringLiteral("true") : QStringLiteral("false")));
        // Neutral is already the selected style, so this is a tap on the chosen tile.
        press(QStringLiteral("colorStyleTile-neutral"));
        EXPECT_TRUE(waitUntil([&] {
            return item(QStringLiteral("root"))->property("chosen").toStringList() == QStringList{"neutral"};
        })) << c.reduced;

        // A QPointer turns null if the tile is destroyed. A selector that rebuilt its tiles for
        // the new list would be noticed instead of leaving a dangling pointer.
        QPointer<QQuickItem> frame = item(QStringLiteral("colorStyleFrame-pastel"));
        ASSERT_FALSE(frame.isNull());
        item(QStringLiteral("root"))->setProperty("selected", QStringLiteral("pastel"));
        EXPECT_EQ(text(QStringLiteral("colorStyleDescription")), QStringLiteral("pastel text"));
        // A border of width 2 is the finished frame. A destroyed tile counts as not framed.
        const auto framed = [&] { return frame && frame->property("border").value<QObject*>()->property("width").toReal() == 2; };
        // Checked before events are processed again, so only a frame that was set without
        // animation is already complete.
        EXPECT_EQ(framed(), c.framedAtOnce) << c.reduced;
        EXPECT_TRUE(waitUntil(framed)) << c.reduced;
        EXPECT_EQ(item(QStringLiteral("colorStyleFrame-pastel")), frame.data()) << "the same tile";
        window.reset();
    }
}

} // namespace
} // namespace tarlo::test
