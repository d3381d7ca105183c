#pragma once

#include "common/error_description.h"

#include <QObject>
#include <QString>
#include <QVariantMap>

#include <optional>
#include <stdexcept>

namespace tarlo {

// Base of every failure raised by the audio player and its back ends.
class AudioException : public std::runtime_error, public NamedError {
public:
    explicit AudioException(const QString& message);
    QString message() const { return QString::fromStdString(what()); }
    const char* typeName() const override { return "AudioException"; }
};

// A failure reported by a back-end player: a code text ("error", "abort" or a
// number), a message and free details.
class PlatformException : public AudioException {
public:
    PlatformException(QString code, const QString& message, QVariantMap details = {});
    const QString& code() const { return code_; }
    const QVariantMap& details() const { return details_; }
    const char* typeName() const override { return "PlatformException"; }

private:
    QString code_;
    QVariantMap details_;
};

// An operation a back-end player does not offer.
class NotImplementedError : public AudioException {
public:
    using AudioException::AudioException;
    const char* typeName() const override { return "UnimplementedError"; }
};

class UnsupportedOperationError : public AudioException {
public:
    using AudioException::AudioException;
    const char* typeName() const override { return "UnsupportedError"; }
};

class AudioStateError : public AudioException {
public:
    using AudioException::AudioException;
    const char* typeName() const override { return "StateError"; }
};

// An index or range outside a playlist; raised before anything changes.
class AudioRangeError : public AudioException {
public:
    using AudioException::AudioException;
    const char* typeName() const override { return "RangeError"; }
};

class AudioFormatError : public AudioException {
public:
    using AudioException::AudioException;
    const char* typeName() const override { return "FormatException"; }
};

// Failures the playback engine handles.
class PlayerException : public AudioException {
public:
    PlayerException(int code, std::optional<QString> message);
    int code() const { return code_; }
    const std::optional<QString>& playerMessage() const { return message_; }
    const char* typeName() const override { return "PlayerException"; }
    bool operator==(const PlayerException& other) const
    {
        return code_ == other.code_ && message_ == other.message_;
    }

private:
    int code_;
    std::optional<QString> message_;
};

class PlayerInterruptedException : public AudioException {
public:
    explicit PlayerInterruptedException(std::optional<QString> message = QStringLiteral("Loading interrupted"));
    const std::optional<QString>& playerMessage() const { return message_; }
    const char* typeName() const override { return "PlayerInterruptedException"; }

private:
    std::optional<QString> message_;
};

class AudioFocusDeniedException : public AudioException {
public:
    AudioFocusDeniedException();
    const char* typeName() const override { return "AudioFocusDeniedException"; }
};

namespace playback_unavailable_enums {
Q_NAMESPACE
// Why no playback handler is there: the audio start-up is still loading,
// it failed and is being retried, or it finished without a handler.
enum class PlaybackUnavailableReason { initializing, startupFailed, unavailable };
Q_ENUM_NS(PlaybackUnavailableReason)
} // namespace playback_unavailable_enums

using playback_unavailable_enums::PlaybackUnavailableReason;

// The value name ("initializing", "startupFailed", "unavailable").
QString playbackUnavailableReasonName(PlaybackUnavailableReason reason);

// Playback was asked for while the playback engine is not available. Its
// text is the message when there is one, else the reason's name.
class PlaybackUnavailableException : public AudioException {
public:
    explicit PlaybackUnavailableException(PlaybackUnavailableReason reason,
                                          std::optional<QString> message = std::nullopt);
    PlaybackUnavailableReason reason() const { return reason_; }
    const std::optional<QString>& playbackMessage() const { return message_; }
    QString toString() const { return this->message(); }
    const char* typeName() const override { return "PlaybackUnavailableException"; }

private:
    PlaybackUnavailableReason reason_;
    std::optional<QString> message_;
};

} // namespace tarlo
