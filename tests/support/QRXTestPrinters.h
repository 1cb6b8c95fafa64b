/*
 * Formats Qt values for assertion messages through PrintTo overloads.
 */
#pragma once

// Readable GoogleTest output for Qt values.

#include <QByteArray>
#include <QDateTime>
#include <QJsonDocument>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>

#include <ostream>

// GoogleTest finds PrintTo by argument-dependent lookup, so the overloads must sit in the
// namespace of the Qt types.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &value, std::ostream *os) { *os << '"' << value.toStdString() << '"'; }
// Gives the full size but at most the first 64 bytes in hex.
inline void PrintTo(const QByteArray &value, std::ostream *os)
{
    *os << "QByteArray(" << value.size() << " bytes: " << value.left(64).toHex(' ').toStdString() << ')';
}
inline void PrintTo(const QUrl &value, std::ostream *os) { *os << "QUrl(" << value.toString().toStdString() << ')'; }
inline void PrintTo(const QDateTime &value, std::ostream *os)
{
    *os << "QDateTime(" << value.toString(Qt::ISODateWithMs).toStdString() << ')';
}
inline void PrintTo(const QStringList &value, std::ostream *os)
{
    *os << '[' << value.join(QStringLiteral(", ")).toStdString() << ']';
}
// The list wrapper lets a scalar become a JSON document: an int 5 prints as QVariant(int: [5]).
inline void PrintTo(const QVariant &value, std::ostream *os)
{
    *os << "QVariant(" << value.typeName() << ": "
        << QJsonDocument::fromVariant(QVariantList{value}).toJson(QJsonDocument::Compact).toStdString() << ')';
}
QT_END_NAMESPACE
