/*
 * Turns a session transition into text and holds the current one, announcing only real changes.
 */
#include "features/server/domain/session_transition.h"

#include <QMetaEnum>

namespace tarlo {

QString sessionTransitionName(SessionTransition transition)
{
    return QStringLiteral("SessionTransition.")
        + QString::fromLatin1(QMetaEnum::fromType<SessionTransition>().valueToKey(static_cast<int>(transition)));
}

void SessionTransitionController::set(SessionTransition state)
{
    if (state_ == state) {
        return;
    }
    // Stored first, so slots that call state() see the new value.
    state_ = state;
    emit changed(state_);
}

} // namespace tarlo
