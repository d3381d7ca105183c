// Points where the engine's later parts plug in.
#include "features/player/data/tarlo_audio_handler.h"

#include "common/app_logger.h"

namespace tarlo {

void TarloAudioHandler::recordAnomaly(const QString& kind, const QVariantMap&)
{
    // No anomaly recorder is attached to the engine yet.
    AppLogger::debug(QString::fromUtf8("Playback anomaly: ") + kind);
}

} // namespace tarlo
