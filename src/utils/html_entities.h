#pragma once

#include <QString>

namespace tarlo {

// Replaces HTML character entities (named, decimal and hexadecimal) by their
// characters; unknown entities stay as written. Text without "&" is returned
// unchanged.
QString decodeHtmlEntities(const QString& text);

} // namespace tarlo
