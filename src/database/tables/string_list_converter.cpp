#include "database/tables/string_list_converter.h"

#include "database/tables/table_types.h"

#include <nlohmann/json.hpp>

namespace tarlo {

QString StringListConverter::toSql(const QStringList& list)
{
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    for (const QString& item : list) {
        array.push_back(item.toStdString());
    }
    return QString::fromStdString(array.dump());
}

QStringList StringListConverter::fromSql(const QString& text)
{
    const nlohmann::json parsed = nlohmann::json::parse(text.toStdString(), nullptr, false);
    if (parsed.is_discarded() || !parsed.is_array()) {
        throw RowReadException(QStringLiteral("not a JSON array of texts"));
    }
    QStringList list;
    list.reserve(static_cast<qsizetype>(parsed.size()));
    for (const auto& element : parsed) {
        if (!element.is_string()) {
            throw RowReadException(QStringLiteral("a list element is not a text"));
        }
        list.append(QString::fromStdString(element.get<std::string>()));
    }
    return list;
}

} // namespace tarlo
