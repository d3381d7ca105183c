#pragma once

#include "common/error_description.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <stdexcept>

namespace tarlo {

// An error object in an otherwise successful Deezer answer.
class DeezerApiException : public std::runtime_error, public NamedError {
public:
    DeezerApiException(std::optional<qint64> code, std::optional<QString> type);

    const std::optional<qint64>& code() const { return code_; }
    const std::optional<QString>& type() const { return type_; }
    const char* typeName() const override { return "DeezerApiException"; }
    // "DeezerApiException(code: <code>, type: <type>)"; a missing part is null.
    QString toString() const;

    // The error object under "error" of a JSON object body, or none.
    static std::optional<DeezerApiException> fromBody(const QByteArray& body);
    // Thrown for a body that is not a JSON object at all.
    static DeezerApiException formatError();

    static constexpr qint64 kQuotaCode = 4;
    static constexpr qint64 kNoDataCode = 800;

private:
    std::optional<qint64> code_;
    std::optional<QString> type_;
};

} // namespace tarlo
