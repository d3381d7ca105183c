#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace tarlo {

// Brings the current row of a queue list into the middle of the viewport
// when the list opens, and keeps it there for 1.2 s while the list settles,
// unless the listener touches the list. Later track changes do not move the
// list: the centering runs once per opening. The view calls pass() on every
// frame while `active` and positions the row when it answers true.
class QueueRowCentering : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int currentIndex READ currentIndex WRITE setCurrentIndex NOTIFY currentIndexChanged)
    Q_PROPERTY(bool active READ active NOTIFY activeChanged)
    Q_PROPERTY(bool userInteracted READ userInteracted NOTIFY activeChanged)
    Q_PROPERTY(double elapsedMs READ elapsedMs NOTIFY elapsedChanged)

public:
    static constexpr double kSettleMs = 1200;

    using QObject::QObject;

    int currentIndex() const { return currentIndex_; }
    // -1: none. The first index given starts the centering.
    void setCurrentIndex(int index);
    bool active() const { return active_; }
    bool userInteracted() const { return userInteracted_; }
    double elapsedMs() const { return elapsedMs_; }

    // One frame, `frameMs` after the first one: true when the row is to be
    // centred now; the centering ends after 1.2 s or a touch.
    Q_INVOKABLE bool pass(double frameMs);
    // A pointer went down on the list or a wheel turned over it.
    Q_INVOKABLE void touch();

signals:
    void currentIndexChanged();
    void activeChanged();
    void elapsedChanged();
    void finished();

private:
    void finish();

    int currentIndex_ = -1;
    bool scheduled_ = false;
    bool active_ = false;
    bool userInteracted_ = false;
    double elapsedMs_ = 0;
};

} // namespace tarlo
