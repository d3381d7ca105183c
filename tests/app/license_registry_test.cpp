/*
 * Checks the licence list that registerLicenses() fills: which entries come out, in what order and
 * with what text, and that entries are made on demand. The registry is shared by the whole
 * process, so the fixture resets it before and after each test. Expected texts are read from the
 * source tree at run time and compared with what collect() returns. The second test pulls from
 * entries() instead, one call per entry, and counts how many its own producer has made.
 */
#include "app/startup/license_registry.h"
#include "support/paths.h"

#include <QFile>

#include <gtest/gtest.h>

namespace tarlo {
namespace {

// A file that can't be opened gives a null string, which compares equal to an empty text. The loop
// below therefore also requires non-blank texts, or a wrong path here could match an empty entry.
QString sourceFile(const QString& relative)
{
    QFile file(test::sourceDir() + u'/' + relative);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

class LicenseRegistryTest : public ::testing::Test {
protected:
    void SetUp() override { LicenseRegistry::reset(); }
    void TearDown() override { LicenseRegistry::reset(); }
};

TEST_F(LicenseRegistryTest, EntriesOfWhatTheBuildShipsInPageOrderWithTheirTexts)
{
    registerLicenses();
    registerLicenses(); // a second start-up in the process adds nothing
    const QList<LicenseEntry> entries = LicenseRegistry::collect();

    const QString assets = QStringLiteral("src/app/startup/assets/licenses/");
    QList<LicenseEntry> expected;
    // The program's own licence is expected only when the source tree has it, so the list holds
    // six or seven entries. The later lookups count from the end to fit both: size() - 6 is Inter
    // with or without it.
    if (QFile::exists(test::sourceDir() + QStringLiteral("/LICENSE"))) {
        expected.append({{QStringLiteral("Tarlo")}, sourceFile(QStringLiteral("LICENSE"))});
    }
    expected.append({{QStringLiteral("Inter font")}, sourceFile(QStringLiteral("src/app/startup/assets/fonts/OFL.txt"))});
    expected.append({{QStringLiteral("Material Icons font")}, sourceFile(assets + QStringLiteral("material-icons-Apache-2.0.txt"))});
    expected.append({{QStringLiteral("AutoEq")}, sourceFile(QStringLiteral("src/features/equalizer/assets/autoeq/LICENSE"))});
    expected.append({{QStringLiteral("color-names")}, sourceFile(assets + QStringLiteral("color-names-MIT.txt"))});
    expected.append({{QStringLiteral("mimalloc")}, sourceFile(assets + QStringLiteral("mimalloc-MIT.txt"))});
    // One entry can name several packages. Its text is two files joined by a blank line, notice
    // first.
    expected.append({{QStringLiteral("libmpv"), QStringLiteral("FFmpeg")},
                     sourceFile(assets + QStringLiteral("libmpv-ffmpeg-NOTICE.txt")) + QStringLiteral("\n\n")
                         + sourceFile(assets + QStringLiteral("LGPL-2.1.txt"))});
    ASSERT_EQ(entries.size(), expected.size());
    for (qsizetype i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(expected[i].packages.join(u',').toStdString());
        EXPECT_EQ(entries[i].packages, expected[i].packages);
        EXPECT_EQ(entries[i].text, expected[i].text);
        EXPECT_FALSE(entries[i].text.trimmed().isEmpty());
    }
    // The texts are the real ones, with their copyright lines.
    const QString colorNames = entries[entries.size() - 3].text;
    EXPECT_TRUE(colorNames.startsWith(QStringLiteral("MIT License\n\nCopyright (c) 2017 David Aerne\n")));
    const QString inter = entries[entries.size() - 6].text;
    EXPECT_TRUE(inter.startsWith(QStringLiteral("Copyright 2016-2022 The Inter Project Authors")));
    EXPECT_TRUE(inter.contains(QStringLiteral("SIL OPEN FONT LICENSE Version 1.1")));
    const QString icons = entries[entries.size() - 5].text;
    EXPECT_TRUE(icons.contains(QStringLiteral("Copyright 2014-2020 Material Design Authors")));
    EXPECT_TRUE(icons.contains(QStringLiteral("Apache License\n                           Version 2.0, January 2004")));
    EXPECT_TRUE(entries[entries.size() - 4].text.startsWith(QStringLiteral("MIT License\n\nCopyright (c) 2018 Jaakko Pasanen\n")));
    EXPECT_TRUE(entries[entries.size() - 2].text.startsWith(
        QStringLiteral("MIT License\n\nCopyright (c) 2018-2023 Microsoft Corporation, Daan Leijen\n")));
    const QString lgpl = entries.last().text;
    EXPECT_TRUE(lgpl.contains(QStringLiteral("GNU LESSER GENERAL PUBLIC LICENSE\n                       Version 2.1, February 1999")));
    // The left side counts UTF-16 units and the right side bytes, so they agree only for pure
    // ASCII text.
    EXPECT_EQ(sourceFile(assets + QStringLiteral("LGPL-2.1.txt")).size(), QFile(QStringLiteral("/usr/share/common-licenses/LGPL-2.1")).size());
}

TEST_F(LicenseRegistryTest, EntriesAreProducedOneAtATimeWhenAsked)
{
    int made = 0;
    LicenseRegistry::addProducer([&made] {
        return [&made]() -> std::optional<LicenseEntry> {
            if (made == 2) {
                return std::nullopt;
            }
            ++made;
            return LicenseEntry{{QStringLiteral("first %1").arg(made)}, QStringLiteral("text")};
        };
    });
    // Registered after the counting producer, so that one is asked first.
    registerLicenses();
    EXPECT_EQ(made, 0);

    const LicenseEntrySource source = LicenseRegistry::entries();
    EXPECT_EQ(made, 0);
    std::optional<LicenseEntry> entry = source();
    ASSERT_TRUE(entry);
    EXPECT_EQ(made, 1);
    EXPECT_EQ(entry->packages, QStringList{QStringLiteral("first 1")});
    // The second pull raises made to 2. On the third the counting producer returns nullopt, and
    // the source moves on to the next producer instead of ending.
    ASSERT_TRUE(source());
    // The next producer's entries follow those of the first.
    entry = source();
    ASSERT_TRUE(entry);
    EXPECT_NE(entry->packages.first(), QStringLiteral("first 2"));
    EXPECT_TRUE(entry->packages.first() == QLatin1String("Tarlo") || entry->packages.first() == QLatin1String("Inter font"));
}

} // namespace
} // namespace tarlo
