/*
 * Describes the Slack output to the host through its texts, icon and accepted type, and names the
 * classes for sharing, profiles and settings by their static class objects, without creating an
 * instance of them here.
 */
#include "SlackPlugin.h"

#include "SlackConstants.h"
#include "SlackProfile.h"
#include "SlackProfileViewController.h"
#include "SlackShareHandler.h"
#include "SlackStrings.h"

namespace qrx {

QRX_DEFINE_CLASS(SlackPlugin)

QString SlackPlugin::humanReadableDescription() const
{
    return slack::tr("Upload the capture to Slack for image or video hosting.");
}

QString SlackPlugin::pluginName() const
{
    return slack::tr("Slack");
}

QString SlackPlugin::bundleIdentifier() const
{
    return QString::fromLatin1(NEVER_TRANSLATE(slack::kBundleIdentifier));
}

QImage SlackPlugin::pluginIcon() const
{
    return imageResource(QStringLiteral("Output-Slack"));
}

const QRXClass &SlackPlugin::shareHandlerClass() const
{
    return SlackShareHandler::staticClass();
}

const QRXProfileViewControllerClass *SlackPlugin::profileViewControllerClass() const
{
    return &SlackProfileViewController::staticClass();
}

const QRXProfileClass &SlackPlugin::profileClass() const
{
    return SlackProfile::staticClass();
}

QSet<QString> SlackPlugin::setOfSupportedUTITypes() const
{
    // The general type for file-like items among the uniform type identifiers, so images and
    // videos both fall under it.
    return {QStringLiteral("public.item")};
}

QList<QRXSharingRedirectRoute> SlackPlugin::redirectRoutes() const
{
    // Built from the same function as the redirect in the authorize URL, so the two cannot drift
    // apart.
    return {QRXSharingRedirectRoute::handingBack([] { return QUrl(SlackConstants::redirectUrl()); })};
}

} // namespace qrx
