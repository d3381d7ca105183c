// The themes page in an offscreen 1280 x 800 window over its model and the
// graph's real database.

#include "../providers/graph_test_support.h"
#include "app/root/tarlo_app_state.h"
#include "app/wiring/settings_screens.h"
#include "database/sqlite/connection.h"
#include "database/tarlo_database.h"
#include "features/settings/presentation/themes_settings_view_model.h"
#include "providers/appearance_cells.h"
#include "quick_page.h"
#include "support/fresh_home.h"
#include "database/daos/app_settings_dao.h"
#include "theme/color_adjustment.h"
#include "theme/theme_preview_tools.h"

#include <QClipboard>
#include <functional>
#include <QGuiApplication>
#include <QQmlContext>
#include <QQmlEngine>

namespace tarlo::test {
namespace {

// Runs the themes page in a real window and checks it from three sides: clicks and keys go in,
// then the tests read the items' state, the pixels drawn and the columns of app_settings. SetUp
// builds the graph, then the page model over it, then the QML that binds to that model; TearDown
// takes them down in the reverse order. A change travels from the page to the database and comes
// back to the page through a watch, so the tests poll with waitUntil instead of reading once after
// an action. Some tests write through AppSettingsDao or plain SQL instead, to set a state the page
// must then follow.
class ThemesSettingsScreenTest : public ::testing::Test, protected QuickPage {
protected:
    void SetUp() override
    {
        registerRootTypes();
        graph_ = std::make_unique<AppGraph>(graphOverrides(connections_));
        // The page model is built from the graph's settings, so they must have loaded before it is
        // made.
        ASSERT_TRUE(waitUntil([&] { return graph_->appSettings().hasModel(); }));
        // confirm answers false, so an action that asks first is declined, and success messages
        // are dropped. effectiveSeed holds a bare pointer to the graph, so the page must not
        // outlive graph_.
        ThemesSettingsViewModel::Hooks hooks{
            .confirm = [](QString, QString, QString) -> QCoro::Task<bool> { co_return false; },
            .success = [](const QString&) {},
            .previews = themePreviewTools(),
            .effectiveSeed = [g = graph_.get()] { return g->appearance().colorSchemeSeed().value(); },
        };
        page_ = std::make_unique<ThemesSettingsViewModel>(themesSettingsDepsOf(*graph_), std::move(hooks));
        // The name has to be set before the QML below is loaded, since that text refers to
        // testModel. The engine does not take ownership: page_ stays the owner.
        engine_.rootContext()->setContextProperty(QStringLiteral("testModel"), page_.get());
        QString error;
        window = loadTestWindow(engine_,
                                QStringLiteral("ThemesSettingsScreen { anchors.fill: parent; settings: testModel }"),
                                1280, 800, QStringLiteral("#202020"), &error);
        ASSERT_NE(window, nullptr) << error.toStdString();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        // The sections from the accent chips down come after the first frame.
        ASSERT_TRUE(waitUntil([&] { return item(QStringLiteral("artistViewMode")) != nullptr; }));
        window->grabWindow(); // the page's layout takes them in
    }
    void TearDown() override
    {
        // The window goes first because its items are bound to page_ and live in engine_. As a
        // member of the base class it would otherwise be destroyed after engine_. The page goes
        // next, while the graph its hook points to still exists. This also runs when an ASSERT in
        // SetUp fails; graph_ is made before the first of them, and resetting an empty pointer
        // does nothing.
        window.reset();
        page_.reset();
        runTask(graph_->dispose());
    }
    // Reads one column of app_settings straight from the database, as text, so a seed comes back
    // as its decimal digits. The name is pasted into the SQL and not bound, as SQLite cannot bind
    // a column name; pass a plain column name only.
    QString stored(const char* column)
    {
        const QString sql = QStringLiteral("SELECT %1 FROM app_settings").arg(QLatin1String(column));
        const auto rows = runTask(
            graph_->database().select<QString>(sql, {}, [](const Statement& s) { return s.columnText(0); }));
        // Without a row the result is an empty string, so a waiting caller simply polls again.
        return rows.empty() ? QString() : rows.front();
    }

