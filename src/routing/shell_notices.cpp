/*
 * Turns playback errors and mix results into the texts the shell shows, and tells which errors
 * call for the recovery sheet. The two playback functions rethrow the error they are given,
 * because an exception_ptr reveals its type only to a catch; both end in a catch-all, so the error
 * does not leave them. The mix functions map a kind or a count to a text and keep no state.
 */
#include "routing/shell_notices.h"

#include "audio/player_interface/audio_errors.h"
#include "features/player/domain/playback_types.h"
#include "routing/app_shell_state.h"

namespace tarlo {

QString playbackErrorMessage(const std::exception_ptr& error)
{
    // A null error throws nothing and ends, like an unknown exception type, at the general message
    // after the handlers.
    try {
        if (error) {
            std::rethrow_exception(error);
        }
    } catch (const PlaybackUnavailableException& unavailable) {
        switch (unavailable.reason()) {
        case PlaybackUnavailableReason::initializing:
            return QStringLiteral("Playback is still initializing. Try again in a moment.");
        case PlaybackUnavailableReason::startupFailed:
            return QStringLiteral("Playback is restarting. Try again in a moment.");
        case PlaybackUnavailableReason::unavailable:
            return QStringLiteral("Playback is unavailable right now.");
        }
    } catch (const PlaybackSourceUnavailableException&) {
        return QStringLiteral("Could not resolve an audio source. Check server session and connection.");
    } catch (...) {
    }
    return droppedSelectionMessage(std::nullopt);
}

bool opensPlaybackRecoverySheet(const std::exception_ptr& error)
{
    try {
        if (error) {
            std::rethrow_exception(error);
        }
    } catch (const PlaybackUnavailableException& unavailable) {
        // The third reason, unavailable, has the same exception type but answers false, so it
        // stays a notice.
        return unavailable.reason() == PlaybackUnavailableReason::initializing
            || unavailable.reason() == PlaybackUnavailableReason::startupFailed;
    } catch (...) {
    }
    return false;
}

QString mixStartedNoticeText(RecommendationMixKind kind, const QString& pendingText)
{
    bool number = false;
    // Surrounding blanks are ignored: " 12 " counts as 12. A text that is no whole number, or one
    // too large for an int, counts as 0.
    const int parsed = pendingText.trimmed().toInt(&number);
    const int count = number ? parsed : 0;
    if (count == 0) {
        return QStringLiteral("No similar tracks found.");
    }
    const QString name = kind == RecommendationMixKind::instantMix ? QStringLiteral("Instant Mix")
                                                                   : QStringLiteral("Same Vibes");
    if (count == 1) {
        return name + QStringLiteral(" started — 1 similar track queued.");
    }
    // arg binds to the literal before the name is joined on, so only the literal's %1 is replaced:
    // 3 gives "Instant Mix started — 3 similar tracks queued."
    return name + QStringLiteral(" started — %1 similar tracks queued.").arg(count);
}

QString sameVibesErrorText(SameVibesErrorKind error)
{
    switch (error) {
    case SameVibesErrorKind::unsupported:
        return QStringLiteral("Your server doesn't support similar-track lookups.");
    case SameVibesErrorKind::networkError:
        return QStringLiteral("Couldn't start Same Vibes.");
    case SameVibesErrorKind::invalidKey:
        return QStringLiteral("Last.fm rejected the API key. Update it in Settings and retry.");
    case SameVibesErrorKind::rateLimited:
        // Leaves for the text after the switch, which also gives a value outside the enum an
        // answer.
        break;
    }
    return QStringLiteral("Last.fm is limiting requests. Try again later.");
}

QString instantMixErrorText(InstantMixErrorKind error)
{
    return error == InstantMixErrorKind::unsupported ? QStringLiteral("Your server doesn't support Instant Mix.")
                                                     : QStringLiteral("Couldn't start Instant Mix.");
}

} // namespace tarlo
