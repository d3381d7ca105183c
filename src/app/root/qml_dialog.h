#pragma once

#include <QPointer>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

class QQuickItem;

namespace tarlo {

// Opens the dialog of `file` (in qrc:/tarlo/qml) over the screen and waits
// until it has closed. `closing` names its closing signal, with one int or
// one bool: SIGNAL(finished(int)) or SIGNAL(answered(bool)). The answer is
// what that signal carried, or nothing when the dialog did not load or went
// without closing (its screen was destroyed). The dialog belongs to the
// screen while it is open, so it ends with it.
QCoro::Task<QVariant> runQmlDialog(QPointer<QQuickItem> screen, QString file, QVariantMap properties,
                                   const char* closing);

} // namespace tarlo
