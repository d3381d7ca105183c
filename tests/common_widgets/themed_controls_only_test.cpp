// Screens draw their controls from the themed set in common_widgets/qml: a
// bare Qt Quick Controls type keeps the Basic style's look, which ignores
// the theme's roles (white fields and chips on the dark theme, dim elapsed
// tracks, bright unselected tabs).

#include "support/paths.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>

namespace tarlo {
namespace {

// The controls that have a themed counterpart, as an object declaration:
// `Type {`, also after a colon (`delegate: Button {`, `component X: Menu {`)
// and with a module qualifier (`C.Button {`).
const QRegularExpression& bareControl()
{
    static const QRegularExpression re(QStringLiteral(
        "(?:^|[\\s:;{])(?:[A-Za-z_]\\w*\\.)?"
        "(Button|ToolButton|RoundButton|DelayButton|ComboBox|TextField|TextArea|Switch|SwitchDelegate|"
        "Slider|RangeSlider|CheckBox|CheckDelegate|RadioButton|RadioDelegate|ItemDelegate|Dialog|"
        "DialogButtonBox|Menu|MenuItem|MenuSeparator|ToolTip|TabBar|TabButton|ProgressBar|BusyIndicator|"
        "SpinBox|Tumbler|ScrollBar|Dial)\\s*\\{"));
    return re;
}

// Each bare control of one file's text as "line: Type".
QStringList bareControlsIn(const QString& text)
{
    QStringList found;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QString line = lines[i];
        const qsizetype comment = line.indexOf(QStringLiteral("//"));
        if (comment >= 0) {
            line.truncate(comment);
        }
        auto matches = bareControl().globalMatch(line);
        while (matches.hasNext()) {
            found << QStringLiteral("%1: %2").arg(i + 1).arg(matches.next().captured(1));
        }
    }
    return found;
}

TEST(ThemedControlsOnly, TheScanFindsEveryFormOfABareControl)
{
    struct Case {
        const char* text;
        QStringList expected;
    };
    const Case cases[] = {
        {"Button {\n}", {QStringLiteral("1: Button")}},
        {"    delegate: ComboBox { }", {QStringLiteral("1: ComboBox")}},
        {"component Edge: RoundButton {", {QStringLiteral("1: RoundButton")}},
        {"Row { Switch { } Slider{} }", {QStringLiteral("1: Switch"), QStringLiteral("1: Slider")}},
        {"C.TextField {", {QStringLiteral("1: TextField")}},
        {"ScrollBar.vertical: ScrollBar {}", {QStringLiteral("1: ScrollBar")}},
        {"x\n  Menu {\n", {QStringLiteral("2: Menu")}},
        // The themed ones, attached properties, types and comments are not controls.
        {"TarloButton { }\nTarloIconButton {\nPlayerIconButton {", {}},
        {"ToolTip.text: \"Play\"\nreadonly property Button button: control", {}},
        {"// a Button { in a comment", {}},
        {"Label {\nText {\nPopup {", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(bareControlsIn(QString::fromUtf8(c.text)), c.expected) << c.text;
    }
}

TEST(ThemedControlsOnly, NoScreenInstantiatesABareControlsType)
{
    const QString source = test::sourceDir() + QStringLiteral("/src");
    const QString themedSet = QStringLiteral("/src/common_widgets/qml/");
    QStringList offenders;
    int scanned = 0;
    QDirIterator it(source, {QStringLiteral("*.qml")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.contains(themedSet)) {
            continue;
        }
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        ++scanned;
        for (const QString& hit : bareControlsIn(QString::fromUtf8(file.readAll()))) {
            offenders << path.mid(source.size() + 1) + QLatin1Char(':') + hit;
        }
    }
    // The walk found the screens at all (a moved tree must not pass empty).
    EXPECT_GT(scanned, 0);
    EXPECT_TRUE(offenders.isEmpty()) << "use the themed control from src/common_widgets/qml:\n"
                                     << offenders.join(QLatin1Char('\n')).toStdString();
}

} // namespace
} // namespace tarlo
