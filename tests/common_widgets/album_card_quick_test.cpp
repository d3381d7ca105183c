// Album cards in an offscreen window: where the caption goes, when the
// colour caption samples and tints, the download badge and the hover play
// button. Covers load from permanent files; the cover-colour worker is a
// recording stand-in.

#include "app/root/tarlo_app_state.h"
#include "common/app_logger.h"
#include "common_widgets/album_card_hub.h"
#include "common_widgets/card_view_rules.h"
#include "common_widgets/cover_art_image_provider.h"
#include "common_widgets/cover_tint_label.h"
#include "common_widgets/tarlo_haptics.h"
#include "theme/tarlo_theme.h"
#include "theme/theme_object.h"

#include "database/tarlo_database.h"
#include "providers/app_graph.h"
#include "providers/download_cells.h"

#include "tests/app/quick_items.h"
#include "tests/providers/graph_test_support.h"
#include "tests/support/fresh_home.h"
#include "tests/common_widgets/cover_test_images.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/signed_out_cover_services.h"
#include "tests/support/task_runner.h"

#include <QFile>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <coroutine>
#include <memory>

namespace tarlo {
namespace {

using namespace std::chrono_literals;
using test::waitUntil;

// An ASSERT inside load only leaves load; wrapped like this, a failed load ends the calling test
// too, before it touches a window that is not there. The macro is variadic so that commas in the
// arguments pass through.
#define LOAD(...) ASSERT_NO_FATAL_FAILURE(load(__VA_ARGS__))

// Holds coroutines until opened, then resumes them all in one call: every
// answer lands before the next frame.
class Gate {
public:
    // Gives an awaiter that holds the gate by reference, so the gate has to outlive every
    // coroutine waiting at it. Once the gate is open, a coroutine runs straight on.
    auto wait()
    {
        struct Awaiter {
            Gate& gate;
            bool await_ready() const { return gate.open_; }
            void await_suspend(std::coroutine_handle<> handle) { gate.waiting_.push_back(handle); }
            void await_resume() const {}
        };
        return Awaiter{*this};
    }
    void open()
    {
        // Opened before anyone is resumed, so a coroutine that comes back to this gate at once is
        // not held again. The list is moved out first, as resumed code may reach the gate while
        // the loop runs.
        open_ = true;
        auto waiting = std::move(waiting_);
        for (std::coroutine_handle<> handle : waiting) {
            handle.resume();
        }
    }
    int waiting() const { return int(waiting_.size()); }

private:
    bool open_ = false;
    std::vector<std::coroutine_handle<>> waiting_;
};

// The worker as the cards use it: a cache, samples and tints, each call recorded.
class RecordingColourSource final : public CoverColourSource {
public:
    QHash<QString, CoverColourSamples> cache;
    QHash<QString, CoverColourSamples> samples;
    QStringList sampled;
    QList<Argb> tinted;
    // Read anew at each request: null answers at once, and a request already held stays with the
    // gate it met. A test can thus let later requests through while earlier ones still wait.
    Gate* tintGate = nullptr;
    bool failTints = false;

    std::optional<CoverColourSamples> cachedField(const QString& coverArtId) override
    {
        if (const auto found = cache.constFind(coverArtId); found != cache.cend()) {
            return *found;
        }
        return std::nullopt;
    }
    QCoro::Task<std::optional<CoverColourSamples>> colourField(QString coverArtId, qint64 revision) override
    {
        // Kept as id@revision, so a check such as cv-1@4 covers the revision the card passed along
        // with the cover.
        sampled.append(coverArtId + QLatin1Char('@') + QString::number(revision));
        co_return samples.contains(coverArtId) ? std::optional(samples.value(coverArtId)) : std::nullopt;
    }
    QCoro::Task<QList<double>> requestCaptionTint(Argb colour, QList<double> styleArguments) override
    {
        // Recorded before the gate, so a request that is still held counts as made. The failure
        // comes after it, so a held request can also be made to fail.
        tinted.append(colour);
        if (tintGate) {
            co_await tintGate->wait();
        }
        if (failTints) {
            throw std::runtime_error("worker disposed");
        }
        co_return answerFor(colour);
    }
    // A plain, recognisable tint: the colour itself behind white text.
    static QList<double> answerFor(Argb colour)
    {
        QList<double> numbers;
        for (const Argb c : {colour, argb::kWhite, argb::fromRgb(200, 200, 200)}) {
            // Twelve fractions, alpha first, for background, text and secondary text. 255 / 255.0
            // gives 1 and 200 / 255.0 about 0.784; the resolver turns them back into bytes, so the
            // background comes out as the very colour asked for.
            numbers << argb::alpha(c) / 255.0 << argb::red(c) / 255.0 << argb::green(c) / 255.0 << argb::blue(c) / 255.0;
        }
        return numbers;
    }
};

// A timer that fires when the test says so. The card side holds the handle and this holds a weak
// reference to it: dropping the handle is the cancellation, and the entry simply stays in the
// list, expired.
struct FakeTimer {
    std::chrono::milliseconds delay;
    std::function<void()> fire;
    std::weak_ptr<void> alive;
};

// Six equal samples, the number that averageColour takes in, so the average is the colour itself
// and a test can name the tint it expects.
CoverColourSamples fieldOf(QColor colour, qint64 revision = 0)
{
    const Argb c = colour.rgba();
    return CoverColourSamples{{c, c, c, c, c, c}, revision};
}

// Each test gets its own engine with both hubs installed: covers come from files in a temporary
// directory, the worker records its requests, and timers wait to be fired by hand. Tests prepare
// covers, cells and title shade, load QML, and then look at items, pixels and records.
class AlbumCardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        registerRootTypes();
        ASSERT_TRUE(dir_.isValid());
        CoverArtImageServices covers = test::signedOutCoverServices();
        covers.permanentFileNow = [this](const QString& id) -> std::optional<QString> {
            if (const auto found = files_.constFind(id); found != files_.cend()) {
                return *found;
            }
            return std::nullopt;
        };
        covers_ = std::make_unique<CoverArtImageHub>(std::move(covers));
        covers_->install(engine_);

        source_ = std::make_shared<RecordingColourSource>();
        AlbumCardHub::Services services{
            .playAlbum = [this](const QString& albumId) { played_.append(albumId); },
            .colours = source_,
            .albumTile = [this](const QString& albumId) { return tiles_.value(albumId); },
            .startTimer =
                [this](std::chrono::milliseconds delay, std::function<void()> fire) {
                    // The caller is left with the sole strong reference once this returns, as the
                    // list's copy is weak; that is what lets pendingTimers tell a cancelled timer
                    // from a live one.
                    auto handle = std::make_shared<int>(0);
                    timers_.push_back({delay, std::move(fire), handle});
                    return std::shared_ptr<void>(handle);
                },
        };
        cards_ = std::make_unique<AlbumCardHub>(std::move(services));
        cards_->install(engine_);
    }

    // The window goes first, while the hubs, the worker and the engine its items use still exist.
    void TearDown() override { window_.reset(); }

