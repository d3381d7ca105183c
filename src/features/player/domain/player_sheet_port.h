#pragma once

#include <QObject>

#include <functional>

namespace tarlo {

// The player overlays as a body inside the now-playing sheet follows them:
// whether the sheet is expanded, and a call on each change.
class PlayerSheetPort {
public:
    virtual ~PlayerSheetPort() = default;
    virtual bool nowPlayingExpanded() const = 0;
    // Runs onChange (while context lives) whenever the overlays change.
    virtual QMetaObject::Connection watchSheet(QObject* context, std::function<void()> onChange) = 0;
};

} // namespace tarlo
