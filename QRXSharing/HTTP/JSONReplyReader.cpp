/*
 * Turns the outcome of an HTTP exchange into a Reply and reads decoded JSON values by strict type
 * checks. read() takes either the failure or the status and body, and parses the body through
 * dictionary() and object(). The typed reads test a QVariant's type id before they take the value,
 * so a mismatch gives an empty optional instead of a converted value. No state is kept between
 * calls.
 */
#include "JSONReplyReader.h"

#include <QJsonDocument>
#include <QJsonParseError>

#include <cmath>
#include <limits>

namespace qrx {

std::optional<QJsonObject> JSONReplyReader::object(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    // An array parses without an error, so the object test is needed too: [1] gives none.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

std::optional<QVariantMap> JSONReplyReader::dictionary(const QByteArray &bytes)
{
    const std::optional<QJsonObject> json = object(bytes);
    if (!json)
        return std::nullopt;
    return json->toVariantMap();
}

bool JSONReplyReader::isString(const QVariant &value)
{
    return value.typeId() == QMetaType::QString;
}

bool JSONReplyReader::isNumber(const QVariant &value)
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

std::optional<QString> JSONReplyReader::string(const QVariant &value)
{
    if (!isString(value))
        return std::nullopt;
    return value.toString();
}

std::optional<qint64> JSONReplyReader::integer(double value)
{
    // -2^63 is a double exactly; 2^63 is the first value past the range.
    constexpr double lowest = -9223372036854775808.0;
    constexpr double pastHighest = 9223372036854775808.0;
    // The cast below is undefined outside the range, so these tests come first: 1.5 fails the
    // floor test and 1e19 the upper bound. That bound is exclusive because 2^63 - 1 has no double
    // of its own and would round up to 2^63.
    if (!std::isfinite(value) || std::floor(value) != value || value < lowest || value >= pastHighest)
        return std::nullopt;
    return static_cast<qint64>(value);
}

std::optional<qint64> JSONReplyReader::integer(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
        return value.toLongLong();
    case QMetaType::ULongLong:
        // Without this test a value such as 2^63 would wrap to -2^63.
        if (value.toULongLong() > quint64(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return qint64(value.toULongLong());
    case QMetaType::Double:
        return integer(value.toDouble());
    default:
        return std::nullopt;
    }
}

std::optional<qint64> JSONReplyReader::integer(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    return integer(value.toVariant());
}

std::optional<bool> JSONReplyReader::boolean(const QVariant &value)
{
    if (value.typeId() != QMetaType::Bool)
        return std::nullopt;
    return value.toBool();
}

std::optional<QVariantMap> JSONReplyReader::dictionary(const QVariant &value)
{
    if (value.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    return value.toMap();
}

std::optional<QVariantList> JSONReplyReader::array(const QVariant &value)
{
    if (value.typeId() != QMetaType::QVariantList)
        return std::nullopt;
    return value.toList();
}

QRXError JSONReplyReader::errorFor(const HTTPError &error)
{
    if (const QRXError *transport = error.transportError())
        return *transport;
    if (const HTTPResponseError *response = error.responseError())
        return QRXError::withDescription(QStringLiteral("HTTPResponseError"), response->httpStatusCode(),
                                         QStringLiteral("The service answered with status %1.")
                                             .arg(response->httpStatusCode()));
    // The two tests above must come first: requestError() is dereferenced unchecked here, so only
    // the remaining kind of error may arrive.
    return QRXError::withDescription(QStringLiteral("HTTPClient"), qint64(*error.requestError()),
                                     QStringLiteral("The request could not be sent."));
}

JSONReplyReader::Reply JSONReplyReader::read(const HTTPResult<HTTPRawResponse> &result)
{
    Reply reply;
    if (!result) {
        // A status error still means that the service answered: a 404 gives status 404 with no
        // failure set, and the body stays empty.
        if (const HTTPResponseError *response = result.error().responseError())
            reply.status = response->httpStatusCode();
        else
            reply.failure = errorFor(result.error());
        return reply;
    }
    if (result.value().response)
        reply.status = result.value().response->statusCode();
    reply.body = result.value().body.value_or(QByteArray());
    // Text that is not a JSON object leaves this empty without setting a failure; the raw bytes
    // stay in body.
    reply.object = dictionary(reply.body);
    return reply;
}

} // namespace qrx
