// The adjustment ruler in an offscreen Qt Quick window: keys, wheel, drag
// and the sweep to values set from outside with its haptic ticks.

#include "app/qml_types/qml_types.h"
#include "app/quick_items.h"
#include "common_widgets/adjustment_ruler.h"
#include "common_widgets/tarlo_haptics.h"
#include "theme/theme_object.h"

#include <QQmlEngine>
#include <QTest>

#include <gtest/gtest.h>

namespace tarlo {
namespace {

// One haptic as the perform hook received it, stamped with the fake clock, so the spacing of two
// haptics is measured in fake milliseconds and not in the machine's time.
struct Played {
    PlatformFeedback feedback;
    qint64 atMs;
};

// The clock, the perform hook and the animation switch are static, shared by every ruler in the
// process. SetUp points the first two at this fixture, so TearDown has to empty them again, or the
// next user would call into a fixture that is gone. Fake time stands still until a test adds to
// clockMs_.
class AdjustmentRulerWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Qt Quick reads this variable when it chooses its renderer, so it has to be in place
        // before the suite opens its first window.
        qputenv("QT_QUICK_BACKEND", "software");
        qml_register_types_Tarlo();
    }

    void SetUp() override
    {
        AdjustmentRuler::setClock([this] { return clockMs_; });
        TarloHaptics::setPrefs(HapticsPrefs());
        TarloHaptics::setPerformHook([this](Haptic, PlatformFeedback feedback) {
            played_.push_back({feedback, clockMs_});
        });
        QString error;
        window_ = test::loadTestWindow(engine_, QStringLiteral(R"(
AdjustmentRuler {
    objectName: "ruler"
    width: 400; height: 76
    minimum: 0.01; maximum: 2.0
    neutralValue: 1.0; value: 1.0
})"),
                                       400, 76, QStringLiteral("white"), &error);
        ASSERT_TRUE(window_) << error.toStdString();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
        ruler_ = qobject_cast<AdjustmentRuler*>(test::findItem(window_->contentItem(), QStringLiteral("ruler")));
        ASSERT_NE(ruler_, nullptr);
        // The owner takes each new value, as the panel does.
        QObject::connect(ruler_, &AdjustmentRuler::changed, ruler_, [this](double value) {
            // Recorded first, then written back. Without the write-back the next step would not
            // start from the value just reported; the wheel test needs that when 1.01 steps down
            // by two to 0.99.
            changes_.push_back(value);
            ruler_->setValue(value);
        });
        QObject::connect(ruler_, &AdjustmentRuler::changeEnd, ruler_, [this] { ++ends_; });
    }

    void TearDown() override
    {
        TarloHaptics::setPerformHook({});
        AdjustmentRuler::setClock({});
        AdjustmentRuler::setAnimationsDisabled(false);
    }

