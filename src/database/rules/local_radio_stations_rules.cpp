/*
 * Stores radio stations in a local table and lists them by name. Saving checks and trims all input
 * before it prepares the statement, then inserts or updates in a single upsert, so a refused
 * station leaves the table as it was.
 */
#include "database/rules/local_radio_stations_rules.h"

#include "database/sqlite/connection.h"
#include "database/tables/column_codec.h"
#include "utils/hosted_http_uri.h"
#include "database/tables/database_tables.h"

#include <QUrl>
#include <QUuid>

namespace tarlo {

QString newLocalId()
{
    // The UUID is written without braces, giving "local:" followed by 36 characters.
    return QStringLiteral("local:") + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

namespace {

// The trimmed address, when it is an absolute http(s) URL with a host.
QString checkedAddress(const QString& text)
{
    const QString address = text.trimmed();
    // Strict mode rejects malformed text, such as a space inside the address, which QUrl's default
    // mode would try to repair. The caller gets the trimmed text back, not QUrl's rewritten form.
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || !isHostedHttpUri(url)) {
        throw InvalidRadioStationException(kAbsoluteHttpUrlRequiredMessage);
    }
    return address;
}

} // namespace

QString saveRadioStation(Connection& connection, const std::optional<QString>& id, const QString& name,
                         const QString& streamUrl, const std::optional<QString>& homePageUrl)
{
    const QString trimmedName = name.trimmed();
    if (trimmedName.isEmpty()) {
        throw InvalidRadioStationException(kStationNameRequiredMessage);
    }
    const QString stream = checkedAddress(streamUrl);
    std::optional<QString> homePage;
    // A missing or blank home page skips the address check; any other text has to pass the same
    // check as the stream.
    if (homePageUrl && !homePageUrl->trimmed().isEmpty()) {
        homePage = checkedAddress(*homePageUrl);
    }
    const QString stationId = id.value_or(newLocalId());
    // A known id is updated in place. All three columns are overwritten, so saving without a home
    // page sets an earlier one to NULL.
    Statement upsert = connection.prepare(QStringLiteral(
        "INSERT INTO local_radio_stations (id, name, stream_url, home_page_url) VALUES (?, ?, ?, ?) "
        "ON CONFLICT (id) DO UPDATE SET name = excluded.name, stream_url = excluded.stream_url, "
        "home_page_url = excluded.home_page_url"));
    upsert.bindText(1, stationId);
    upsert.bindText(2, trimmedName);
    upsert.bindText(3, stream);
    upsert.bindOptional(4, homePage);
    upsert.run();
    return stationId;
}

QList<LocalRadioStationsTableData> radioStations(Connection& connection)
{
    // The id settles names that differ only in case, which keeps the order stable between calls.
    // NOCASE folds ASCII letters only.
    Statement select =
        connection.prepare(QStringLiteral("SELECT * FROM local_radio_stations ORDER BY name COLLATE NOCASE ASC, id ASC"));
    const LocalRadioStationsTable& table = tablesOf(connection).localRadioStationsTable();
    QList<LocalRadioStationsTableData> rows;
    while (select.step() == StepResult::Row) {
        rows.append(table.map(select));
    }
    return rows;
}

} // namespace tarlo
