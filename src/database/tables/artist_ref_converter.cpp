#include "database/tables/artist_ref_converter.h"

#include "database/tables/table_types.h"

#include <QRegularExpression>

#include <nlohmann/json.hpp>

namespace tarlo {

namespace {

// The five named and the numeric character references; anything else stays
// as written. One left-to-right pass, so "&amp;lt;" gives "&lt;".
// TODO(foundation): switch to the shared decodeHtmlEntities once it lands.
QString decodeEntities(const QString& text)
{
    if (!text.contains(QLatin1Char('&'))) {
        return text;
    }
    static const QRegularExpression entity(QStringLiteral("&(amp|lt|gt|quot|apos|#[0-9]+|#x[0-9a-fA-F]+);"));
    QString out;
    qsizetype last = 0;
    auto it = entity.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        out += QStringView(text).mid(last, match.capturedStart() - last);
        last = match.capturedEnd();
        const QString body = match.captured(1);
        if (body == QLatin1String("amp")) {
            out += QLatin1Char('&');
        } else if (body == QLatin1String("lt")) {
            out += QLatin1Char('<');
        } else if (body == QLatin1String("gt")) {
            out += QLatin1Char('>');
        } else if (body == QLatin1String("quot")) {
            out += QLatin1Char('"');
        } else if (body == QLatin1String("apos")) {
            out += QLatin1Char('\'');
        } else {
            bool ok = false;
            const bool hex = body.startsWith(QLatin1String("#x"));
            const qulonglong code = body.mid(hex ? 2 : 1).toULongLong(&ok, hex ? 16 : 10);
            if (ok && code >= 32 && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF)) {
                const char32_t point = static_cast<char32_t>(code);
                out += QString::fromUcs4(&point, 1);
            } else {
                out += match.captured(0);
            }
        }
    }
    out += QStringView(text).mid(last);
    return out;
}

} // namespace

QString ArtistRefListConverter::toSql(const QList<ArtistRef>& list)
{
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    for (const ArtistRef& ref : list) {
        nlohmann::ordered_json object;
        object["id"] = ref.id.toStdString();
        object["name"] = ref.name.toStdString();
        array.push_back(std::move(object));
    }
    return QString::fromStdString(array.dump());
}

QList<ArtistRef> ArtistRefListConverter::fromSql(const QString& text)
{
    const nlohmann::json parsed = nlohmann::json::parse(text.toStdString(), nullptr, false);
    if (parsed.is_discarded() || !parsed.is_array()) {
        throw RowReadException(QStringLiteral("not a JSON array of artist references"));
    }
    QList<ArtistRef> list;
    list.reserve(static_cast<qsizetype>(parsed.size()));
    for (const auto& element : parsed) {
        if (!element.is_object()) {
            throw RowReadException(QStringLiteral("an artist reference is not an object"));
        }
        const auto id = element.find("id");
        const auto name = element.find("name");
        if (id == element.end() || !id->is_string() || name == element.end() || !name->is_string()) {
            throw RowReadException(QStringLiteral("an artist reference lacks a text \"id\" or \"name\""));
        }
        list.append(ArtistRef{QString::fromStdString(id->get<std::string>()),
                              decodeEntities(QString::fromStdString(name->get<std::string>()))});
    }
    return list;
}

} // namespace tarlo
