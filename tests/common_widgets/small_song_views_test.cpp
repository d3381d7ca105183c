// The small song views: the desktop progress row's three forms and its
// live form, the song sheet's header, genre chips and the match label.

#include "common_widgets/app_notices.h"
#include "routing/app_notice_controller.h"
#include "common_widgets/genre_chips_model.h"
#include "common_widgets/small_song_views.h"
#include "utils/genre_key.h"

#include "tests/common_widgets/shared_components_fixture.h"

#include <QQmlContext>
#include <QQmlProperty>

namespace tarlo {
namespace {

using namespace std::chrono_literals;
using test::waitUntil;
using L = DesktopProgressLayout;

// Both limits are inclusive, so each is tested at the exact width and 0.1 below it. With times of
// 30 and 34, one line needs 16 + 64 + 120 = 200: 200 gives inlineRow and 199.9 gives
// stackedOneLine. Below that only the times and one gap of 8 count: 72 keeps them side by side and
// 71.9 puts one under the other. The live flag is decided before any width, so 10 and 1000 give
// the same form.
TEST(DesktopPlaybackProgressLayout, OneLineNeedsBothTimesTwoGapsAnd120ForTheBar)
{
    const double elapsed = 30;
    const double total = 34;
    const double e = elapsed + total;
    struct Case {
        const char* name;
        bool live;
        double width;
        L expected;
    };
    const Case cases[] = {
        {"exactly enough", false, 16 + e + 120, L::inlineRow},
        {"just too narrow", false, 16 + e + 119.9, L::stackedOneLine},
        {"both times side by side", false, e + 8, L::stackedOneLine},
        {"times one under the other", false, e + 7.9, L::stackedTwoLines},
        {"live, however wide", true, 1000, L::live},
        {"live, narrow", true, 10, L::live},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(desktopPlaybackProgressLayout(c.live, c.width, elapsed, total), c.expected) << c.name;
    }
}

// A part counts as present only if it holds something other than spaces, but a part that counts is
// joined untrimmed: " Nina " keeps its spaces while "   " is dropped along with its separator. A
// null QString and a nullopt both count as absent, and with nothing present the subtitle is empty
// rather than a lone dot.
TEST(SongSheetHeaderText, TheSubtitleJoinsWhatIsPresentAndTheLabelAddsItOnALine)
{
    struct Case {
        std::optional<QString> artist, album;
        const char* subtitle;
    };
    const Case cases[] = {
        {QStringLiteral("Nina Simone"), QStringLiteral("Pastel Blues"), "Nina Simone \u00B7 Pastel Blues"},
        {QStringLiteral(" Nina "), QStringLiteral("   "), " Nina "},
        {std::nullopt, QStringLiteral("Pastel Blues"), "Pastel Blues"},
        {QString(), std::nullopt, ""},
        {std::nullopt, std::nullopt, ""},
    };
    for (const Case& c : cases) {
        // The separator is outside ASCII and the expected text is a narrow literal, so it is
        // decoded as UTF-8; Latin-1 would turn the dot into two characters.
        EXPECT_EQ(songSheetSubtitle(c.artist, c.album), QString::fromUtf8(c.subtitle));
    }
    // An empty subtitle must not leave a trailing line break in the label.
    EXPECT_EQ(songSheetAccessibleLabel(QStringLiteral("Sinnerman"), QString()), QStringLiteral("Sinnerman"));
    EXPECT_EQ(songSheetAccessibleLabel(QStringLiteral("Sinnerman"), QStringLiteral("Nina Simone")),
              QStringLiteral("Sinnerman\nNina Simone"));
    // The first strong letter decides and the second argument is only the fallback. Each fallback
    // here is the opposite of the text's own direction, so returning it unread would fail. In "12
    // Abc" the digits are passed over and the A gives left to right; "123 ..." has no letter to
    // decide, so the fallback stands.
    EXPECT_EQ(songSheetTextDirection(QStringLiteral("\u05E9\u05DC\u05D5\u05DD"), Qt::LeftToRight), Qt::RightToLeft);
    EXPECT_EQ(songSheetTextDirection(QStringLiteral("12 Abc"), Qt::RightToLeft), Qt::LeftToRight);
    EXPECT_EQ(songSheetTextDirection(QStringLiteral("123 ..."), Qt::RightToLeft), Qt::RightToLeft) << "no strong letter";
}

TEST(TrackMatchLabels, EachKindHasItsTextDescriptionAndIcon)
{
    using K = TrackMatchLabelKind;
    // The last string is filled only for the kinds that have an icon, and there it repeats the
    // description. The none kind must equal a default-made label, with every text empty.
    const std::pair<K, TrackMatchLabel> cases[] = {
        {K::matching, {"Matching", "Matching", "", ""}},
        {K::unavailable, {"Not on Server", "Not available on your server", "cloudOff", "Not available on your server"}},
        {K::ambiguous, {"Unclear Match", "Ambiguous Match", "helpOutline", "Ambiguous Match"}},
        {K::none, {}},
    };
    for (const auto& [kind, label] : cases) {
        EXPECT_EQ(trackMatchLabelOf(kind), label) << label.text.toStdString();
    }
}

// Adds nothing to the shared fixture; it gives these tests a suite name of their own while they
// use its window, engine and item lookups.
class SmallSongViewsTest : public test::SharedComponentsTest {};

TEST_F(SmallSongViewsTest, TheProgressRowPlacesItsTimesByWidthAndALiveStreamShowsOnlyLive)
{
    // The shown field holds the object name of the one form that may be visible at that width.
    struct Case {
        const char* name;
        int width;
        bool live;
        const char* shown;
    };
    const Case cases[] = {
        {"wide", 500, false, "desktopProgressInline"},
        {"narrow", 120, false, "desktopProgressStacked"},
        {"very narrow", 40, false, "desktopProgressStacked"},
        {"live", 500, true, "desktopProgressLive"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LOAD(QStringLiteral(R"(
    DesktopPlaybackProgress {
        objectName: "progress"; x: 10; y: 10; width: %1; height: implicitHeight
        elapsedText: "1:05"; totalText: "62:05"; live: %2
        labelFont.pixelSize: 11
        control: Rectangle { objectName: "bar"; implicitHeight: 4; height: 4; color: "red" }
    })")
                 .arg(c.width)
                 .arg(c.live ? QStringLiteral("true") : QStringLiteral("false")));
        settle();
        for (const char* form : {"desktopProgressInline", "desktopProgressStacked", "desktopProgressLive"}) {
            // Comparing two booleans checks both sides at once: the expected form is visible and
            // the other two are hidden.
            EXPECT_EQ(shown(form), qstrcmp(form, c.shown) == 0) << form;
        }
        EXPECT_EQ(shown("bar"), !c.live) << "no bar for a live stream";
        if (c.live) {
            EXPECT_EQ(item("desktopProgressLive")->property("text").toString(), QStringLiteral("LIVE"));
            // The live form has no bar or times to measure, so the geometry checks below are
            // skipped.
            continue;
        }
        QQuickItem* elapsed = item("desktopPlayerElapsed");
        QQuickItem* total = item("desktopPlayerTotal");
        ASSERT_NE(elapsed, nullptr);
        ASSERT_NE(total, nullptr);
        QQuickItem* bar = item("bar");
        // The row gives the bar a box of its own, so the bar's parent is measured: 28 high
        // although the bar itself is 4. Mapping into the row's coordinates keeps the row's own x
        // and y of 10 out of the numbers.
        const QRectF barBox = bar->parentItem()->mapRectToItem(item("progress"),
                                                               QRectF(0, 0, bar->parentItem()->width(), bar->parentItem()->height()));
        EXPECT_DOUBLE_EQ(barBox.height(), 28) << "the bar's box";
        const QPointF e = elapsed->mapToItem(item("progress"), QPointF(0, 0));
        // This maps the right edge of the total time, not its origin, so its x should equal the
        // row's width.
        const QPointF t = total->mapToItem(item("progress"), QPointF(total->width(), 0));
        EXPECT_DOUBLE_EQ(e.x(), 0) << "the elapsed time at the start";
        EXPECT_NEAR(t.x(), c.width, 0.5) << "the total time at the end";
        if (qstrcmp(c.name, "wide") == 0) {
            // The gap on each side of the bar is 8, which makes up the 16 in the layout rule. Text
            // widths can be fractional, hence the tolerance of half a pixel.
            EXPECT_NEAR(barBox.left(), elapsed->width() + 8, 0.5);
            EXPECT_NEAR(barBox.right(), c.width - total->width() - 8, 0.5);
        } else {
            EXPECT_GE(e.y(), barBox.bottom()) << "the times under the bar";
            // One comparison serves both stacked cases: at 120 the two times must share a y, and
            // at 40 they must not.
            EXPECT_EQ(e.y() == t.y(), qstrcmp(c.name, "narrow") == 0) << "side by side only when they fit";
        }
    }
}

TEST_F(SmallSongViewsTest, TheSheetHeaderIsReadAsOneElementAndItsTextFollowsTheTitlesDirection)
{
    struct Case {
        const char* title;
        const char* artist;
        const char* album;
        const char* spoken;
        bool subtitleShown;
    };
    const Case cases[] = {
        {"Sinnerman", "Nina Simone", "Pastel Blues", "Sinnerman\nNina Simone \u00B7 Pastel Blues", true},
        {"Sinnerman", "", "", "Sinnerman", false},
        {"Sinnerman", "  ", "Pastel Blues", "Sinnerman\nPastel Blues", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        LOAD(QStringLiteral(R"(SongSheetHeader { objectName: "header"; width: 400; title: "%1"; artist: "%2"; album: "%3" })")
                 .arg(QString::fromUtf8(c.title), QString::fromUtf8(c.artist), QString::fromUtf8(c.album)));
        QQuickItem* header = item("header");
        ASSERT_NE(header, nullptr);
        // Accessible is an attached property, so a plain property() call would not find it; the
        // read needs the item's QML context to resolve the name.
        EXPECT_EQ(QQmlProperty::read(header, QStringLiteral("Accessible.name"), qmlContext(header)).toString(),
                  QString::fromUtf8(c.spoken));
        EXPECT_EQ(shown("songSheetHeaderSubtitle"), c.subtitleShown);
        // The header's own name already speaks both texts, so each part inside must be ignored or
        // a screen reader would meet them again.
        for (const char* part : {"songSheetHeaderTitle", "songSheetHeaderSubtitle", "songSheetHeaderCover"}) {
            QQuickItem* inner = item(part);
            EXPECT_TRUE(QQmlProperty::read(inner, QStringLiteral("Accessible.ignored"), qmlContext(inner)).toBool()) << part;
        }
        QQuickItem* cover = item("songSheetHeaderCover");
        EXPECT_EQ(cover->mapToItem(header, QPointF(0, 0)), QPointF(16, 12));
        EXPECT_EQ(QSizeF(cover->width(), cover->height()), QSizeF(56, 56));
        // The cover's size property is twice its 56 drawn width.
        EXPECT_EQ(cover->property("size").toInt(), 112);
        EXPECT_EQ(item("songSheetHeaderTitle")->property("maximumLineCount").toInt(), 3);
        EXPECT_DOUBLE_EQ(item("songSheetHeaderDivider")->height(), 1);
    }
    LOAD(QStringLiteral(R"(SongSheetHeader { objectName: "header"; width: 400; title: "\u05E9\u05DC\u05D5\u05DD"; artist: "x" })"));
    EXPECT_EQ(item("songSheetHeaderTitle")->property("horizontalAlignment").toInt(), int(Qt::AlignRight));
    EXPECT_EQ(item("songSheetHeaderSubtitle")->property("horizontalAlignment").toInt(), int(Qt::AlignRight));
    // Only the texts turn: the cover keeps the window's start.
    EXPECT_EQ(item("songSheetHeaderCover")->mapToItem(item("header"), QPointF(0, 0)), QPointF(16, 12));
    // The texts start after the cover's margin, its width and a gap of 12, so at 84, also when
    // they are aligned right.
    EXPECT_DOUBLE_EQ(item("songSheetHeaderTexts")->mapToItem(item("header"), QPointF(0, 0)).x(), 16 + 56 + 12);
}

TEST_F(SmallSongViewsTest, TheMatchLabelSaysItsKindAndShowsATooltipOnlyWhenItAddsSomething)
{
    struct Case {
        const char* kind;
        const char* text;
        const char* spoken;
        bool icon;
    };
    const Case cases[] = {
        {"matching", "Matching", "Matching", false},
        {"unavailable", "Not on Server", "Not available on your server", true},
        {"ambiguous", "Unclear Match", "Ambiguous Match", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        // The kind string is pasted in as the enumerator's name, so it must match the QML enum
        // exactly.
        LOAD(QStringLiteral(R"(TrackMatchStatusLabel { x: 20; y: 20; kind: TrackMatch.TrackMatchLabelKind.%1 })")
                 .arg(QString::fromLatin1(c.kind)));
        QQuickItem* label = item("weekly-track-status");
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(item("weeklyTrackStatusText")->property("text").toString(), QString::fromLatin1(c.text));
        EXPECT_EQ(shown("weeklyTrackStatusIcon"), c.icon);
        EXPECT_EQ(QQmlProperty::read(label, QStringLiteral("Accessible.name"), qmlContext(label)).toString(),
                  QString::fromLatin1(c.spoken));
        QTest::mouseMove(window_.get(), centreOf(item("weeklyTrackStatusText")));
        if (c.icon) {
            // The five seconds are an upper limit to cover the tooltip's opening delay; the wait
            // ends as soon as the bubble exists.
            EXPECT_TRUE(waitUntil([&] { return item("tarlo-tooltip-bubble") != nullptr; }, 5s));
        } else {
            // No message: the tooltip never opens a bubble, whatever the delay.
            EXPECT_TRUE(item("weeklyTrackStatusTooltip")->property("message").toString().isEmpty())
                << "text and description are the same";
            EXPECT_EQ(item("tarlo-tooltip-bubble"), nullptr);
        }
        // Moves the pointer off the label, so the next case begins with it outside and its move
        // onto the text is a fresh hover.
        QTest::mouseMove(window_.get(), QPoint(700, 500));
    }
}

TEST_F(SmallSongViewsTest, AChipWithAnEmptyKeyStillShowsAndTheDisabledNoticeNavigatesOnlyOnShow)
{
    QStringList opened;
    int settingsOpened = 0;
    // Declared before the model, like the list and the counter, because the model's callbacks
    // refer to all three and locals are destroyed in reverse order.
    AppNoticeController notices;
    // The first callback answers false, which puts the model in the disabled state; the second
    // records each key that would be opened, and the last counts visits to the settings.
    GenreChipsModel model({[] { return false; }, [&](const QString& key) { opened << key; }, &notices,
                           [&] { ++settingsOpened; }});
    model.setGenres({QStringLiteral("."), QStringLiteral("Jazz")});
    // The lookups below rely on this: a chip's object name ends with its genre's key, so an empty
    // key leaves just the "genre-chip-" prefix.
    ASSERT_TRUE(genreKeyOf(QStringLiteral(".")).isEmpty());
    // Must be set before loading, since the QML refers to genreModel by name. The context does not
    // take ownership of the model.
    engine_.rootContext()->setContextProperty(QStringLiteral("genreModel"), &model);
    LOAD(QStringLiteral(R"(GenreChips { objectName: "chips"; width: 300; model: genreModel })"));
    ASSERT_TRUE(shown("genre-chip-"));
    click("genre-chip-");
    ASSERT_TRUE(notices.current());
    EXPECT_EQ(notices.current()->message, QStringLiteral("Genre page disabled"));
    EXPECT_EQ(settingsOpened, 0) << "nothing until Show";
    // Runs the notice's action directly, in place of a press on Show.
    notices.runAction();
    EXPECT_EQ(settingsOpened, 1);
    // Neither the click nor the notice's action may open the genre page while it is disabled.
    EXPECT_TRUE(opened.isEmpty());

    // The loaded view is kept, so this also checks that a change in the model reaches chips
    // already on screen.
    model.setGenres({});
    settle();
    EXPECT_DOUBLE_EQ(item("chips")->height(), 0) << "no genres take no room";
}

} // namespace
} // namespace tarlo
