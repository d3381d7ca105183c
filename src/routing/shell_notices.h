#pragma once

#include <QString>

#include <exception>

namespace tarlo {

// The notice of a failed playback action (the error it wraps).
QString playbackErrorMessage(const std::exception_ptr& error);
// Whether the error asks for the recovery sheet instead of a notice:
// playback still initializing or restarting.
bool opensPlaybackRecoverySheet(const std::exception_ptr& error);

enum class RecommendationMixKind { instantMix, sameVibes };
enum class SameVibesErrorKind { unsupported, networkError, invalidKey, rateLimited };
enum class InstantMixErrorKind { networkError, unsupported };

// The success notice of a mix's pending text (a count; not a number is 0).
QString mixStartedNoticeText(RecommendationMixKind kind, const QString& pendingText);
QString sameVibesErrorText(SameVibesErrorKind error);
QString instantMixErrorText(InstantMixErrorKind error);

} // namespace tarlo
