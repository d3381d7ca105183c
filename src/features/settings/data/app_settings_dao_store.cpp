/*
 * Sits between the settings code and the data-access object. Column writes pass through
 * changeOf(), which turns a map keyed by SQL column name into a typed change set; reads pass
 * through rowOf(), which flattens a record into such a map. Both visit the table's fields, and the
 * templates above them pick the conversion for each field's type at compile time.
 */
#include "features/settings/data/app_settings_dao_store.h"

namespace tarlo {

namespace {

// Bool counts as whole here, so the integer and double branches of convert() rule it out
// themselves.
bool isWholeNumber(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Bool:
        return true;
    default:
        return false;
    }
}

// The value for a field of type T, or the reason it cannot be one.
template <typename T>
std::optional<T> convert(const QVariant& value, QString& why)
{
    // Each refusal must fill why, because changeOf() recognises a failure only by that text.
    if constexpr (std::is_same_v<T, qint64>) {
        if (isWholeNumber(value) && value.typeId() != QMetaType::Bool) {
            return value.toLongLong();
        }
        why = QStringLiteral("Not an integer");
    } else if constexpr (std::is_same_v<T, bool>) {
        if (value.typeId() == QMetaType::Bool) {
            return value.toBool();
        }
        // A whole 0 or 1 also passes as a truth value: 1 gives true, 2 is refused.
        if (isWholeNumber(value) && (value.toLongLong() == 0 || value.toLongLong() == 1)) {
            return value.toLongLong() == 1;
        }
        why = QStringLiteral("Not a truth value");
    } else if constexpr (std::is_same_v<T, double>) {
        if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float
            || (isWholeNumber(value) && value.typeId() != QMetaType::Bool)) {
            return value.toDouble();
        }
        why = QStringLiteral("Not a number");
    } else if constexpr (std::is_same_v<T, QString>) {
        if (value.typeId() == QMetaType::QString) {
            return value.toString();
        }
        why = QStringLiteral("Not a text");
    } else {
        // The row key and the write stamp belong to the data-access object.
        why = QStringLiteral("Set by the data-access object");
    }
    return std::nullopt;
}

// On failure member stays as it was and why is filled. An invalid QVariant stands for NULL: an
// optional field is assigned an empty optional, which is not the same as leaving the column out of
// the map.
template <typename F>
void assignField(Value<F>& member, const QVariant& value, QString& why)
{
    if constexpr (IsOptional<F>::value) {
        if (!value.isValid()) {
            member = F();
            return;
        }
        if (auto converted = convert<typename F::value_type>(value, why)) {
            member = F(*converted);
        }
    } else {
        if (!value.isValid()) {
            why = QStringLiteral("This column cannot hold NULL");
            return;
        }
        if (auto converted = convert<F>(value, why)) {
            member = *converted;
        }
    }
}

// An empty optional adds no entry, so a NULL column is missing from the map. Times become whole
// seconds: 1500 ms after the epoch gives 1.
template <typename F>
void putField(SettingsRow& row, const QString& column, const F& field)
{
    if constexpr (IsOptional<F>::value) {
        if (field) {
            putField(row, column, *field);
        }
    } else if constexpr (std::is_same_v<F, QDateTime>) {
        row.columns.insert(column, QVariant::fromValue<qint64>(field.toSecsSinceEpoch()));
    } else if constexpr (std::is_same_v<F, qint64>) {
        row.columns.insert(column, QVariant::fromValue<qint64>(field));
    } else {
        row.columns.insert(column, QVariant::fromValue(field));
    }
}

} // namespace

// Only the reference is kept, so dao must outlive this store.
AppSettingsDaoStore::AppSettingsDaoStore(AppSettingsDao& dao)
    : dao_(dao)
{
}

std::optional<SettingsRow> AppSettingsDaoStore::rowOf(const std::optional<AppSettingsTableData>& data)
{
    if (!data) {
        return std::nullopt;
    }
    SettingsRow row;
    AppSettingsTableData::visit(*data, [&](int i, const auto& field) {
        putField(row, QString::fromLatin1(AppSettingsTable::kColumns[i].sqlName), field);
    });
    return row;
}

// The whole map is checked before throwing, so one unknown name and one wrong value arrive as two
// failures in a single exception.
AppSettingsTableCompanion AppSettingsDaoStore::changeOf(const SettingsColumnValues& values)
{
    AppSettingsTableCompanion change;
    QList<ValidationFailure> failures;
    for (const auto& [column, value] : values) {
        const int index = AppSettingsTable::info().columnIndex(column);
        if (index < 0) {
            failures.append({column, QStringLiteral("Not a column of the settings row")});
            continue;
        }
        QString why;
        // The fields differ in type, so visit() offers each one and only the match is assigned.
        // The lambda is compiled for all of them, which is why convert() needs a branch for the
        // types it refuses.
        AppSettingsTableCompanion::visit(change, [&](int i, auto& member) {
            if (i == index) {
                assignField(member, value, why);
            }
        });
        if (!why.isEmpty()) {
            failures.append({QString::fromLatin1(AppSettingsTable::kColumns[index].fieldName), why});
        }
    }
    if (!failures.isEmpty()) {
        throw InvalidDataException(QString::fromLatin1(AppSettingsTable::info().sqlName), failures);
    }
    return change;
}

QCoro::Task<std::optional<SettingsRow>> AppSettingsDaoStore::getSettings()
{
    const auto data = co_await dao_.getSettings();
    co_return rowOf(data);
}

QCoro::AsyncGenerator<std::optional<SettingsRow>> AppSettingsDaoStore::watchSettings()
{
    auto rows = dao_.watchSettings();
    auto it = co_await rows.begin();
    while (it != rows.end()) {
        // A missing row is yielded as an empty optional and does not end the stream.
        co_yield rowOf(*it);
        co_await ++it;
    }
}

QCoro::Task<int> AppSettingsDaoStore::updateSettingsRow(SettingsColumnValues values)
{
    // Converted first, so a refused map throws out of the awaited task without a write.
    AppSettingsTableCompanion change = changeOf(values);
    co_return co_await dao_.updateSettingsRow(std::move(change));
}

QCoro::Task<int> AppSettingsDaoStore::updateSettingsColumns(SettingsColumnValues values)
{
    AppSettingsTableCompanion change = changeOf(values);
    co_return co_await dao_.updateSettingsColumns(std::move(change));
}

QCoro::Task<void> AppSettingsDaoStore::saveAll(SettingsColumnValues insertValues, QStringList updateColumns)
{
    AppSettingsTableCompanion values = changeOf(insertValues);
    co_await dao_.saveAll(std::move(values), std::move(updateColumns));
}

QCoro::Task<int> AppSettingsDaoStore::updateHapticsMask(int categoryBit, bool enabled)
{
    co_return co_await dao_.setHapticCategoryEnabled(categoryBit, enabled);
}

QCoro::Task<void> AppSettingsDaoStore::transaction(std::function<QCoro::Task<void>(AppSettingsStore& tx)> body)
{
    // The body gets a store over the data-access object of the transaction and must not keep it,
    // as inner ends with the lambda. run is a named local because a coroutine lambda reads its
    // captures from the closure, which has to live until the await is done.
    auto run = [body](AppSettingsDao& dao) -> QCoro::Task<void> {
        AppSettingsDaoStore inner(dao);
        co_await body(inner);
    };
    co_await dao_.transaction(run);
}

} // namespace tarlo
