#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

namespace tarlo {

inline constexpr char kSubsonicClientName[] = "Tarlo [Linux]";
inline constexpr char kDefaultSubsonicApiVersion[] = "1.16.1";

enum class SubsonicAuthType { token, legacyPassword };

QString subsonicAuthTypeName(SubsonicAuthType type); // "token" / "legacyPassword"

struct SubsonicAuthConfig {
    QString username;
    QString password;
    QString apiVersion = kDefaultSubsonicApiVersion;
    SubsonicAuthType authType = SubsonicAuthType::token;

    bool operator==(const SubsonicAuthConfig&) const = default;
};

// Query parameters in insertion order; a key may repeat (list values).
using QueryParams = QList<QPair<QString, QString>>;

// "u", "v", "c", "f", then "p" (legacy) or "s" and "t" (token). A new salt
// on every call, so no two requests or URLs share a token.
QueryParams subsonicAuthParameters(const SubsonicAuthConfig& config);

// Sets `key` to `value`: the first entry of the key is replaced and any
// further ones dropped; a missing key is appended.
void setQueryValue(QueryParams& params, const QString& key, const QString& value);
void removeQueryKey(QueryParams& params, const QString& key);
QString queryValue(const QueryParams& params, const QString& key);

// Encodes every reserved character in keys and values, "+" as "%2B" and
// space as "%20": QUrlQuery leaves "+" alone, which servers read as a space.
QString encodeQuery(const QueryParams& params);
QUrl withQuery(QUrl url, const QueryParams& params);
QueryParams queryParamsOf(const QUrl& url);

} // namespace tarlo
