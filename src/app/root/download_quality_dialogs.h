#pragma once

#include "features/downloads/domain/download_quality_prompt.h"

class QQuickItem;

namespace tarlo {

// The quality step's dialogs over a screen: the picker and the always-use
// question from the app's QML, shown in the screen's window. A screen that
// goes away takes an open dialog with it, which counts as a dismissal.
DownloadQualityDialogs downloadQualityDialogsOver(QQuickItem* screen);

} // namespace tarlo
