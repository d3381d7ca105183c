#pragma once

#include "api/models/lyrics_models.h"
#include "common/required_hook.h"

#include <QString>

#include <chrono>
#include <optional>

namespace tarlo {

// What the host gives the lyrics view; an update replaces all of it.
struct LyricsDisplayInputs {
    LyricsList lyrics;
    // The start of the line being sung; negative while none has started.
    std::chrono::microseconds position{-1};
    RequiredHook<void(std::chrono::microseconds)> onSeek;
    std::optional<QString> sourceLabel;
    std::optional<QString> attribution;
    bool instrumental = false;
};

// The lyrics view as its host feeds it.
class LyricsDisplayTarget {
public:
    virtual ~LyricsDisplayTarget() = default;
    virtual void update(LyricsDisplayInputs inputs) = 0;
};

} // namespace tarlo
