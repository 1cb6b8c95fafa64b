/*
 * Builds a throwaway home tree and points the process's environment at it. The path functions all
 * derive from one global string, which SetUp() fills before it calls them; while that string is
 * empty, home() gives "/home".
 */
#include "QRXDesktopFolders.h"

#include <QDir>

namespace qrx::test {

namespace {
QString g_root;
}

void QRXDesktopFolders::SetUp()
{
    m_root = std::make_unique<QTemporaryDir>();
    ASSERT_TRUE(m_root->isValid());
    g_root = m_root->path();
    for (const QString &folder : {home(), dataHome(), cacheHome()})
        ASSERT_TRUE(QDir().mkpath(folder));
    qputenv("HOME", QFile::encodeName(home()));
    qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome()));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(cacheHome()));
}

void QRXDesktopFolders::TearDown()
{
    // Deletes the whole tree, so anything still using these folders must have finished.
    m_root.reset();
    g_root.clear();
}

QString QRXDesktopFolders::root() { return g_root; }
QString QRXDesktopFolders::home() { return g_root + QStringLiteral("/home"); }
QString QRXDesktopFolders::dataHome() { return g_root + QStringLiteral("/home/.local/share"); }
QString QRXDesktopFolders::cacheHome() { return g_root + QStringLiteral("/home/.cache"); }
QString QRXDesktopFolders::trash() { return dataHome() + QStringLiteral("/Trash"); }

} // namespace qrx::test
