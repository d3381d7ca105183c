#pragma once

#include "audio/player_interface/player_messages.h"
#include "features/player/domain/playback_types.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <exception>
#include <optional>

namespace tarlo {

struct SongsTableData;

// The fixed deadlines and waiting windows of the engine.
struct TarloPlaybackTimeouts {
    std::chrono::milliseconds playerOperation{12'000};
    std::chrono::milliseconds progressWindow{8'000};
    bool allowDownloadExtension = true;
    std::chrono::milliseconds stallTimeout{12'000};
    std::chrono::milliseconds bufferingGrace{2'000};
    std::chrono::milliseconds fastSeekGuard{3'000};
    std::chrono::milliseconds deckCommand{4'000};
    std::chrono::milliseconds deckDisposal{4'000};
    std::chrono::milliseconds downloadingLoadCap{45'000};
    std::chrono::milliseconds seekLanding{25'000};
    std::chrono::milliseconds landingSettle{3'000};
    std::chrono::milliseconds selectionStart{8'000};
    std::chrono::milliseconds remoteSourceLoad{60'000};
    std::chrono::milliseconds focusRetryBudget{120'000};
    std::chrono::milliseconds recoveryBudget{600'000};
    std::chrono::milliseconds firstByteStall{60'000};
    std::chrono::milliseconds healthyPlayback{5'000};
    std::chrono::milliseconds restoreLimit{10'000};
    // A station that fails again this soon after recovering spends the same budget.
    std::chrono::milliseconds radioBudgetContinuity{60'000};
    std::chrono::milliseconds seekPreviewLifetime{10'000};
};

// Whether a failed load or deck error is worth retrying on the same source.
bool isTransientStreamError(const std::exception_ptr& error, bool mpvBackend);
bool isTransientPlayerErrorCode(int code, const QString& message, bool mpvBackend);

// Where the start index of the requested ids lands among the rows that were found.
int mapStartIndex(const QStringList& ids, int startIndex, const QList<SongsTableData>& rows);
int mapStartIndex(const QStringList& ids, int startIndex, const QStringList& rowIds);

// Where in the song a stream that starts part way through begins.
Micros positionOffsetOf(const std::optional<PlaybackQueueItem>& item);

} // namespace tarlo
