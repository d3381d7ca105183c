/*
 * Recognizes an error object inside a JSON body and turns it into an exception value. fromBody
 * returns the value instead of throwing it, so callers can inspect the code first and choose
 * between retry, empty answer and throw. The code is accepted as a number or as text, and an
 * unreadable one becomes nullopt.
 */
#include "api/deezer_api_exception.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace tarlo {

namespace {

std::optional<qint64> codeOf(const QJsonValue& value)
{
    if (value.isDouble()) {
        const double number = value.toDouble();
        // Below 9.0e15 a double still holds whole numbers exactly and the cast cannot overflow. A
        // fraction is cut: 4.7 becomes 4.
        if (std::isfinite(number) && std::abs(number) < 9.0e15) {
            return static_cast<qint64>(std::trunc(number));
        }
        return std::nullopt;
    }
    if (value.isString()) {
        bool ok = false;
        // " 4 " reads as 4; "4x" and an empty string give nullopt.
        const qint64 parsed = value.toString().trimmed().toLongLong(&ok);
        return ok ? std::optional<qint64>(parsed) : std::nullopt;
    }
    return std::nullopt;
}

QString describe(const std::optional<qint64>& code, const std::optional<QString>& type)
{
    return QStringLiteral("DeezerApiException(code: %1, type: %2)")
        .arg(code ? QString::number(*code) : QStringLiteral("null"), type.value_or(QStringLiteral("null")));
}

} // namespace

DeezerApiException::DeezerApiException(std::optional<qint64> code, std::optional<QString> type)
    : std::runtime_error(describe(code, type).toStdString())
    , code_(code)
    , type_(std::move(type))
{
}

QString DeezerApiException::toString() const
{
    return describe(code_, type_);
}

std::optional<DeezerApiException> DeezerApiException::fromBody(const QByteArray& body)
{
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (!document.isObject()) {
        return std::nullopt;
    }
    const QJsonValue error = document.object().value(QStringLiteral("error"));
    if (!error.isObject()) {
        return std::nullopt;
    }
    const QJsonObject object = error.toObject();
    const QJsonValue type = object.value(QStringLiteral("type"));
    // An empty error object still yields an exception, with both parts null; what counts is that
    // "error" is an object.
    return DeezerApiException(codeOf(object.value(QStringLiteral("code"))),
                              type.isString() ? std::optional<QString>(type.toString()) : std::nullopt);
}

DeezerApiException DeezerApiException::formatError()
{
    return DeezerApiException(std::nullopt, QStringLiteral("FormatException"));
}

} // namespace tarlo
