/*
 * Turns stored JSON text into a ServerCapabilities and returns what the caller's question says
 * about it.
 */
#include "api/models/capabilities_json.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace tarlo {

bool tryParseJsonObject(const std::optional<QString>& text,
                        const std::function<bool(const ServerCapabilities&)>& question)
{
    if (!text || text->trimmed().isEmpty()) {
        return false;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text->toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return false;
    }
    // The question runs at most once, and its own exceptions reach the caller too.
    return question(ServerCapabilities::fromJson(document.object()));
}

} // namespace tarlo
