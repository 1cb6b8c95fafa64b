/*
 * Sets up a fake default browser in a temporary folder and reads back what it was asked to open.
 * The constructor writes a shell script, a desktop entry that runs it and a MIME list that makes
 * it the default. A child process started with the environment from addTo() finds that entry, and
 * the script appends each URL to a file that openedURLs() parses.
 */
#include "QRXRecordingBrowser.h"

#include <QDir>
#include <QFile>

namespace qrx::test {

namespace {

bool write(const QString &path, const QByteArray &text)
{
    QFile file(path);
    // Opening for writing empties an existing file, and a short write counts as failure.
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

} // namespace

QRXRecordingBrowser::QRXRecordingBrowser()
{
    const QDir root(m_root.path());
    // The folder "nothing" stays empty; addTo() uses it in place of the system folders.
    if (!m_root.isValid() || !root.mkpath(QStringLiteral("data/applications")) || !root.mkpath(QStringLiteral("config"))
        || !root.mkpath(QStringLiteral("nothing")))
        return;
    const QByteArray folder = QFile::encodeName(m_root.path());
    // One line per URL, appended in one write.
    const QString recorder = root.filePath(QStringLiteral("browser"));
    // The chain stops at the first failure and leaves m_valid false. The URL is an argument to
    // printf and not its format, so "%20" in it is written unchanged.
    m_valid = write(recorder, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + folder + "/opened'\n")
              && QFile::setPermissions(recorder, QFile::ReadOwner | QFile::ExeOwner)
              && write(root.filePath(QStringLiteral("data/applications/org.qrx.TestBrowser.desktop")),
                       "[Desktop Entry]\nType=Application\nName=Test Browser\nExec=" + QFile::encodeName(recorder)
                           + " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n")
              && write(root.filePath(QStringLiteral("config/mimeapps.list")),
                       "[Default Applications]\nx-scheme-handler/http=org.qrx.TestBrowser.desktop\n"
                       "x-scheme-handler/https=org.qrx.TestBrowser.desktop\n");
}

void QRXRecordingBrowser::addTo(QProcessEnvironment &environment) const
{
    const QDir root(m_root.path());
    environment.insert(QStringLiteral("XDG_DATA_HOME"), root.filePath(QStringLiteral("data")));
    // Set to an empty folder because an unset variable would mean the standard system folders; the
    // same goes for XDG_CONFIG_DIRS below.
    environment.insert(QStringLiteral("XDG_DATA_DIRS"), root.filePath(QStringLiteral("nothing")));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), root.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_CONFIG_DIRS"), root.filePath(QStringLiteral("nothing")));
    // A desktop name could bring in desktop-specific defaults ahead of this mimeapps.list.
    environment.remove(QStringLiteral("XDG_CURRENT_DESKTOP"));
}

QList<QUrl> QRXRecordingBrowser::openedURLs() const
{
    QFile file(QDir(m_root.path()).filePath(QStringLiteral("opened")));
    QList<QUrl> opened;
    // The file does not exist until the first URL is opened, so this means an empty list.
    if (!file.open(QIODevice::ReadOnly))
        return opened;
    // Each line ends in a newline, so "a\nb\n" splits into "a", "b" and an empty piece, which is
    // skipped.
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (!line.isEmpty())
            opened.append(QUrl::fromEncoded(line));
    }
    return opened;
}

} // namespace qrx::test
