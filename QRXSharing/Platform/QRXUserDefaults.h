#pragma once

#include <QMutex>
#include <QString>
#include <QVariant>
#include <QVariantMap>

namespace qrx {

// Per-user choices, typed (a property list keeps strings, numbers, booleans, dates, data, arrays
// and dictionaries apart) and kept in one property-list file. Every change is written through,
// atomically. Thread-safe.
//
// The file defaults to "<XDG config>/QRXSharing/UserDefaults.plist"; the environment variable
// QRX_USER_DEFAULTS or setFilePath() (tests) put it elsewhere.
class QRXUserDefaults
{
public:
    static QRXUserDefaults &standardUserDefaults();

    // Switches to another file and reads it; a missing or unreadable file reads as empty.
    void setFilePath(const QString &path);
    QString filePath() const;

    QVariant objectForKey(const QString &key) const;
    // The value when it is a string; otherwise an empty string.
    QString stringForKey(const QString &key) const;
    bool boolForKey(const QString &key) const;
    qint64 integerForKey(const QString &key) const;
    bool containsKey(const QString &key) const;

    // A null value removes the key. Values must have a property-list form; others are refused.
    bool setObject(const QVariant &value, const QString &key);
    void removeObjectForKey(const QString &key);

private:
    QRXUserDefaults();
    void loadLocked();
    bool writeLocked();

    mutable QMutex m_mutex;
    QString m_path;
    QVariantMap m_values;
};

} // namespace qrx
