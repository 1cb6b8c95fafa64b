/*
 * Presents Dropbox to the sharing host as a plugin: its texts and icon, and the class objects from
 * which the host gets the share handler, the profile and the profile's settings view. It holds no
 * state, and uploads run in DropboxPublicShareHandler. The one piece of live logic is the redirect
 * route, which passes a finished browser sign-in to DropboxClientsManager and turns the result
 * into the host's answer form.
 */
#include "DropboxPlugin.h"

#include "DropboxClientsManager.h"
#include "DropboxProfile.h"
#include "DropboxPublicShareHandler.h"
#include "DropboxSettings.h"
#include "DropboxStrings.h"
#include "DropboxViewController.h"

namespace qrx {

QRX_DEFINE_CLASS(DropboxPlugin)

QString DropboxPlugin::humanReadableDescription() const
{
    return dropbox::tr("Upload the capture to Dropbox for image or video hosting.");
}

QString DropboxPlugin::pluginName() const
{
    return dropbox::tr("Dropbox");
}

QString DropboxPlugin::bundleIdentifier() const
{
    return QString::fromLatin1(NEVER_TRANSLATE(dropbox::kBundleIdentifier));
}

QImage DropboxPlugin::pluginIcon() const
{
    return imageResource(QStringLiteral("Output-Dropbox"));
}

const QRXClass &DropboxPlugin::shareHandlerClass() const
{
    return DropboxPublicShareHandler::staticClass();
}

const QRXProfileViewControllerClass *DropboxPlugin::profileViewControllerClass() const
{
    return &DropboxViewController::staticClass();
}

const QRXProfileClass &DropboxPlugin::profileClass() const
{
    return DropboxProfile::staticClass();
}

QSet<QString> DropboxPlugin::setOfSupportedUTITypes() const
{
    // "public.item" is the system's base type for file-like items, so images and videos both
    // conform to it without being listed.
    return {QStringLiteral("public.item")};
}

QList<QRXSharingRedirectRoute> DropboxPlugin::redirectRoutes() const
{
    // The client library checks the state and exchanges the code itself; the output reads the
    // signed-in account's id under "userId".
    QRXSharingRedirectRoute route;
    // A function, so the address is read from the settings when it is asked for.
    route.address = [] { return QUrl(DropboxSettings::redirectURL()); };
    route.consume = [](const QUrl &redirect, const QRXSharingRedirectRoute::Answer &answer) {
        DropboxClientsManager::handleRedirectURL(
            redirect, [answer](std::optional<QString> accountId, std::optional<QRXError> error) {
                // Success needs an account id and no error; an id that arrives together with an
                // error is answered as a failure, without the id.
                if (accountId && !error)
                    answer(QVariantMap{{QStringLiteral(NEVER_TRANSLATE("userId")), *accountId}}, std::nullopt);
                else
                    answer(std::nullopt, error);
            });
    };
    return {route};
}

} // namespace qrx