    // A version whose release options are announced.
    const VersionScope version_{QStringLiteral("1.5.4")};
    FreshHome home_;
    // Declared before graph_, which is built over it, so it is destroyed after the graph.
    SwitchableConnections connections_;
    std::unique_ptr<AppGraph> graph_;
    std::unique_ptr<ThemesSettingsViewModel> page_;
    QQmlEngine engine_;
};

TEST_F(ThemesSettingsScreenTest, ModeStyleAndArtworkRowsWriteTheirColumns)
{
    // The row belongs to the system mode alone, so it must be hidden before the click for its
    // appearance to prove anything.
    EXPECT_FALSE(shown(QStringLiteral("oledForAutoSwitch")));
    click(QStringLiteral("themeMode-system"));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("oledForAutoSwitch")); }));
    // Read without a wait: the page changes only after the row is written, so once the page shows
    // the new mode the column holds it.
    EXPECT_EQ(stored("theme_mode"), QStringLiteral("system"));
    EXPECT_TRUE(shown(QStringLiteral("autoThemeSourceChoice")));

    click(QStringLiteral("colorStyleTile-pastel"));
    ASSERT_TRUE(waitUntil([&] { return text(QStringLiteral("colorStyleDescription")) == QStringLiteral("Soft pastel accents on gently tinted backgrounds."); }));
    EXPECT_EQ(stored("color_style"), QStringLiteral("pastel"));
    // 1040 wide: four tiles of 132.
    EXPECT_DOUBLE_EQ(item(QStringLiteral("colorStyleTile-pastel"))->width(), 132);

    click(QStringLiteral("coverArtShape-square"));
    ASSERT_TRUE(waitUntil([&] { return stored("cover_art_shape") == QStringLiteral("square"); }));
    // The two shape rows offer different choices. A null item means the cover art row has no
    // circle at all, not a hidden one.
    EXPECT_FALSE(item(QStringLiteral("coverArtShape-circle")));
    EXPECT_TRUE(item(QStringLiteral("artistCardShape-circle")));
    click(QStringLiteral("artworkSize-medium"));
    ASSERT_TRUE(waitUntil([&] { return stored("grid_artwork_size") == QStringLiteral("medium"); }));
    // The row is written before its watch reaches the page: wait for the page
    // to show it, so the tap below is a tap on the chosen size.
    ASSERT_TRUE(waitUntil([&] { return item(QStringLiteral("artworkSize-medium"))->property("selected").toBool(); }));

    // Tapping the chosen size again writes it again, and it stays chosen.
    runTask(graph_->database().execute(QStringLiteral("CREATE TABLE size_writes (size TEXT)"), {}));
    // SQLite fires UPDATE OF when the column is named in the SET list, even if the value stays the
    // same, which is just the case tested here.
    runTask(graph_->database().execute(
        QStringLiteral("CREATE TRIGGER count_size AFTER UPDATE OF grid_artwork_size ON app_settings "
                       "BEGIN INSERT INTO size_writes VALUES (NEW.grid_artwork_size); END"),
        {}));
    click(QStringLiteral("artworkSize-medium"));
    // The logged sizes are joined with commas: one write reads "medium", two would read
    // "medium,medium" and not match. With no write yet there is still one row, holding NULL, and
    // the wait goes on.
    const QString writes = QStringLiteral("SELECT group_concat(size) FROM size_writes");
    ASSERT_TRUE(waitUntil([&] {
        const auto rows = runTask(graph_->database().select<QString>(
            writes, {}, [](const Statement& s) { return s.columnText(0); }));
        return !rows.empty() && rows.front() == QStringLiteral("medium");
    }));
    EXPECT_TRUE(item(QStringLiteral("artworkSize-medium"))->property("selected").toBool());
    // Only the chosen size is drawn filled.
    for (const char* size : {"auto", "small", "large"}) {
        EXPECT_TRUE(item(QStringLiteral("artworkSize-") + QLatin1String(size))->property("off").toBool()) << size;
    }
    EXPECT_FALSE(item(QStringLiteral("artworkSize-medium"))->property("off").toBool());
}

