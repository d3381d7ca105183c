#pragma once

#include <QString>
#include <QUrl>

namespace tarlo {

// The query keys that carry Subsonic or outside-service credentials.
bool isCredentialQueryKey(const QString& key);

// User-info removed and the credential parameters dropped; other parameters
// stay in order.
QUrl stripUrlCredentials(const QUrl& url);
// User-info removed and the credential values replaced by "REDACTED".
QUrl redactUrlCredentials(const QUrl& url);
// A URL as text for a log line: redacted as above, and through the
// foundation's redaction as well.
QString loggableUrl(const QUrl& url);

} // namespace tarlo
