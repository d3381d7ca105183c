#include "common_widgets/freed_memory.h"

#include "common/detached_task.h"
#include "common/freed_memory_release.h"

#include <QTimer>

namespace tarlo {

void FreedMemory::release()
{
    QTimer::singleShot(0, this, [] {
        launchDetached(FreedMemoryRelease::request(), QStringLiteral("releasing freed memory"));
    });
}

} // namespace tarlo