// Compares a drawn pixel with the scheme's primary, using a tint set by the test so that both come
// from the same call with the same arguments.
TEST_F(ThemesSettingsScreenTest, AChipIsFilledWithThePrimaryOfItsStyledScheme)
{
    const quint32 seed = 0xFF4CAF50;
    const ColorAdjustment adjustment;
    const quint32 primary = buildStyledColorScheme(adjustment, true, seed, TarloColorStyle::immersive).primary;
    page_->accentGrid()->setTint([adjustment](quint32 colour) {
        return buildStyledColorScheme(adjustment, true, colour, TarloColorStyle::immersive).primary;
    });
    // Chips are named by their colour in decimal: 0xFF4CAF50 gives "colorChip-preset-4283215696".
    // The seed column holds the same digits.
    const QString chip = QStringLiteral("colorChip-preset-") + QString::number(seed);
    click(chip);
    ASSERT_TRUE(waitUntil([&] { return stored("color_scheme_seed") == QString::number(seed); }));
    QQuickItem* ring = item(chip);
    ASSERT_NE(ring, nullptr);
    // The grab holds only what the window shows, so the chip has to be scrolled into view before
    // its pixel is read.
    reveal(ring);
    ASSERT_TRUE(waitUntil([&] {
        const QImage grab = window->grabWindow();
        // The click selected the chip, so a check now covers its centre. The check is 20 across
        // and reaches 10 from the centre; 17 above it the fill is bare.
        const QPointF centre = ring->mapToScene(QPointF(ring->width() / 2, ring->height() / 2 - 17));
        // An exact match, alpha included, taken from a new grab on each try, so a colour still
        // changing on screen gets time to settle.
        return grab.pixel(centre.toPoint()) == primary;
    }));
    // If the two were equal, a chip filled with the raw seed would pass the check above as well.
    EXPECT_NE(primary, seed);
}

TEST_F(ThemesSettingsScreenTest, ThePickerAppliesAndSavesATypedColour)
{
    click(QStringLiteral("colorChip-custom"));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("customColorHex")); }));
    // With no seed stored the picker starts from white.
    EXPECT_EQ(text(QStringLiteral("customColorHex")), QStringLiteral("FFFFFF"));
    click(QStringLiteral("customColorHex"));
    QQuickItem* hex = item(QStringLiteral("customColorHex"));
    // Key events go to the item with focus, so typing before the field has it would be lost.
    ASSERT_TRUE(waitUntil([&] { return hex->hasActiveFocus(); }));
    // Selects the old text so that the first key replaces it instead of adding to FFFFFF.
    QTest::keyClick(window.get(), Qt::Key_A, Qt::ControlModifier);
    // Looping over a std::string leaves out the literal's closing null, which a loop over the bare
    // array would send as one more key.
    for (const char key : std::string("#1e88e5")) {
        QTest::keyClick(window.get(), key);
    }
    // The "#" is gone and the letters keep the case they were typed in.
    EXPECT_EQ(text(QStringLiteral("customColorHex")), QStringLiteral("1e88e5"));
    click(QStringLiteral("customColorSavePreset"));
    // The six digits get full alpha: 1e88e5 becomes 0xFF1E88E5, which is 4280191205. The column
    // holds a list, here with one entry.
    ASSERT_TRUE(waitUntil([&] { return stored("custom_color_presets") == QStringLiteral("[4280191205]"); }));
    // Saving the preset also applies it: nothing else was clicked, yet the seed is set.
    EXPECT_EQ(stored("color_scheme_seed"), QStringLiteral("4280191205"));
    ASSERT_TRUE(waitUntil([&] { return item(QStringLiteral("colorChip-custom-4280191205")) != nullptr; }));
}

