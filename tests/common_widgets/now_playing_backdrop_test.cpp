#include "common_widgets/now_playing_backdrop.h"
#include "theme/hct.h"

#include "common_widgets/now_playing_artwork_cache.h"

#include "common/completer.h"
#include "support/task_runner.h"

#include <gtest/gtest.h>

namespace tarlo {
namespace {

using test::runTask;

TEST(NowPlayingBackdropKeysTest, TintAndArtworkKeys)
{
    EXPECT_EQ(nowPlayingTintKey("http://a/x.jpg", true, "c1"), QStringLiteral("id:c1|b:dark"));
    EXPECT_EQ(nowPlayingTintKey("http://a/x.jpg", false, ""), QStringLiteral("url:http://a/x.jpg|b:light"));
    EXPECT_EQ(nowPlayingTintKey("", false, ""), std::nullopt);
    EXPECT_EQ(nowPlayingArtworkKey("", "c1", 2, "src"), nowPlayingArtworkKey("", "c1", 2, "src"));
    EXPECT_NE(nowPlayingArtworkKey("", "c1", 2, "src"), nowPlayingArtworkKey("", "c1", 3, "src"));
    EXPECT_TRUE(nowPlayingArtworkKey("http://a/x.jpg", "", 0, "src").startsWith("url:http://a/x.jpg:"));
}

TEST(NowPlayingBackdropKeysTest, OnlyHostedWebArtworkTheFeatureAllows)
{
    const auto allowAll = [](const QUrl&) { return true; };
    const auto radioOff = [](const QUrl& url) { return url.host() == QLatin1String("music.local"); };
    const struct {
        const char* url;
        std::function<bool(const QUrl&)> policy;
        bool loadable;
    } cases[] = {
        {"https://art.example/cover.jpg", allowAll, true},
        {"http://music.local/cover.jpg", radioOff, true},
        {"https://art.example/cover.jpg", radioOff, false},
        {"file:///etc/hostname", allowAll, false},
        {"data:image/png;base64,iVBORw0KGgo=", allowAll, false},
        {"https:///no-host", allowAll, false},
        {"ftp://art.example/cover.jpg", allowAll, false},
        {"", allowAll, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isLoadableNowPlayingArtUrl(QString::fromLatin1(c.url), c.policy), c.loadable) << c.url;
    }
}

TEST(NowPlayingTintMemoryTest, BoundedAndOneWarmUpPerKey)
{
    NowPlayingTintMemory memory;
    for (int i = 0; i < NowPlayingTintMemory::kCapacity + 10; ++i) {
        memory.store(QStringLiteral("url:%1|b:dark").arg(i), QColor(i, 0, 0));
    }
    EXPECT_EQ(memory.size(), NowPlayingTintMemory::kCapacity);
    EXPECT_EQ(memory.lookup("url:0|b:dark"), std::nullopt);

    int resolves = 0;
    Completer<std::optional<QColor>> gate;
    auto resolve = [&resolves, gate]() -> QCoro::Task<std::optional<QColor>> {
        ++resolves;
        co_return co_await gate.wait();
    };
    auto first = memory.prewarm("id:c|b:dark", resolve);
    auto second = memory.prewarm("id:c|b:dark", resolve);
    EXPECT_EQ(resolves, 1);
    gate.complete(QColor(Qt::red));
    runTask(std::move(first));
    runTask(std::move(second));
    EXPECT_EQ(memory.lookup("id:c|b:dark"), QColor(Qt::red));
    runTask(memory.prewarm("id:c|b:dark", resolve));
    EXPECT_EQ(resolves, 1) << "a known key ends at once";
}

TEST(NowPlayingBackdropStateTest, SettingsTintsAndFailedArtwork)
{
    NowPlayingTintMemory memory;
    NowPlayingBackdropState state(memory);
    NowPlayingBackdropInputs in{.setting = NowPlayingBackground::tinted, .hasPlayback = true, .coverArtId = "c1"};
    NowPlayingBackdropFrame frame = state.build(in);
    EXPECT_TRUE(frame.useTint);
    EXPECT_EQ(frame.tintKeyToResolve, QStringLiteral("id:c1|b:light"));
    EXPECT_EQ(state.build(in).tintKeyToResolve, std::nullopt) << "asked once per key";
    memory.store("id:c1|b:light", Qt::blue);
    EXPECT_EQ(state.build(in).paintedTint, QColor(Qt::blue));
    // The next track's tint is not known yet: the previous one stays painted.
    in.coverArtId = "c2";
    frame = state.build(in);
    EXPECT_EQ(frame.paintedTint, QColor(Qt::blue));
    EXPECT_EQ(frame.tintKeyToResolve, QStringLiteral("id:c2|b:light"));
    state.tintResolved("id:c2|b:light", Qt::green);
    EXPECT_EQ(state.build(in).paintedTint, QColor(Qt::green));

    // Plain: no tint, and the tints are forgotten.
    in.setting = NowPlayingBackground::plain;
    frame = state.build(in);
    EXPECT_FALSE(frame.useTint);
    EXPECT_EQ(frame.paintedTint, std::nullopt);
    EXPECT_EQ(state.committedTint(), std::nullopt);

    // Artwork: shown while the key has not failed and the area is not flat.
    in.setting = NowPlayingBackground::artwork;
    in.artworkKey = QStringLiteral("id:c2:0:x");
    frame = state.build(in);
    EXPECT_TRUE(frame.artworkShown);
    EXPECT_FALSE(frame.useTint);
    in.flatNowPlaying = true;
    EXPECT_FALSE(state.build(in).artworkShown);
    EXPECT_TRUE(state.build(in).useTint);
    in.flatNowPlaying = false;
    EXPECT_TRUE(state.artworkFailed("id:c2:0:x"));
    EXPECT_FALSE(state.artworkFailed("id:c2:0:x"));
    frame = state.build(in);
    EXPECT_FALSE(frame.artworkShown);
    EXPECT_TRUE(frame.useTint);
    // Nothing playing: neither artwork nor tint.
    in.hasPlayback = false;
    frame = state.build(in);
    EXPECT_FALSE(frame.artworkShown);
    EXPECT_EQ(frame.paintedTint, std::nullopt);
}

TEST(NowPlayingBackdropStateTest, PanelsOverTheArtwork)
{
    TarloColorStyleData style = TarloColorStyleData::defaults(false);
    style.flatSurfaces = false;
    const QColor surface(250, 250, 250);
    const QColor panel(10, 20, 30);
    EXPECT_EQ(surfaceOverArtwork(false, style, surface, panel), panel);
    const QColor over = surfaceOverArtwork(true, style, surface, panel);
    EXPECT_NEAR(over.alphaF(), 0.45, 0.01);
    EXPECT_EQ(over.rgb(), surface.rgb());
    style.flatSurfaces = true;
    style.flatAreas.nowPlaying = true;
    EXPECT_EQ(surfaceOverArtwork(true, style, surface, panel), panel);
}

TEST(NowPlayingBackdropModelTest, TheArtworkSettingFallsBackToTheTintWhenTheBlurFails)
{
    NowPlayingTintMemory memory;
    memory.store("id:c1|b:light", Qt::darkRed);
    NowPlayingBackdropModel model({}, &memory);
    model.setSetting(int(NowPlayingBackground::artwork));
    model.setHasPlayback(true);
    model.setCoverArtId("c1");
    EXPECT_EQ(model.artworkSourceKey(), QStringLiteral("id:c1@600"));
    EXPECT_TRUE(model.artworkShown());
    EXPECT_FALSE(model.hasTint());
    // Panels over the shown artwork take the surface at 45 %.
    const QColor surface(250, 250, 250);
    const QColor card(10, 20, 30);
    EXPECT_NEAR(model.surfaceOver(surface, card).alphaF(), 0.45, 0.01);
    EXPECT_EQ(model.surfaceOver(surface, card).rgb(), surface.rgb());
    // A new item with neither id nor address yet keeps the previous artwork.
    model.setCoverArtId("");
    EXPECT_EQ(model.artworkSourceKey(), QStringLiteral("id:c1@600"));
    model.setCoverArtId("c1");
    model.artworkAvailable(model.artworkKey(), false);
    EXPECT_FALSE(model.artworkShown());
    EXPECT_EQ(model.surfaceOver(surface, card), card) << "no artwork: the panel's own colour";
    EXPECT_TRUE(model.hasTint());
    EXPECT_EQ(model.tint(), QColor(Qt::darkRed));
    EXPECT_NEAR(model.tintDecoration().alphaF(), 0.4, 0.01);
    model.setSetting(int(NowPlayingBackground::plain));
    EXPECT_FALSE(model.hasTint());
    EXPECT_EQ(model.artworkSourceKey(), QString());
}

// The tint's decoration follows the colour style: a gradient normally,
// one colour blended over the surface when the now-playing area is flat,
// nothing when it is flat under OLED; OLED brings a bright tint to tone 10.
TEST(NowPlayingBackdropModelTest, TheTintDecorationFollowsFlatSurfacesAndOled)
{
    NowPlayingTintMemory memory;
    memory.store("id:c1|b:light", QColor(230, 200, 60));
    NowPlayingBackdropModel model({}, &memory);
    model.setSetting(int(NowPlayingBackground::tinted));
    model.setHasPlayback(true);
    model.setCoverArtId("c1");
    ASSERT_TRUE(model.hasTint());
    TarloColorStyleData style = TarloColorStyleData::defaults(false);
    const struct {
        bool flat;
        bool oled;
        bool painted;
        bool gradient;
        bool opaque;
    } cases[] = {
        {false, false, true, true, false},
        {true, false, true, false, true},
        {true, true, false, false, false},
        {false, true, true, true, false},
    };
    for (const auto& c : cases) {
        style.flatSurfaces = c.flat;
        style.flatAreas.nowPlaying = true;
        style.oled = c.oled;
        model.setStyle(style);
        EXPECT_EQ(model.tintPainted(), c.painted) << c.flat << c.oled;
        EXPECT_EQ(model.tintGradient(), c.gradient) << c.flat << c.oled;
        if (c.painted) {
            EXPECT_EQ(model.tintDecoration().alpha() == 255, c.opaque) << c.flat << c.oled;
        }
        if (c.oled && c.painted) {
            EXPECT_LE(Hct::fromArgb(model.tintDecoration().rgb()).tone(), 10.5) << "a bright tint under OLED";
        }
    }
}

// The cover's revision is part of the blurred layer's key (the image still
// loads from the cover's source); a failed key is shared by the shell's
// backdrops, also with one made after the failure.
TEST(NowPlayingBackdropModelTest, RevisionsAndSharedFailuresOfTheBlurredArtwork)
{
    NowPlayingTintMemory memory;
    NowPlayingArtworkFailure shared;
    auto artworkOf = [&](NowPlayingBackdropModel& model, int revision) {
        model.setSharedArtworkFailure(&shared);
        model.setSetting(int(NowPlayingBackground::artwork));
        model.setHasPlayback(true);
        model.setCoverArtId("c1");
        model.setCoverArtRevision(revision);
    };
    NowPlayingBackdropModel first({}, &memory);
    NowPlayingBackdropModel second({}, &memory);
    artworkOf(first, 1);
    artworkOf(second, 1);
    EXPECT_EQ(first.artworkSourceKey(), QStringLiteral("id:c1@600"));
    EXPECT_EQ(first.artworkKey(), nowPlayingArtworkKey("", "c1", 1, "id:c1@600"));
    EXPECT_EQ(first.artworkKey(), second.artworkKey());

    // A report for a key no longer current changes nothing.
    first.artworkAvailable(nowPlayingArtworkKey("", "c1", 0, "id:c1@600"), false);
    EXPECT_TRUE(first.artworkShown());
    first.artworkAvailable(first.artworkKey(), false);
    EXPECT_FALSE(first.artworkShown());
    EXPECT_EQ(shared.key(), first.artworkKey());
    EXPECT_FALSE(second.artworkShown()) << "the other backdrop stops offering the failed key";

    NowPlayingBackdropModel later({}, &memory);
    artworkOf(later, 1);
    EXPECT_FALSE(later.artworkShown()) << "a backdrop made after the failure takes it too";

    // A new revision of the cover is new artwork: tried again.
    for (NowPlayingBackdropModel* model : {&first, &second, &later}) {
        model->setCoverArtRevision(2);
        EXPECT_TRUE(model->artworkShown());
        EXPECT_EQ(model->artworkKey(), nowPlayingArtworkKey("", "c1", 2, "id:c1@600"));
        EXPECT_EQ(model->artworkSourceKey(), QStringLiteral("id:c1@600"));
    }
}

// A library cover's blurred artwork is drawn from the image source its
// cell gives for (cover, 600, revision): while the cell computes the
// previous artwork stays; no source shows no artwork (the tint instead);
// the source's hash is part of the key.
TEST(NowPlayingBackdropModelTest, TheCoversImageSourceCellChoosesTheBlurredArtwork)
{
    struct Cell {
        bool loading = true;
        std::optional<QString> source;
        std::function<void(bool, std::optional<QString>)> report;
    };
    QHash<QString, std::shared_ptr<Cell>> cells;
    QStringList watched;
    auto cellOf = [&](const QString& id, qint64 revision) -> Cell& {
        std::shared_ptr<Cell>& cell = cells[id + QLatin1Char(':') + QString::number(revision)];
        if (!cell) {
            cell = std::make_shared<Cell>();
        }
        return *cell;
    };
    NowPlayingTintMemory memory;
    memory.store("id:c2|b:light", Qt::darkBlue);
    NowPlayingBackdropModel model({}, &memory);
    model.setWatchImageSource([&](QString id, int size, qint64 revision, auto report) -> std::shared_ptr<void> {
        watched << QStringLiteral("%1@%2:r%3").arg(id).arg(size).arg(revision);
        Cell& cell = cellOf(id, revision);
        cell.report = report;
        report(cell.loading, cell.source);
        return std::make_shared<int>(0);
    });
    auto answer = [&](const QString& id, qint64 revision, std::optional<QString> source) {
        Cell& cell = cellOf(id, revision);
        cell.loading = false;
        cell.source = std::move(source);
        if (cell.report) {
            cell.report(false, cell.source);
        }
    };
    model.setSetting(int(NowPlayingBackground::artwork));
    model.setHasPlayback(true);
    model.setCoverArtId("c1");
    model.setCoverArtRevision(3);
    EXPECT_FALSE(model.artworkShown()) << "nothing to show while the first source is computed";
    answer("c1", 3, QStringLiteral("image://tarlo-cover/7"));
    EXPECT_TRUE(model.artworkShown());
    EXPECT_EQ(model.artworkSourceKey(), QStringLiteral("image://tarlo-cover/7"));
    EXPECT_EQ(model.artworkKey(), nowPlayingArtworkKey("", "c1", 3, "image://tarlo-cover/7"));
    EXPECT_EQ(watched.last(), QStringLiteral("c1@600:r3"));

    // The next cover's source is still computed: the previous artwork stays.
    const QString previous = model.artworkKey();
    model.setCoverArtId("c2");
    model.setCoverArtRevision(0);
    EXPECT_EQ(model.artworkKey(), previous);
    EXPECT_TRUE(model.artworkShown());
    // It has no image to load (signed out, no stored copy): the tint shows.
    answer("c2", 0, std::nullopt);
    EXPECT_FALSE(model.artworkShown());
    EXPECT_EQ(model.artworkSourceKey(), QString());
    EXPECT_EQ(model.tint(), QColor(Qt::darkBlue));
    // Once the cell finds a source (a new session), the artwork comes back.
    answer("c2", 0, QStringLiteral("image://tarlo-cover/9"));
    EXPECT_TRUE(model.artworkShown());
    EXPECT_EQ(model.artworkKey(), nowPlayingArtworkKey("", "c2", 0, "image://tarlo-cover/9"));

    // A station's art address needs no cell.
    watched.clear();
    model.setCoverArtId("");
    model.setArtUrl("http://127.0.0.1:9/a.png");
    EXPECT_TRUE(watched.isEmpty());
    EXPECT_EQ(model.artworkSourceKey(), QStringLiteral("url:http://127.0.0.1:9/a.png"));
}

// `dimArtwork` raises the scrim's floor: 0.6, or 0.8 in a dark OLED style;
// without it the lowest alpha that reads well is taken.
TEST(NowPlayingBackdropModelTest, DimmedArtworkRaisesTheScrimFloor)
{
    const struct {
        bool dark;
        bool oled;
        bool dim;
        double alpha;
    } cases[] = {
        {false, false, false, 0.3},
        {false, false, true, 0.6},
        {true, false, true, 0.6},
        {true, true, false, 0.72},
        {true, true, true, 0.8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "dark " << c.dark << " oled " << c.oled << " dim " << c.dim);
        NowPlayingBackdropModel model;
        TarloColorStyleData style = TarloColorStyleData::defaults(c.dark);
        style.oled = c.oled;
        model.setStyle(style);
        model.setDimArtwork(c.dim);
        // Colours that read well over the scrim at any alpha.
        const QColor surface = c.dark ? QColor(Qt::black) : QColor(Qt::white);
        const QColor text = c.dark ? QColor(Qt::white) : QColor(Qt::black);
        const QColor scrim = model.scrimFor(surface, text, text, surface, text);
        EXPECT_NEAR(scrim.alphaF(), c.alpha, 0.006);
    }
}

// Over the shown artwork of a library cover the accent and the scrim follow
// the cover's colour field, watched while that cover (and revision) shows.
TEST(NowPlayingBackdropModelTest, TheAccentAndScrimFollowTheCoversColourField)
{
    NowPlayingTintMemory memory;
    NowPlayingBackdropModel model({}, &memory);
    QStringList watched;
    std::function<void(std::optional<QColor>)> report;
    std::weak_ptr<void> handle;
    model.setWatchFieldColour([&](QString id, qint64 revision, std::function<void(std::optional<QColor>)> onColour) {
        watched << id + QLatin1Char(':') + QString::number(revision);
        report = onColour;
        std::shared_ptr<void> held = std::make_shared<int>(0);
        handle = held;
        return held;
    });
    model.setSetting(int(NowPlayingBackground::artwork));
    model.setHasPlayback(true);
    model.setCoverArtId("c1");
    model.setCoverArtRevision(1);
    EXPECT_EQ(watched.last(), QStringLiteral("c1:1"));
    EXPECT_FALSE(model.hasAccent()) << "no field yet";
    const QColor mean(200, 30, 30);
    EXPECT_FALSE(model.scrimBase(mean).isValid()) << "a cover's scrim waits for its field, not the blur's mean";

    // A grey primary over a black cover under a light scrim reads badly: the
    // accent moves toward on-surface until it reaches 3:1.
    report(QColor(Qt::black));
    ASSERT_TRUE(model.hasAccent());
    EXPECT_EQ(model.scrimBase(mean), QColor(Qt::black));
    const QColor primary(150, 150, 150);
    const QColor onSurface(20, 20, 20);
    const QColor surface(Qt::white);
    const QColor accent = model.accentFor(primary, onSurface, surface);
    const QColor behind = blendOver(model.scrimFor(QColor(Qt::black), primary, onSurface, surface, onSurface),
                                    QColor(Qt::black));
    EXPECT_NE(accent, primary);
    EXPECT_GE(artworkContrastRatio(accent, behind), 3.0);

    // A new revision is watched anew; the old watch is let go.
    const std::weak_ptr<void> first = handle;
    model.setCoverArtRevision(2);
    EXPECT_EQ(watched.last(), QStringLiteral("c1:2"));
    EXPECT_TRUE(first.expired());
    EXPECT_FALSE(model.hasAccent());

    // Station art has no field: the scrim takes the blur's mean colour.
    model.setCoverArtId("");
    model.setArtUrl("https://art.example/a.jpg");
    EXPECT_TRUE(handle.expired());
    EXPECT_EQ(model.scrimBase(mean), mean);
    EXPECT_FALSE(model.hasAccent());
}

} // namespace
} // namespace tarlo
