#pragma once

#include "common/error_description.h"

#include <QDateTime>
#include <QString>

#include <optional>
#include <stdexcept>

namespace tarlo {

// Every failure of a Subsonic call is one of these; callers tell them apart
// by class, and stored error kinds use typeName().
class SubsonicException : public std::runtime_error, public NamedError {
public:
    explicit SubsonicException(const QString& message);

    const QString& message() const { return message_; }
    const char* typeName() const override { return "SubsonicException"; }

private:
    QString message_;
};

// A failure the server reported (an error envelope or an HTTP status).
class SubsonicApiException : public SubsonicException {
public:
    SubsonicApiException(const QString& message, std::optional<int> code = std::nullopt,
                         std::optional<QDateTime> retryAfter = std::nullopt,
                         std::optional<int> httpStatus = std::nullopt);

    std::optional<int> code() const { return code_; }
    std::optional<QDateTime> retryAfter() const { return retryAfter_; }
    // The HTTP status of an error answer; none for an error envelope that
    // came with a success status.
    std::optional<int> httpStatus() const { return httpStatus_; }
    const char* typeName() const override { return "SubsonicApiException"; }

private:
    std::optional<int> code_;
    std::optional<QDateTime> retryAfter_;
    std::optional<int> httpStatus_;
};

#define TARLO_SUBSONIC_API_EXCEPTION(Name)                                                                  \
    class Name : public SubsonicApiException {                                                              \
    public:                                                                                                 \
        using SubsonicApiException::SubsonicApiException;                                                   \
        const char* typeName() const override { return #Name; }                                             \
    };

TARLO_SUBSONIC_API_EXCEPTION(SubsonicAuthException)                // error 40
TARLO_SUBSONIC_API_EXCEPTION(SubsonicTokenAuthUnsupportedException) // error 41
TARLO_SUBSONIC_API_EXCEPTION(SubsonicForbiddenException)           // error 50
TARLO_SUBSONIC_API_EXCEPTION(SubsonicNotFoundException)            // error 70 or HTTP 404
TARLO_SUBSONIC_API_EXCEPTION(SubsonicGenericException)
TARLO_SUBSONIC_API_EXCEPTION(SubsonicInsecureLegacyAuthException)

#undef TARLO_SUBSONIC_API_EXCEPTION

class SubsonicConnectionException : public SubsonicException {
public:
    using SubsonicException::SubsonicException;
    const char* typeName() const override { return "SubsonicConnectionException"; }
};

// A change was sent and no answer came back: the server may or may not have
// made it. It is never sent again by itself; callers that can read the item
// back decide from what the server now holds.
class SubsonicWriteOutcomeUnknownException : public SubsonicConnectionException {
public:
    using SubsonicConnectionException::SubsonicConnectionException;
    const char* typeName() const override { return "SubsonicWriteOutcomeUnknownException"; }
};

class SubsonicIncompleteResponseException : public SubsonicException {
public:
    SubsonicIncompleteResponseException(const QString& message, bool invalidResponse = false);

    // True when the answer contradicts the request; false when it is only
    // incomplete.
    bool invalidResponse() const { return invalidResponse_; }
    const char* typeName() const override { return "SubsonicIncompleteResponseException"; }

private:
    bool invalidResponse_;
};

class SubsonicResponseBudgetExceededException : public SubsonicException {
public:
    using SubsonicException::SubsonicException;
    const char* typeName() const override { return "SubsonicResponseBudgetExceededException"; }
};

class SubsonicSyncLimitException : public SubsonicException {
public:
    SubsonicSyncLimitException(const QString& message, const QString& limitKind);

    const QString& limitKind() const { return limitKind_; }
    const char* typeName() const override { return "SubsonicSyncLimitException"; }

private:
    QString limitKind_;
};

// A response whose JSON has the wrong shape for the record being read (a
// required field missing, a value of the wrong type, a malformed date).
class SubsonicResponseFormatException : public SubsonicException {
public:
    using SubsonicException::SubsonicException;
    const char* typeName() const override { return "SubsonicResponseFormatException"; }
};

} // namespace tarlo