// The picker as drawn: the hex field labelled and dense, a water drop
// before saturation, and the gaps between its parts.
TEST_F(ThemesSettingsScreenTest, ThePickersFieldIconsAndGaps)
{
    click(QStringLiteral("colorChip-custom"));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("customColorHex")); }));
    // Grabbing renders a frame, which lays out the newly opened picker before its parts are
    // measured.
    window->grabWindow();
    EXPECT_EQ(text(QStringLiteral("customColorHexLabel")), QStringLiteral("Hex"));
    QQuickItem* hex = item(QStringLiteral("customColorHex"));
    for (const char* side : {"topPadding", "bottomPadding", "rightPadding"}) {
        EXPECT_EQ(hex->property(side).toReal(), 10) << side;
    }
    EXPECT_EQ(item(QStringLiteral("customColorSaturationIcon"))->property("name").toString(), QStringLiteral("water_drop"));
    // Both helpers give scene coordinates, so edges of items with different parents can be
    // subtracted from each other.
    const auto top = [&](const char* name) { return item(QString::fromLatin1(name))->mapToScene(QPointF()).y(); };
    const auto bottom = [&](const char* name) {
        QQuickItem* at = item(QString::fromLatin1(name));
        return at->mapToScene(QPointF(0, at->height())).y();
    };
    EXPECT_DOUBLE_EQ(top("customColorHexLabel") - bottom("customColorPreview"), 16);
    EXPECT_DOUBLE_EQ(top("customColorHueBar") - bottom("customColorHex"), 12);
    // No gap here: one row starts exactly where the other ends.
    EXPECT_DOUBLE_EQ(top("customColorBrightnessRow"), bottom("customColorSaturationRow"));
}

// A pasted "#ff5722": the "#" is dropped, all six digits stay and apply.
TEST_F(ThemesSettingsScreenTest, APastedColourWithAHashApplies)
{
    click(QStringLiteral("colorChip-custom"));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("customColorHex")); }));
    click(QStringLiteral("customColorHex"));
    QQuickItem* hex = item(QStringLiteral("customColorHex"));
    ASSERT_TRUE(waitUntil([&] { return hex->hasActiveFocus(); }));
    QGuiApplication::clipboard()->setText(QStringLiteral("#ff5722"));
    QTest::keyClick(window.get(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(window.get(), Qt::Key_V, Qt::ControlModifier);
    // The pasted text is seven characters long. Cutting it to six before dropping the "#" would
    // leave ff572, so this also checks that the "#" goes first.
    EXPECT_EQ(text(QStringLiteral("customColorHex")), QStringLiteral("ff5722"));
    click(QStringLiteral("customColorApply"));
    // Apply sets the seed, again with full alpha: ff5722 is stored as 4294924066.
    ASSERT_TRUE(waitUntil([&] { return stored("color_scheme_seed") == QString::number(0xFFFF5722LL); }));
}

TEST_F(ThemesSettingsScreenTest, ChipsShowCheckGlowAndCustomBadge)
{
    const qint64 custom = 0xFF123456;
    // Written past the page, so the chip can appear only once the page has followed the change in
    // the database.
    runTask(AppSettingsDao(graph_->database()).setCustomColorPresets(QStringLiteral("[%1]").arg(custom)));
    const QString named = QStringLiteral("preset-") + QString::number(0xFF2196F3LL);
    const QString mine = QStringLiteral("custom-") + QString::number(custom);
    ASSERT_TRUE(waitUntil([&] { return item(QStringLiteral("colorChip-") + mine) != nullptr; }));
    // Nothing stored: Default is the selected chip.
    EXPECT_TRUE(shown(QStringLiteral("colorChipCheck-default")));
    EXPECT_FALSE(shown(QStringLiteral("colorChipCheck-") + named));
    EXPECT_TRUE(shown(QStringLiteral("customColorBadge-") + mine));
    EXPECT_FALSE(shown(QStringLiteral("customColorBadge-") + named));

    click(QStringLiteral("colorChip-") + named);
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("colorChipCheck-") + named); }));
    EXPECT_TRUE(shown(QStringLiteral("colorChipGlow-") + named));
    EXPECT_FALSE(shown(QStringLiteral("colorChipCheck-default")));
    // The glow reaches 1 + 10 pixels past the ring and is drawn there, fading;
    // the check is 20 across.
    QQuickItem* ring = item(QStringLiteral("colorChip-") + named);
    QQuickItem* glow = item(QStringLiteral("colorChipGlow-") + named);
    // 11 on each side, so 22 in all.
    EXPECT_DOUBLE_EQ(glow->width(), ring->width() + 22);
    EXPECT_EQ(item(QStringLiteral("colorChipCheckIcon-") + named)->property("size").toReal(), 20);
    {
        const QImage image = window->grabWindow();
        const QPointF centre = ring->mapToScene(QPointF(ring->width() / 2, ring->height() / 2));
        const qreal edge = ring->width() / 2;
        // Samples a point the given distance above the ring's top edge. The glow ends at 11, so 2
        // lies inside it while 14 and 20 lie beyond. Scene positions serve as image pixels, which
        // holds at a device pixel ratio of 1.
        const auto at = [&](qreal out) { return image.pixelColor((centre + QPointF(0, -(edge + out))).toPoint()); };
        EXPECT_NE(at(2), at(14)) << "the glow tints the page next to the ring, not past its blur";
        // Two equal points past the glow show that it has ended and that plain page is left.
        EXPECT_EQ(at(14), at(20));
    }
    // Flat panels: no glow.
    runTask(AppSettingsDao(graph_->database()).setFlatSurfaces(true));
    EXPECT_TRUE(waitUntil([&] { return !shown(QStringLiteral("colorChipGlow-") + named); }));
    // The chip is still selected; only its glow depends on the surfaces.
    EXPECT_TRUE(shown(QStringLiteral("colorChipCheck-") + named));
}

