#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

namespace tarlo {

// What a step button beside a ruler does: a press steps once, a long press
// repeats every 120 ms until released or until a step is refused, and the
// end of each gesture is reported once.
class RulerStepButton : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool enabled READ enabled NOTIFY changed)
    Q_PROPERTY(QString tooltip READ tooltip NOTIFY changed)
    Q_PROPERTY(bool repeating READ repeating NOTIFY changed)

public:
    static constexpr std::chrono::milliseconds kRepeatInterval{120};

    struct Actions {
        // True when a step was taken.
        std::function<bool()> onStep;
        std::function<void()> onEnd;
        // The selection click of a taken step, when the haptics allow steppers.
        std::function<void()> click;
    };

    explicit RulerStepButton(Actions actions, QObject* parent = nullptr);
    ~RulerStepButton() override;

    bool enabled() const { return enabled_; }
    QString tooltip() const { return tooltip_; }
    bool repeating() const { return timer_.isActive(); }
    void update(bool enabled, const QString& tooltip);

    Q_INVOKABLE void press();
    Q_INVOKABLE void longPressStart();
    Q_INVOKABLE void longPressEnd();
    // The repeat timer's tick (tests drive it without waiting).
    void repeatTick();

signals:
    void changed();

private:
    bool step();
    void stopRepeat();

    Actions actions_;
    bool enabled_ = false;
    QString tooltip_;
    QTimer timer_;
};

} // namespace tarlo
