/*
 * Builds the authentication parameters of a Subsonic request and provides the helpers that edit a
 * QueryParams list and convert it to and from a URL. The list keeps its order and may repeat a
 * key, which requests with several songId values rely on.
 */
#include "api/subsonic_auth.h"

#include <QCryptographicHash>
#include <QUrlQuery>
#include <QUuid>

namespace tarlo {

QString subsonicAuthTypeName(SubsonicAuthType type)
{
    return type == SubsonicAuthType::token ? QStringLiteral("token") : QStringLiteral("legacyPassword");
}

QueryParams subsonicAuthParameters(const SubsonicAuthConfig& config)
{
    QueryParams params{
        {QStringLiteral("u"), config.username},
        {QStringLiteral("v"), config.apiVersion},
        {QStringLiteral("c"), QString::fromLatin1(kSubsonicClientName)},
        {QStringLiteral("f"), QStringLiteral("json")},
    };
    if (config.authType == SubsonicAuthType::legacyPassword) {
        // The password goes as hex of its UTF-8 bytes after "enc:", so "ab" becomes "enc:6162".
        params.append({QStringLiteral("p"),
                       QStringLiteral("enc:") + QString::fromLatin1(config.password.toUtf8().toHex())});
        return params;
    }
    // QUuid::createUuid draws from the system's secure generator on Linux.
    const QString salt = QUuid::createUuid().toString(QUuid::Id128).left(12).toLower();
    // The server repeats this hash from the salt sent as "s", so the order, password before salt,
    // is fixed.
    const QByteArray token =
        QCryptographicHash::hash(config.password.toUtf8() + salt.toUtf8(), QCryptographicHash::Md5).toHex();
    params.append({QStringLiteral("s"), salt});
    params.append({QStringLiteral("t"), QString::fromLatin1(token)});
    return params;
}

// Leaves exactly one entry for key, at the place of the first: setting a to 9 in a=1, b=2, a=3
// gives a=9, b=2.
void setQueryValue(QueryParams& params, const QString& key, const QString& value)
{
    bool replaced = false;
    for (auto it = params.begin(); it != params.end();) {
        if (it->first == key) {
            if (!replaced) {
                it->second = value;
                replaced = true;
                ++it;
            } else {
                it = params.erase(it);
            }
        } else {
            ++it;
        }
    }
    if (!replaced) {
        params.append({key, value});
    }
}

void removeQueryKey(QueryParams& params, const QString& key)
{
    params.removeIf([&key](const auto& entry) { return entry.first == key; });
}

QString queryValue(const QueryParams& params, const QString& key)
{
    for (const auto& [k, v] : params) {
        if (k == key) {
            return v;
        }
    }
    return {};
}

QString encodeQuery(const QueryParams& params)
{
    QByteArray out;
    for (const auto& [key, value] : params) {
        if (!out.isEmpty()) {
            out += '&';
        }
        // Encoding both parts keeps "&" and "=" inside a value apart from the separators.
        out += QUrl::toPercentEncoding(key);
        out += '=';
        out += QUrl::toPercentEncoding(value);
    }
    return QString::fromLatin1(out);
}

QUrl withQuery(QUrl url, const QueryParams& params)
{
    if (params.isEmpty()) {
        // A null query removes the "?" as well.
        url.setQuery(QString());
    } else {
        url.setQuery(encodeQuery(params), QUrl::StrictMode);
    }
    return url;
}

QueryParams queryParamsOf(const QUrl& url)
{
    QueryParams params;
    const QString query = url.query(QUrl::FullyEncoded);
    if (query.isEmpty()) {
        return params;
    }
    // Split before decoding, so an encoded "&" stays inside its value. Only the first "=" divides:
    // "a=b=c" gives a and "b=c".
    for (const QString& pair : query.split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
        const qsizetype eq = pair.indexOf(QLatin1Char('='));
        const QString rawKey = eq < 0 ? pair : pair.left(eq);
        const QString rawValue = eq < 0 ? QString() : pair.mid(eq + 1);
        params.append({QUrl::fromPercentEncoding(rawKey.toLatin1()),
                       QUrl::fromPercentEncoding(rawValue.toLatin1())});
    }
    return params;
}

} // namespace tarlo
