#pragma once

#include "common/completer.h"
#include "common/state_cell.h"

#include <QPointer>

#include <qcoro/qcorotask.h>

#include <memory>

namespace tarlo {

// Resumes after the cell's next change, or once the cell is gone. Unlike
// qCoro(cell, &StateCell::changed), whose queued slot keeps a pointer into
// the waiting frame, a second change posted before the first resumed the
// waiter reaches only a shared completer: nothing freed is touched.
inline QCoro::Task<void> nextChangeOf(QPointer<StateCell> cell)
{
    if (!cell) {
        co_return;
    }
    Completer<Unit> changed;
    auto connections = std::make_shared<std::pair<QMetaObject::Connection, QMetaObject::Connection>>();
    auto done = [changed, connections] {
        QObject::disconnect(connections->first);
        QObject::disconnect(connections->second);
        changed.complete(Unit{});
    };
    connections->first = QObject::connect(cell.data(), &StateCell::changed, cell.data(), done);
    connections->second = QObject::connect(cell.data(), &QObject::destroyed, done);
    co_await changed.wait();
}

} // namespace tarlo
