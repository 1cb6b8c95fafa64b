/*
 * Builds the scripted answers of the loopback server. The factories start from a default response
 * and change only what differs, with both json() overloads ending in withStatus(). The chainable
 * methods change the object itself and return it.
 */
#include "QRXLoopbackResponse.h"

namespace qrx::test {

QRXLoopbackResponse QRXLoopbackResponse::withStatus(int status, QByteArray body, QByteArray contentType)
{
    QRXLoopbackResponse response;
    response.status = status;
    response.body = std::move(body);
    // An empty content type leaves the field out altogether.
    if (!contentType.isEmpty())
        response.headers.append({QByteArrayLiteral("Content-Type"), std::move(contentType)});
    return response;
}

QRXLoopbackResponse QRXLoopbackResponse::json(int status, const QJsonDocument &document)
{
    return json(status, document.toJson(QJsonDocument::Compact));
}

QRXLoopbackResponse QRXLoopbackResponse::json(int status, QByteArray json)
{
    return withStatus(status, std::move(json), QByteArrayLiteral("application/json"));
}

QRXLoopbackResponse QRXLoopbackResponse::stall()
{
    // Status and body keep their defaults here; the action alone marks the stall.
    QRXLoopbackResponse response;
    response.action = Action::stall;
    return response;
}

QRXLoopbackResponse QRXLoopbackResponse::drop()
{
    QRXLoopbackResponse response;
    response.action = Action::drop;
    return response;
}

QRXLoopbackResponse &QRXLoopbackResponse::header(QByteArray name, QByteArray value)
{
    // Appends and does not replace: json(200, doc).header("Content-Type", "text/html") carries two
    // Content-Type fields.
    headers.append({std::move(name), std::move(value)});
    return *this;
}

QRXLoopbackResponse &QRXLoopbackResponse::after(std::chrono::milliseconds wait)
{
    delay = wait;
    return *this;
}

QRXLoopbackResponse &QRXLoopbackResponse::withStatusLine(QByteArray line)
{
    statusLine = std::move(line);
    return *this;
}

} // namespace qrx::test
