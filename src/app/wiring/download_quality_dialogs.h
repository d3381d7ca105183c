#pragma once

#include "features/downloads/domain/download_quality_prompt.h"

#include <QPointer>
#include <QStringList>

#include <qcoro/qcorotask.h>

class QQuickItem;

namespace tarlo {

// The quality step's dialogs over a screen: the picker and the always-use
// question from the app's QML, shown in the screen's window. A screen that
// goes away takes an open dialog with it, which counts as a dismissal.
DownloadQualityDialogs downloadQualityDialogsOver(QQuickItem* screen);

class AppGraph;
// A ranked page's Download: the quality step over the screen, then the
// songs queued one by one; the notice goes to the screen while it is there.
QCoro::Task<void> downloadRankedSongsOver(AppGraph* graph, QPointer<QObject> owner, QStringList songIds);

} // namespace tarlo
