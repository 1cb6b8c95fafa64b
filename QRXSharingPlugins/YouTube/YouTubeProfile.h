#pragma once

#include <QRXSharing/Google/GoogleAccountProfile.h>
#include <QRXSharing/PluginFramework/QRXMetaClass.h>

#include <memory>
#include <optional>

namespace qrx {

// One configured YouTube destination: the signed-in account (see GoogleAccountProfile), the
// privacy of uploaded videos, whether the upload notice has been accepted and whether to upload
// without the options window. The account's authorization lives in the keychain item
// "Framix.youtube:" + e-mail address; storing one writes over the item (nothing is removed first).
// Sign-in asks for the OpenID and YouTube scopes.
class YouTubeProfile : public GoogleAccountProfile
{
    QRX_OBJECT(YouTubeProfile)

public:
    static constexpr char keychainPrefix[] = "Framix.youtube:";

    enum ShareAccess : qint64 { publicAccess = 0, unlistedAccess = 1, privateAccess = 2 };

    YouTubeProfile();
    // Fields of the dictionary form; values of another type are skipped.
    explicit YouTubeProfile(const QVariantMap &dictionary);

    static std::shared_ptr<YouTubeProfile> profileWithDictionary(const std::optional<QVariantMap> &dictionary);
    static std::shared_ptr<YouTubeProfile> defaultProfile();

    QVariantMap serializeToDictionary() override;

    // 0 public, 1 unlisted, 2 private; unset counts as public.
    std::optional<qint64> shareAccess() const { return m_shareAccess; }
    void setShareAccess(const std::optional<qint64> &access) { m_shareAccess = access; }
    bool shownLegalText() const { return m_shownLegalText; }
    void setShownLegalText(bool shown) { m_shownLegalText = shown; }
    bool uploadWithoutPrompting() const { return m_uploadWithoutPrompting; }
    void setUploadWithoutPrompting(bool without) { m_uploadWithoutPrompting = without; }

    // Without an e-mail address nothing happens.
    void signOut() override;

private:
    std::optional<qint64> m_shareAccess;
    bool m_shownLegalText = false;
    bool m_uploadWithoutPrompting = false;
};

} // namespace qrx
