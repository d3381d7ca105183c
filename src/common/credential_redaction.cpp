#include "common/credential_redaction.h"

// Placeholder until the redaction patterns land.
namespace tarlo {
QString redactCredentials(const QString& text) { return text; }
QString redactServerAddresses(const QString& text, const QString&) { return text; }
QString redactForExport(const QString& text, const QString&) { return text; }
QUrl redactCredentialParameters(const QUrl& uri) { return uri; }
QUrl redactCredentialQuery(const QUrl& uri) { return uri; }
bool uriHasCredentials(const QUrl&) { return false; }
} // namespace tarlo
