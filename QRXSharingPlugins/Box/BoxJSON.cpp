#include "BoxJSON.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QLoggingCategory>

#include <cmath>

namespace qrx::box {

std::optional<QVariantMap> convertToDictionary(const QString &text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError) {
        qInfo().noquote() << error.errorString();
        return std::nullopt;
    }
    if (!document.isObject())
        return std::nullopt;
    return document.object().toVariantMap();
}

std::optional<QString> convertToString(const QVariantMap &dictionary)
{
    const QJsonObject object = QJsonObject::fromVariantMap(dictionary);
    if (object.size() != dictionary.size()) {
        qInfo().noquote() << QStringLiteral("The dictionary cannot be written as JSON.");
        return std::nullopt;
    }
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Indented));
}

bool isJSONString(const QVariant &value)
{
    return value.typeId() == QMetaType::QString;
}

bool isJSONNumber(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        return true;
    default:
        return false;
    }
}

std::optional<qint64> jsonInteger(const QVariant &value)
{
    if (!isJSONNumber(value))
        return std::nullopt;
    if (value.typeId() == QMetaType::Double) {
        const double number = value.toDouble();
        if (!std::isfinite(number) || std::floor(number) != number)
            return std::nullopt;
        return static_cast<qint64>(number);
    }
    return value.toLongLong();
}

std::optional<QVariantMap> jsonObject(const QVariant &value)
{
    if (value.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    return value.toMap();
}

} // namespace qrx::box
