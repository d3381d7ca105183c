// Album cards tinted by their covers over a real graph: fields decoded from
// cover files on disk, tints from the graph's cover-colour worker.

#include "app/wiring/album_card_colours.h"
#include "app/root/tarlo_app_state.h"
#include "common/completer.h"
#include "common_widgets/album_card_hub.h"
#include "common_widgets/cover_art_image_provider.h"
#include "app/wiring/shell_wiring.h"
#include "common_widgets/cover_art_image_services.h"
#include "common_widgets/cover_tint_label.h"
#include "features/downloads/data/permanent_artwork_store.h"
#include "providers/app_graph.h"
#include "providers/cover_art_cells.h"
#include "providers/home_cells.h"
#include "theme/color_style_data.h"
#include "theme/theme_object.h"

#include "tests/app/quick_items.h"
#include "tests/common_widgets/cover_test_images.h"
#include "tests/features/server/fake_reachability_inputs.h"
#include "tests/providers/graph_test_support.h"
#include "tests/support/fresh_home.h"
#include "tests/support/task_runner.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace tarlo {
namespace {

using namespace std::chrono_literals;
using test::runTask;
using test::waitUntil;

// Puts real album cards in a test window over an AppGraph and checks which colours their captions
// end in. A stored cover file is sampled into a colour field, the graph's worker turns the field's
// colour into a tint, and the caption draws that tint. A counter around the tint computation tells
// when the worker ran and when a remembered tint was used. The second test skips the cards: it
// asks the colour source directly and moves fake timers through the retries of a missing cover.
// Cards need the title shade that SetUp sets before any of them is loaded.
bool near(QColor a, QColor b)
{
    // One step of rounding is allowed in each channel: (40, 110, 200) matches (41, 109, 200) but
    // not (42, 110, 200).
    return std::abs(a.red() - b.red()) <= 1 && std::abs(a.green() - b.green()) <= 1
           && std::abs(a.blue() - b.blue()) <= 1 && std::abs(a.alpha() - b.alpha()) <= 1;
}

// Each test gets a graph and hubs of its own and a tint count that starts at 0, so the counts can
// be compared exactly.
class AlbumCardColoursTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        registerRootTypes();
        AppGraphOverrides overrides = test::graphOverrides(connections_);
        // The fixture keeps a share of the fake timers, so the retry of a missing cover comes due
        // only when a test advances them.
        overrides.timers = timers_;
        // The theme's computation, counted: each call is one "tint" the worker ran.
        overrides.coverColourTint = [count = tints_](quint32 colour, int style, bool dark, int first, int second) {
            // The callback holds its own share of the counter, and the counter is atomic, so
            // counting is right on whichever thread the worker calls it.
            ++*count;
            return coverColourCaptionTint(colour, style, dark, first, second);
        };
        graph_ = std::make_unique<AppGraph>(overrides);
        covers_ = makeCoverArtImageHub(coverArtImageHubDepsOf(*graph_));
        covers_->install(engine_);
        cards_ = std::make_unique<AlbumCardHub>(albumCardServices(*graph_));
        cards_->install(engine_);
        // Set while no card exists yet, so none starts out under another shade.
        cards_->setTitleShade(AlbumTitleShade::color);
    }

    void TearDown() override
    {
        // The window goes first, so that no card is left using the graph while it is disposed. A
        // test may have disposed of the graph itself, as the second one does, and then the call
        // below is a repeat.
        window_.reset();
        runTask(graph_->dispose());
    }

    void storeCover(const QString& id, QColor colour)
    {
        // The image has one colour throughout, so whichever pixels are sampled the average is
        // exactly that colour and the tests can compare fields with ==.
        ASSERT_TRUE(runTask(graph_->coverArt().permanentArtworkStore().storeImageBytes(id, test::solidPng(colour, 128))));
    }

    // Cards at rest in a list, one per cover id, named "card-" + id.
    void load(const QStringList& coverIds)
    {
        QString cards;
        int x = 0;
        for (const QString& id : coverIds) {
            cards += QStringLiteral(R"(
        AlbumCard {
            objectName: "card-%1"
            x: %2; y: 20; width: 180; height: 180
            albumId: "al-%1"; coverArtId: "%1"
            title: "Title %1"; artistName: "Artist"
        })")
                         .arg(id)
                         .arg(x);
            // Cards of width 180 set 200 apart leave gaps of 20. Three fit the 620 wide window,
            // the last from 400 to 580.
            x += 200;
        }
        QString error;
        // The item around the cards has the motion properties of a Flickable with values at rest,
        // so cards that look at their list's movement find it still.
        window_ = test::loadTestWindow(engine_, QStringLiteral(R"(
    Item {
        objectName: "list"
        property bool moving: false
        property real verticalVelocity: 0
        property real horizontalVelocity: 0
        anchors.fill: parent
        %1
    })").arg(cards),
                                       620, 240, QStringLiteral("#808080"), &error);
        ASSERT_NE(window_, nullptr) << error.toStdString();
        // Qt Quick draws only an exposed window, and the tests wait for what the drawn cards do.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    }

    QQuickItem* card(const QString& id) const { return test::findItem(window_->contentItem(), QStringLiteral("card-") + id); }
    // Null when the caption layer is missing or its controller is of another type, so callers
    // assert on the result before using it.
    CoverTintLabelController* labelOf(const QString& id) const
    {
        QQuickItem* layer = test::findItem(card(id), QStringLiteral("albumCardCaptionLayer"));
        return layer ? qobject_cast<CoverTintLabelController*>(layer->property("controller").value<QObject*>()) : nullptr;
    }
    // The drawn caption: the colours its overlay label has now.
    QQuickItem* captionOf(const QString& id) const
    {
        // Reached from below: the text item has the name to search for, and its parent is the
        // label that carries the colours.
        QQuickItem* texts = test::findItem(card(id), QStringLiteral("albumCardTintText"));
        return texts ? texts->parentItem() : nullptr;
    }
    bool captionShows(const QString& id, const CaptionTint& tint) const
    {
        // Looked up again on each call, because a wait may begin before the caption is made. A
        // missing caption counts as not yet showing the tint, and all three colours have to match.
        QQuickItem* caption = captionOf(id);
        return caption && near(caption->property("background").value<QColor>(), qcolorOf(tint.background))
               && near(caption->property("textColor").value<QColor>(), qcolorOf(tint.text))
               && near(caption->property("secondaryColor").value<QColor>(), qcolorOf(tint.secondaryText));
    }

    static TarloColorStyleData style() { return ThemeData::fallback()->theme().styleData; }

    // Declared first, so the fresh home is in place before the graph is made and goes only after
    // it.
    test::FreshHome home_;
    test::SwitchableConnections connections_;
    std::shared_ptr<test::FakeTimerSource> timers_ = std::make_shared<test::FakeTimerSource>();
    std::shared_ptr<std::atomic<int>> tints_ = std::make_shared<std::atomic<int>>(0);
    std::unique_ptr<AppGraph> graph_;
    // Destruction runs upwards from the last member: the window, then both hubs, then this engine,
    // and the graph after it.
    QQmlEngine engine_;
    std::unique_ptr<CoverArtImageHub> covers_;
    std::unique_ptr<AlbumCardHub> cards_;
    std::unique_ptr<QQuickWindow> window_;
};

