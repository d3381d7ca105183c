#pragma once

#include <QString>

namespace tarlo {

// Told by the application state container when it creates or disposes one
// of its cells. The container is created with a list of these (empty in the
// program as shipped).
class StateContainerObserver {
public:
    virtual ~StateContainerObserver() = default;
    virtual void didAddCell(const QString& cellName) { Q_UNUSED(cellName) }
    virtual void didDisposeCell(const QString& cellName) { Q_UNUSED(cellName) }
};

} // namespace tarlo
