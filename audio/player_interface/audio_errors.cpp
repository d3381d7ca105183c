/*
 * Builds the text of each audio exception in its constructor and passes it to the common base,
 * while some classes also keep the raw code, reason or optional message for handlers.
 */
#include "audio/player_interface/audio_errors.h"

#include <QMetaEnum>

namespace tarlo {

AudioException::AudioException(const QString& message)
    : std::runtime_error(message.toStdString())
{
}

PlatformException::PlatformException(QString code, const QString& message, QVariantMap details)
    : AudioException(message)
    , code_(std::move(code))
    , details_(std::move(details))
{
}

// Code 3 with "x" gives "(3) x". Without a message the text is "(3) ", and playerMessage() stays
// empty. The base is built first, so it copies message before the member takes it over.
PlayerException::PlayerException(int code, std::optional<QString> message)
    : AudioException(QStringLiteral("(%1) %2").arg(code).arg(message.value_or(QString())))
    , code_(code)
    , message_(std::move(message))
{
}

PlayerInterruptedException::PlayerInterruptedException(std::optional<QString> message)
    : AudioException(message.value_or(QStringLiteral("Loading interrupted")))
    , message_(std::move(message))
{
}

AudioFocusDeniedException::AudioFocusDeniedException()
    : AudioException(QStringLiteral("Audio focus denied"))
{
}

// A number outside the enum has no key and gives an empty string.
QString playbackUnavailableReasonName(PlaybackUnavailableReason reason)
{
    return QString::fromLatin1(QMetaEnum::fromType<PlaybackUnavailableReason>().valueToKey(static_cast<int>(reason)));
}

PlaybackUnavailableException::PlaybackUnavailableException(PlaybackUnavailableReason reason,
                                                           std::optional<QString> message)
    : AudioException(message.value_or(playbackUnavailableReasonName(reason)))
    , reason_(reason)
    , message_(std::move(message))
{
}

} // namespace tarlo
