/*
 * Answers questions about outputs by finding the plug-in with outputFor and asking it. Both
 * constructors end in the one that takes a list, which also makes sure the framework's classes are
 * registered. Names, icons and the like come straight from the plug-in, while view controllers and
 * share handlers are created through QRXSharingOutputManagerHelper and then cast to the protocol
 * the caller needs.
 */
#include "QRXSharingOutputManager.h"

#include "PluginFramework/QRXMetaClass.h"
#include "PluginFramework/QRXSharingPluginProtocol.h"
#include "PluginFramework/QRXSharingProfileViewControllerProtocol.h"
#include "PluginFramework/QRXSharingShareHandlerProtocol.h"
#include "QRXSharingOutputManagerHelper.h"
#include "QRXSharingOutputRegistry.h"

namespace qrx {

QRXSharingOutputManager::QRXSharingOutputManager()
    : QRXSharingOutputManager(makeRegisteredOutputs())
{
}

QRXSharingOutputManager::QRXSharingOutputManager(std::vector<QRXPluginPtr> outputs)
    : m_outputs(std::move(outputs))
{
    // This registers the classes of the registration table, from instances of its own, not those
    // of the outputs passed in; after the first manager in a process it does nothing more.
    registerFrameworkClasses();
}

QRXSharingOutputManager::~QRXSharingOutputManager() = default;

QStringList QRXSharingOutputManager::allOutputIdentifiers() const
{
    QStringList identifiers;
    identifiers.reserve(static_cast<qsizetype>(m_outputs.size()));
    for (const QRXPluginPtr &plugin : m_outputs)
        identifiers.append(plugin->bundleIdentifier());
    return identifiers;
}

QRXPluginPtr QRXSharingOutputManager::outputFor(const QString &identifier) const
{
    // A linear search in list order, so of two plug-ins with the same identifier the later one
    // cannot be reached. Entries are used without a null check, so the list must hold none.
    for (const QRXPluginPtr &plugin : m_outputs) {
        if (plugin->bundleIdentifier().compare(identifier, Qt::CaseSensitive) == 0)
            return plugin;
    }
    return nullptr;
}

std::optional<QString> QRXSharingOutputManager::outputNameFor(const QString &identifier) const
{
    if (const QRXPluginPtr plugin = outputFor(identifier))
        return plugin->pluginName();
    return std::nullopt;
}

std::optional<QImage> QRXSharingOutputManager::iconFor(const QString &identifier) const
{
    if (const QRXPluginPtr plugin = outputFor(identifier))
        return plugin->pluginIcon();
    return std::nullopt;
}

const QRXProfileClass *QRXSharingOutputManager::profileClassFor(const QString &identifier) const
{
    if (const QRXPluginPtr plugin = outputFor(identifier))
        return &plugin->profileClass();
    // Null means an unknown identifier; otherwise the pointer refers to the plug-in's own class
    // object and is not the caller's to delete.
    return nullptr;
}

QRXProfileViewControllerPtr QRXSharingOutputManager::profileViewControllerFor(const QString &identifier,
                                                                              const QRXAuthDelegatePtr &authDelegate) const
{
    const QRXPluginPtr plugin = outputFor(identifier);
    if (!plugin)
        return nullptr;
    std::unique_ptr<QRXObject> object = QRXSharingOutputManagerHelper::viewControllerForOutputClass(*plugin, authDelegate);
    // A null object, from an output without a settings view, also fails this cast and ends in the
    // same null answer.
    auto *controller = dynamic_cast<QRXSharingProfileViewControllerProtocol *>(object.get());
    if (!controller)
        return nullptr;   // the wrong kind of object is released here
    // Ownership is given up only after the cast has succeeded, and the returned pointer takes over
    // the same object; without the release it would be deleted twice.
    object.release();
    return QRXProfileViewControllerPtr(controller);
}

std::optional<QSet<QString>> QRXSharingOutputManager::setOfSupportedUTITypesFor(const QString &identifier) const
{
    if (const QRXPluginPtr plugin = outputFor(identifier))
        return plugin->setOfSupportedUTITypes();
    // An empty optional means that the output is unknown, which differs from a known output with
    // an empty set.
    return std::nullopt;
}

std::optional<QString> QRXSharingOutputManager::humanReadableDescriptionFor(const QString &identifier) const
{
    if (const QRXPluginPtr plugin = outputFor(identifier))
        return plugin->humanReadableDescription();
    return std::nullopt;
}

QRXShareHandlerPtr QRXSharingOutputManager::shareHandlerFor(const QString &identifier) const
{
    const QRXPluginPtr plugin = outputFor(identifier);
    if (!plugin)
        return nullptr;
    // The cast shares ownership with the created object; one that is not a share handler gives
    // null and is freed.
    return std::dynamic_pointer_cast<QRXSharingShareHandlerProtocol>(
        QRXSharingOutputManagerHelper::shareHandlerForOutputClass(*plugin));
}

} // namespace qrx
