#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace tarlo {

// One entry of the licences page: the packages it covers and their licence text.
struct LicenseEntry {
    QStringList packages;
    QString text;
    bool operator==(const LicenseEntry&) const = default;
};

// Hands out the entries of one producer one at a time; none at the end.
using LicenseEntrySource = std::function<std::optional<LicenseEntry>()>;
// Starts a fresh pass over a producer's entries.
using LicenseProducer = std::function<LicenseEntrySource()>;

// The process's licence entries. Producers are registered at start-up; the
// texts are read only when the licences page asks for the entries.
class LicenseRegistry {
public:
    static void addProducer(LicenseProducer producer);
    // Every registered producer's entries, in the order they were added.
    static LicenseEntrySource entries();
    static QList<LicenseEntry> collect();
    // Forgets every producer (tests).
    static void reset();
};

// The entries of what this build ships, in their page order: Tarlo (when the
// source tree has a LICENSE), the colour names, libmpv and FFmpeg.
LicenseProducer tarloLicenseProducer();

// Registers tarloLicenseProducer once per process (again after a reset).
void registerLicenses();

} // namespace tarlo
