#pragma once

// Captures on disk and shares through the output manager, for the tests of the outputs that drive
// applications by AppleScript.

#include <QRXSharing/PluginFramework/QRXSharingTypes.h>

#include <QList>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace qrx::test {

class QRXTestProgressDelegate;

// Two image captures in a folder whose name holds a space, double quotes and a backslash:
// "<root>/My "Captures" \ 2/shot one.png" (2000 by 1000 pixels at 144 dots per inch) and
// ".../shot two.png" (480 by 270 pixels at 72 dots per inch).
struct CaptureFiles
{
    CaptureFiles();
    QString folder;
    QString first;
    QString second;
    // A path as it stands inside a string literal of a script.
    static QString escaped(const QString &path);
};

QRXCaptureInfoPtr captureAt(const QString &path);

// The output's profile from the dictionary (none: the default profile).
QRXProfilePtr profileFor(const QString &identifier, const std::optional<QVariantMap> &dictionary = std::nullopt);

// Shares through a new handler from the output manager: one capture with shareCapture, any other
// number with shareCaptures.
void share(const QString &identifier, const QList<QRXCaptureInfoPtr> &captures,
           const std::shared_ptr<QRXTestProgressDelegate> &delegate, const QRXProfilePtr &profile);

inline QString outputIdentifier(const char *name)
{
    return QStringLiteral("com.velmarine.shareplugin.") + QLatin1String(name);
}

} // namespace qrx::test
