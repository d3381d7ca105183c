// The step script's reader: what each line asks, and the first bad line
// refused with its number (a script that half runs would walk the window
// somewhere nobody meant).

#include "app/startup/ui_script.h"

#include <gtest/gtest.h>

namespace tarlo {
namespace {

TEST(UiScript, ReadsEachStepWithItsNameAndArgument)
{
    QString error;
    const auto steps = UiScript::parse(QStringLiteral("# sign in\n"
                                                      "\n"
                                                      "  wait loginScreen  \n"
                                                      "type loginPasswordField two words\n"
                                                      "text onboardingProgressText Step 1 of 4\n"
                                                      "key Ctrl+F\n"
                                                      "go /library/albums/a b\n"
                                                      "theme light\n"
                                                      "mark after sign-in\n"),
                                       &error);
    ASSERT_TRUE(steps) << error.toStdString();
    struct Expected {
        int line;
        const char* verb;
        const char* name;
        const char* argument;
    };
    const QList<Expected> expected{
        {3, "wait", "loginScreen", ""},
        {4, "type", "loginPasswordField", "two words"},
        {5, "text", "onboardingProgressText", "Step 1 of 4"},
        {6, "key", "", "Ctrl+F"},
        {7, "go", "", "/library/albums/a b"},
        {8, "theme", "", "light"},
        {9, "mark", "", "after sign-in"},
    };
    ASSERT_EQ(steps->size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(steps->at(i).line, expected[i].line);
        EXPECT_EQ(steps->at(i).verb, QLatin1String(expected[i].verb));
        EXPECT_EQ(steps->at(i).name, QLatin1String(expected[i].name));
        EXPECT_EQ(steps->at(i).argument, QLatin1String(expected[i].argument));
    }
}

TEST(UiScript, RefusesTheWholeScriptAtItsFirstBadLine)
{
    struct Case {
        const char* script;
        const char* line;
    };
    for (const Case& bad : {
             Case{"wait a\npress b\n", "line 2"},      // no such verb
             Case{"click\n", "line 1"},                // no name
             Case{"text field\n", "line 1"},           // no text to wait for
             Case{"type field\n", "line 1"},           // nothing to type
             Case{"go\n", "line 1"},                   // no location
             Case{"wait a\ntheme sepia\n", "line 2"},  // only light or dark
             Case{"mark\n", "line 1"},                 // no label
         }) {
        SCOPED_TRACE(bad.script);
        QString error;
        EXPECT_FALSE(UiScript::parse(QString::fromLatin1(bad.script), &error));
        EXPECT_TRUE(error.contains(QLatin1String(bad.line))) << error.toStdString();
    }
}

} // namespace
} // namespace tarlo
