/*
 * Creates settings views through the output manager, asks each for help, and watches a fake
 * workspace to see which URL was opened. The help book URL is set on the application class and
 * shared by all views, so every case runs once without a book and once with one.
 */
#include <QRXSharing/PluginFramework/QRXSharingProfileViewControllerProtocol.h>
#include <QRXSharing/QRXSharingApplication.h>
#include <QRXSharing/QRXSharingOutputManager.h>

#include <tests/support/QRXFakeWorkspace.h>
#include <tests/support/QRXMemoryKeyChainBackend.h>
#include <tests/support/QRXTestPrinters.h>

#include <gtest/gtest.h>

using namespace qrx;

namespace {

// The settings views whose help opens the host's help book at "output"; the others show none.
TEST(ApplicationHelp, SettingsViewsOpenTheHostsHelpBookAtTheirAnchor)
{
    test::QRXFakeWorkspace::Scope workspace;
    test::QRXMemoryKeyChainBackend::Scope keychain;
    const QRXSharingOutputManager outputs;
    const struct
    {
        const char *output;
        bool opensHelp;
    } cases[] = {
        {"com.velmarine.shareplugin.Dropbox", true},
        {"com.velmarine.shareplugin.FTP", true},
        {"com.velmarine.shareplugin.Box", false},
    };
    const QUrl book(QStringLiteral("file:///usr/share/help/capture/index.html"));
    for (const bool withBook : {false, true}) {
        QRXSharingApplication::setHelpBookURL(withBook ? book : QUrl());
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(c.output) + (withBook ? " with a help book" : " without a help book"));
            const QRXProfileViewControllerPtr view = outputs.profileViewControllerFor(QLatin1String(c.output), nullptr);
            ASSERT_TRUE(view);
            // Opened URLs pile up over the loops, so each case compares with its own starting
            // count. With a book the first output goes from 0 to 1, the second from 1 to 2, and
            // the third stays at 2.
            const qsizetype before = workspace.workspace().openedURLs().size();
            view->showHelp();
            const QList<QUrl> opened = workspace.workspace().openedURLs();
            if (c.opensHelp && withBook) {
                ASSERT_EQ(opened.size(), before + 1);
                // The anchor name becomes the fragment of the book's URL.
                EXPECT_EQ(opened.last(), QUrl(QStringLiteral("file:///usr/share/help/capture/index.html#output")));
            } else {
                EXPECT_EQ(opened.size(), before);
            }
        }
    }
    // The URL is static state; clearing it keeps it from reaching later tests, and shows that
    // without a book the call answers false.
    QRXSharingApplication::setHelpBookURL(QUrl());
    EXPECT_FALSE(QRXSharingApplication::showHelpAnchor(QStringLiteral("output")));
}

} // namespace