TEST_F(ThemesSettingsScreenTest, StylePreviewsArePaintedInTheirOwnSchemes)
{
    // Dark mode, no seed: each tile's accent bar is its style's primary.
    for (const TarloColorStyle style : {TarloColorStyle::pastel, TarloColorStyle::night}) {
        const QString key = style == TarloColorStyle::pastel ? QStringLiteral("pastel") : QStringLiteral("night");
        // White stands for "no seed" here, the same colour the picker opens with.
        const ColorScheme scheme = buildStyledColorScheme(ColorAdjustment{}, true, 0xFFFFFFFF, style);
        QQuickItem* bar = item(QStringLiteral("colorStylePrimary-") + key);
        ASSERT_NE(bar, nullptr);
        reveal(bar);
        // Polls with a fresh grab each time, because the preview may not be painted yet when the
        // tile comes into view.
        ASSERT_TRUE(waitUntil([&] {
            const QImage grab = window->grabWindow();
            const QPointF centre = bar->mapToScene(QPointF(bar->width() / 2, bar->height() / 2));
            return grab.pixel(centre.toPoint()) == scheme.primary;
        })) << key.toStdString();
        QQuickItem* surface = item(QStringLiteral("colorStyleSurface-") + key);
        // The surface is read from the item's property, not from pixels. rgba() packs it as
        // 0xAARRGGBB, the form the scheme's colours have.
        EXPECT_EQ(surface->property("color").value<QColor>().rgba(), scheme.surface);
    }
    // Neither tile tested above is the chosen one, so their colours come from their own styles and
    // not from the selection.
    EXPECT_FALSE(shown(QStringLiteral("colorStyleCheck-pastel")));
    EXPECT_TRUE(shown(QStringLiteral("colorStyleCheck-neutral")));
    // The play mark: an icon of 1.2 units in its disc of 1.7.
    QQuickItem* play = item(QStringLiteral("colorStylePlayIcon-pastel"));
    ASSERT_NE(play, nullptr);
    // Compared as a ratio, about 0.706, so the size of the unit drops out: with a unit of 10 it is
    // an icon of 12 in a disc of 17.
    EXPECT_NEAR(play->property("size").toReal() / play->parentItem()->width(), 1.2 / 1.7, 0.01);
}

// Opened in a shown window, the page's first frame holds its top; the
// sections from the accent chips down, below the fold, are made after it.
TEST_F(ThemesSettingsScreenTest, TheSectionsBelowTheFoldFollowTheFirstFrame)
{
    // SetUp has already waited for the lower sections in its own window, so the early state can
    // only be seen in a new one.
    window.reset();
    QString error;
    // The loader starts inactive, so the window is exposed while empty and the page is then
    // created inside a window already on screen.
    window = loadTestWindow(engine_,
                            QStringLiteral("Loader { objectName: \"pageLoader\"; anchors.fill: parent; active: false;"
                                           " sourceComponent: ThemesSettingsScreen { settings: testModel } }"),
                            1280, 800, QStringLiteral("#202020"), &error);
    ASSERT_NE(window, nullptr) << error.toStdString();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    // A Loader is synchronous by default, so the page exists when this call returns. The two
    // checks that follow must come before any wait, or the lower sections could arrive first.
    item(QStringLiteral("pageLoader"))->setProperty("active", true);
    EXPECT_NE(item(QStringLiteral("appearanceLooksPicker")), nullptr);
    EXPECT_EQ(item(QStringLiteral("colorChip-default")), nullptr);
    ASSERT_TRUE(waitUntil([&] { return item(QStringLiteral("artistViewMode")) != nullptr; }));
    window->grabWindow();
    QQuickItem* chip = item(QStringLiteral("colorChip-default"));
    ASSERT_NE(chip, nullptr);
    // The part made later starts below what the page shows at first.
    QQuickItem* scroller = item(QStringLiteral("themesSettingsScroller"));
    QQuickItem* lower = item(QStringLiteral("themesLowerSections"));
    ASSERT_NE(lower, nullptr);
    // Mapped to the scroller, y counts from the top of the view, so a value above its height lies
    // below the fold.
    EXPECT_GT(lower->mapToItem(scroller, QPointF()).y(), scroller->height());
    EXPECT_GT(chip->mapToItem(scroller, QPointF()).y(), scroller->height());
}

