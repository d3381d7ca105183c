#pragma once

#include <QList>
#include <QPair>
#include <QString>

namespace tarlo {

struct MpvObserverLoopResult {
    qint64 events = 0;
    qint64 positionReports = 0;
    double seconds = 0;
};

// Plays one file on a bare mpv handle that observes the same properties as
// the player, draining events in a blocking loop until the file ends: the
// baseline the player's event handling is measured against.
MpvObserverLoopResult runMpvObserverLoop(const QString& file, const QList<QPair<QString, QString>>& options);

} // namespace tarlo
