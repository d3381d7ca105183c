/*
 * Decides whether a failed provider runs again and after what delay, by sorting the exception into
 * passing and final failures.
 */
#include "providers/provider_retry.h"

#include "api/external_http_client.h"
#include "api/subsonic_exception.h"
#include "common/timeout_exception.h"
#include "features/player/domain/playback_types.h"
#include "features/server/data/secure_credential_store.h"


namespace tarlo {
namespace {

bool isRetryable(const std::exception_ptr& error)
{
    // Rethrowing a null exception_ptr is undefined, so it is ruled out first.
    if (!error) {
        return false;
    }
    try {
        // Rethrowing lets the handlers pick by the exception's real type; a type without a handler
        // ends in the last one and is final.
        std::rethrow_exception(error);
    } catch (const SubsonicConnectionException&) {
        return true;
    } catch (const CredentialReadException&) {
        return true;
    } catch (const TimeoutException&) {
        return true;
    } catch (const PlaybackLoadTimeoutException&) {
        return true;
    } catch (const ExternalHttpException& http) {
        // The socket failed or a time-out ran out; an answer, a refusal or
        // a cancellation is final.
        switch (http.kind()) {
        case ExternalHttpException::Kind::connectTimeout:
        case ExternalHttpException::Kind::sendTimeout:
        case ExternalHttpException::Kind::receiveTimeout:
        case ExternalHttpException::Kind::connectionError:
            return true;
        default:
            return false;
        }
    } catch (const SubsonicGenericException& generic) {
        const auto code = generic.code();
        // An exception that carries no code is not retried.
        return code && (*code == 429 || *code == 502 || *code == 503 || *code == 504 || *code == 530);
    } catch (...) {
        return false;
    }
}

} // namespace

std::optional<std::chrono::milliseconds> tarloProviderRetry(int retryCount, const std::exception_ptr& error)
{
    if (retryCount >= 3 || !isRetryable(error)) {
        return std::nullopt;
    }
    // Counts 0, 1 and 2 give 200, 400 and 800 ms; from 3 on the check above stops it.
    return std::chrono::milliseconds(200 << retryCount);
}

} // namespace tarlo
