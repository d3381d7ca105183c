#pragma once

#include <QFont>

#include <gtest/gtest.h>

namespace tarlo::test {

// A drawn text's font is the theme style it names: family, size, weight
// and the style's letter spacing (to a 1/64 px step).
inline void expectFontIsStyle(const QFont& font, const QFont& style)
{
    EXPECT_EQ(font.family(), style.family());
    EXPECT_EQ(font.pixelSize(), style.pixelSize());
    EXPECT_EQ(font.weight(), style.weight());
    EXPECT_NEAR(font.letterSpacing(), style.letterSpacing(), 1.0 / 64);
}

} // namespace tarlo::test
