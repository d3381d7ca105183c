#pragma once

#include "features/player/presentation/adjustment_range.h"

#include <QColor>
#include <QFont>
#include <QPointer>
#include <QQuickPaintedItem>
#include <QTimer>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace tarlo {

class ThemeAttached;

// The strongest tick mark a movement crossed.
enum class RulerTick { none, minor, major, neutral };

// The ruler's height at the user's text scale: 76, and 12 more per step of
// scale above 1, the scale term held to 0 … 3 (76 to 112).
double adjustmentRulerHeight(double textScale);

// The tape control of speed and pitch: ticks slide under a fixed centre
// marker. It snaps to hundredths (or to whole steps), reports each new value
// (`changed`) and the end of each gesture (`changeEnd`), and sweeps to values
// set from outside with haptic ticks. It never changes `value` itself.
class AdjustmentRuler : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double value READ value WRITE setValue NOTIFY inputsChanged)
    Q_PROPERTY(QString label MEMBER label_ NOTIFY inputsChanged)
    Q_PROPERTY(QString valueLabel MEMBER valueLabel_ NOTIFY inputsChanged)
    // Null or undefined: no bound on that side.
    Q_PROPERTY(QVariant minimum READ minimum WRITE setMinimum NOTIFY inputsChanged)
    Q_PROPERTY(QVariant maximum READ maximum WRITE setMaximum NOTIFY inputsChanged)
    Q_PROPERTY(double neutralValue MEMBER neutralValue_ NOTIFY inputsChanged)
    Q_PROPERTY(double pixelsPerUnit MEMBER pixelsPerUnit_ NOTIFY inputsChanged)
    Q_PROPERTY(int sweepGeneration READ sweepGeneration WRITE setSweepGeneration NOTIFY inputsChanged)
    Q_PROPERTY(bool linked MEMBER linked_ NOTIFY inputsChanged)
    // Null: hundredths.
    Q_PROPERTY(QVariant step READ step WRITE setStep NOTIFY inputsChanged)
    Q_PROPERTY(QColor outlineColor MEMBER outlineColor_ NOTIFY inputsChanged)
    Q_PROPERTY(QColor outlineVariantColor MEMBER outlineVariantColor_ NOTIFY inputsChanged)
    Q_PROPERTY(QColor primaryColor MEMBER primaryColor_ NOTIFY inputsChanged)
    Q_PROPERTY(QColor highlightColor MEMBER highlightColor_ NOTIFY inputsChanged)
    Q_PROPERTY(QFont labelFont MEMBER labelFont_ NOTIFY inputsChanged)
    // The user's text scale: the ruler's height and its labels follow it.
    Q_PROPERTY(double textScale READ textScale WRITE setTextScale NOTIFY inputsChanged)
    // Tick labels as a level of another unit: the value times labelScale,
    // rounded to 0.1 (whole values without decimals), a space and the unit.
    // 0 keeps the hundredths.
    Q_PROPERTY(double labelScale MEMBER labelScale_ NOTIFY inputsChanged)
    Q_PROPERTY(QString labelUnit MEMBER labelUnit_ NOTIFY inputsChanged)
    // Tick labels of a ruler of whole steps, one per step from the minimum:
    // a tick takes the label of its nearest step. Empty: the labels above.
    Q_PROPERTY(QStringList stepLabels MEMBER stepLabels_ NOTIFY inputsChanged)
    // RulerBand: one swatch and one tick colour per whole step from the
    // minimum (both lists of the same length); empty for no band.
    Q_PROPERTY(QList<QColor> bandSwatches MEMBER bandSwatches_ NOTIFY inputsChanged)
    Q_PROPERTY(QList<QColor> bandTickColors MEMBER bandTickColors_ NOTIFY inputsChanged)
    Q_PROPERTY(double bandRadius MEMBER bandRadius_ NOTIFY inputsChanged)
    Q_PROPERTY(double visualValue READ visualValue NOTIFY visualValueChanged)
    // The values a step up and a step down would give, as the tick labels
    // write them; empty where the range stops the step.
    Q_PROPERTY(QString increasedValue READ increasedValue NOTIFY inputsChanged)
    Q_PROPERTY(QString decreasedValue READ decreasedValue NOTIFY inputsChanged)
    // The focus border shows only while focus moves by keyboard.
    Q_PROPERTY(bool focusBorderShown READ focusBorderShown NOTIFY focusBorderChanged)
    Q_PROPERTY(bool sweeping READ sweeping NOTIFY visualValueChanged)
    Q_PROPERTY(bool animating READ animating NOTIFY visualValueChanged)

