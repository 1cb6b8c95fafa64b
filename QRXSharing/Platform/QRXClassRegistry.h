#pragma once

#include <QHash>
#include <QReadWriteLock>
#include <QString>
#include <QStringList>

namespace qrx {

class QRXClass;

// Maps class names, as written into profile files and archives, to their classes. Classes are added
// explicitly (the output manager's registration table adds every output's classes); there is no
// static self-registration, so nothing depends on the linker keeping unreferenced objects.
class QRXClassRegistry
{
public:
    static QRXClassRegistry &shared();

    // Adds a class under its name. Adding the same class again is harmless; a different class
    // under a name already taken is refused (returns false) so a file cannot be read as the wrong type.
    bool registerClass(const QRXClass &cls);
    const QRXClass *classNamed(const QString &name) const;
    QStringList classNames() const;

private:
    QRXClassRegistry() = default;

    mutable QReadWriteLock m_lock;
    QHash<QString, const QRXClass *> m_classes;
};

} // namespace qrx
