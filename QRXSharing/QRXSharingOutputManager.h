#pragma once

#include "QRXSharingExport.h"
#include "PluginFramework/QRXSharingTypes.h"

#include <QImage>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace qrx {

class QRXProfileClass;

// The host's directory of outputs: one plug-in object per output, in a fixed order, looked up by
// output identifier (exact, case-sensitive; the first match wins). Lookups of an unknown
// identifier answer none. Created by the host on the main thread; the list never changes.
class QRXSHARING_EXPORT QRXSharingOutputManager
{
public:
    // The outputs of the registration table.
    QRXSharingOutputManager();
    // The given outputs, in the given order (tests bring their own).
    explicit QRXSharingOutputManager(std::vector<QRXPluginPtr> outputs);
    ~QRXSharingOutputManager();

    QRXSharingOutputManager(const QRXSharingOutputManager &) = delete;
    QRXSharingOutputManager &operator=(const QRXSharingOutputManager &) = delete;

    // The bundleIdentifier of every output, in registration order.
    QStringList allOutputIdentifiers() const;

    // The registered plug-in object itself.
    QRXPluginPtr outputFor(const QString &identifier) const;
    std::optional<QString> outputNameFor(const QString &identifier) const;
    std::optional<QImage> iconFor(const QString &identifier) const;
    const QRXProfileClass *profileClassFor(const QString &identifier) const;
    // A new settings view controller, or nullptr (unknown output, no settings view, or an object
    // that is not a settings view controller).
    QRXProfileViewControllerPtr profileViewControllerFor(const QString &identifier,
                                                         const QRXAuthDelegatePtr &authDelegate) const;
    std::optional<QSet<QString>> setOfSupportedUTITypesFor(const QString &identifier) const;
    std::optional<QString> humanReadableDescriptionFor(const QString &identifier) const;
    // A new share handler on every call, or nullptr.
    QRXShareHandlerPtr shareHandlerFor(const QString &identifier) const;

private:
    std::vector<QRXPluginPtr> m_outputs;
};

} // namespace qrx