    // Brings the ruler to a known state, not to be confused with SetUp; a test may call it again
    // for its next case. An absent bound is passed as an invalid QVariant. The bounds go in before
    // the value, so the value meets the new range.
    void setUp(double value, std::optional<double> minimum, std::optional<double> maximum, double neutral)
    {
        ruler_->setMinimum(minimum ? QVariant(*minimum) : QVariant());
        ruler_->setMaximum(maximum ? QVariant(*maximum) : QVariant());
        ruler_->setProperty("neutralValue", neutral);
        // With animations off the ruler jumps to the start value instead of sweeping there; they
        // are switched on again so the test's own setValue can sweep.
        AdjustmentRuler::setAnimationsDisabled(true);
        ruler_->setValue(value);
        AdjustmentRuler::setAnimationsDisabled(false);
        ruler_->forceActiveFocus();
        // Cleared last, so nothing the preparation itself caused counts in the test.
        changes_.clear();
        ends_ = 0;
        played_.clear();
    }
    // Sends one wheel event to the window at the ruler's middle, with the same distance as pixel
    // and angle delta. Negative values scroll down, which raises the value.
    void wheel(int pixelsY)
    {
        const QPointF at(200, 38);
        QWheelEvent event(at, window_->mapToGlobal(at), QPoint(0, pixelsY), QPoint(0, pixelsY), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(window_.get(), &event);
    }
    int count(PlatformFeedback feedback) const
    {
        return int(std::count_if(played_.begin(), played_.end(), [&](const Played& p) { return p.feedback == feedback; }));
    }

    QQmlEngine engine_;
    std::unique_ptr<QQuickWindow> window_;
    AdjustmentRuler* ruler_ = nullptr;
    qint64 clockMs_ = 1000;
    std::vector<double> changes_;
    int ends_ = 0;
    std::vector<Played> played_;
};

TEST_F(AdjustmentRulerWindow, KeysStepSnapAndStopAtTheBounds)
{
    setUp(1.95, 0.01, 2.0, 1.0);
    // With Shift an arrow steps by a tenth, as 2.0 to 1.9 below shows. From 1.95 that would give
    // 2.05, so the ruler stops at the maximum and reports exactly 2.0.
    QTest::keyClick(window_.get(), Qt::Key_Up, Qt::ShiftModifier);
    EXPECT_EQ(changes_, std::vector<double>{2.0});
    EXPECT_EQ(ends_, 1);
    QTest::keyClick(window_.get(), Qt::Key_Right);
    EXPECT_EQ(changes_.size(), 1u) << "at the bound the arrow toward it does nothing";
    EXPECT_EQ(ends_, 1);
    QTest::keyClick(window_.get(), Qt::Key_Left, Qt::ShiftModifier);
    EXPECT_DOUBLE_EQ(changes_.back(), 1.9);

    setUp(3.0, -79.72, 79.72, 0.0);
    // Home goes to the neutral value, here 0.0, not to the minimum of -79.72, and the drawn value
    // is there at once.
    QTest::keyClick(window_.get(), Qt::Key_Home);
    EXPECT_EQ(changes_, std::vector<double>{0.0});
    EXPECT_EQ(ends_, 1);
    EXPECT_DOUBLE_EQ(ruler_->visualValue(), 0.0);
    QTest::keyClick(window_.get(), Qt::Key_Down);
    EXPECT_DOUBLE_EQ(changes_.back(), -0.01);
}

TEST_F(AdjustmentRulerWindow, TheWheelStepsOncePerEightPixelsAndKeepsTheRest)
{
    setUp(1.0, 0.01, 2.0, 1.0);
    wheel(-4);
    EXPECT_TRUE(changes_.empty());
    wheel(-4);
    EXPECT_EQ(changes_, std::vector<double>{1.01}) << "scrolling down raises the value";
    // 20 pixels hold two whole steps and leave 4 over. Both steps arrive as one change, 1.01 to
    // 0.99, with one end.
    wheel(20);
    EXPECT_DOUBLE_EQ(changes_.back(), 0.99) << "-20 pixels step down by two";
    EXPECT_EQ(ends_, 2);
    wheel(-4);
    EXPECT_EQ(changes_.size(), 2u) << "the -4 pixels kept cancel the next +4";

    ruler_->setFocus(false);
    window_->contentItem()->forceActiveFocus();
    wheel(-80);
    EXPECT_EQ(changes_.size(), 2u) << "without focus the wheel is not the ruler's";
}

TEST_F(AdjustmentRulerWindow, ASweepTicksEachTenthOnceAndEndsAfterItsDuration)
{
    setUp(1.0, 0.01, 2.0, 1.0);
    ruler_->setValue(1.5);
    ASSERT_TRUE(ruler_->sweeping());
    std::vector<int> perFrame;
    while (ruler_->animating()) {
        const std::size_t before = played_.size();
        // 16 ms a frame, driven by hand: the 240 ms sweep takes 240 / 16 = 15 frames. The limit of
        // 100 below ends the test if the sweep does not finish.
        clockMs_ += 16;
        ruler_->animationFrame();
        perFrame.push_back(int(played_.size() - before));
        ASSERT_LT(perFrame.size(), 100u);
    }
    EXPECT_EQ(perFrame.size(), 15u) << "a change of 0.50 sweeps for 240 ms";
    EXPECT_DOUBLE_EQ(ruler_->visualValue(), 1.5);
    EXPECT_FALSE(ruler_->sweeping());
    for (int n : perFrame) {
        EXPECT_LE(n, 1) << "one haptic per frame at most";
    }
    EXPECT_EQ(count(PlatformFeedback::lightImpact), 5) << "1.10, 1.20, 1.30, 1.40, 1.50";
    EXPECT_EQ(count(PlatformFeedback::mediumImpact), 0) << "the sweep starts on the neutral tick";
    EXPECT_GT(count(PlatformFeedback::selectionClick), 0);
    for (std::size_t i = 1; i < played_.size(); ++i) {
        if (played_[i].feedback == PlatformFeedback::selectionClick) {
            // Walks back over the light impacts to the nearest earlier click. The index is
            // unsigned, so it is compared before it is lowered and the loop ends at 0.
            for (std::size_t j = i; j-- > 0;) {
                if (played_[j].feedback == PlatformFeedback::selectionClick) {
                    EXPECT_GE(played_[i].atMs - played_[j].atMs, 12);
                    break;
                }
            }
        }
    }
    EXPECT_TRUE(changes_.empty()) << "a sweep never reports a value";

    played_.clear();
    AdjustmentRuler::setAnimationsDisabled(true);
    ruler_->setValue(1.0);
    EXPECT_DOUBLE_EQ(ruler_->visualValue(), 1.0) << "at once, without a sweep";
    EXPECT_FALSE(ruler_->animating());
    EXPECT_TRUE(played_.empty());
}

TEST_F(AdjustmentRulerWindow, ADragRaisesLeftwardsSnapsAndEndsOnce)
{
    setUp(1.0, 0.01, 2.0, 1.0);
    QTest::mousePress(window_.get(), Qt::LeftButton, Qt::NoModifier, QPoint(300, 38));
    for (int x = 288; x >= 204; x -= 12) {
        QTest::mouseMove(window_.get(), QPoint(x, 38));
    }
    ASSERT_FALSE(changes_.empty());
    EXPECT_DOUBLE_EQ(changes_.back(), 1.12) << "96 pixels to the left at 800 per unit, snapped";
    EXPECT_EQ(ends_, 0);
    // Far past the top: the drawn value holds at the bound.
    for (int x = 150; x >= -1200; x -= 150) {
        // At -1200 the pointer is 1500 pixels left of the press, 1.875 units, far above the 1.0
        // that is left up to the maximum. The pressed ruler still gets moves from outside the
        // window.
        QTest::mouseMove(window_.get(), QPoint(x, 38));
    }
    EXPECT_DOUBLE_EQ(ruler_->visualValue(), 2.0);
    QTest::mouseRelease(window_.get(), Qt::LeftButton, Qt::NoModifier, QPoint(-1200, 38));
    EXPECT_EQ(ends_, 1);
    EXPECT_DOUBLE_EQ(changes_.back(), 2.0);
}

// The focus border shows only while focus is the keyboard's, in the theme's
// medium corners; a press of the pointer focuses the ruler without it. The
// values a step would give are spoken, and none past a bound.
TEST_F(AdjustmentRulerWindow, TheFocusBorderIsTheKeyboardsAndTheStepValuesAreSpoken)
{
    setUp(1.0, 0.01, 2.0, 1.0);
    ruler_->setProperty("primaryColor", QColor(Qt::red));
    auto* theme = qobject_cast<ThemeAttached*>(qmlAttachedPropertiesObject<Theme>(ruler_, true));
    ASSERT_NE(theme, nullptr);
    EXPECT_EQ(ruler_->cornerRadius(), theme->data()->mdRadius());
    // Looks at the top edge 60 pixels in, clear of the rounded corner. The red primary colour set
    // above tells the border from the white behind it.
    const auto borderDrawn = [&] {
        const QImage shot = window_->grabWindow();
        const QColor top = shot.pixelColor(60, 0);
        return top.red() > 200 && top.green() < 120;
    };
    QTest::mouseClick(window_.get(), Qt::LeftButton, {}, QPoint(200, 60));
    ASSERT_TRUE(ruler_->hasActiveFocus());
    EXPECT_FALSE(ruler_->focusBorderShown());
    EXPECT_FALSE(borderDrawn()) << "a press of the pointer";

    QTest::keyClick(window_.get(), Qt::Key_Right);
    EXPECT_TRUE(ruler_->focusBorderShown());
    EXPECT_TRUE(QTest::qWaitFor(borderDrawn)) << "keyboard use";
    // The rounded corner leaves the very corner clear.
    EXPECT_EQ(window_->grabWindow().pixelColor(0, 0), QColor(Qt::white));

    const struct {
        double value;
        const char* up;
        const char* down;
    } steps[] = {{1.0, "1.01", "0.99"}, {2.0, "", "1.99"}, {0.01, "0.02", ""}};
    for (const auto& step : steps) {
        setUp(step.value, 0.01, 2.0, 1.0);
        EXPECT_EQ(ruler_->increasedValue(), QLatin1String(step.up)) << step.value;
        EXPECT_EQ(ruler_->decreasedValue(), QLatin1String(step.down)) << step.value;
    }
}

TEST_F(AdjustmentRulerWindow, AColourBandShowsEachStepsSwatchUnderItsTick)
{
    // Whole steps 0..2 at 64 pixels each, the middle step under the marker:
    // the band runs from x 104 to 296 with the green stop at the marker.
    setUp(1.0, 0.0, 2.0, 1.0);
    // Each swatch is centred on its step: with the marker at 200, red lies at 136, green at 200
    // and blue at 264, and half a step of 32 is added at either end.
    ruler_->setStep(1.0);
    ruler_->setProperty("pixelsPerUnit", 64.0);
    ruler_->setProperty("bandSwatches", QVariant::fromValue(QList<QColor>{QColor(Qt::red), QColor(Qt::green), QColor(Qt::blue)}));
    ruler_->setProperty("bandTickColors", QVariant::fromValue(QList<QColor>{QColor(Qt::black), QColor(Qt::black), QColor(Qt::black)}));
    AdjustmentRuler::setAnimationsDisabled(true);
    ruler_->setValue(1.0);
    QImage shot;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        shot = window_->grabWindow();
        // x 206 is six pixels off the marker and its black tick. The wait is needed because the
        // new band shows up in a later frame.
        return !shot.isNull() && shot.pixelColor(206, 20).green() > 200;
    })) << shot.pixelColor(206, 20).name().toStdString();
    const QColor middle = shot.pixelColor(206, 20);
    EXPECT_LT(middle.red(), 40) << "the green swatch lies at the band's middle";
    EXPECT_LT(middle.blue(), 60);
    EXPECT_GT(shot.pixelColor(150, 20).red(), middle.red()) << "towards the red step";
    EXPECT_EQ(shot.pixelColor(380, 20), QColor(Qt::white)) << "nothing beyond the last step";
    // A movement within a step crosses minor marks only; across one, a major.
    EXPECT_EQ(ruler_->classify(1.0, 1.1), RulerTick::none) << "no mark before 1.125";
    EXPECT_EQ(ruler_->classify(1.0, 1.2), RulerTick::minor);
    // A major mark lies between 1.2 and 1.6. On the way back it is crossed again, but the neutral
    // value 1.0 is reached too, and neutral outranks it.
    EXPECT_EQ(ruler_->classify(1.0, 1.6), RulerTick::major);
    EXPECT_EQ(ruler_->classify(1.6, 1.0), RulerTick::neutral);
}

} // namespace
} // namespace tarlo