public:
    explicit AdjustmentRuler(QQuickItem* parent = nullptr);
    ~AdjustmentRuler() override;

    double value() const { return value_; }
    void setValue(double value);
    QVariant minimum() const;
    QVariant maximum() const;
    void setMinimum(const QVariant& value);
    void setMaximum(const QVariant& value);
    int sweepGeneration() const { return sweepGeneration_; }
    void setSweepGeneration(int generation);
    QVariant step() const { return step_ ? QVariant(*step_) : QVariant(); }
    void setStep(const QVariant& step);
    double textScale() const { return textScale_; }
    void setTextScale(double scale);
    double visualValue() const { return visual_; }
    bool sweeping() const { return sweeping_; }
    bool animating() const { return animation_.has_value(); }
    AdjustmentRange range() const { return range_; }
    QString increasedValue() const;
    QString decreasedValue() const;
    bool focusBorderShown() const { return hasActiveFocus() && keyboardHighlight_; }
    // The theme's medium corner radius: the clip and the focus border.
    double cornerRadius() const { return cornerRadius_; }

    // The value with two decimals (1.00, -0.50).
    Q_INVOKABLE static QString hundredthsLabel(double value);
    // The label of the tick at a value.
    Q_INVOKABLE QString tickLabel(double value) const;
    // What a movement from a to b crossed.
    RulerTick classify(double from, double to) const;
    // Whether a step of +1 or -1 would move the value.
    Q_INVOKABLE bool canStep(int direction) const;
    // The accessibility actions.
    Q_INVOKABLE void stepBy(int steps);

    void paint(QPainter* painter) override;
    void paintRuler(QPainter* painter);

    // The platform's reduced-motion setting; tests switch it.
    static void setAnimationsDisabled(bool disabled);
    // Milliseconds of the animation clock; a steady clock by default. Tests
    // give their own and drive frames with animationFrame().
    static void setClock(std::function<qint64()> nowMs);
    void animationFrame();

signals:
    void inputsChanged();
    void visualValueChanged();
    void changed(double value);
    void changeEnd();
    void focusBorderChanged();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseUngrabEvent() override;
    void itemChange(ItemChange change, const ItemChangeData& data) override;
    void componentComplete() override;

private:
    struct Animation {
        double from = 0;
        double to = 0;
        qint64 startMs = 0;
        qint64 durationMs = 0;
        bool easeInOutCubic = false;
    };

    int ticksPerUnit() const;
    void setKeyboardHighlight(bool keyboard);
    void readCornerRadius();
    QPointer<ThemeAttached> theme_;
    double cornerRadius_ = 12;
    // Keyboard focus moves (and key presses) set it; a press of the pointer clears it.
    bool keyboardHighlight_ = true;
    int labelInterval() const;
    int subdivisions() const;
    double stepFrom(double value, int n) const;
    double snap(double x) const;
    void commit(double x);
    void setVisual(double value);
    void stopAnimation();
    void startAnimation(double from, double to, qint64 durationMs, bool easeInOutCubic);
    void sweepTo(double x);
    void endDrag();
    void playHaptic(RulerTick tick, std::optional<qint64> timeMicros);
    void inputsUpdated(bool valueChanged, bool sweepChanged);

    double value_ = 0;
    AdjustmentRange range_;
    QString label_;
    QString valueLabel_;
    double neutralValue_ = 0;
    double pixelsPerUnit_ = 800;
    int sweepGeneration_ = 0;
    bool linked_ = false;
    std::optional<double> step_;
    QColor outlineColor_{Qt::gray};
    QColor outlineVariantColor_{Qt::lightGray};
    QColor primaryColor_{Qt::blue};
    QColor highlightColor_;
    QFont labelFont_;
    double textScale_ = 1;
    double labelScale_ = 0;
    QString labelUnit_;
    QStringList stepLabels_;
    QList<QColor> bandSwatches_;
    QList<QColor> bandTickColors_;
    double bandRadius_ = 8;

    double visual_ = 0;
    bool sweeping_ = false;
    double lastSweepPosition_ = 0;
    double wheelAccumulator_ = 0;
    std::optional<double> lastCommitted_;
    bool dragging_ = false;
    bool pressed_ = false;
    double pressX_ = 0;
    double lastDragX_ = 0;
    std::optional<qint64> lastMinorHapticMicros_;
    std::optional<Animation> animation_;
    QTimer frames_;
    bool wasEnabled_ = true;
};

} // namespace tarlo
