// The "Remote" mark of outside items: which form artwork gets by its side,
// where the mark sits, the metadata line, the tooltip and the one
// accessibility node; and the source caption.

#include "common_widgets/remote_source_indicator.h"
#include "theme/tarlo_theme.h"
#include "theme/theme_object.h"

#include "tests/common_widgets/shared_components_fixture.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/paths.h"
#include "support/font_expectations.h"

#include <QDir>
#include <QQmlContext>
#include <QAccessible>
#include <QQmlProperty>

#include <cmath>
#include <limits>

namespace tarlo {
namespace {

using namespace std::chrono_literals;
using test::waitUntil;
using V = RemoteSourceIndicatorVariant;

TEST(RemoteArtworkIndicator, ThePillFromASideOf96OnAndTheCircleBelowOrUnmeasured)
{
    constexpr double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        std::optional<double> givenWidth, givenHeight, availableWidth, availableHeight;
        V expected;
    };
    const Case cases[] = {
        {"96 by 96", 96.0, 96.0, std::nullopt, std::nullopt, V::artwork},
        {"95 by 200", 95.0, 200.0, std::nullopt, std::nullopt, V::compactArtwork},
        {"given width only", 120.0, std::nullopt, std::nullopt, std::nullopt, V::artwork},
        {"from the space it gets", std::nullopt, std::nullopt, 150.0, 100.0, V::artwork},
        {"a zero given size measures the space", 0.0, 0.0, 96.0, 96.0, V::artwork},
        {"unbounded, nothing given", std::nullopt, std::nullopt, inf, inf, V::compactArtwork},
        {"unbounded across, bounded down", std::nullopt, std::nullopt, inf, 140.0, V::artwork},
        {"nothing at all", std::nullopt, std::nullopt, std::nullopt, std::nullopt, V::compactArtwork},
        {"not a number given", std::nan(""), std::nan(""), 50.0, 50.0, V::compactArtwork},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(remoteArtworkIndicatorVariant(c.givenWidth, c.givenHeight, c.availableWidth, c.availableHeight),
                  c.expected)
            << c.name;
    }
    EXPECT_EQ(remoteSourceIndicatorVariantText(V::inline_), QStringLiteral("RemoteSourceIndicatorVariant.inline"));
    EXPECT_EQ(remoteSourceIndicatorPolicyText(RemoteSourceIndicatorPolicy::hidden),
              QStringLiteral("RemoteSourceIndicatorPolicy.hidden"));
}

class RemoteSourceViewsTest : public test::SharedComponentsTest {
protected:
    // Every item below `root` that screen readers hear saying `text`.
    int spokenNodes(QQuickItem* root, const QString& text) const
    {
        int count = 0;
        const bool ignored =
            QQmlProperty::read(root, QStringLiteral("Accessible.ignored"), qmlContext(root)).toBool();
        if (!ignored && QQmlProperty::read(root, QStringLiteral("Accessible.name"), qmlContext(root)).toString() == text) {
            ++count;
        }
        for (QQuickItem* child : root->childItems()) {
            count += spokenNodes(child, text);
        }
        return count;
    }
    QString message() const { return QString::fromUtf16(kRemoteSourceMessage); }
};

TEST_F(RemoteSourceViewsTest, OutsideCoversCarryThePillOrTheCircleAndLibraryCoversNone)
{
    struct Case {
        const char* name;
        const char* box; // QML of the box around the cover
        bool remote;
        const char* policy;
        const char* expected; // objectName of the mark's visual, or null for none
        int corner;
    };
    const Case cases[] = {
        {"96 by 96", "width: 96; height: 96", true, "automatic", "remoteSourcePill", 6},
        {"95 by 200", "width: 95; height: 200", true, "automatic", "remoteSourceCircle", 4},
        {"no size in a row", "z: 0", true, "automatic", "remoteSourceCircle", 4},
        {"library cover", "width: 200; height: 200", false, "automatic", nullptr, 0},
        {"library cover, hidden", "width: 200; height: 200", false, "hidden", nullptr, 0},
        {"outside cover, hidden", "width: 200; height: 200", true, "hidden", nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LOAD(QStringLiteral(R"(
    Row {
        x: 40; y: 40
        CoverArtImage { objectName: "cover"; %1; coverArtId: ""; isRemoteSource: %2; remoteSourceIndicatorPolicy: RemoteSource.RemoteSourceIndicatorPolicy.%3 }
    })")
                 .arg(QString::fromLatin1(c.box), c.remote ? QStringLiteral("true") : QStringLiteral("false"),
                      QString::fromLatin1(c.policy)));
        settle();
        QQuickItem* mark = item("remote-source-indicator");
        if (!c.expected) {
            EXPECT_EQ(mark, nullptr);
            // A cover without a mark makes no overlay: grids hold hundreds.
            EXPECT_EQ(item("remoteSourceArtworkMark"), nullptr);
            continue;
        }
        ASSERT_NE(mark, nullptr);
        EXPECT_TRUE(shown(c.expected));
        for (const char* other : {"remoteSourcePill", "remoteSourceCircle"}) {
            if (qstrcmp(other, c.expected) != 0) {
                EXPECT_EQ(item(other), nullptr) << other;
            }
        }
        QQuickItem* cover = item("cover");
        const QPointF offset = mark->mapToItem(cover, QPointF(0, 0));
        EXPECT_EQ(offset, QPointF(c.corner, c.corner)) << "from the top-left corner";
        if (qstrcmp(c.expected, "remoteSourcePill") == 0) {
            QQuickItem* word = item("remoteSourceWord");
            ASSERT_NE(word, nullptr);
            EXPECT_EQ(word->property("text").toString(), QStringLiteral("Remote"));
        }
        EXPECT_EQ(spokenNodes(window_->contentItem(), message()), 1) << "read once";
    }
}

TEST_F(RemoteSourceViewsTest, HoveringTheMarkShowsItsTooltipAndAPressDoesNotReachIt)
{
    LOAD(QStringLiteral(R"(
    property int taps: 0
    Rectangle {
        x: 100; y: 100; width: 200; height: 200; color: "#202020"
        MouseArea { anchors.fill: parent; onClicked: taps++ }
        RemoteSourceIndicator { objectName: "mark"; x: 10; y: 10; variant: RemoteSource.RemoteSourceIndicatorVariant.artwork }
    })"));
    QQuickItem* mark = item("mark");
    ASSERT_NE(mark, nullptr);
    const QPoint centre = centreOf(mark);
    QTest::mouseMove(window_.get(), centre);
    ASSERT_TRUE(waitUntil([&] { return item("remote-source-tooltip") != nullptr; }, 5s));
    EXPECT_EQ(item("remote-source-tooltipText")->property("text").toString(), message());
    QTest::mouseClick(window_.get(), Qt::LeftButton, {}, centre);
    EXPECT_EQ(window_->property("taps").toInt(), 1) << "the mark takes no press";
}

TEST_F(RemoteSourceViewsTest, TheMetadataLineAddsTheInlineMarkAfterItsTextOnlyForOutsideItems)
{
    for (const bool remote : {true, false}) {
        SCOPED_TRACE(remote);
        LOAD(QStringLiteral(R"(
    RemoteSourceMetadataLine {
        objectName: "line"; x: 20; y: 20; width: 400; gap: 6; isRemoteSource: %1
        text: Text { objectName: "artistText"; text: "Nina Simone"; textFormat: Text.PlainText; font.pixelSize: 12 }
    })")
                 .arg(remote ? QStringLiteral("true") : QStringLiteral("false")));
        settle();
        QQuickItem* text = item("artistText");
        ASSERT_NE(text, nullptr);
        QQuickItem* mark = item("remoteSourceInline");
        if (!remote) {
            EXPECT_EQ(mark, nullptr);
            continue;
        }
        ASSERT_NE(mark, nullptr);
        const double markX = mark->mapToItem(item("line"), QPointF(0, 0)).x();
        EXPECT_DOUBLE_EQ(markX, text->width() + 6) << "the gap, then the mark";
    }
    // Short of room, the text gives way and the mark stays whole.
    LOAD(QStringLiteral(R"(
    RemoteSourceMetadataLine {
        objectName: "line"; x: 20; y: 20; width: 90; isRemoteSource: true
        text: Text { objectName: "artistText"; text: "A very long artist credit indeed"; elide: Text.ElideRight; textFormat: Text.PlainText }
    })"));
    settle();
    QQuickItem* mark = item("remote-source-indicator");
    ASSERT_NE(mark, nullptr);
    EXPECT_LE(item("artistText")->width() + 6 + mark->width(), 90.5);
    EXPECT_GT(mark->width(), 0);
}

// The word of every form is set in the theme's small label style at 600,
// at the text scale; the pill spaces it at 0.2, the others keep the
// style's spacing.
TEST_F(RemoteSourceViewsTest, TheWordIsSetInTheSmallLabelStyleAtTheTextScale)
{
    LOAD(QStringLiteral(R"(
    property real textScale: 1
    Column {
        x: 20; y: 20; spacing: 8
        Theme.textScale: textScale
        RemoteSourceIndicator { objectName: "pillMark"; variant: RemoteSource.RemoteSourceIndicatorVariant.artwork }
        RemoteSourceIndicator { objectName: "inlineMark"; variant: RemoteSource.RemoteSourceIndicatorVariant.inline_ }
        RemoteSourceIndicator { objectName: "chipMark"; variant: RemoteSource.RemoteSourceIndicatorVariant.chip }
    })"));
    const QString family = ThemeData::fallback()->fontFamily();
    const TarloTextStyle& label = ThemeData::fallback()->theme().textStyle(TextRole::labelSmall);
    const struct {
        const char* mark;
        double letterSpacing;
    } marks[] = {{"pillMark", 0.2}, {"inlineMark", label.letterSpacing}, {"chipMark", label.letterSpacing}};
    // 11 at 1.3 is 14.3, drawn at 14.
    for (const auto& [scale, pixelSize] : {std::pair{1.0, 11}, std::pair{1.3, 14}}) {
        SCOPED_TRACE(scale);
        window_->setProperty("textScale", scale);
        for (const auto& m : marks) {
            SCOPED_TRACE(m.mark);
            QQuickItem* word = test::findItem(item(m.mark), QStringLiteral("remoteSourceWord"));
            ASSERT_NE(word, nullptr);
            const QFont font = word->property("font").value<QFont>();
            EXPECT_EQ(font.family(), family);
            EXPECT_EQ(font.pixelSize(), pixelSize);
            EXPECT_EQ(font.weight(), 600);
            // Fonts keep the spacing in 64ths of a pixel.
            EXPECT_NEAR(font.letterSpacing(), m.letterSpacing, 1.0 / 64);
            EXPECT_EQ(font.letterSpacingType(), QFont::AbsoluteSpacing);
        }
    }
}

// The source caption, the song sheet's subtitle and the match label set
// their texts in the theme's styles at the text scale.
TEST_F(RemoteSourceViewsTest, CaptionsAndLabelsUseTheirThemeStylesAtTheTextScale)
{
    LOAD(QStringLiteral(R"(
    property real textScale: 1
    Column {
        x: 20; y: 20; width: 400
        Theme.textScale: textScale
        TarloSourceCaption { width: 300; text: "Lyrics from LRCLIB" }
        SongSheetHeader { width: 400; title: "Sinnerman"; artist: "Nina Simone" }
        TrackMatchStatusLabel { kind: TrackMatch.TrackMatchLabelKind.ambiguous }
    })"));
    const TarloTheme& theme = ThemeData::fallback()->theme();
    const struct {
        const char* name;
        TextRole role;
    } texts[] = {
        {"sourceCaptionText", TextRole::labelSmall},
        {"songSheetHeaderSubtitle", TextRole::bodyMedium},
        {"weeklyTrackStatusText", TextRole::labelSmall},
    };
    for (const double scale : {1.0, 1.3}) {
        SCOPED_TRACE(scale);
        window_->setProperty("textScale", scale);
        for (const auto& t : texts) {
            SCOPED_TRACE(t.name);
            QQuickItem* text = item(t.name);
            ASSERT_NE(text, nullptr);
            test::expectFontIsStyle(text->property("font").value<QFont>(), textRoleFont(theme, t.role, scale));
        }
    }
}

TEST_F(RemoteSourceViewsTest, ASourceCaptionIsALinkOnlyWithATapAction)
{
    for (const bool tappable : {false, true}) {
        SCOPED_TRACE(tappable);
        LOAD(QStringLiteral(R"(
    property int taps: 0
    TarloSourceCaption { objectName: "caption"; x: 20; y: 20; width: 300; text: "Lyrics from LRCLIB"; tappable: %1; onTapped: taps++ }
)")
                 .arg(tappable ? QStringLiteral("true") : QStringLiteral("false")));
        QQuickItem* caption = item("caption");
        ASSERT_NE(caption, nullptr);
        EXPECT_EQ(shown("sourceCaptionUnderline"), tappable);
        EXPECT_EQ(QQmlProperty::read(caption, QStringLiteral("Accessible.role"), qmlContext(caption)).toInt(),
                  tappable ? int(QAccessible::Link) : int(QAccessible::StaticText));
        click("caption");
        EXPECT_EQ(window_->property("taps").toInt(), tappable ? 1 : 0);
        QQuickItem* text = item("sourceCaptionText");
        EXPECT_EQ(text->property("maximumLineCount").toInt(), 1);
        EXPECT_EQ(text->property("textFormat").toInt(), int(Qt::PlainText));
        EXPECT_DOUBLE_EQ(text->y(), tappable ? 2 : 0);
    }
}

// The marks, placeholders and lines at the desktop's size, checked against
// the theme's colour roles.
TEST_F(RemoteSourceViewsTest, AtDesktopSizeTheSharedPiecesPaintTheirThemeRoles)
{
    // Flat surfaces: the mark casts no shadow under its translucent fill.
    ThemeInputs inputs;
    inputs.flat = true;
    inputs.flatAreas = FlatAreas{true, true, false};
    ThemeData flat(std::make_shared<const TarloTheme>(buildLightTheme(0xFF3366CCu, inputs)));
    engine_.rootContext()->setContextProperty(QStringLiteral("flatTheme"), &flat);
    LOAD(QStringLiteral(R"(
    Item {
        anchors.fill: parent
        Theme.data: flatTheme
        Theme.reduceMotion: true
        Rectangle {
            x: 40; y: 40; width: 300; height: 300; color: "#ffffff"
            RemoteSourceArtworkOverlay { anchors.fill: parent; isRemoteSource: true }
        }
        Rectangle {
            x: 400; y: 40; width: 200; height: 200; color: "#ffffff"
            ArtworkScrim { objectName: "scrim"; anchors.fill: parent; alphas: [0, 199] }
        }
        ShimmerPlaceholder { objectName: "shimmer"; x: 700; y: 40; width: 400; height: 40 }
        SongSheetHeader { objectName: "header"; x: 40; y: 420; width: 600; title: "Sinnerman"; artist: "Nina Simone" }
        TarloSourceCaption { objectName: "caption"; x: 700; y: 420; text: "Lyrics from LRCLIB"; tappable: true }
    })"),
         1280, 800);
    ASSERT_EQ(window_->width(), 1280);
    settle();
    const TarloTheme& theme = flat.theme();
    const auto over = [](Argb top, double alpha, QColor under) {
        const QColor c = qcolorOf(top);
        const auto mix = [&](int a, int b) { return int(std::lround(a * alpha + b * (1 - alpha))); };
        return QColor(mix(c.red(), under.red()), mix(c.green(), under.green()), mix(c.blue(), under.blue()));
    };
    const auto near = [](QColor a, QColor b, int tolerance) {
        return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
               && std::abs(a.blue() - b.blue()) <= tolerance;
    };
    const QImage grab = window_->grabWindow();
    ASSERT_EQ(grab.size(), QSize(1280, 800) * window_->devicePixelRatio());
    QDir().mkpath(test::binaryDir() + QStringLiteral("/screenshots"));
    grab.save(test::binaryDir() + QStringLiteral("/screenshots/shared-pieces-light.png"));

    // The pill: the surface at 90 % over the white cover, just inside its left edge.
    QQuickItem* pill = item("remoteSourcePill");
    ASSERT_NE(pill, nullptr);
    const QPoint inPill = pill->mapToScene(QPointF(3, pill->height() / 2)).toPoint();
    EXPECT_TRUE(near(grab.pixelColor(inPill), over(theme.scheme.surface, 0.9, Qt::white), 6))
        << grab.pixelColor(inPill).name().toStdString();
    // The scrim's lower edge: the dark base at 199 of 255 over white; clear at the top.
    EXPECT_TRUE(near(grab.pixelColor(500, 238), over(theme.styleData.darkBase(), 199.0 / 255.0, Qt::white), 8))
        << grab.pixelColor(500, 238).name().toStdString();
    EXPECT_TRUE(near(grab.pixelColor(500, 41), Qt::white, 4));
    // The shimmer at rest: the highest container colour left of its highlight.
    EXPECT_TRUE(near(grab.pixelColor(702, 60), qcolorOf(theme.scheme.surfaceContainerHighest), 3))
        << grab.pixelColor(702, 60).name().toStdString();
    // The sheet header's divider in the outline-variant role.
    QQuickItem* divider = item("songSheetHeaderDivider");
    const QPointF dividerAt = divider->mapToScene(QPointF(300, 0));
    const QPoint onDivider(int(dividerAt.x()), int(std::floor(dividerAt.y())));
    EXPECT_TRUE(near(grab.pixelColor(onDivider), qcolorOf(theme.scheme.outlineVariant), 3))
        << grab.pixelColor(onDivider).name().toStdString();
    // The caption's underline: the secondary text colour at half strength over the page.
    QQuickItem* underline = item("sourceCaptionUnderline");
    const QPointF underlineAt = underline->mapToScene(QPointF(underline->width() / 2, 0));
    const QPoint onUnderline(int(underlineAt.x()), int(std::floor(underlineAt.y())));
    EXPECT_TRUE(near(grab.pixelColor(onUnderline), over(theme.scheme.onSurfaceVariant, 0.5, QColor(0x33, 0x66, 0x99)), 8))
        << grab.pixelColor(onUnderline).name().toStdString();
}

// Server texts in the card and song views are shown as text: markup in a
// name fetches nothing.
TEST_F(RemoteSourceViewsTest, MarkupInServerTextsOfCardsAndSongViewsIsShownAsText)
{
    test::LoopbackHttpServer server([](const test::LoopbackHttpServer::Request&) {
        return test::LoopbackHttpServer::Response::json("{}");
    });
    const QString markup = QStringLiteral("<img src='http://127.0.0.1:%1/x.png'>").arg(server.port());
    engine_.rootContext()->setContextProperty(QStringLiteral("markup"), markup);
    LOAD(QStringLiteral(R"(
    Column {
        width: 600
        ArtistCard { width: 600; name: markup; albumCount: 2 }
        ExternalAlbumCard { cardWidth: 150; title: markup; artistText: markup; feature: Integrations.IntegrationFeature.deezerNewReleases }
        SongSheetHeader { width: 600; title: markup; artist: markup; album: markup }
        TarloSourceCaption { text: markup; tappable: true }
        TrackMatchStatusLabel { kind: TrackMatch.TrackMatchLabelKind.ambiguous }
    })"),
         800, 800);
    settle();
    const char* names[] = {"artistCardName", "songSheetHeaderTitle", "songSheetHeaderSubtitle", "sourceCaptionText",
                           "albumCardArtist", "albumCardTitleLine"};
    for (const char* name : names) {
        QQuickItem* text = item(name);
        ASSERT_NE(text, nullptr) << name;
        EXPECT_TRUE(text->property("text").toString().contains(markup)) << name;
        EXPECT_EQ(text->property("textFormat").toInt(), int(Qt::PlainText)) << name;
    }
    QCoreApplication::processEvents();
    EXPECT_TRUE(server.requests().isEmpty());
}

} // namespace
} // namespace tarlo
