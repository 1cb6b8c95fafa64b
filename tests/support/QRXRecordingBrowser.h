#pragma once

#include <QList>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QUrl>

namespace qrx::test {

// The default web browser of a child process, as the desktop finds it, that only writes down what
// it is asked to open: a desktop entry for http and https URLs in a data folder of its own, made
// their default handler in a configuration folder of its own. addTo() points a process's XDG
// folders at them (no other application is found there).
class QRXRecordingBrowser
{
public:
    QRXRecordingBrowser();

    bool isValid() const { return m_valid; }
    void addTo(QProcessEnvironment &environment) const;
    // What it was asked to open so far, in order.
    QList<QUrl> openedURLs() const;

private:
    QTemporaryDir m_root;
    bool m_valid = false;
};

} // namespace qrx::test
