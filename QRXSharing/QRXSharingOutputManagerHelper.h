#pragma once

#include "Platform/QRXObject.h"
#include "PluginFramework/QRXSharingTypes.h"

#include <memory>

namespace qrx {

// Creates settings view controllers and share handlers from an output's plug-in class.
class QRXSharingOutputManagerHelper
{
public:
    // A controller for a new, empty profile (plain construction of the plug-in's profile class, not
    // its default profile), made with initWithProfile:authDelegate: when the controller class has
    // it, else with initWithProfile:. nullptr when the output has no settings view.
    static std::unique_ptr<QRXObject> viewControllerForOutputClass(const QRXSharingPluginProtocol &plugin,
                                                                   const QRXAuthDelegatePtr &authFlowSessionDelegate);
    // A new instance of the plug-in's share handler class, on every call.
    static QRXObjectPtr shareHandlerForOutputClass(const QRXSharingPluginProtocol &plugin);
};

} // namespace qrx
