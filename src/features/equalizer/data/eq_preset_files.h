#pragma once

#include "features/equalizer/data/eq_import_parser.h"

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

namespace tarlo {

inline constexpr char kEqPresetFileSuffix[] = ".tarlo-eq.json";

// The preset's name made safe as one file-name segment ("a/b:c" -> "a_b_c",
// "CON" -> "_CON"), or "Imported profile" when nothing is left, then
// ".tarlo-eq.json".
QString eqExportFileName(const EqPreset& preset);
// The preset's JSON indented by two spaces, UTF-8.
QByteArray eqExportBytes(const EqPreset& preset);
// Writes the preset through a temporary file that replaces the target only
// when complete; a path that lost the suffix gets it back. The path written;
// throws FileSystemException.
QString writeEqPresetFile(QString path, const EqPreset& preset);

// The name an imported file gives its preset: without a final ".txt" or
// ".json", in any letter case.
QString eqImportNameFromFile(const QString& fileName);
// At most one byte over the import limit of a regular file: a FIFO or a
// device has no end to wait for. Throws EqImportException (too large) or
// FileSystemException. Blocking; runs on a worker.
QByteArray readEqImportFile(const QString& path);
// Reads and parses off the UI thread.
QCoro::Task<EqImportResult> importEqPresetFile(QString path);

} // namespace tarlo
