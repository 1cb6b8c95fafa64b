#pragma once

#include <QRXSharing/PluginFramework/QRXMetaClass.h>
#include <QRXSharing/PluginFramework/QRXSharingProfileProtocol.h>

#include <QImage>
#include <QUrl>

#include <optional>

namespace qrx {

// A destination of the open-with-application output: the chosen application and a small copy of
// its icon. Main thread only.
class ProgramProfile : public QRXSharingProfileProtocol
{
    QRX_OBJECT(ProgramProfile)

public:
    static constexpr char applicationURLKey[] = "ProgramPluginApplicationURL";
    static constexpr char applicationIconKey[] = "ProgramPluginApplicationIcon";

    // No application, no icon, no guid.
    ProgramProfile() = default;
    // The application path (a string) and the icon (image data) where the dictionary holds them;
    // values of other types are ignored. The guid is left to the profile manager.
    explicit ProgramProfile(const QVariantMap &dictionary);

    static std::shared_ptr<ProgramProfile> profileWithDictionary(const std::optional<QVariantMap> &dictionary);
    static std::shared_ptr<ProgramProfile> defaultProfile();

    // The application's path and the icon as TIFF data, each only when there is one.
    QVariantMap serializeToDictionary() override;
    QString guid() const override { return m_guid; }
    void setGuid(const QString &guid) override { m_guid = guid; }
    bool isValid() const override { return true; }
    // The application's icon, else the output's own "Program" image.
    QImage profileIcon() const override;

    QUrl applicationURL() const { return m_applicationURL; }
    void setApplicationURL(const QUrl &url) { m_applicationURL = url; }
    QImage applicationIcon() const { return m_applicationIcon; }
    void setApplicationIcon(const QImage &icon) { m_applicationIcon = icon; }

    // Takes the workspace's icon of the application, reduced to a thumbnail, and announces it with
    // "outputProfileIconChangedNotification" when the profile has a guid. Without an application
    // nothing happens.
    void getApplicationIcon();

private:
    QUrl m_applicationURL;
    QImage m_applicationIcon;
    QString m_guid;
};

} // namespace qrx
