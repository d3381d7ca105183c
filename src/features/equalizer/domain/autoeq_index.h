#pragma once

#include "common/ordered_json.h"

#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace tarlo {

inline constexpr qsizetype kAutoEqIndexByteLimit = 5'242'880;
inline constexpr qsizetype kAutoEqIndexEntryLimit = 30'000;
inline constexpr qsizetype kAutoEqSearchLimit = 100;

inline constexpr char kAutoEqIndexTooLarge[] = "AutoEQ catalogue is too large";
inline constexpr char kAutoEqIndexInvalid[] = "Invalid AutoEQ catalogue";
inline constexpr char kAutoEqEntryInvalid[] = "Invalid AutoEQ catalogue entry";

// One measured headphone of the public correction lists. Entries are told
// apart by identity: a download must name an entry of the index it uses.
struct AutoEqEntry {
    QString name;
    // Below "results", percent-encoded as the list writes it.
    QString path;
    QString source;
    bool recommended = false;

    OrderedJson toJson() const;
    // Throws FormatException "Invalid AutoEQ catalogue entry".
    static AutoEqEntry fromJson(const OrderedJson& json);
};

using AutoEqEntryRef = std::shared_ptr<const AutoEqEntry>;

struct AutoEqIndex {
    // The repository commit the lists were read at: 40 lower-case hex digits.
    QString revision;
    QList<AutoEqEntryRef> entries;

    // Every term of the query (any order, inside words) in "name source";
    // the first 100 matches in index order.
    QList<AutoEqEntryRef> search(const QString& query, bool recommendedOnly) const;

    QString toJsonText() const;
    // Throws FormatException with one of the three texts above.
    static AutoEqIndex fromJsonText(const QString& text);
    // Reads the list items of INDEX.md; README.md's links are the
    // recommended paths. The result passes the JSON reader's rules.
    static AutoEqIndex fromMarkdown(const QString& indexMarkdown, const QString& readmeMarkdown,
                                    const QString& revision);
};

bool isAutoEqRevision(const QString& text);
// Strict: a "%" without two hex digits, or bytes that are not UTF-8, fail.
std::optional<QString> autoEqPercentDecoded(const QString& text);

} // namespace tarlo
