/*
 * Holds the process-wide list of licence producers and hands out their entries lazily, one per
 * call. A pass takes the producers in the order they were added and asks each for a source only
 * when its turn comes, so asset texts are read entry by entry. The program's own producer is added
 * through registerLicenses, whose flag is cleared together with the list.
 */
#include "app/startup/license_registry.h"

#include <QFile>

#include <memory>
#include <vector>

namespace tarlo {
namespace {

// Created on first use, so a producer can be added during static initialisation too.
std::vector<LicenseProducer>& producers()
{
    static std::vector<LicenseProducer> list;
    return list;
}

bool tarloEntriesRegistered = false;

// The program's assets are compiled in under this prefix.
QString assetPath(const QString& asset)
{
    return QStringLiteral(":/tarlo/") + asset;
}

QString readAsset(const QString& asset)
{
    QFile file(assetPath(asset));
    if (!file.open(QIODevice::ReadOnly)) {
        // An asset that cannot be opened gives an empty text; its entry still names the packages.
        return QString();
    }
    return QString::fromUtf8(file.readAll());
}

struct EntrySpec {
    QStringList packages;
    // The texts of the entry, joined by a blank line.
    QStringList assets;
};

// The order of the calls here is the order in which the entries are handed out.
std::vector<EntrySpec> shippedEntries()
{
    std::vector<EntrySpec> specs;
    // The program's own licence travels with it only when the tree has one.
    if (QFile::exists(assetPath(QStringLiteral("LICENSE")))) {
        specs.push_back({{QStringLiteral("Tarlo")}, {QStringLiteral("LICENSE")}});
    }
    specs.push_back({{QStringLiteral("Inter font")}, {QStringLiteral("assets/fonts/OFL.txt")}});
    specs.push_back({{QStringLiteral("Material Icons font")},
                     {QStringLiteral("assets/licenses/material-icons-Apache-2.0.txt")}});
    // The headphone catalogue's data, built in or fetched by a refresh.
    specs.push_back({{QStringLiteral("AutoEq")}, {QStringLiteral("assets/autoeq/LICENSE")}});
    specs.push_back({{QStringLiteral("color-names")}, {QStringLiteral("assets/licenses/color-names-MIT.txt")}});
    specs.push_back({{QStringLiteral("mimalloc")}, {QStringLiteral("assets/licenses/mimalloc-MIT.txt")}});
    // One entry for two packages, with two texts: the notice comes first, then the licence.
    specs.push_back({{QStringLiteral("libmpv"), QStringLiteral("FFmpeg")},
                     {QStringLiteral("assets/licenses/libmpv-ffmpeg-NOTICE.txt"),
                      QStringLiteral("assets/licenses/LGPL-2.1.txt")}});
    return specs;
}

} // namespace

void LicenseRegistry::addProducer(LicenseProducer producer)
{
    producers().push_back(std::move(producer));
}

LicenseEntrySource LicenseRegistry::entries()
{
    // The position of one pass: the source being drained, empty between producers, and the index
    // of the producer to start after it.
    struct Pass {
        std::vector<LicenseProducer> producers;
        std::size_t next = 0;
        LicenseEntrySource current;
    };
    // std::function may be copied; through the shared pointer all copies of the source advance the
    // same pass.
    auto pass = std::make_shared<Pass>();
    // A copy, so that adding producers or a reset does not disturb a pass already under way.
    pass->producers = producers();
    return [pass]() -> std::optional<LicenseEntry> {
        // Loops so that producers without entries are skipped instead of ending the pass. With A
        // giving two entries and B none, the first two calls return A's; the third drops A, starts
        // B, drops it too, finds next at 2 of 2 and returns none.
        while (true) {
            if (pass->current) {
                if (std::optional<LicenseEntry> entry = pass->current()) {
                    return entry;
                }
                pass->current = nullptr;
            }
            if (pass->next >= pass->producers.size()) {
                return std::nullopt;
            }
            pass->current = pass->producers[pass->next++]();
        }
    };
}

QList<LicenseEntry> LicenseRegistry::collect()
{
    QList<LicenseEntry> all;
    const LicenseEntrySource source = entries();
    while (std::optional<LicenseEntry> entry = source()) {
        all.append(std::move(*entry));
    }
    return all;
}

void LicenseRegistry::reset()
{
    producers().clear();
    tarloEntriesRegistered = false;
}

LicenseProducer tarloLicenseProducer()
{
    return [] {
        // Built anew for each pass, so the check for the program's own licence is repeated and
        // every pass starts at the first entry.
        auto specs = std::make_shared<std::vector<EntrySpec>>(shippedEntries());
        auto next = std::make_shared<std::size_t>(0);
        return [specs, next]() -> std::optional<LicenseEntry> {
            if (*next >= specs->size()) {
                return std::nullopt;
            }
            const EntrySpec& spec = (*specs)[(*next)++];
            QStringList texts;
            for (const QString& asset : spec.assets) {
                texts.append(readAsset(asset));
            }
            return LicenseEntry{spec.packages, texts.join(QStringLiteral("\n\n"))};
        };
    };
}

void registerLicenses()
{
    if (!tarloEntriesRegistered) {
        tarloEntriesRegistered = true;
        LicenseRegistry::addProducer(tarloLicenseProducer());
    }
}

} // namespace tarlo
