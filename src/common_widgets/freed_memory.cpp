/*
 * Launches the release from a zero-delay timer tied to the context object, so nothing is launched
 * if that object dies first.
 */
#include "common_widgets/freed_memory.h"

#include "common/detached_task.h"
#include "common/freed_memory_release.h"

#include <QTimer>

namespace tarlo {

void releaseFreedMemorySoon(QObject* context)
{
    QTimer::singleShot(0, context, [] {
        launchDetached(FreedMemoryRelease::request(), QStringLiteral("releasing freed memory"));
    });
}

void FreedMemory::release()
{
    releaseFreedMemorySoon(this);
}

} // namespace tarlo
