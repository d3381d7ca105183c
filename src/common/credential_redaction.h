#pragma once

#include <QString>
#include <QUrl>

namespace tarlo {

// Pure text operations that keep credentials and server addresses out of
// logs, console output and saved reports.
QString redactCredentials(const QString& text);
QString redactServerAddresses(const QString& text, const QString& host = {});
QString redactForExport(const QString& text, const QString& host = {});

QUrl redactCredentialParameters(const QUrl& uri);
QUrl redactCredentialQuery(const QUrl& uri);
bool uriHasCredentials(const QUrl& uri);

} // namespace tarlo
