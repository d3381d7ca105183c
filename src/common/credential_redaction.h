#pragma once

#include <QString>
#include <QUrl>
#include <QVariant>

#include <nlohmann/json_fwd.hpp>

#include <functional>

namespace tarlo {

// Pure text operations that keep credentials and server addresses out of
// logs, console output and saved reports. All of them are reentrant and never
// fail on any text (lone surrogates included).
QString redactCredentials(const QString& text);
QString redactServerAddresses(const QString& text, const QString& host = {});
QString redactForExport(const QString& text, const QString& host = {});

// Pretty-printed JSON (two blanks per level) with every text, key included,
// passed through redactForExport. The ordered form keeps member order; the
// QVariant form accepts maps, lists, texts, numbers, booleans and date-times.
QString redactJsonForExport(const nlohmann::ordered_json& value, const QString& host = {});
// The same value with every text (member names included) passed through
// redactCredentials, for JSON that is stored.
nlohmann::ordered_json redactJsonCredentials(const nlohmann::ordered_json& value);
QString redactJsonForExport(const QVariant& value, const QString& host = {});

// The query parameters that carry credentials: Subsonic's "u", "t", "s" and
// "p", and the "apiKey"/"api_key" of other services. Every check matches
// them in any letter case: a value sent as "U=" or "APIKEY=" is as secret.
const QStringList& credentialQueryKeys();
bool isCredentialQueryKey(QStringView name);

QUrl redactCredentialParameters(const QUrl& uri);
QUrl redactCredentialQuery(const QUrl& uri);
bool uriHasCredentials(const QUrl& uri);
// A URL as text that may leave the request that used it (a log line, a
// signal, an error, a stored text): redactCredentialQuery, then
// redactCredentials over the text.
QString loggableUrl(const QUrl& url);

// The console path. Every line this process writes to the console goes
// through redactCredentials first: consolePrint is the sink for plain printed
// text (standard output), and the Qt message handler installed by
// installRedactedConsole covers qDebug/qInfo/qWarning/qCritical (standard error).
void consolePrint(const QString& text);
void installRedactedConsole();
// Installs the redacting console and runs the operation inside it.
int runWithRedactedPrint(const std::function<int()>& operation);

// The handler of uncaught errors: records "Unhandled Exception: <error>" with
// the stack trace in the logger and prints the redacted report line by line.
// Returns true: the error counts as handled.
bool reportUncaughtErrorRedacted(const QString& error, const QString& stackTrace);

} // namespace tarlo
