#pragma once

#include "common/app_logger.h"
#include "common/startup_timeline.h"
#include "support/task_runner.h"

#include <optional>

namespace tarlo::test {

// The latest entry of `event` on the logger's start-up timeline, once every
// pending write has reached the file.
inline std::optional<StartupTimelineEntry> lastStartupEvent(StartupEvent event)
{
    runTask(AppLogger::startupTimeline().waitUntilIdle());
    const auto entries =
        StartupTimeline::readEntries(AppLogger::startupTimeline().timelinePath(), kStartupTimelineMaxLines);
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        if (it->event == event) {
            return *it;
        }
    }
    return std::nullopt;
}

} // namespace tarlo::test
