/*
 * Stands in for the hosting service in tests by answering REST calls over a loopback HTTPS server.
 * GET and POST requests both go to answer(), which turns them into a Call, records it and then
 * runs the reply scripted for its method. Tests register replies with on() and read the record
 * back with calls() and methods(). m_mutex guards the replies and the record, which requests and
 * test code share.
 */
#include "ClipharborFakeService.h"

namespace qrx::test {

namespace {

// Splits the body at a fixed boundary, so the sender must use exactly this one. Part headers must
// end in LF with an empty line before the value.
QMap<QString, QByteArray> multipartFields(const QByteArray &body)
{
    QMap<QString, QByteArray> fields;
    const QByteArray boundary = "--QXENTERPRISE_MIME_200612081242";
    qsizetype at = body.indexOf(boundary);
    while (at >= 0) {
        const qsizetype start = at + boundary.size();
        // Two dashes after the boundary mark the end of the body.
        if (body.mid(start, 2) == "--")
            break;
        const qsizetype next = body.indexOf(boundary, start);
        const QByteArray part = body.mid(start + 1, (next < 0 ? body.size() : next) - start - 1);
        const qsizetype nameAt = part.indexOf("name=\"") + 6;
        const QByteArray name = part.mid(nameAt, part.indexOf('"', nameAt) - nameAt);
        const qsizetype valueAt = part.indexOf("\n\n") + 2;
        QByteArray value = part.mid(valueAt);
        // Just one line ending belongs to the boundary: a value sent as "abc\n" plus LF stays
        // "abc\n".
        if (value.endsWith("\r\n"))
            value.chop(2);
        else if (value.endsWith('\n'))
            value.chop(1);
        fields.insert(QString::fromUtf8(name), value);
        at = next;
    }
    return fields;
}

} // namespace

ClipharborFakeService::ClipharborFakeService()
    : m_server(QRXLoopbackServer::Scheme::https)
{
    m_server.setBodyRecordLimit(8 * 1024 * 1024);
    const auto handler = [this](const QRXLoopbackRequest &request) { return answer(request); };
    m_server.route("GET", QStringLiteral("/v2/rest.ashx"), handler);
    m_server.route("POST", QStringLiteral("/v2/rest.ashx"), handler);
}

QString ClipharborFakeService::endpoint() const
{
    return QStringLiteral("127.0.0.1:%1/v2/rest.ashx").arg(m_server.port());
}

QRXLoopbackResponse ClipharborFakeService::ok(const QByteArray &children)
{
    return QRXLoopbackResponse::withStatus(
        200, "<?xml version=\"1.0\" encoding=\"utf-16\"?><rsp stat=\"ok\">" + children + "</rsp>", "text/xml");
}

QRXLoopbackResponse ClipharborFakeService::fail(int code, const QByteArray &message)
{
    // A service error still travels as HTTP 200; the failure is in the stat attribute. The message
    // goes in unescaped, so it must be valid attribute text.
    return QRXLoopbackResponse::withStatus(
        200, "<rsp stat=\"fail\"><err code=\"" + QByteArray::number(code) + "\" msg=\"" + message + "\"/></rsp>",
        "text/xml");
}

void ClipharborFakeService::on(const QString &method, QRXLoopbackResponse response)
{
    on(method, [response](const Call &) { return response; });
}

void ClipharborFakeService::on(const QString &method, Reply reply)
{
    QMutexLocker locker(&m_mutex);
    // A second registration replaces the first, which lets a test override a default.
    m_replies.insert(method, std::move(reply));
}

QList<ClipharborFakeService::Call> ClipharborFakeService::calls() const
{
    QMutexLocker locker(&m_mutex);
    return m_calls;
}

QList<ClipharborFakeService::Call> ClipharborFakeService::calls(const QString &method) const
{
    QList<Call> matching;
    // calls() takes the non-recursive mutex itself, so it must not be held here.
    for (const Call &call : calls()) {
        if (call.method == method)
            matching.append(call);
    }
    return matching;
}

QStringList ClipharborFakeService::methods() const
{
    QStringList names;
    for (const Call &call : calls())
        names.append(call.method);
    return names;
}

QRXLoopbackResponse ClipharborFakeService::answer(const QRXLoopbackRequest &request)
{
    Call call;
    call.httpMethod = request.method;
    call.authorization = request.header("Authorization");
    if (request.method == "GET") {
        for (const auto &[name, value] : request.query.queryItems(QUrl::FullyDecoded))
            call.parameters.insert(name, value.toUtf8());
    } else {
        call.parameters = multipartFields(request.body);
    }
    call.method = QString::fromUtf8(call.parameters.value(QStringLiteral("method")));
    Reply reply;
    {
        QMutexLocker locker(&m_mutex);
        m_calls.append(call);
        // The reply is copied out and run after unlocking, so it may itself call on() or calls().
        reply = m_replies.value(call.method);
    }
    return reply ? reply(call) : fail(2, "unknown method");
}

} // namespace qrx::test
