#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QVariant>

#include <optional>
#include <utility>

namespace tarlo {

// The settings row as its column map: column name to stored SQL value
// (integers and truth values as numbers, reals as doubles, texts as
// strings). A NULL column is absent from the map. This is the form in
// which the data-access object hands the row to the settings code.
struct SettingsRow {
    QHash<QString, QVariant> columns;

    bool has(const QString& column) const { return columns.contains(column); }
    QVariant value(const QString& column) const { return columns.value(column); }
    SettingsRow with(const QString& column, const QVariant& value) const;
    SettingsRow without(const QString& column) const;

    bool operator==(const SettingsRow&) const = default;
};

// Column values to write, in order; a null QVariant writes NULL.
using SettingsColumnValues = QList<std::pair<QString, QVariant>>;

} // namespace tarlo
