#pragma once

#include <QRXSharing/HTTP/HTTPClient.h>
#include <QRXSharing/Platform/QRXError.h>

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

namespace qrx {

// The one reader of the JSON that web services send back. Every entry takes any input (raw reply
// bytes or decoded values) and answers a value only when the input has the asked-for type: no
// value of another type is converted, and a number is an integer only when it is whole and lies
// within the signed 64-bit range (anything else is a decoding failure, not a wrapped value).
class JSONReplyReader
{
public:
    // The bytes as a JSON object; none for anything else (other JSON, broken JSON, no bytes).
    static std::optional<QJsonObject> object(const QByteArray &bytes);
    // The same as the dictionary the Box and Slack models read.
    static std::optional<QVariantMap> dictionary(const QByteArray &bytes);

    // Typed reads of decoded values (from QJsonValue::toVariant() and its maps).
    static bool isString(const QVariant &value);
    static bool isNumber(const QVariant &value);   // a JSON number (not a Boolean)
    static std::optional<QString> string(const QVariant &value);
    static std::optional<qint64> integer(const QVariant &value);
    static std::optional<qint64> integer(const QJsonValue &value);
    static std::optional<qint64> integer(double value);
    static std::optional<bool> boolean(const QVariant &value);
    static std::optional<QVariantMap> dictionary(const QVariant &value);
    static std::optional<QVariantList> array(const QVariant &value);

    // What one exchange with a service came to: the answer's status and its body read as an
    // object (none when it is not one), or the failure of the exchange.
    struct Reply
    {
        qint64 status = 0;                      // 0 when no answer came
        std::optional<QVariantMap> object;
        QByteArray body;                        // the answer's body as it came
        std::optional<QRXError> failure;        // a transport failure or the client's own

        bool isSuccessStatus() const { return status >= 200 && status <= 299; }
    };

    // Reads the result of HTTPClient::requestAnyStatus (or request). Transport errors keep their
    // own (already redacted) reason; the client's own failures become errors of domain
    // "HTTPClient" with the failure's ordinal as the code; an answer outside the success range
    // that request() turned into an error keeps its status and has no object.
    static Reply read(const HTTPResult<HTTPRawResponse> &result);
    static QRXError errorFor(const HTTPError &error);
};

} // namespace qrx
