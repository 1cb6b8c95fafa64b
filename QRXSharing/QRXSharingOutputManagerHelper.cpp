/*
 * Creates objects from the classes a plug-in names, without knowing the concrete types. Results
 * are returned as plain QRXObject pointers, so the caller has to cast them to the protocol it
 * wants.
 */
#include "QRXSharingOutputManagerHelper.h"

#include "PluginFramework/QRXMetaClass.h"
#include "PluginFramework/QRXSharingPluginProtocol.h"

namespace qrx {

std::unique_ptr<QRXObject> QRXSharingOutputManagerHelper::viewControllerForOutputClass(
    const QRXSharingPluginProtocol &plugin, const QRXAuthDelegatePtr &authFlowSessionDelegate)
{
    const QRXProfileViewControllerClass *controllerClass = plugin.profileViewControllerClass();
    // Checked before the profile is made, so an output without a settings view costs no profile.
    if (!controllerClass)
        return nullptr;
    const QRXProfilePtr emptyProfile = plugin.profileClass().newProfile();
    // A class without the two-argument initialiser still gets its controller, but the
    // authentication delegate is then not passed on.
    if (controllerClass->instancesRespondToInitWithProfileAuthDelegate())
        return controllerClass->initWithProfileAuthDelegate(emptyProfile, authFlowSessionDelegate);
    return controllerClass->initWithProfile(emptyProfile);
}

QRXObjectPtr QRXSharingOutputManagerHelper::shareHandlerForOutputClass(const QRXSharingPluginProtocol &plugin)
{
    return plugin.shareHandlerClass().newInstance();
}

} // namespace qrx
