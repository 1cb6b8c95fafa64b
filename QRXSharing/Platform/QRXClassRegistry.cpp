/*
 * Keeps one process-wide table from class name to class object behind a read-write lock. It stores
 * bare pointers, so a registered class must outlive its use here.
 */
#include "QRXClassRegistry.h"

#include "QRXClass.h"

namespace qrx {

QRXClassRegistry &QRXClassRegistry::shared()
{
    static QRXClassRegistry registry;
    return registry;
}

bool QRXClassRegistry::registerClass(const QRXClass &cls)
{
    QWriteLocker locker(&m_lock);
    const auto it = m_classes.constFind(cls.name());
    // For a name already taken, the answer depends on the object's address, not its contents.
    if (it != m_classes.constEnd())
        return it.value() == &cls;
    m_classes.insert(cls.name(), &cls);
    return true;
}

const QRXClass *QRXClassRegistry::classNamed(const QString &name) const
{
    QReadLocker locker(&m_lock);
    return m_classes.value(name, nullptr);
}

QStringList QRXClassRegistry::classNames() const
{
    QReadLocker locker(&m_lock);
    return m_classes.keys();
}

} // namespace qrx
