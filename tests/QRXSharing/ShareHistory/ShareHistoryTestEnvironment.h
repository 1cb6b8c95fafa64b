#pragma once

#include <QString>

namespace qrx::test {

// The share-history tests' process: desktop folders in one temporary tree (QRXDesktopFolders), the
// time zone UTC and the locale en_US, all set before the first test runs.
struct ShareHistoryTestEnvironment
{
    // The shared thumbnail manager's folder in that tree.
    static QString thumbnailsFolder();
    // A fresh empty folder for one test.
    static QString newFolder(const QString &name);
};

} // namespace qrx::test