// Two covers of one colour tell the two kinds of memory apart. A field is kept by cover id, a tint
// by colour, so the second card samples its own file while the tint count stays at 1.
TEST_F(AlbumCardColoursTest, ACachedCoverTintsItsCaptionOnceAndTheSameColourLaterComesFromTheMemo)
{
    const QColor blue(40, 110, 200);
    storeCover(QStringLiteral("cv-a"), blue);
    storeCover(QStringLiteral("cv-b"), blue);
    const CaptionTint expected = captionTintFromArtwork(blue.rgba(), style());
    const CaptionTint themeTint = captionTintForTheme(ThemeData::fallback()->theme());
    // If the two tints were equal, the wait below would pass on a caption that was never tinted.
    ASSERT_NE(expected, themeTint);

    load({QStringLiteral("cv-a"), QStringLiteral("cv-none")});
    CoverTintLabelController* tinted = labelOf(QStringLiteral("cv-a"));
    CoverTintLabelController* bare = labelOf(QStringLiteral("cv-none"));
    ASSERT_NE(tinted, nullptr);
    ASSERT_NE(bare, nullptr);
    ASSERT_TRUE(waitUntil([&] { return captionShows(QStringLiteral("cv-a"), expected); }))
        << "the caption ends in the theme's tint of the cover's colour";
    EXPECT_TRUE(tinted->fieldRequested());
    // Two cards are loaded but only one tint is computed, since the card without a cover has no
    // colour to ask about.
    EXPECT_EQ(*tints_, 1);
    EXPECT_EQ(graph_->home().coverColourFieldCache().peek(QStringLiteral("cv-a")),
              std::optional(CoverColourField::solid(blue.rgba())));

    // No file on disk: the cover never shows, nothing is sampled and the
    // caption keeps the theme's tint.
    EXPECT_FALSE(bare->fieldRequested());
    EXPECT_FALSE(bare->hasTint());
    // This card has no tint, so its caption is found through the title surface instead of through
    // captionOf, which looks for the tinted text.
    QQuickItem* bareCaption = test::findItem(card(QStringLiteral("cv-none")), QStringLiteral("albumCardTitleSurfaceFade"));
    ASSERT_NE(bareCaption, nullptr);
    EXPECT_TRUE(near(bareCaption->parentItem()->property("background").value<QColor>(), qcolorOf(themeTint.background)));

    // Another cover of the same colour, sampled from its own file.
    window_.reset();
    // The first window was destroyed beforehand. Left to the assignment inside load, it would live
    // on until the new one had been made.
    load({QStringLiteral("cv-b")});
    CoverTintLabelController* second = labelOf(QStringLiteral("cv-b"));
    ASSERT_NE(second, nullptr);
    ASSERT_TRUE(waitUntil([&] { return captionShows(QStringLiteral("cv-b"), expected); }));
    EXPECT_TRUE(second->fieldRequested()) << "its own field, not the first card's";
    EXPECT_EQ(*tints_, 1) << "the memo answered, the worker was not asked again";
}

