#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace tarlo {

// The view state of one queue row's swipe-to-remove: which haptic a swipe
// update plays, when a confirmed swipe stops counting, and that a removal
// runs once however often it is asked for (swipe, button, accessibility).
class QueueRowSwipe : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool swiping READ swiping NOTIFY swipingChanged)
    Q_PROPERTY(bool dismissConfirmed READ dismissConfirmed NOTIFY stateChanged)
    Q_PROPERTY(bool thresholdReached READ thresholdReached NOTIFY stateChanged)
    Q_PROPERTY(bool removing READ removing NOTIFY stateChanged)
    Q_PROPERTY(double threshold READ threshold CONSTANT)

public:
    // Of the row's width.
    static constexpr double kDismissThreshold = 0.45;

    using QObject::QObject;

    bool swiping() const { return swiping_; }
    bool dismissConfirmed() const { return dismissConfirmed_; }
    bool thresholdReached() const { return thresholdReached_; }
    bool removing() const { return removing_; }
    double threshold() const { return kDismissThreshold; }

    // The swipe moved to `progress` (0 … 1 of the width).
    Q_INVOKABLE void update(double progress);
    // The swipe was let go: true when it was past the threshold, and then
    // the row animates out and removes itself.
    Q_INVOKABLE bool release();
    // False when a removal already runs; else the row collapses and the
    // swipe ends.
    Q_INVOKABLE bool beginRemoval();
    // The removal answered: the row shows again unless it was removed (the
    // list then no longer builds it).
    Q_INVOKABLE void endRemoval();

signals:
    // True while the row is being swiped, false when that stops.
    void swipingChanged(bool swiping);
    void stateChanged();

private:
    void setSwiping(bool swiping);

    bool swiping_ = false;
    bool dismissConfirmed_ = false;
    bool thresholdReached_ = false;
    bool removing_ = false;
    // Where the last update stood, also while a confirmed swipe animates.
    bool lastReached_ = false;
};

} // namespace tarlo
