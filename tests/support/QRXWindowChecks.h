#pragma once

#include <QScreen>
#include <QWidget>

#include <gtest/gtest.h>

namespace qrx::test {

// A share window shown free-standing: visible, no parent and no sheet, not modal, above other
// windows, centred on its screen.
inline void expectFreeCentredWindowOnTop(const QWidget *window)
{
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->parentWidget(), nullptr);
    EXPECT_FALSE(window->windowFlags().testFlag(Qt::Sheet));
    EXPECT_EQ(window->windowModality(), Qt::NonModal);
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    ASSERT_NE(window->screen(), nullptr);
    const QPoint offset = window->geometry().center() - window->screen()->availableGeometry().center();
    EXPECT_LE(offset.manhattanLength(), 2);
}

} // namespace qrx::test
