#pragma once

#include "LessoraModels.h"

#include <QRXSharing/PluginFramework/QRXMetaClass.h>
#include <QRXSharing/PluginFramework/QRXSharingProfileProtocol.h>

#include <QDateTime>
#include <QList>

#include <functional>
#include <memory>
#include <optional>

namespace qrx {

// One Lessora destination: the cloud account it belongs to (by e-mail address), the account's
// locations as last fetched, the chosen location and when the list is due for a refresh. It owns
// no credentials: whether it is signed in is read from the cloud account each time. Its fields are
// touched on the main thread; populateLocations() completes there.
class LessoraProfile : public QRXSharingProfileProtocol,
                       public QRXSharingProfileSignOutProtocol,
                       public QRXSharingProfileAuthFlowProtocol,
                       public std::enable_shared_from_this<LessoraProfile>
{
    QRX_OBJECT(LessoraProfile)

public:
    using LocationsCompletion = std::function<void(std::optional<QList<Location>>, std::optional<QRXError>)>;

    static QString selectedLocationKey() { return QStringLiteral("selectedLocationKey"); }
    static QString locationsKey() { return QStringLiteral("locationsKey"); }
    static QString emailAddressKey() { return QStringLiteral("emailAddressKey"); }
    static QString refreshDateKey() { return QStringLiteral("refreshDateKey"); }

    LessoraProfile() = default;
    // Entries of the wrong type, or that do not decode, are ignored.
    explicit LessoraProfile(const QVariantMap &dictionary);

    static std::shared_ptr<LessoraProfile> profileWithDictionary(const std::optional<QVariantMap> &dictionary);
    static std::shared_ptr<LessoraProfile> defaultProfile();

    // With a filled list but no refresh date, the written date is one day from now (the field
    // itself stays unset).
    QVariantMap serializeToDictionary() override;
    QString guid() const override { return m_guid; }
    void setGuid(const QString &guid) override { m_guid = guid; }
    bool isValid() const override { return true; }
    bool isQuickShare() const override { return m_isQuickShare; }
    void setIsQuickShare(bool quickShare) override { m_isQuickShare = quickShare; }

    // Starts the browser sign-in of the active account; the outcome shows only as the account's
    // status, and the completion is not called. Without a cloud-account service on this system
    // nobody could sign in: the completion is called at once with cloudServiceUnavailableError().
    QRXObjectPtr authFlowWithCompletionHandler(QRXAuthCompletion completion) override;
    // Forgets the account data, then signs the active account out (browser first).
    void signOut() override;

    // The active account is authenticated, holds the scope this kind of profile needs and, once
    // the profile has recorded an address, has exactly that address.
    bool isSignedIn() const;
    // The same without the address test.
    bool hasLessoraScope() const;
    // The scope this profile needs: the platform's, or the hosting service's for quick share.
    QString requiredScope() const;

    // Whether a cloud-account service is installed on this system (the output needs one for its
    // sign-in, locations and storage).
    static bool isCloudServiceAvailable();
    // "Unable to share" / "The cloud-account service is not available on this system."
    static QRXError cloudServiceUnavailableError();

    // Empties the list (none stays none) and clears selection, address and refresh date.
    void updateUIForSignOut();
    // Empties the list (none stays none); the next refresh is due one day from now.
    void markProfileForRefresh();
    // Whether the refresh date has passed at `now`.
    bool isRefreshDue(const QDateTime &now = QDateTime::currentDateTime()) const;
    // Fetches the account's locations and chooses the selected one: the previous choice's base URL
    // (last match), else the first enterprise location, else the first. A failure leaves the list
    // as the marking left it and the selection unchanged. Completes on the main thread.
    void populateLocations(LocationsCompletion completion);

    std::optional<Location> selectedLocation() const { return m_selectedLocation; }
    void setSelectedLocation(const std::optional<Location> &location) { m_selectedLocation = location; }
    std::optional<QList<Location>> locations() const { return m_locations; }
    void setLocations(const std::optional<QList<Location>> &locations) { m_locations = locations; }
    std::optional<QString> emailAddress() const { return m_emailAddress; }
    void setEmailAddress(const std::optional<QString> &address) { m_emailAddress = address; }
    std::optional<QDateTime> refreshDate() const { return m_refreshDate; }
    void setRefreshDate(const std::optional<QDateTime> &date) { m_refreshDate = date; }

    // The locations that have a display name, in list order: what the pop-ups show.
    QList<Location> namedLocations() const;

private:
    void applyLocations(const QList<EntitlementsLocations> &entitlements);

    QString m_guid;
    bool m_isQuickShare = false;
    std::optional<Location> m_selectedLocation;
    std::optional<QList<Location>> m_locations;
    std::optional<QString> m_emailAddress;
    std::optional<QDateTime> m_refreshDate;
};

} // namespace qrx
