#pragma once

#include <QObject>
#include <QString>

namespace tarlo {

namespace session_transitions {
Q_NAMESPACE
enum class SessionTransition { idle, stoppingSync, clearingData, finishing };
Q_ENUM_NS(SessionTransition)
} // namespace session_transitions
using session_transitions::SessionTransition;

QString sessionTransitionName(SessionTransition transition); // "SessionTransition.idle"

// The progress of a sign-out for the screens; idle between sign-outs. Only
// the sign-out sequence sets it.
class SessionTransitionController : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    SessionTransition state() const { return state_; }
    void set(SessionTransition state);

signals:
    void changed(SessionTransition state);

private:
    SessionTransition state_ = SessionTransition::idle;
};

} // namespace tarlo