// One source is asked for three covers: one on disk, one that arrives between two tries, and one
// that never comes.
TEST_F(AlbumCardColoursTest, AFieldComesFromFilesOnDiskAndWaitsForTheRetriesOfAMissingOne)
{
    const std::shared_ptr<CoverColourSource> source = albumCardColourSource(*graph_);
    const QColor green(30, 160, 80);
    storeCover(QStringLiteral("cv-on-disk"), green);
    const std::optional<CoverColourSamples> found = runTask(source->colourField(QStringLiteral("cv-on-disk"), 0));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->averageColour(), Argb(green.rgba()));
    EXPECT_EQ(source->cachedField(QStringLiteral("cv-on-disk")), found) << "kept in the shared field cache";
    EXPECT_FALSE(source->cachedField(QStringLiteral("cv-late")));

    // Missing at first: the answer waits for the cell's retries, and the
    // file that arrived meanwhile gives the field.
    Completer<std::optional<CoverColourSamples>> late = share(source->colourField(QStringLiteral("cv-late"), 0));
    // Asked for with the same id and number as the request above, so the test can watch the
    // loading that the request is waiting on.
    std::shared_ptr<CoverColourFieldCell> lateCell =
        graph_->home().coverColourField(QStringLiteral("cv-late"), 0, CoverArtLoadPriority::visible);
    // The first try has to fail before the file is stored. Otherwise it could find the file at
    // once and no retry would be tested.
    ASSERT_TRUE(waitUntil([&] { return !lateCell->isLoading(); }));
    EXPECT_FALSE(lateCell->value());
    EXPECT_TRUE(lateCell->retryPending());
    EXPECT_FALSE(late.isCompleted());
    storeCover(QStringLiteral("cv-late"), green);
    timers_->advance(1s);
    ASSERT_TRUE(waitUntil([&] { return late.isCompleted(); }));
    const std::optional<CoverColourSamples> lateField = runTask(late.wait());
    ASSERT_TRUE(lateField);
    EXPECT_EQ(lateField->averageColour(), Argb(green.rgba()));

    // Never there: none once the last retry (after 1, 2 and 4 s) answered.
    Completer<std::optional<CoverColourSamples>> never = share(source->colourField(QStringLiteral("cv-never"), 0));
    std::shared_ptr<CoverColourFieldCell> neverCell =
        graph_->home().coverColourField(QStringLiteral("cv-never"), 0, CoverArtLoadPriority::visible);
    // A retry is set up only after the try before it has ended, so each round waits for that and
    // then advances by the next delay. The first try fails, then those after 1, 2 and 4 seconds:
    // four tries over 7 seconds, and the answer is still open until the last has ended.
    for (const auto wait : {1000ms, 2000ms, 4000ms}) {
        SCOPED_TRACE(wait.count());
        ASSERT_TRUE(waitUntil([&] { return !neverCell->isLoading(); }));
        EXPECT_FALSE(never.isCompleted());
        timers_->advance(wait);
    }
    ASSERT_TRUE(waitUntil([&] { return never.isCompleted(); }));
    EXPECT_FALSE(runTask(never.wait()));
    EXPECT_FALSE(neverCell->retryPending());

    // The tint is the theme's computation, run by the graph's worker.
    const QList<double> numbers = runTask(source->requestCaptionTint(green.rgba(), style().tintRequestArguments()));
    ASSERT_EQ(numbers.size(), 12);
    // Sampling fields ran no tint computation, so this one comes from the direct request alone.
    EXPECT_EQ(*tints_, 1);

    // After the graph's dispose: no field, and a tint request fails.
    lateCell.reset();
    neverCell.reset();
    runTask(graph_->dispose());
    // Even the cover whose field was found and cached earlier gives none now. The two requests end
    // differently: a field comes back empty, while a tint throws.
    EXPECT_FALSE(runTask(source->colourField(QStringLiteral("cv-on-disk"), 0)));
    EXPECT_ANY_THROW(runTask(source->requestCaptionTint(green.rgba(), style().tintRequestArguments())));
}

} // namespace
} // namespace tarlo