TEST_F(ThemesSettingsScreenTest, NewTagsAreRecordedSeenAsTheirOptionsComeIntoView)
{
    runTask(AppSettingsDao(graph_->database()).setOnboardingVersion());
    // Setup done, this release's options not yet announced.
    runTask(graph_->database().execute(QStringLiteral("UPDATE app_settings SET setup_highlights_seen_release = NULL")));
    // The column was changed with plain SQL, so the settings are asked to read it again.
    graph_->appSettings().refresh();
    ASSERT_TRUE(waitUntil([&] { return page_->newOptions().contains(QStringLiteral("nowPlayingBackground")); }));
    // The Looks heading is on screen at once; the bottom option is not.
    ASSERT_TRUE(waitUntil([&] { return stored("setup_highlights_seen").contains(QLatin1String("appearanceLooks")); }));
    EXPECT_FALSE(stored("setup_highlights_seen").contains(QLatin1String("nowPlayingBackground")));

    QQuickItem* scroller = item(QStringLiteral("themesSettingsScroller"));
    ASSERT_NE(scroller, nullptr);
    // The furthest the page scrolls: the height of the content less that of the view.
    const qreal end = scroller->property("contentHeight").toReal() - scroller->height();
    // If the whole page fitted in the view, the bottom option would be seen without scrolling and
    // the test would prove nothing.
    ASSERT_GT(end, 0);
    scroller->setProperty("contentY", end);
    EXPECT_TRUE(waitUntil([&] { return stored("setup_highlights_seen").contains(QLatin1String("nowPlayingBackground")); }));
}

// The areas of Flat Surfaces show only while it is on: their tag is not
// used up by the switch above them coming into view.
TEST_F(ThemesSettingsScreenTest, TheFlatAreasTagWaitsUntilTheAreasShow)
{
    runTask(AppSettingsDao(graph_->database()).setOnboardingVersion());
    runTask(graph_->database().execute(QStringLiteral("UPDATE app_settings SET setup_highlights_seen_release = NULL")));
    graph_->appSettings().refresh();
    ASSERT_TRUE(waitUntil([&] { return page_->newOptions().contains(QStringLiteral("flatAreas")); }));
    // The areas must start hidden, or their tag could rightly be recorded during the first scroll.
    ASSERT_FALSE(page_->flatSurfaces());
    QQuickItem* scroller = item(QStringLiteral("themesSettingsScroller"));
    ASSERT_NE(scroller, nullptr);
    QQuickItem* flatSwitch = item(QStringLiteral("flatSurfacesSwitch"));
    ASSERT_NE(flatSwitch, nullptr);
    // The switch in the middle of the view.
    const qreal y = flatSwitch->mapToItem(scroller->property("contentItem").value<QQuickItem*>(), QPointF()).y();
    // Puts the switch's top edge at half height: at 1000 in a view 800 tall, the page scrolls to
    // 600. Near the top the difference would be negative, so it is held at 0.
    scroller->setProperty("contentY", std::max(0.0, y - scroller->height() / 2));
    // The corner style row under it is reported in the same pass after the
    // areas would be, and its write lands after theirs.
    ASSERT_TRUE(waitUntil([&] {
        const QString seen = stored("setup_highlights_seen");
        return seen.contains(QLatin1String("flatSurfaces")) && seen.contains(QLatin1String("cornerStyle"));
    }));
    EXPECT_FALSE(stored("setup_highlights_seen").contains(QLatin1String("flatAreas")));

    // Nothing is scrolled this time: the areas showing up in view is enough to record their tag.
    page_->setFlatSurfaces(true);
    EXPECT_TRUE(waitUntil([&] { return stored("setup_highlights_seen").contains(QLatin1String("flatAreas")); }));
}

