#pragma once

#include <QString>
#include <QTemporaryDir>

#include <functional>

namespace qrx::test {

// Per test process: a temporary folder and a user-defaults file inside it, so tests never read or
// write the user's own settings.
class QRXTestEnvironment
{
public:
    QRXTestEnvironment();
    ~QRXTestEnvironment();

    static QString temporaryRoot();

private:
    QTemporaryDir m_root;
};

// Runs the main event loop until the predicate holds or the time runs out; true when it held.
bool waitUntil(const std::function<bool()> &predicate, int timeoutMs = 5000);

} // namespace qrx::test
