/*
 * Supplies the scripted side of an HTTP exchange: a request that answers from plain fields, two
 * response types decoded from JSON, and a recorder for completions. A test builds a request with
 * makeRequest, changes its fields, passes it to the client together with Outcome::completion(),
 * waits until calls rises and then reads the result or the error.
 */
#pragma once

// Request and response types for the HTTP client's tests.

#include <QRXSharing/HTTP/HTTPClient.h>

#include <QJsonObject>

#include <optional>

namespace qrx::test {

// A request whose six answers the test sets.
struct ScriptedRequest : RequestProtocol
{
    QUrl url;
    HTTPMethod verb = HTTPMethod::GET;
    QMap<QString, QString> fields;
    RequestBodyResult content = std::optional<RequestBody>();
    bool bodyExpected = true;
    bool upload = false;

    QMap<QString, QString> headers() const override { return fields; }
    RequestBodyResult body() const override { return content; }
    QUrl requestURL() const override { return url; }
    HTTPMethod method() const override { return verb; }
    bool expectedBodyResponse() const override { return bodyExpected; }
    bool dataUpload() const override { return upload; }
};

// The result is shared and not const, so a test can go on setting fields such as content before it
// sends the request.
inline std::shared_ptr<ScriptedRequest> makeRequest(QUrl url, HTTPMethod method = HTTPMethod::GET)
{
    auto request = std::make_shared<ScriptedRequest>();
    request->url = std::move(url);
    request->verb = method;
    return request;
}

// {"text": "..."}; the key is required.
struct Greeting
{
    QString text;
    static std::optional<Greeting> fromJSON(const QJsonValue &json)
    {
        // A value that is not an object converts to an empty object, so wrong JSON types and a
        // missing key both end at the string check below.
        const QJsonValue text = json.toObject().value(QLatin1String("text"));
        if (!text.isString())
            return std::nullopt;
        return Greeting{text.toString()};
    }
};

// Header fields read by name, as the answers of upload parts and cookie requests are.
struct HeaderFields
{
    QString etag;
    QString setCookie;
    QString multi;
    static std::optional<HeaderFields> fromJSON(const QJsonValue &json)
    {
        // Keys are matched by case, so the fields must arrive under their canonical names, "Etag"
        // and not "ETag". Only that one is required; the other two become empty strings when
        // absent.
        const QJsonObject object = json.toObject();
        if (!object.value(QLatin1String("Etag")).isString())
            return std::nullopt;
        return HeaderFields{object.value(QLatin1String("Etag")).toString(),
                            object.value(QLatin1String("Set-Cookie")).toString(),
                            object.value(QLatin1String("X-Multi")).toString()};
    }
};

// Collects the completions of one send.
template <class T>
struct Outcome
{
    int calls = 0;
    std::optional<HTTPResult<T>> result;

    std::function<void(HTTPResult<T>)> completion()
    {
        // Captures this, so the Outcome must stay in place and outlive the send. A second
        // completion would replace the result, and only calls would show it.
        return [this](HTTPResult<T> r) {
            ++calls;
            result.emplace(std::move(r));
        };
    }
    // Null both before any completion and after a success; check calls to tell them apart. The
    // pointer leads into result and dies with it.
    const HTTPError *error() const { return result && !result->ok() ? &result->error() : nullptr; }
    std::optional<RequestError> requestError() const
    {
        const HTTPError *e = error();
        return e && e->requestError() ? std::optional<RequestError>(*e->requestError()) : std::nullopt;
    }
};

} // namespace qrx::test