    // Writes a 128-pixel picture of one colour and enters its path, so the cover hub finds it by
    // id. Call it before load, so the file is there when the card asks for its cover.
    void addCover(const QString& id, QColor colour)
    {
        const QString path = dir_.filePath(id + QStringLiteral(".png"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(test::solidPng(colour, 128));
        files_.insert(id, path);
    }

    void load(const QString& body, int width = 400, int height = 400)
    {
        QString error;
        // The new window is built before the old one is let go, as the assignment replaces the
        // pointer last; tests whose theme is a local object reset the window themselves.
        window_ = test::loadTestWindow(engine_, body, width, height, QStringLiteral("#808080"), &error);
        ASSERT_NE(window_, nullptr) << error.toStdString();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    }

    QQuickItem* item(const QString& name) const { return test::findItem(window_->contentItem(), name); }
    QQuickItem* itemIn(QQuickItem* root, const QString& name) const { return root ? test::findItem(root, name) : nullptr; }
    // Null when the card has no caption layer, as in the flat look, so callers check it before
    // use.
    CoverTintLabelController* tintOf(QQuickItem* card) const
    {
        QQuickItem* layer = itemIn(card, QStringLiteral("albumCardCaptionLayer"));
        return layer ? qobject_cast<CoverTintLabelController*>(layer->property("controller").value<QObject*>()) : nullptr;
    }
    QColor pixelAt(QPoint point) const { return window_->grabWindow().pixelColor(point); }
    // Compares red, green and blue by themselves and leaves alpha out; the tolerance takes up
    // rounding in the renderer.
    static bool near(QColor a, QColor b, int tolerance = 12)
    {
        return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
               && std::abs(a.blue() - b.blue()) <= tolerance;
    }
    bool coverShown(QQuickItem* card) const
    {
        // The visible picture is the sign that the cover has arrived; pixel checks wait for it, or
        // they would read the card without its cover.
        QQuickItem* picture = itemIn(card, QStringLiteral("coverArtPicture"));
        return waitUntil([&] { return picture && picture->isVisible(); }, 10s);
    }
    // Timers still pending, oldest first.
    std::vector<FakeTimer*> pendingTimers()
    {
        // The pointers lead into the timers_ vector and hold until the next timer is started, so
        // tests fetch them afresh instead of keeping them.
        std::vector<FakeTimer*> pending;
        for (FakeTimer& timer : timers_) {
            if (!timer.alive.expired()) {
                pending.push_back(&timer);
            }
        }
        return pending;
    }
    void fire(FakeTimer* timer)
    {
        // Holding the handle keeps the timer alive for the length of its callback, even if the
        // card drops it there. A cancelled timer fails the test instead of firing.
        auto keep = timer->alive.lock();
        ASSERT_TRUE(keep) << "the timer was cancelled";
        timer->fire();
    }
    std::shared_ptr<DownloadCells::TileCell> tile(const QString& albumId)
    {
        // The cell is made on first use and the same one is returned later. Ask for it before
        // load: a card whose album has no cell yet is handed a null pointer.
        auto& cell = tiles_[albumId];
        if (!cell) {
            cell = std::make_shared<DownloadCells::TileCell>(QStringLiteral("albumTileDownloadStateProvider"));
        }
        return cell;
    }
    static std::shared_ptr<const TarloTheme> themeWith(bool flatArtworkText)
    {
        ThemeInputs inputs;
        inputs.flat = flatArtworkText;
        inputs.flatAreas = FlatAreas{true, true, flatArtworkText};
        return std::make_shared<const TarloTheme>(buildLightTheme(0xFF3366CCu, inputs));
    }
    // Puts one card into an item that carries the scroll state of a list, so tests move the list
    // by setting moving and the velocities. Texts and extra properties go in with a single arg
    // call, which does not search the inserted text for further place marks.
    static QString cardQml(const QString& extra = QString(),
                           const QString& texts = QStringLiteral(R"(title: "Blue Train"; artistName: "John Coltrane")"))
    {
        // The card's place fixes the pixels the tests read: the tile spans 20 to 220 both ways, so
        // its centre is (120, 120) and (120, 212) lies 8 above its lower edge.
        return QStringLiteral(R"(
    Item {
        id: list
        objectName: "list"
        property bool moving: false
        property real verticalVelocity: 0
        property real horizontalVelocity: 0
        anchors.fill: parent
        AlbumCard {
            objectName: "card"
            x: 20; y: 20; width: 200; height: 200
            albumId: "al-1"; coverArtId: "cv-1"
            %1
            %2
        }
    })")
            .arg(texts, extra);
    }

    // Members are destroyed from the last to the first, so the hubs go before the files, cells,
    // timers and records that their service functions reach through this.
    QTemporaryDir dir_;
    QHash<QString, QString> files_;
    QQmlEngine engine_;
    std::unique_ptr<CoverArtImageHub> covers_;
    std::shared_ptr<RecordingColourSource> source_;
    QHash<QString, std::shared_ptr<DownloadCells::TileCell>> tiles_;
    QStringList played_;
    std::vector<FakeTimer> timers_;
    std::unique_ptr<AlbumCardHub> cards_;
    std::unique_ptr<QQuickWindow> window_;
};

struct PlacementCase {
    const char* name;
    bool flatArtworkText;
    AlbumTitleShade shade;
    const char* overArtwork; // the caption part drawn over the cover, or null
};

TEST_F(AlbumCardTest, TheCaptionSitsBelowInTheFlatLookAndOverTheCoverByTitleShadeOtherwise)
{
    addCover(QStringLiteral("cv-1"), QColor(40, 160, 90));
    const PlacementCase cases[] = {
        {"flat artwork text", true, AlbumTitleShade::dark, nullptr},
        {"flat artwork text wins over color", true, AlbumTitleShade::color, nullptr},
        {"classic", false, AlbumTitleShade::classic, "albumCardDarkShade"},
        {"dark", false, AlbumTitleShade::dark, "albumCardTintText"},
        {"color, no tint yet", false, AlbumTitleShade::color, "albumCardTitleSurfaceFade"},
    };
    for (const PlacementCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A theme per case, handed to QML by pointer as a context property; the window is reset at
        // the end of the loop body because it must not outlive this object.
        ThemeData theme(themeWith(c.flatArtworkText));
        engine_.rootContext()->setContextProperty(QStringLiteral("cardTheme"), &theme);
        cards_->setTitleShade(c.shade);
        LOAD(QStringLiteral("Item { anchors.fill: parent; Theme.data: cardTheme\n%1 }").arg(cardQml()));
        QQuickItem* card = item(QStringLiteral("card"));
        ASSERT_NE(card, nullptr);
        ASSERT_TRUE(coverShown(card));
        QQuickItem* below = itemIn(card, QStringLiteral("albumCardCaptionBelow"));
        EXPECT_EQ(below != nullptr && below->isVisible(), c.flatArtworkText);
        // Just above the tile's lower edge: the cover itself, or the caption over it.
        const QColor nearBottom = pixelAt(QPoint(120, 212));
        if (!c.overArtwork) {
            EXPECT_TRUE(near(nearBottom, QColor(40, 160, 90))) << nearBottom.name().toStdString();
            // The overlays are not created at all in the flat look, rather than hidden.
            EXPECT_EQ(itemIn(card, QStringLiteral("albumCardDarkShade")), nullptr);
            EXPECT_EQ(itemIn(card, QStringLiteral("albumCardCaptionLayer")), nullptr);
            EXPECT_GT(card->implicitHeight(), 200) << "the caption adds to the card below the tile";
            auto* title = itemIn(card, QStringLiteral("albumCardFlatTitle"));
            EXPECT_EQ(title->property("color").value<QColor>(), qcolorOf(theme.theme().scheme.onSurface));
        } else {
            QQuickItem* part = itemIn(card, QString::fromLatin1(c.overArtwork));
            ASSERT_NE(part, nullptr);
            EXPECT_TRUE(part->isVisible());
            EXPECT_FALSE(near(nearBottom, QColor(40, 160, 90))) << "the caption covers the artwork's edge";
            EXPECT_EQ(card->implicitHeight(), 200);
        }
        // The dark shade uses the theme's own tint and no cover colour, so the pixel can be named
        // in advance and the tolerance is as small as 3.
        if (c.shade == AlbumTitleShade::dark && !c.flatArtworkText) {
            const CaptionTint themeTint = captionTintForTheme(theme.theme());
            EXPECT_TRUE(near(nearBottom, qcolorOf(themeTint.background), 3)) << nearBottom.name().toStdString();
        }
        window_.reset();
    }
}

TEST_F(AlbumCardTest, AMemoisedTintOfACachedFieldShowsAtOnceWithoutSampling)
{
    addCover(QStringLiteral("cv-1"), QColor(200, 40, 40));
    const QColor average(30, 60, 150);
    source_->cache.insert(QStringLiteral("cv-1"), fieldOf(average));
    const TarloColorStyleData style = ThemeData::fallback()->theme().styleData;
    // Resolves the tint under the very key the card will build: the cached field's average colour
    // and the style of the fallback theme, which the loaded card uses as no other is set. The
    // record is then emptied, so a later request must be the card's own.
    const CaptionTint tint = test::runTask(cards_->tints().resolve(source_, average.rgba(), style));
    source_->tinted.clear();
    cards_->setTitleShade(AlbumTitleShade::color);

    for (const bool reduced : {false, true}) {
        SCOPED_TRACE(reduced ? "reduced motion" : "animated");
        LOAD(QStringLiteral("Item { anchors.fill: parent; Theme.reduceMotion: %1\n%2 }")
                 .arg(reduced ? "true" : "false", cardQml()));
        QQuickItem* card = item(QStringLiteral("card"));
        CoverTintLabelController* label = tintOf(card);
        ASSERT_NE(label, nullptr);
        EXPECT_TRUE(label->hasTint()) << "no frame, no timer: at once";
        EXPECT_EQ(label->background(), qcolorOf(tint.background));
        EXPECT_FALSE(label->applyInstantly()) << "the list is at rest";
        // From the theme's tint over 200 ms, or a jump under reduced motion.
        QQuickItem* layer = itemIn(card, QStringLiteral("albumCardCaptionLayer"));
        QObject* animation = card->findChild<QObject*>(QStringLiteral("albumCardCoverTint"));
        ASSERT_NE(animation, nullptr);
        // Running means the 200 ms fade has begun; under reduced motion it does not run and the
        // progress stands at 1 from the outset.
        EXPECT_EQ(animation->property("running").toBool(), !reduced);
        if (reduced) {
            EXPECT_EQ(layer->property("progress").toDouble(), 1.0);
        }
        EXPECT_TRUE(timers_.empty());
        EXPECT_TRUE(source_->sampled.isEmpty());
        EXPECT_TRUE(source_->tinted.isEmpty());
        ASSERT_TRUE(coverShown(card));
        // The recording worker answers with the colour itself, so the caption ends up in the
        // average (30, 60, 150) and not in the cover's own red; the wait covers the fade.
        EXPECT_TRUE(waitUntil([&] { return near(pixelAt(QPoint(120, 212)), QColor(30, 60, 150), 3); }))
            << pixelAt(QPoint(120, 212)).name().toStdString();
        EXPECT_TRUE(timers_.empty()) << "the cover appearing starts no sampling";
        window_.reset();
    }
}

TEST_F(AlbumCardTest, SamplingWaits150msAfterTheCoverAppearedAndNeverWhileTheListMoves)
{
    addCover(QStringLiteral("cv-1"), QColor(200, 40, 40));
    source_->samples.insert(QStringLiteral("cv-1"), fieldOf(QColor(90, 20, 120)));
    cards_->setTitleShade(AlbumTitleShade::color);
    LOAD(cardQml(QStringLiteral("coverArtRevision: 4")));
    QQuickItem* list = item(QStringLiteral("list"));
    QQuickItem* card = item(QStringLiteral("card"));
    CoverTintLabelController* label = tintOf(card);
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(pendingTimers().empty()) << "not before the cover appeared";

    // Waits on the label and not on the picture, since the settle timer is set when the label
    // learns that the cover is ready.
    ASSERT_TRUE(waitUntil([&] { return label->coverReady(); }));
    ASSERT_EQ(pendingTimers().size(), 1u);
    EXPECT_EQ(pendingTimers().front()->delay, 150ms) << "decoded from its file, not from memory";

    // The label follows the moving property of the item around the card. Cancelling drops the
    // handle, which empties the pending list at once.
    list->setProperty("moving", true);
    EXPECT_TRUE(pendingTimers().empty()) << "scrolling cancels the settle timer";
    list->setProperty("moving", false);
    ASSERT_EQ(pendingTimers().size(), 1u) << "and sets it again when the list stops";

    // A fast fling at the moment the timer fires defers the sampling.
    list->setProperty("verticalVelocity", AlbumCardHub::kFastFlingVelocity + 500);
    // moving stays false here, so the timer was not cancelled and does fire; the velocity is
    // looked at in the callback, and above kFastFlingVelocity no field is requested.
    fire(pendingTimers().front());
    EXPECT_FALSE(label->fieldRequested());
    EXPECT_TRUE(source_->sampled.isEmpty());
    list->setProperty("verticalVelocity", 0);
    list->setProperty("moving", true);
    list->setProperty("moving", false);
    ASSERT_EQ(pendingTimers().size(), 1u);

    // The field is requested inside the callback itself, so the record is checked without waiting;
    // the tint passes the worker and the frame dispatcher and needs a wait.
    fire(pendingTimers().front());
    EXPECT_TRUE(label->fieldRequested());
    EXPECT_EQ(source_->sampled, QStringList{QStringLiteral("cv-1@4")});
    ASSERT_TRUE(waitUntil([&] { return label->hasTint(); })) << "the worker's tint, a frame later";
    // The field's six equal samples average to the colour itself, so that is what the worker is
    // asked to tint.
    EXPECT_EQ(source_->tinted, QList<Argb>{QColor(90, 20, 120).rgba()});
    EXPECT_EQ(label->background(), QColor(90, 20, 120));
    EXPECT_FALSE(label->applyInstantly()) << "alone in its frame, at rest: animated";
    QObject* animation = card->findChild<QObject*>(QStringLiteral("albumCardCoverTint"));
    ASSERT_NE(animation, nullptr);
    EXPECT_EQ(animation->property("duration").toInt(), 200);

    list->setProperty("moving", true);
    list->setProperty("moving", false);
    EXPECT_TRUE(pendingTimers().empty()) << "one request per cover identity";
    EXPECT_EQ(source_->sampled.size(), 1);
}

TEST_F(AlbumCardTest, TenTintsLandingTogetherApplyThreeAFrameAndWithoutAnimationWhileMoreWait)
{
    QString cards;
    for (int i = 0; i < 10; ++i) {
        const QString id = QStringLiteral("cv-%1").arg(i);
        // Cached fields let every label ask for its tint with no cover and no timer. The ten
        // colours differ, so ten keys reach the worker instead of being answered from the memo.
        source_->cache.insert(id, fieldOf(QColor(20 * i, 100, 200 - 10 * i)));
        cards += QStringLiteral(R"(AlbumCard { objectName: "card%1"; x: %2; y: %3; width: 70; height: 70
                                    title: "Album %1"; coverArtId: "cv-%1" }
)")
                     .arg(i)
                     .arg(i % 5 * 80)
                     .arg(i / 5 * 80);
    }
    Gate gate;
    source_->tintGate = &gate;
    cards_->setTitleShade(AlbumTitleShade::color);
    LOAD(cards, 420, 180);
    std::vector<CoverTintLabelController*> labels;
    for (int i = 0; i < 10; ++i) {
        labels.push_back(tintOf(item(QStringLiteral("card%1").arg(i))));
        ASSERT_NE(labels.back(), nullptr);
    }
    ASSERT_TRUE(waitUntil([&] { return gate.waiting() == 10; })) << "every label asked the worker";

    std::vector<int> applied;
    const auto count = [&] {
        return int(std::count_if(labels.begin(), labels.end(), [](auto* l) { return l->hasTint(); }));
    };
    // Notes the number of tinted labels after each shown frame in which it changed, leaving out
    // the zero before the first: three jobs a frame give 3, 6, 9 and then 10.
    QObject::connect(window_.get(), &QQuickWindow::frameSwapped, window_.get(), [&] {
        const int now = count();
        if (applied.empty() ? now > 0 : now != applied.back()) {
            applied.push_back(now);
        }
    });
    // Resumes all ten answers in one call, between two frames, so they pile up in the dispatcher
    // instead of landing one by one.
    gate.open();
    EXPECT_EQ(cards_->dispatcher().queued(), 10) << "all ten wait for the next frame";
    EXPECT_EQ(count(), 0);
    ASSERT_TRUE(waitUntil([&] { return count() == 10; }));
    EXPECT_EQ(applied, (std::vector<int>{3, 6, 9, 10}));
    int instant = 0;
    for (auto* label : labels) {
        instant += label->applyInstantly() ? 1 : 0;
    }
    // The first nine land three to a frame, where the dispatcher counts as busy, and are applied
    // without the fade; the tenth has a frame to itself.
    EXPECT_EQ(instant, 9) << "only the last, alone in its frame, animates";
}

TEST_F(AlbumCardTest, ALateTintNeverReachesARecycledOrRemovedCard)
{
    source_->cache.insert(QStringLiteral("cv-1"), fieldOf(QColor(10, 120, 10)));
    source_->cache.insert(QStringLiteral("cv-2"), fieldOf(QColor(120, 10, 10)));
    Gate gate;
    source_->tintGate = &gate;
    cards_->setTitleShade(AlbumTitleShade::color);
    LOAD(cardQml());
    QQuickItem* card = item(QStringLiteral("card"));
    CoverTintLabelController* label = tintOf(card);
    ASSERT_NE(label, nullptr);
    ASSERT_EQ(gate.waiting(), 1);

    // The delegate shows another album before the worker answers for the first.
    card->setProperty("coverArtId", QStringLiteral("cv-2"));
    // Both requests wait at the same gate, the old cover's first, so on opening the outdated
    // answer arrives before the valid one.
    ASSERT_EQ(gate.waiting(), 2);
    source_->tintGate = nullptr;
    gate.open();
    ASSERT_TRUE(waitUntil([&] { return label->hasTint(); }));
    // An empty queue means the first cover's answer has had its turn as well; checking the colour
    // sooner could miss a late overwrite.
    EXPECT_TRUE(waitUntil([&] { return cards_->dispatcher().queued() == 0; }));
    EXPECT_EQ(label->background(), QColor(120, 10, 10)) << "the second cover's tint, not the first's";

    // A second album in the same card clears the tint and starts again.
    source_->cache.remove(QStringLiteral("cv-3"));
    card->setProperty("coverArtId", QStringLiteral("cv-3"));
    EXPECT_FALSE(label->hasTint());

    // A card removed while its tint is on the way: the answer finds nobody.
    Gate second;
    source_->tintGate = &second;
    source_->cache.insert(QStringLiteral("cv-4"), fieldOf(QColor(1, 2, 3)));
    card->setProperty("coverArtId", QStringLiteral("cv-4"));
    ASSERT_EQ(second.waiting(), 1);
    // Destroys card and label while their request is still held, then lets the answer in: its job
    // has to leave the queue without reaching for the label.
    window_.reset();
    second.open();
    EXPECT_TRUE(waitUntil([&] { return cards_->dispatcher().queued() == 0; }));
}

TEST_F(AlbumCardTest, AFailingTintClearsItsKeyAndAFailingFrameJobIsReportedAndEndsItsFrame)
{
    source_->cache.insert(QStringLiteral("cv-1"), fieldOf(QColor(10, 120, 10)));
    source_->failTints = true;
    cards_->setTitleShade(AlbumTitleShade::color);
    LOAD(cardQml());
    CoverTintLabelController* label = tintOf(item(QStringLiteral("card")));
    ASSERT_NE(label, nullptr);
    // The pending key marks a tint on its way. The failure passes through a frame job as an answer
    // does, so it is waited for, and neither tint nor memo entry remains.
    ASSERT_TRUE(waitUntil([&] { return !label->pendingKey(); })) << "the failure's job clears the pending key";
    EXPECT_FALSE(label->hasTint());
    EXPECT_EQ(cards_->tints().size(), 0) << "nothing memoised";

    // A job that throws in the window's frame ends that frame's drain and
    // is reported as unhandled; the next frames run the rest.
    int ran = 0;
    cards_->noteWindow(window_.get());
    // The throwing job is first and ends its frame alone; the four counting jobs follow as three
    // and one in the next two frames, so ran reaches 4.
    cards_->dispatcher().schedule([] { throw std::runtime_error("gone"); });
    cards_->dispatcher().schedule([&] { ++ran; });
    for (int i = 0; i < 3; ++i) {
        cards_->dispatcher().schedule([&] { ++ran; });
    }
    ASSERT_TRUE(waitUntil([&] { return ran == 4; }));
    EXPECT_FALSE(cards_->dispatcher().isBusy());
    const auto reports = AppLogger::warningEntries();
    EXPECT_TRUE(std::any_of(reports.begin(), reports.end(), [](const LogEntry& entry) {
        return entry.text.contains(QLatin1String("Unhandled Exception")) && entry.text.contains(QLatin1String("gone"));
    }));

    // The window closes before the frame its drain waits for: the jobs
    // still run, and later ones are not held back.
    cards_->dispatcher().schedule([&] { ++ran; });
    // Closes the window while a drain is pending. If the dispatcher went on waiting for that
    // window's frame, it would register no other, and later jobs would hang with it.
    window_.reset();
    ASSERT_TRUE(waitUntil([&] { return ran == 5; }));
    cards_->dispatcher().schedule([&] { ++ran; });
    ASSERT_TRUE(waitUntil([&] { return ran == 6; }));
}

struct BadgeCase {
    const char* name;
    AlbumTileDownloadState state;
    const char* shown; // objectName of the badge drawn, or null
    const char* text;
};

TEST_F(AlbumCardTest, TheDownloadBadgeFollowsTheAlbumsDownloadState)
{
    addCover(QStringLiteral("cv-1"), QColor(40, 40, 40));
    // Made before load so that the card follows this cell; the cases then change its value on one
    // live card, going through the badge kinds in turn without a reload.
    auto cell = tile(QStringLiteral("al-1"));
    LOAD(cardQml());
    QQuickItem* card = item(QStringLiteral("card"));
    ASSERT_TRUE(coverShown(card));
    const BadgeCase cases[] = {
        {"nothing active", {false, 0, 12, false, 0}, nullptr, ""},
        {"downloading", {false, 0, 12, true, 0.426}, "albumDownloadBadgeActive", "43%"},
        {"waiting", {false, 0, 12, true, 0}, "albumDownloadBadgeActive", "Queued"},
        {"part of it", {false, 3, 12, true, 0.5}, "albumDownloadBadgePartial", "03/12"},
        {"seven of 150", {false, 7, 150, false, 0}, "albumDownloadBadgePartial", "007/150"},
        {"all of it", {true, 12, 12, false, 0}, "albumDownloadBadgeComplete", ""},
        {"five of five", {true, 5, 5, false, 0}, "albumDownloadBadgeComplete", ""},
    };
    for (const BadgeCase& c : cases) {
        SCOPED_TRACE(c.name);
        cell->setValue(std::make_shared<const AlbumTileDownloadState>(c.state));
        // Looks for all three kinds, so a badge left over from the case before is caught, not just
        // the absence of the right one.
        for (const char* kind : {"albumDownloadBadgeActive", "albumDownloadBadgePartial", "albumDownloadBadgeComplete"}) {
            QQuickItem* found = itemIn(card, QString::fromLatin1(kind));
            EXPECT_EQ(found != nullptr, c.shown && QLatin1String(kind) == QLatin1String(c.shown)) << kind;
        }
        if (c.shown && *c.text) {
            QQuickItem* text = itemIn(card, QStringLiteral("albumDownloadBadgeText"));
            ASSERT_NE(text, nullptr);
            EXPECT_EQ(text->property("text").toString(), QString::fromLatin1(c.text));
            // In the top-right corner, 8 from both edges.
            QQuickItem* badge = itemIn(card, QString::fromLatin1(c.shown));
            // Mapped into the card, which is 200 wide: 8 from the edge puts the badge's right side
            // at 192.
            const QRectF box = badge->mapRectToItem(card, QRectF(0, 0, badge->width(), badge->height()));
            EXPECT_NEAR(box.right(), 192, 0.5);
            EXPECT_NEAR(box.top(), 8, 0.5);
            if (QLatin1String(c.shown) == QLatin1String("albumDownloadBadgePartial")) {
                // The small label style at 700, spaced at 0.2.
                const QFont font = text->property("font").value<QFont>();
                EXPECT_EQ(font.family(), ThemeData::fallback()->fontFamily());
                EXPECT_EQ(font.pixelSize(), 11);
                EXPECT_EQ(font.weight(), 700);
                // QFont keeps the spacing as a fixed-point number in sixty-fourths, so 0.2 does
                // not come back exactly.
                EXPECT_NEAR(font.letterSpacing(), 0.2, 1.0 / 64);
                // The theme's scrim at 62 % over the cover, beside the text.
                const QColor scrim = qcolorOf(ThemeData::fallback()->theme().scheme.scrim);
                // The cover is a grey of 40, so a scrim channel of 0 would give 0.38 * 40 = 15.2,
                // rounded to 15.
                const auto blend = [&](int over, int under) { return int(std::lround(0.62 * over + 0.38 * under)); };
                const QColor expected(blend(scrim.red(), 40), blend(scrim.green(), 40), blend(scrim.blue(), 40));
                // Two pixels inside the badge's left edge at half height, where its background
                // shows beside the text; grabbed pictures use window coordinates, hence
                // mapToScene.
                const QPointF inside = card->mapToScene(QPointF(box.left() + 2, box.center().y()));
                const QColor seen = pixelAt(inside.toPoint());
                EXPECT_TRUE(near(seen, expected, 4)) << seen.name().toStdString() << " " << expected.name().toStdString();
            }
        }
    }
}

TEST_F(AlbumCardTest, TheHoverPlayButtonStaysUntilItsFadeEndsAndTakesNoClicksMeanwhile)
{
    addCover(QStringLiteral("cv-1"), QColor(40, 40, 40));
    LOAD(cardQml());
    QQuickItem* card = item(QStringLiteral("card"));
    ASSERT_TRUE(coverShown(card));
    const QPoint centre(120, 120);
    EXPECT_EQ(itemIn(card, QStringLiteral("albumCardHoverPlay")), nullptr);

    QTest::mouseMove(window_.get(), centre);
    QQuickItem* button = nullptr;
    // The assignment in the condition is meant: it keeps the found button for the checks below.
    ASSERT_TRUE(waitUntil([&] { return (button = itemIn(card, QStringLiteral("albumCardHoverPlay"))); }));
    ASSERT_TRUE(waitUntil([&] { return button->opacity() == 1; }));
    QTest::mouseClick(window_.get(), Qt::LeftButton, {}, centre);
    EXPECT_EQ(played_, QStringList{QStringLiteral("al-1")});

    QTest::mouseMove(window_.get(), QPoint(390, 390));
    ASSERT_NE(itemIn(card, QStringLiteral("albumCardHoverPlay")), nullptr) << "still there while it fades";
    // Disabled as soon as the pointer has left, though still visible, so a tap at the same place
    // falls through to the tile.
    EXPECT_FALSE(button->isEnabled());
    EXPECT_GT(button->opacity(), 0);
    // A tap without a pointer over the tile (a touch) reaches the tile, not the button.
    static QPointingDevice* touch = QTest::createTouchDevice();
    QSignalSpy tapped(card, SIGNAL(tapped()));
    // Each touchEvent sequence is sent when its temporary object goes, so press and release arrive
    // as two events.
    QTest::touchEvent(window_.get(), touch).press(0, centre);
    QTest::touchEvent(window_.get(), touch).release(0, centre);
    EXPECT_EQ(tapped.count(), 1);
    ASSERT_TRUE(waitUntil([&] { return itemIn(card, QStringLiteral("albumCardHoverPlay")) == nullptr; }))
        << "gone once the fade ended";
    EXPECT_EQ(played_.size(), 1) << "the click during the fade did not play";
}

TEST_F(AlbumCardTest, TapsReachTheCallerAndASecondaryTapCarriesThePointer)
{
    addCover(QStringLiteral("cv-1"), QColor(40, 40, 40));
    LOAD(cardQml(QStringLiteral("showDownloadBadge: false")));
    QQuickItem* card = item(QStringLiteral("card"));
    QSignalSpy tapped(card, SIGNAL(tapped()));
    QSignalSpy secondary(card, SIGNAL(secondaryTapped(QPointF)));
    const QPoint onCaption(60, 205);
    QTest::mouseClick(window_.get(), Qt::LeftButton, {}, onCaption);
    EXPECT_EQ(tapped.count(), 1) << "the caption does not swallow the tap";
    QTest::mouseClick(window_.get(), Qt::RightButton, {}, onCaption);
    ASSERT_EQ(secondary.count(), 1);
    // The pointer comes as the window's point (60, 205); counted from the card, which starts at
    // (20, 20), it would be (40, 185).
    EXPECT_EQ(secondary.front().front().toPointF(), QPointF(onCaption));
    EXPECT_EQ(tapped.count(), 1);
    EXPECT_TRUE(played_.isEmpty());
}

// A long press plays its haptic only for a caller that handles one; for
// any other the card offers no long press and a held press is a tap.
TEST_F(AlbumCardTest, ALongPressPlaysItsHapticOnlyWhenTheCallerHandlesIt)
{
    std::vector<Haptic> played;
    TarloHaptics::setPerformHook([&](Haptic kind, PlatformFeedback) { played.push_back(kind); });
    // The hook refers to the local list above, so it is taken out on every way out of the test, a
    // failed ASSERT included.
    const auto unhook = qScopeGuard([] { TarloHaptics::setPerformHook({}); });
    addCover(QStringLiteral("cv-1"), QColor(40, 40, 40));
    for (const bool handled : {true, false}) {
        SCOPED_TRACE(handled);
        played.clear();
        LOAD(cardQml(QStringLiteral("showDownloadBadge: false; longPressEnabled: %1")
                         .arg(handled ? QStringLiteral("true") : QStringLiteral("false"))));
        QQuickItem* card = item(QStringLiteral("card"));
        QQuickItem* target = itemIn(card, QStringLiteral("albumCardTapTarget"));
        ASSERT_NE(target, nullptr);
        QSignalSpy tapped(card, SIGNAL(tapped()));
        QSignalSpy longPressed(card, SIGNAL(longPressed()));
        QSignalSpy held(target, SIGNAL(pressAndHold(QQuickMouseEvent*)));
        // Clear of the hover play button in the middle.
        const QPoint onCover(50, 60);
        QTest::mousePress(window_.get(), Qt::LeftButton, {}, onCover);
        // The tap target reports the hold in both rounds, so waiting for it makes the round
        // without a long press a real check: the hold did happen, and yet no long press and no
        // haptic followed.
        ASSERT_TRUE(held.wait(5000)) << "the press was held";
        QTest::mouseRelease(window_.get(), Qt::LeftButton, {}, onCover);
        if (handled) {
            EXPECT_EQ(longPressed.count(), 1);
            EXPECT_EQ(played, std::vector<Haptic>{Haptic::longPress});
            EXPECT_EQ(tapped.count(), 0) << "the long press is not also a tap";
        } else {
            EXPECT_EQ(longPressed.count(), 0);
            EXPECT_TRUE(played.empty()) << "no haptic without a long press";
            EXPECT_EQ(tapped.count(), 1) << "the held press ends as a tap";
        }
    }
}

TEST_F(AlbumCardTest, MarkupInTitlesAndArtistsIsShownAsTextAndNothingIsFetched)
{
    test::LoopbackHttpServer server([](const test::LoopbackHttpServer::Request&) {
        return test::LoopbackHttpServer::Response::json("{}");
    });
    // Read as rich text, this title would make the text item load a picture from the local server;
    // the server's record therefore shows whether anything was fetched.
    const QString markup = QStringLiteral("<img src='http://127.0.0.1:%1/x'>").arg(server.port());
    // A context property hands the string to QML as it is, with no quoting and no parsing as
    // source.
    engine_.rootContext()->setContextProperty(QStringLiteral("markup"), markup);
    for (const bool flat : {false, true}) {
        ThemeData theme(themeWith(flat));
        engine_.rootContext()->setContextProperty(QStringLiteral("cardTheme"), &theme);
        for (const AlbumTitleShade shade : {AlbumTitleShade::classic, AlbumTitleShade::dark, AlbumTitleShade::color}) {
            // The trace is the shade's number, plus 10 in the flat look, so 11 means shade 1 drawn
            // flat.
            SCOPED_TRACE(int(shade) + (flat ? 10 : 0));
            cards_->setTitleShade(shade);
            LOAD(QStringLiteral("Item { anchors.fill: parent; Theme.data: cardTheme\n%1 }")
                     .arg(cardQml(QString(), QStringLiteral("title: markup; artistName: markup"))));
            QQuickItem* card = item(QStringLiteral("card"));
            window_->grabWindow();
            const QStringList names = flat ? QStringList{QStringLiteral("albumCardFlatTitleLine"), QStringLiteral("albumCardFlatArtist")}
                                           : QStringList{QStringLiteral("albumCardTitleLine"), QStringLiteral("albumCardArtist")};
            for (const QString& name : names) {
                QQuickItem* text = itemIn(card, name);
                ASSERT_NE(text, nullptr) << name.toStdString();
                EXPECT_EQ(text->property("text").toString(), markup);
                EXPECT_EQ(text->property("textFormat").toInt(), int(Qt::PlainText));
            }
            window_.reset();
        }
    }
    // Gives a request already on its way the chance to reach the server before its list is read.
    QCoreApplication::processEvents();
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(AlbumCardTest, TheFlatCaptionFillsItsMeasuredBandAndTheDarkShadeKeepsItsInsets)
{
    addCover(QStringLiteral("cv-1"), QColor(40, 160, 90));
    {
        ThemeData theme(themeWith(true));
        engine_.rootContext()->setContextProperty(QStringLiteral("cardTheme"), &theme);
        // The two hidden texts measure a title line and an artist line with the fonts of this
        // machine, so the expected height does not depend on which fonts are installed.
        LOAD(QStringLiteral(R"(Item { anchors.fill: parent; Theme.data: cardTheme
    Text { id: t; objectName: "titleProbe"; text: "Ag"; font.pixelSize: 13; font.weight: Font.DemiBold; visible: false }
    Text { id: s; objectName: "subtitleProbe"; text: "Ag"; font.family: Theme.text.labelSmall.family; font.pixelSize: 11; visible: false }
    %1 })")
                 .arg(cardQml()));
        QQuickItem* card = item(QStringLiteral("card"));
        // Of the 9 added to the two line heights, 6 lie above the title and 2 between the lines,
        // as checked below. The sum is rounded up to a whole pixel: lines of 15.5 and 13.2 would
        // give ceil(37.7) = 38.
        const double band = std::ceil(item(QStringLiteral("titleProbe"))->implicitHeight()
                                      + item(QStringLiteral("subtitleProbe"))->implicitHeight() + 9);
        EXPECT_DOUBLE_EQ(card->implicitHeight(), 200 + band);
        QQuickItem* title = itemIn(card, QStringLiteral("albumCardFlatTitle"));
        QQuickItem* artist = itemIn(card, QStringLiteral("albumCardFlatArtist"));
        ASSERT_NE(title, nullptr);
        ASSERT_NE(artist, nullptr);
        EXPECT_EQ(title->mapToItem(card, QPointF(0, 0)), QPointF(2, 206)) << "2 at the sides, 6 above";
        EXPECT_DOUBLE_EQ(title->width(), 196);
        EXPECT_DOUBLE_EQ(artist->mapToItem(card, QPointF(0, 0)).y(), 206 + title->height() + 2);
        EXPECT_EQ(artist->property("maximumLineCount").toInt(), 1);
        EXPECT_EQ(artist->property("color").value<QColor>(), qcolorOf(theme.theme().scheme.onSurfaceVariant));
        window_.reset();
    }
    cards_->setTitleShade(AlbumTitleShade::classic);
    // Loaded without a theme of its own, so the fallback theme supplies the dark base compared
    // below.
    LOAD(cardQml());
    QQuickItem* card = item(QStringLiteral("card"));
    ASSERT_TRUE(coverShown(card));
    QQuickItem* shade = itemIn(card, QStringLiteral("albumCardDarkShade"));
    QQuickItem* title = itemIn(card, QStringLiteral("albumCardTitle"));
    QQuickItem* artist = itemIn(card, QStringLiteral("albumCardArtist"));
    ASSERT_NE(shade, nullptr);
    ASSERT_NE(title, nullptr);
    const QRectF box = shade->mapRectToItem(card, QRectF(0, 0, shade->width(), shade->height()));
    EXPECT_DOUBLE_EQ(box.bottom(), 200) << "along the cover's lower edge";
    const QPointF titleAt = title->mapToItem(shade, QPointF(0, 0));
    EXPECT_EQ(titleAt, QPointF(10, 24)) << "10 at the sides, 24 above";
    EXPECT_DOUBLE_EQ(title->width(), 180);
    // Measured at the artist line's lower edge, as the shade's height depends on the text heights
    // while its margins are fixed.
    EXPECT_NEAR(artist->mapToItem(shade, QPointF(0, artist->height())).y(), shade->height() - 10, 0.5) << "10 below";
    EXPECT_NEAR(title->property("color").value<QColor>().alphaF(), 0.95, 0.01);
    // The scrim's lower edge: the dark base at 199 of 255 over the cover.
    const QColor base = qcolorOf(ThemeData::fallback()->theme().styleData.darkBase());
    // Weighs the base against the cover colour channel by channel. 199 / 255 is about 0.78, so a
    // base channel of 0 over the cover's green of 160 would give 160 * 0.22, about 35.
    const double a = 199.0 / 255.0;
    const QColor expected(int(std::lround(base.red() * a + 40 * (1 - a))), int(std::lround(base.green() * a + 160 * (1 - a))),
                          int(std::lround(base.blue() * a + 90 * (1 - a))));
    // The tile's last row, 2 pixels in from its left edge and so beside the text, which starts at
    // 10.
    const QColor seen = pixelAt(QPoint(22, 219));
    EXPECT_TRUE(near(seen, expected, 8)) << seen.name().toStdString() << " " << expected.name().toStdString();
}

TEST_F(AlbumCardTest, AnOutsideAlbumCardWithoutArtworkShowsTheEmptyCoverAndItsTexts)
{
    test::LoopbackHttpServer server([](const test::LoopbackHttpServer::Request&) {
        return test::LoopbackHttpServer::Response::json("{}");
    });
    // Once with no address and once with one that the local server would answer, so the empty
    // cover of the second round comes from the refusal and not from a server that cannot be
    // reached.
    for (const bool withAddress : {false, true}) {
        SCOPED_TRACE(withAddress ? "a refused address" : "no address");
        cards_->setTitleShade(AlbumTitleShade::dark);
        // The body becomes part of the window's root object, so its taps property is read from the
        // window below.
        LOAD(QStringLiteral(R"(
    property int taps: 0
    ExternalAlbumCard {
        objectName: "card"; x: 20; y: 20; cardWidth: 180
        title: "Kind of Blue"; artistText: "Miles Davis"; feature: Integrations.IntegrationFeature.deezerNewReleases
        artworkUrl: "%1"
        onTapped: taps++
    })")
                 .arg(withAddress ? QStringLiteral("http://127.0.0.1:%1/art.jpg").arg(server.port()) : QString()));
        QQuickItem* card = item(QStringLiteral("card"));
        ASSERT_NE(card, nullptr);
        window_->grabWindow();
        QQuickItem* placeholder = itemIn(card, QStringLiteral("coverArtPlaceholder"));
        ASSERT_NE(placeholder, nullptr);
        EXPECT_TRUE(waitUntil([&] { return placeholder->isVisible(); }));
        // The address is not even handed to the picture, which keeps an empty source.
        EXPECT_EQ(itemIn(card, QStringLiteral("coverArtPicture"))->property("source").toUrl(), QUrl());
        QQuickItem* title = itemIn(card, QStringLiteral("albumCardTitleLine"));
        ASSERT_NE(title, nullptr);
        EXPECT_EQ(title->property("text").toString(), QStringLiteral("Kind of Blue"));
        EXPECT_EQ(itemIn(card, QStringLiteral("albumCardArtist"))->property("text").toString(),
                  QStringLiteral("Miles Davis"));
        EXPECT_EQ(itemIn(card, QStringLiteral("remote-source-indicator")), nullptr) << "the empty cover is not remote";
        QTest::mouseClick(window_.get(), Qt::LeftButton, {}, QPoint(110, 60));
        EXPECT_EQ(window_->property("taps").toInt(), 1);
        window_.reset();
    }
    QCoreApplication::processEvents();
    EXPECT_TRUE(server.requests().isEmpty()) << "the feature is off: nothing is fetched";
}

TEST_F(AlbumCardTest, AnArtistRowCountsItsAlbumsAndOffersItsMenuAndLike)
{
    struct Case {
        const char* count; // QML value
        const char* text;
    };
    // The counts are pasted in as QML values, so undefined and null arrive as such and not as
    // text. Both count as 0, which takes the plural; 1 takes the singular.
    const Case cases[] = {{"1", "1 album"}, {"undefined", "0 albums"}, {"null", "0 albums"}, {"0", "0 albums"},
                          {"12", "12 albums"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        LOAD(QStringLiteral(R"(ArtistCard { objectName: "artist"; width: 360; name: "Nina Simone"; albumCount: %1 })")
                 .arg(QString::fromLatin1(c.count)));
        EXPECT_EQ(item(QStringLiteral("artistCardAlbums"))->property("text").toString(), QString::fromLatin1(c.text));
        EXPECT_FALSE(item(QStringLiteral("artistCardMore"))->isVisible()) << "no menu offered, no more button";
        window_.reset();
    }

    LOAD(QStringLiteral(R"(
    property var moreAt: null
    property int likes: 0
    property int longPresses: 0
    property int taps: 0
    ArtistCard {
        objectName: "artist"; x: 10; y: 30; width: 360; name: "Nina Simone"; albumCount: 3
        hasMoreAction: true; longPressEnabled: true; starred: true
        onMoreRequested: at => moreAt = at
        onStarToggled: likes++
        onLongPressed: longPresses++
        onTapped: taps++
    })"));
    QQuickItem* more = item(QStringLiteral("artistCardMore"));
    ASSERT_NE(more, nullptr);
    ASSERT_TRUE(more->isVisible());
    const QPoint moreCentre = more->mapToScene(QPointF(more->width() / 2, more->height() / 2)).toPoint();
    QTest::mouseClick(window_.get(), Qt::LeftButton, {}, moreCentre);
    // The click is given in window coordinates while the signal reports global ones, so the same
    // centre is mapped twice.
    const QPointF expectedAt = more->mapToGlobal(QPointF(more->width() / 2, more->height() / 2));
    EXPECT_EQ(window_->property("moreAt").toPointF(), expectedAt) << "the button's centre, in global coordinates";
    // The button keeps the click to itself; the row behind it does not count a tap.
    EXPECT_EQ(window_->property("taps").toInt(), 0);
    QQuickItem* star = item(QStringLiteral("starButton"));
    ASSERT_NE(star, nullptr);
    QTest::mouseClick(window_.get(), Qt::LeftButton, {}, star->mapToScene(QPointF(star->width() / 2, star->height() / 2)).toPoint());
    EXPECT_EQ(window_->property("likes").toInt(), 1);
    QQuickItem* name = item(QStringLiteral("artistCardName"));
    const QPoint onName = name->mapToScene(QPointF(5, name->height() / 2)).toPoint();
    QTest::mouseClick(window_.get(), Qt::LeftButton, {}, onName);
    EXPECT_EQ(window_->property("taps").toInt(), 1);
    QTest::mousePress(window_.get(), Qt::LeftButton, {}, onName);
    // The long press is reported while the button is still down, so it is awaited before the
    // release.
    EXPECT_TRUE(waitUntil([&] { return window_->property("longPresses").toInt() == 1; }));
    QTest::mouseRelease(window_.get(), Qt::LeftButton, {}, onName);
    EXPECT_EQ(item(QStringLiteral("artistCardCover"))->property("size").toInt(), 96);
    EXPECT_EQ(item(QStringLiteral("artistCardCover"))->property("placeholderIcon").toString(),
              QStringLiteral("person_outline"));
    EXPECT_DOUBLE_EQ(item(QStringLiteral("artistCardCover"))->width(), 40) << "comfortable density";
    EXPECT_EQ(item(QStringLiteral("artistCardCover"))->property("placeholderIcon").toString(), QStringLiteral("person_outline"));
}

TEST_F(AlbumCardTest, AShimmerPageOfNoRowsTakesNoRoomAndATileStandsInForATouchRow)
{
    LOAD(QStringLiteral(R"(
    Column {
        objectName: "column"; width: 300
        ShimmerListPage { objectName: "empty"; width: 300; rowCount: 0 }
        ShimmerListPage { objectName: "three"; width: 300; rowCount: 3; leadingSize: 48 }
        ShimmerListTile { objectName: "touch"; width: 300; adaptsToTrackRow: true; desktop: false }
        ShimmerListTile { objectName: "desk"; width: 300; adaptsToTrackRow: true; desktop: true }
    })"));
    // A Column places and sizes its children when a frame is prepared, so a frame is drawn before
    // heights are read.
    window_->grabWindow();
    EXPECT_DOUBLE_EQ(item(QStringLiteral("empty"))->height(), 0);
    EXPECT_DOUBLE_EQ(item(QStringLiteral("three"))->height(), 3 * (48 + 16)) << "8 above and below each";
    QQuickItem* desk = item(QStringLiteral("desk"));
    EXPECT_DOUBLE_EQ(desk->height(), 64) << "not touch-compact: its own height";
    QQuickItem* touch = item(QStringLiteral("touch"));
    // Asks the rule directly, with the width and the line heights the tile itself measured, so the
    // expectation holds for whatever font is installed. The check above zero keeps two zeros from
    // passing as equal.
    const double rule = CardViewRules().shimmerTileHeight(300, true, false, false, false,
                                                          touch->property("titleLine").toDouble(),
                                                          touch->property("secondaryLine").toDouble());
    EXPECT_GT(rule, 0);
    EXPECT_DOUBLE_EQ(touch->height(), rule) << "the height of a touch-compact track row";
}

// A tile standing in for a touch-compact track row is as tall as that row
// at every text scale: it measures the row's lines in the row's styles.
TEST_F(AlbumCardTest, AShimmerTileIsAsTallAsTheTouchRowItStandsInForAtTheTextScale)
{
    LOAD(QStringLiteral(R"(
    property real textScale: 1
    Column {
        width: 300
        Theme.textScale: textScale
        ShimmerListTile { objectName: "tile"; width: 300; adaptsToTrackRow: true; desktop: false }
        ShimmerListTile { objectName: "badgeTile"; width: 300; adaptsToTrackRow: true; desktop: false; badge: true }
        AdaptiveTrackRow { objectName: "row"; width: 276; desktop: false; preferStacked: true; title: "Song"; artist: "Band" }
        AdaptiveTrackRow { objectName: "badgeRow"; width: 276; desktop: false; preferStacked: true; badge: true; title: "Song" }
    })"));
    for (const double scale : {1.0, 1.3}) {
        SCOPED_TRACE(scale);
        // Scales tiles and rows together through the column's theme; the frame drawn next brings
        // both layouts up to date.
        window_->setProperty("textScale", scale);
        window_->grabWindow();
        for (const auto& [tile, row] : {std::pair{"tile", "row"}, std::pair{"badgeTile", "badgeRow"}}) {
            SCOPED_TRACE(tile);
            QObject* layout = item(QString::fromLatin1(row))->property("layout").value<QObject*>();
            ASSERT_NE(layout, nullptr);
            // Makes sure the row really has its two title lines, or the tile would be compared
            // with the wrong kind of row.
            ASSERT_EQ(layout->property("titleMaxLines").toInt(), 2) << "a touch row of two title lines";
            // The row's own layout object states the height it needs, so the tile is held to the
            // row and not to a number written here.
            EXPECT_DOUBLE_EQ(item(QString::fromLatin1(tile))->height(), layout->property("resolvedMinHeight").toDouble());
        }
    }
}

// Pages keep their loading outline, hidden, for the next load: hidden it
// holds no tiles and no height, shown again it has its rows back.
TEST_F(AlbumCardTest, AHiddenShimmerPageHoldsNoTilesUntilShownAgain)
{
    LOAD(QStringLiteral(R"(
    Column {
        objectName: "column"; width: 300
        ShimmerListPage { objectName: "outline"; width: 300; rowCount: 3; leadingSize: 48; visible: false }
    })"));
    window_->grabWindow();
    QQuickItem* outline = item(QStringLiteral("outline"));
    ASSERT_NE(outline, nullptr);
    const auto tiles = [&] {
        // Tiles are told from the page's other children by having a leadingSize property.
        return std::count_if(outline->childItems().cbegin(), outline->childItems().cend(),
                             [](QQuickItem* child) { return child->property("leadingSize").isValid(); });
    };
    EXPECT_EQ(tiles(), 0);
    EXPECT_DOUBLE_EQ(outline->implicitHeight(), 0);

    outline->setVisible(true);
    window_->grabWindow();
    EXPECT_EQ(tiles(), 3);
    EXPECT_DOUBLE_EQ(outline->height(), 3 * (48 + 16));

    outline->setVisible(false);
    window_->grabWindow();
    EXPECT_EQ(tiles(), 0) << "hidden again, its tiles go";
}

// The badges of albums in a real library file: permanent copies of some of
// their songs, counted by the download summaries the cards follow.
TEST(AlbumCardBadges, CountThePermanentCopiesOfARealLibrary)
{
    registerRootTypes();
    test::FreshHome home;
    test::SwitchableConnections connections;
    AppGraph graph(test::graphOverrides(connections));
    DownloadCells& downloads = graph.downloads();
    // The cells are ready before the first row is written, so the counts have to follow the later
    // inserts.
    test::runTask(downloads.ready());
    TarloDatabase& db = graph.database();
    struct Album {
        const char* id;
        int songs;
        int kept;
        const char* badge; // objectName of the badge drawn
        const char* text;
    };
    const Album albums[] = {
        {"a7", 150, 7, "albumDownloadBadgePartial", "007/150"},
        {"a3", 12, 3, "albumDownloadBadgePartial", "03/12"},
        {"a5", 5, 5, "albumDownloadBadgeComplete", ""},
    };
    for (const Album& a : albums) {
        const QString id = QString::fromLatin1(a.id);
        test::runTask(db.execute(QStringLiteral("INSERT INTO albums (id, name) VALUES (?, 'Album')"), {SqlValue(id)}));
        // The recursive query counts from 1 to the number of songs and makes ids from it, a3-1 to
        // a3-12 for the second album.
        test::runTask(db.execute(
            QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
                           "INSERT INTO songs (id, title, album_id) SELECT ? || '-' || i, 'Song', ? FROM n"),
            {SqlValue(qint64(a.songs)), SqlValue(id), SqlValue(id)}));
        // Gives the first kept songs a row as a finished permanent copy, so a3-1 to a3-3 of twelve
        // make 03/12. The paths lead nowhere, since the rows are what is counted. The series
        // yields 1 before its limit is tested, so a kept of 0 would still write one row.
        test::runTask(db.execute(
            QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
                           "INSERT INTO cached_tracks (song_id, file_path, file_size, format, last_accessed_at, "
                           "cache_type, download_status) SELECT ? || '-' || i, '/nowhere/' || ? || i || '.flac', 5, "
                           "'flac', 1, 'permanent', 'complete' FROM n"),
            {SqlValue(qint64(a.kept)), SqlValue(id), SqlValue(id)}));
    }
    QQmlEngine engine;
    AlbumCardHub cards({.playAlbum = [](const QString&) {},
                        .albumTile = [&downloads](const QString& albumId) {
                            // The card follows the graph's live cell here, not a value set by the
                            // test as in the fixture.
                            return downloads.albumTileDownloadState(albumId);
                        }});
    cards.install(engine);
    QString error;
    auto window = test::loadTestWindow(engine, QStringLiteral(R"(
    Row {
        spacing: 10
        AlbumCard { objectName: "a7"; width: 150; albumId: "a7"; title: "Seven" }
        AlbumCard { objectName: "a3"; width: 150; albumId: "a3"; title: "Three" }
        AlbumCard { objectName: "a5"; width: 150; albumId: "a5"; title: "Five" }
    })"),
                                       480, 200, QStringLiteral("#808080"), &error);
    ASSERT_NE(window, nullptr) << error.toStdString();
    for (const Album& a : albums) {
        SCOPED_TRACE(a.id);
        QQuickItem* card = test::findItem(window->contentItem(), QString::fromLatin1(a.id));
        ASSERT_NE(card, nullptr);
        // The counts reach the card in their own time after the inserts, hence the wait for the
        // badge.
        ASSERT_TRUE(waitUntil([&] { return test::findItem(card, QString::fromLatin1(a.badge)) != nullptr; }));
        if (*a.text) {
            EXPECT_EQ(test::findItem(card, QStringLiteral("albumDownloadBadgeText"))->property("text").toString(),
                      QString::fromLatin1(a.text));
        }
    }
    // The window goes before the graph is disposed, as its cards still follow cells of that graph.
    window.reset();
    test::runTask(graph.dispose());
}

} // namespace
} // namespace tarlo
