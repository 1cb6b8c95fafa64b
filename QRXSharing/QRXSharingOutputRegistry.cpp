/*
 * Makes the outputs' classes known to the class registry and maps profile class names back to
 * output identifiers. Both functions create their own set of outputs from makeRegisteredOutputs,
 * do their work on the first call only, and drop the plug-in objects afterwards.
 */
#include "QRXSharingOutputRegistry.h"

#include "Platform/QRXClassRegistry.h"
#include "PluginFramework/QRXMetaClass.h"
#include "PluginFramework/QRXSharingCaptureInfo.h"
#include "PluginFramework/QRXSharingPluginProtocol.h"
#include "PluginFramework/QRXSharingUserInfo.h"
#include "ShareHistory/ShareHistoryItemModel.h"

#include <QHash>

#include <mutex>

// The outputs themselves are listed with them (QRXSharingPlugins/QRXSharingOutputList.cpp); the
// core only calls the list.

namespace qrx {

void registerFrameworkClasses()
{
    static std::once_flag once;
    // Threads that arrive during the first registration wait for it, so the classes are registered
    // once this function returns.
    std::call_once(once, [] {
        QRXClassRegistry &registry = QRXClassRegistry::shared();
        registry.registerClass(QRXSharingCaptureInfo::staticClass());
        registry.registerClass(QRXSharingUserInfo::staticClass());
        registry.registerClass(ShareHistoryItemModel::staticClass());
        for (const QRXPluginPtr &plugin : makeRegisteredOutputs()) {
            registry.registerClass(plugin->qrxClass());
            registry.registerClass(plugin->profileClass());
            registry.registerClass(plugin->shareHandlerClass());
            // The settings view controller is the one optional class, hence the pointer and the
            // test.
            if (const QRXClass *viewController = plugin->profileViewControllerClass())
                registry.registerClass(*viewController);
        }
    });
}

QString outputIdentifierForProfileClass(const QString &profileClassName)
{
    static const QHash<QString, QString> identifiers = [] {
        QHash<QString, QString> byClass;
        // With two outputs sharing a profile class name, insert replaces the earlier entry, so the
        // last one in table order wins.
        for (const QRXPluginPtr &plugin : makeRegisteredOutputs())
            byClass.insert(plugin->profileClass().name(), plugin->bundleIdentifier());
        return byClass;
    }();
    return identifiers.value(profileClassName);
}

} // namespace qrx
