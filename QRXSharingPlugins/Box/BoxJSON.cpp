/*
 * Turns the keychain record into text and back, reporting failure as an empty optional.
 */
#include "BoxJSON.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QLoggingCategory>


namespace qrx::box {

std::optional<QVariantMap> convertToDictionary(const QString &text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError) {
        qInfo().noquote() << error.errorString();
        return std::nullopt;
    }
    // Valid JSON such as "[1]" is refused here, while "{}" passes and gives an empty map.
    if (!document.isObject())
        return std::nullopt;
    return document.object().toVariantMap();
}

std::optional<QString> convertToString(const QVariantMap &dictionary)
{
    const QJsonObject object = QJsonObject::fromVariantMap(dictionary);
    // A differing key count means that entries were lost in the conversion, so no partial record
    // is returned.
    if (object.size() != dictionary.size()) {
        qInfo().noquote() << QStringLiteral("The dictionary cannot be written as JSON.");
        return std::nullopt;
    }
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Indented));
}

} // namespace qrx::box