// The labels of the segmented choices that drew as "Sq…" and "Ro…": each is
// whole, in the light and the dark mode, wide and narrow.
// Each row brings its own space: the shape rows sit 16 apart (8 below one,
// 8 above the next) and a note 4 under the row before it; the column adds
// nothing between them.
TEST_F(ThemesSettingsScreenTest, RowsKeepTheirOwnGaps)
{
    // Measures from the bottom edge of the upper item to the top edge of the lower one. A missing
    // item gives -1, which matches none of the gaps expected below, so the case fails without
    // touching a null pointer.
    const auto gapBetween = [&](const char* upper, const char* lower) {
        QQuickItem* above = item(QLatin1String(upper));
        QQuickItem* below = item(QLatin1String(lower));
        if (!above || !below) {
            return -1.0;
        }
        const qreal aboveEnd = above->mapToScene(QPointF(0, above->height())).y();
        return below->mapToScene(QPointF(0, 0)).y() - aboveEnd;
    };
    const struct {
        const char* upper;
        const char* lower;
        double gap;
    } cases[] = {
        {"coverArtShapeRow", "nowPlayingArtShapeRow", 16},
        {"nowPlayingArtShapeRow", "artistCardShapeRow", 16},
        {"artistCardShapeRow", "artworkShapeNote", 8 + 4},
    };
    for (const auto& row : cases) {
        // Half a pixel of tolerance leaves room for fractional positions in the layout.
        EXPECT_NEAR(gapBetween(row.upper, row.lower), row.gap, 0.5) << row.upper << " / " << row.lower;
    }
    // The size note: 4 under its heading's title row, 8 over the chips.
    QQuickItem* note = item(QStringLiteral("artworkSizeNote"));
    QQuickItem* chip = item(QStringLiteral("artworkSize-auto"));
    ASSERT_TRUE(note && chip);
    EXPECT_NEAR(chip->mapToScene(QPointF(0, 0)).y() - note->mapToScene(QPointF(0, note->height())).y(), 4 + 8, 0.5);
}

TEST_F(ThemesSettingsScreenTest, SegmentLabelsAreShownWhole)
{
    // Walks the tree of visual items and collects the text of each visible label that is cut short
    // inside a segmented choice.
    const auto cutLabels = [&] {
        QStringList cut;
        // A std::function, because a lambda held by auto cannot call itself by name.
        std::function<void(QQuickItem*, bool)> walk = [&](QQuickItem* at, bool inSegments) {
            const bool segments =
                inSegments || QLatin1String(at->metaObject()->className()).startsWith(QLatin1String("AppearanceSegmentedChoice"));
            if (segments && at->isVisible() && at->inherits("QQuickText") && at->property("truncated").toBool()) {
                cut << at->property("text").toString();
            }
            for (QQuickItem* child : at->childItems()) {
                walk(child, segments);
            }
        };
        walk(window->contentItem(), false);
        return cut;
    };
    // Without the segments in place the walk would find no labels and pass on nothing.
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("coverArtShape-square")); }));
    for (const char* mode : {"light", "dark"}) {
        runTask(AppSettingsDao(graph_->database()).setThemeMode(QString::fromLatin1(mode)));
        ASSERT_TRUE(waitUntil([&] { return stored("theme_mode") == QLatin1String(mode); }));
        // The return to 1280 checks that labels cut at the narrow width would recover, and lets
        // the next mode start from the wide window.
        for (const QSize size : {QSize(1280, 800), QSize(760, 800), QSize(1280, 800)}) {
            window->resize(size);
            // Renders at the new size, so that the truncated flags read next belong to this width.
            window->grabWindow();
            const QStringList cut = cutLabels();
            EXPECT_TRUE(cut.isEmpty()) << mode << " at " << size.width() << ": "
                                       << cut.join(QStringLiteral(", ")).toStdString();
        }
    }
}

} // namespace
} // namespace tarlo::test
