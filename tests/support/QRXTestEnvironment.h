#pragma once

#include <QByteArray>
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

// Runs the main event loop until the predicate holds or the time runs out; true when it held. A
// wait ends on the event it waits for, so the default limit is generous: long enough for a loaded
// machine, and reached only when the event never comes.
inline constexpr int kDefaultWaitMs = 20000;
bool waitUntil(const std::function<bool()> &predicate, int timeoutMs = kDefaultWaitMs);

// Makes (or replaces) the file the bytes name, which may be anything a name can be (bytes that are
// not UTF-8, say), with the contents; gives its path as our strings hold it (QRXFileName), or an
// empty string when it could not be written.
QString writeFileNamedByBytes(const QByteArray &path, const QByteArray &contents);

} // namespace qrx::test
