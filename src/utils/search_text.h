#pragma once

#include <QSet>
#include <QString>
#include <QStringView>
#include <QStringList>

#include <optional>
#include <vector>

namespace tarlo {

// The fold used wherever typed text meets library text (also inside the SQL
// function tarlo_fold). Does not change case: callers lower-case first.
QString foldSearchText(const QString& text);
// Lower-cased, folded, words separated by single spaces, trimmed.
QString normalizeSearchText(const QString& text);
bool anyFieldContains(const QString& normalizedQuery, const std::vector<std::optional<QString>>& fields);
QSet<QString> initialsKeys(const QString& name);
std::optional<QString> initialsQuery(const QString& query);

// Per-song texts of the song search table. An absent artist or album counts
// as the empty text. The search text joins the normalised title, artist and
// album with "|"; the source marker is the raw texts, each followed by U+001F,
// and the version of these rules, so a stale row can be found and redone.
inline constexpr char kSongSearchRulesVersion[] = "4";
QString songSearchText(const QString& title, const std::optional<QString>& artist,
                       const std::optional<QString>& album);
QString songSearchSourceMarker(const QString& title, const std::optional<QString>& artist,
                               const std::optional<QString>& album);

// Search ranking of one field (smaller is better, none when it does not
// match): equal 0, prefix 10, contains 20+, all tokens 45+, the query as a
// subsequence 80+, every token as a subsequence 110+. Code-unit positions.
std::optional<int> searchFieldScore(QStringView field, QStringView query, const QStringList& tokens);
// The cost of finding the needle's code units in order in the field: the
// first position (at most 20) plus the units skipped between finds; none for
// needles under 3 units or a cost above three times the needle's length.
std::optional<int> subsequenceScore(QStringView field, QStringView needle);

// What the SQL function tarlo_fold computes: Unicode lower-casing, then the
// fold. Separators are kept.
QString tarloFoldSql(const QString& text);

} // namespace tarlo
