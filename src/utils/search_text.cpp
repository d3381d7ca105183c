#include "utils/search_text.h"

// Placeholder until the folding tables land.
namespace tarlo {
QString foldSearchText(const QString& text) { return text; }
QString normalizeSearchText(const QString& text) { return text.toLower().simplified(); }
bool anyFieldContains(const QString&, const std::vector<std::optional<QString>>&) { return false; }
QSet<QString> initialsKeys(const QString&) { return {}; }
std::optional<QString> initialsQuery(const QString&) { return std::nullopt; }
} // namespace tarlo
