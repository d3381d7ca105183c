// The equalizer graph in an offscreen Qt Quick window: what it draws where,
// and the pointer, key and wheel events that reach its editing.

#include "common_widgets/eq_graph_item.h"
#include "common_widgets/tarlo_haptics.h"
#include "support/task_runner.h"

#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

namespace tarlo {
namespace {

using T = EqFilterType;
using test::waitUntil;

// Sums the three channel differences, so the result runs from 0 for equal colours to 765 for black
// against white. Alpha takes no part.
double distance(QColor a, QColor b)
{
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

// Mixes each channel on its own: black over white at 0.6 gives 0 * 0.6 + 1 * 0.4 = 0.4, about 102
// of 255.
QColor blend(QColor over, QColor under, double opacity)
{
    return QColor::fromRgbF(float(over.redF() * opacity + under.redF() * (1 - opacity)),
                            float(over.greenF() * opacity + under.greenF() * (1 - opacity)),
                            float(over.blueF() * opacity + under.blueF() * (1 - opacity)));
}

// The fixture plays the graph's host. The graph asks through the callbacks, the callbacks log the
// request and store it in shown_ or selected_, and push() hands the state back. What a test sees
// moving is therefore a configuration the graph asked for and got back.
class EqGraphItemWindow : public ::testing::Test {
protected:
    // Qt Quick picks its scene graph backend once, when the first window needs it, so the variable
    // has to be set before SetUp creates one.
    static void SetUpTestSuite() { qputenv("QT_QUICK_BACKEND", "software"); }

    void SetUp() override
    {
        window_ = std::make_unique<QQuickWindow>();
        window_->resize(642, 332);
        window_->setColor(Qt::white);
        graph_ = new EqGraphItem(window_->contentItem());
        graph_->setObjectName(QStringLiteral("eq-graph-plot"));
        // The item covers the whole window from its origin, so its coordinates serve as window
        // coordinates for events and, at a device pixel ratio of 1, as pixels of the grabbed
        // image.
        graph_->setSize({642, 332});
        EqGraphEditorModel::Callbacks callbacks;
        callbacks.select = [this](int band) {
            log_ << QStringLiteral("select %1").arg(band);
            selected_ = band;
            push();
        };
        callbacks.editStart = [this] {
            log_ << QStringLiteral("start");
            start_ = shown_;
        };
        callbacks.editUpdate = [this](const EqConfiguration& next) {
            log_ << QStringLiteral("update");
            shown_ = next;
            push();
        };
        callbacks.editEnd = [this] { log_ << QStringLiteral("end"); };
        callbacks.editCancel = [this] {
            log_ << QStringLiteral("cancel");
            shown_ = start_;
            push();
        };
        // The continuation is dropped, so the question stays unanswered and no band is selected
        // through it.
        callbacks.chooseBand = [this](const QList<int>& candidates, std::function<void(std::optional<int>)>) {
            chooser_ = candidates;
        };
        graph_->setCallbacks(callbacks);
        TarloHaptics::setPrefs(HapticsPrefs());
        // The hook captures the fixture and would outlive the test if it were not cleared, which
        // TearDown does.
        TarloHaptics::setPerformHook([this](Haptic kind, PlatformFeedback) { haptics_ << kind; });
        window_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    }
    void TearDown() override { TarloHaptics::setPerformHook({}); }

    // Leaving out the second argument clears an earlier selection. The log is not touched, so
    // tests clear it after this call.
    void show(EqConfiguration configuration, std::optional<int> selected = std::nullopt)
    {
        shown_ = std::move(configuration);
        selected_ = selected;
        push();
    }
    void push() { graph_->setInputs(shown_, selected_, 48000); }
    EqGraphGeometry geometry() { return graph_->model().geometry(); }
    // Computed from shown_, so it follows an edit once editUpdate has stored it. The band has to
    // be a valid index into the filters.
    QPointF handle(int band) { return geometry().handleOffset(shown_.filters[band]); }
    QImage grab() { return window_->grabWindow(); }
    // Whether a pixel close to the colour lies within the box around the point.
    static bool near(const QImage& image, QPointF at, QColor colour, int box, double tolerance = 40)
    {
        for (int dx = -box; dx <= box; ++dx) {
            for (int dy = -2; dy <= 2; ++dy) {
                const QPoint p(int(std::lround(at.x())) + dx, int(std::lround(at.y())) + dy);
                if (image.rect().contains(p) && distance(image.pixelColor(p), colour) < tolerance) {
                    return true;
                }
            }
        }
        return false;
    }
    static EqConfiguration advanced(QList<EqFilter> filters, bool enabled = true)
    {
        return EqConfiguration::forMode(EqMode::advanced).copyWith({.enabled = enabled, .filters = std::move(filters)});
    }
    QColor colour(const char* name) { return graph_->property(name).value<QColor>(); }

    std::unique_ptr<QQuickWindow> window_;
    EqGraphItem* graph_ = nullptr;
    EqConfiguration shown_;
    EqConfiguration start_;
    std::optional<int> selected_;
    QStringList log_;
    QList<int> chooser_;
    QList<Haptic> haptics_;
};

TEST_F(EqGraphItemWindow, CurvesMarkersAndTheOutputAreDrawnWhereTheyBelong)
{
    const QColor primary = colour("primaryColor");
    // Display-only first: no handle covers the peak.
    graph_->setPreview(true);
    show(advanced({{T::peaking, 1000, 6, 1, true}}));
    QImage image = grab();
    const EqGraphGeometry g = geometry();
    EXPECT_EQ(g.rangeDb(), 24);
    EXPECT_TRUE(near(image, {g.xForFrequency(1000), g.yForGain(6)}, primary, 1)) << "the peak over 1 kHz";
    EXPECT_FALSE(near(image, {g.xForFrequency(60), g.yForGain(6)}, primary, 1)) << "nothing at +6 dB far from it";
    EXPECT_LE(EqGraphItem::cachedLabelCount(), EqGraphItem::kLabelCacheCapacity);
    graph_->setPreview(false);

    // On the flank of the curve, clear of the band's handle: full strength
    // while on, 60 % over the background when off.
    const auto flank = [&] {
        // Takes the first sample more than 40 pixels right of 1 kHz from the model's current
        // response, so it has to run after show().
        for (const EqGraphPoint& p : graph_->model().samples().filterResponse) {
            if (g.xForFrequency(p.frequencyHz) > g.xForFrequency(1000) + 40) {
                return QPointF(g.xForFrequency(p.frequencyHz), g.yForGain(p.levelDb));
            }
        }
        return QPointF();
    };
    show(advanced({{T::peaking, 1000, 6, 1, true}}));
    EXPECT_TRUE(near(grab(), flank(), primary, 1, 30));
    show(advanced({{T::peaking, 1000, 6, 1, true}}, false));
    image = grab();
    // Checked both ways with the tighter tolerance of 30, so a line at full strength cannot pass
    // for the faded one.
    EXPECT_TRUE(near(image, flank(), blend(primary, Qt::white, 0.6), 1, 30));
    EXPECT_FALSE(near(image, flank(), primary, 1, 30));

    // Two +20 dB bands: the curve leaves the top and an error marker runs along it.
    show(advanced({{T::peaking, 1000, 20, 1, true}, {T::peaking, 1000, 20, 1, true}}));
    image = grab();
    // The two gains add up to 40 dB at 1 kHz, past the 24 dB range, while at 30 Hz the curve is
    // back inside and gets no marker.
    EXPECT_TRUE(near(image, {g.xForFrequency(1000), g.plotRect().top()}, colour("errorColor"), 1));
    EXPECT_FALSE(near(image, {g.xForFrequency(30), g.plotRect().top()}, colour("errorColor"), 1));

    // The output response, dashed 6.5 dB lower, once its calculation is in.
    show(advanced({{T::peaking, 1000, 6, 1, true}}));
    graph_->model().toggleOutput();
    const QColor variant = colour("onSurfaceVariantColor");
    const QPointF lowered(g.xForFrequency(1000), g.yForGain(6 - 6.5));
    // This grab has to come before the wait below, while the result is still outstanding.
    EXPECT_FALSE(near(grab(), lowered, variant, 8)) << "no output curve before its result";
    ASSERT_TRUE(waitUntil([&] { return !graph_->model().calculating(); }));
    EXPECT_TRUE(near(grab(), lowered, variant, 8));
}

TEST_F(EqGraphItemWindow, PointerDragsKeysAndTheWheel)
{
    show(EqConfiguration::forMode(EqMode::tenBand).withEnabled(true));
    const EqConfiguration before = shown_;
    const QPoint from = handle(5).toPoint();
    QTest::mousePress(window_.get(), Qt::LeftButton, {}, from);
    QTest::mouseMove(window_.get(), from + QPoint(20, -10));
    QTest::mouseMove(window_.get(), from + QPoint(60, -40));
    QTest::mouseRelease(window_.get(), Qt::LeftButton, {}, from + QPoint(60, -40));
    EXPECT_EQ(log_.first(), QStringLiteral("select 5"));
    EXPECT_EQ(log_.last(), QStringLiteral("end"));
    EXPECT_EQ(log_.count(QStringLiteral("start")), 1);
    // The drag also went 60 to the right; in the ten-band mode that changes no frequency.
    for (int i = 0; i < before.filters.size(); ++i) {
        EXPECT_EQ(shown_.filters[i].frequencyHz, before.filters[i].frequencyHz) << "band " << i;
    }
    // The full 40 pixels from the press count, over an axis of 48 dB (-24 to 24): a plot 240 high
    // would give 8 dB.
    EXPECT_NEAR(shown_.filters[5].gainDb, before.filters[5].gainDb + 40 * 48.0 / geometry().plotRect().height(), 1e-9);
    EXPECT_TRUE(haptics_.contains(Haptic::contextClick));

    // Shift: 100 moves the handle 10.
    show(advanced({{T::peaking, 1000, 0, 1, true}}), 0);
    log_.clear();
    const QPointF start = handle(0);
    QTest::mousePress(window_.get(), Qt::LeftButton, {}, start.toPoint());
    QTest::mouseMove(window_.get(), (start + QPointF(100, 0)).toPoint());
    // QTest::mouseMove takes no modifiers, so the Shift move is built by hand, with the left
    // button held. It goes to the same point as the plain move before it, yet the handle ends 10
    // from its start: the whole way from the press is scaled.
    QMouseEvent shifted(QEvent::MouseMove, start + QPointF(100, 0), start + QPointF(100, 0), Qt::NoButton,
                        Qt::LeftButton, Qt::ShiftModifier);
    QCoreApplication::sendEvent(window_.get(), &shifted);
    QTest::mouseRelease(window_.get(), Qt::LeftButton, Qt::ShiftModifier, (start + QPointF(100, 0)).toPoint());
    EXPECT_NEAR(handle(0).x(), start.x() + 10, 0.5);

    // Escape in the middle of a drag cancels it; the release adds nothing.
    log_.clear();
    const QPoint at = handle(0).toPoint();
    QTest::mousePress(window_.get(), Qt::LeftButton, {}, at);
    QTest::mouseMove(window_.get(), at + QPoint(0, -30));
    QTest::keyClick(window_.get(), Qt::Key_Escape);
    QTest::mouseRelease(window_.get(), Qt::LeftButton, {}, at + QPoint(0, -30));
    // The press reports its band even though band 0 is already selected, and no end follows the
    // cancel.
    EXPECT_EQ(log_, (QStringList{"select 0", "start", "update", "cancel"}));

    // Overlapping handles ask which band.
    show(advanced({{T::peaking, 1000, 0, 1, true}, {T::peaking, 1010, 0, 1, true}}));
    log_.clear();
    const QPoint both = ((handle(0) + handle(1)) / 2).toPoint();
    QTest::mouseClick(window_.get(), Qt::LeftButton, {}, both);
    EXPECT_EQ(chooser_, (QList<int>{0, 1}));

    // The wheel: taken over a band in Advanced, left to the page in Simple.
    QWheelEvent over(handle(0), window_->mapToGlobal(handle(0)), {}, {0, -120}, Qt::NoButton, {}, Qt::NoScrollPhase,
                     false);
    // The single band sits where band 0 did, so the position stored in the event is still over its
    // handle.
    show(advanced({{T::peaking, 1000, 0, 1, true}}), 0);
    log_.clear();
    // Sent straight to the item, so the accepted flag is the graph's own answer.
    QCoreApplication::sendEvent(graph_, &over);
    EXPECT_TRUE(over.isAccepted());
    EXPECT_EQ(log_, (QStringList{"start", "update"}));
    // A wheel has no release, so the end of the edit comes later by itself and has to be waited
    // for.
    ASSERT_TRUE(waitUntil([&] { return log_.size() == 3; }));
    EXPECT_EQ(log_.last(), QStringLiteral("end"));
    show(EqConfiguration::forMode(EqMode::simple));
    QWheelEvent page(handle(2), window_->mapToGlobal(handle(2)), {}, {0, -120}, Qt::NoButton, {}, Qt::NoScrollPhase,
                     false);
    QCoreApplication::sendEvent(graph_, &page);
    // A QEvent starts out accepted, so the graph has to refuse this one for the page to get it.
    EXPECT_FALSE(page.isAccepted());
}

} // namespace
} // namespace tarlo
