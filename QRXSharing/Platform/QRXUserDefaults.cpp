/*
 * Serves settings from a map in memory, loaded from one property-list file. Loading replaces the
 * whole map, getters read only the map, and a change writes the whole map back before its call
 * returns. One non-recursive mutex guards both path and map: the Locked methods expect it to be
 * held, and code holding it must not call a public method, which would deadlock.
 */
#include "QRXUserDefaults.h"

#include "QRXPropertyList.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace qrx {

QRXUserDefaults &QRXUserDefaults::standardUserDefaults()
{
    static QRXUserDefaults defaults;
    return defaults;
}

QRXUserDefaults::QRXUserDefaults()
{
    QString path = qEnvironmentVariable("QRX_USER_DEFAULTS");
    if (path.isEmpty())
        path = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
             + QStringLiteral("/QRXSharing/UserDefaults.plist");
    m_path = path;
    // No lock is needed here, as no other thread can reach the object during construction.
    loadLocked();
}

void QRXUserDefaults::setFilePath(const QString &path)
{
    QMutexLocker locker(&m_mutex);
    m_path = path;
    loadLocked();
}

QString QRXUserDefaults::filePath() const
{
    QMutexLocker locker(&m_mutex);
    return m_path;
}

void QRXUserDefaults::loadLocked()
{
    // Cleared first, so each early return below leaves an empty map, not the previous file's
    // values.
    m_values.clear();
    if (!QFileInfo::exists(m_path))
        return;
    const auto root = QRXPropertyList::readFile(m_path);
    if (!root) {
        qWarning("***ERROR*** reading user defaults %s - %s", qPrintable(m_path),
                 qPrintable(root.error().localizedFailureReason()));
        return;
    }
    if (root.value().typeId() != QMetaType::QVariantMap) {
        qWarning("***ERROR*** reading user defaults %s - not a dictionary", qPrintable(m_path));
        return;
    }
    m_values = root.value().toMap();
}

bool QRXUserDefaults::writeLocked()
{
    if (m_path.isEmpty())
        return false;
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    if (const auto error = QRXPropertyList::writeFile(m_path, m_values, QRXPropertyList::Format::XML)) {
        qWarning("***ERROR*** writing user defaults %s - %s", qPrintable(m_path),
                 qPrintable(error->localizedFailureReason()));
        return false;
    }
    return true;
}

QVariant QRXUserDefaults::objectForKey(const QString &key) const
{
    QMutexLocker locker(&m_mutex);
    return m_values.value(key);
}

QString QRXUserDefaults::stringForKey(const QString &key) const
{
    // objectForKey() takes the lock, so it must not be held here.
    const QVariant value = objectForKey(key);
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

bool QRXUserDefaults::boolForKey(const QString &key) const
{
    const QVariant value = objectForKey(key);
    // Text counts as true for "YES" or "true" in any case, or a nonzero whole number: "2" is true,
    // "no" and "0" are false.
    if (value.typeId() == QMetaType::QString)
        return value.toString().compare(QLatin1String("YES"), Qt::CaseInsensitive) == 0
            || value.toString().compare(QLatin1String("true"), Qt::CaseInsensitive) == 0
            || value.toString().toLongLong() != 0;
    return value.toBool();
}

qint64 QRXUserDefaults::integerForKey(const QString &key) const
{
    // A missing key or text that is no number gives 0.
    return objectForKey(key).toLongLong();
}

bool QRXUserDefaults::containsKey(const QString &key) const
{
    QMutexLocker locker(&m_mutex);
    return m_values.contains(key);
}

bool QRXUserDefaults::setObject(const QVariant &value, const QString &key)
{
    // Handled before locking, because removeObjectForKey() locks too.
    if (!value.isValid()) {
        removeObjectForKey(key);
        return true;
    }
    // Refuse what the file cannot hold, before it replaces a good value in memory.
    if (!QRXPropertyList::serialize(QVariantMap{{key, value}}, QRXPropertyList::Format::XML))
        return false;
    QMutexLocker locker(&m_mutex);
    m_values.insert(key, value);
    // False here means the write failed; the new value stays in memory.
    return writeLocked();
}

void QRXUserDefaults::removeObjectForKey(const QString &key)
{
    QMutexLocker locker(&m_mutex);
    // Removing an unknown key leaves the file untouched.
    if (m_values.remove(key))
        writeLocked();
}

} // namespace qrx
