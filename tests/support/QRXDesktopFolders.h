#pragma once

#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace qrx::test {

// Points the user's home, data and cache folders (HOME, XDG_DATA_HOME, XDG_CACHE_HOME) into one
// temporary tree for the whole test process, so Trash and cache files never touch the user's own.
// Register it with testing::AddGlobalTestEnvironment: it must be in place before anything (a shared
// thumbnail manager, say) has looked those folders up.
class QRXDesktopFolders : public testing::Environment
{
public:
    void SetUp() override;
    void TearDown() override;

    static QString root();
    static QString home();
    static QString dataHome();
    static QString cacheHome();
    // "<data home>/Trash".
    static QString trash();

private:
    std::unique_ptr<QTemporaryDir> m_root;
};

} // namespace qrx::test
