/*
 * Builds the plugin's site, folder and multipart upload requests and compares their URL, method,
 * headers, credential and body with literal values, then feeds literal answers to the decoders and
 * checks what comes out. No request is sent: the tests read the wire form straight from the
 * request objects. The site requests share one base address and a helper that turns a JSON body
 * back into an object. The multipart requests take an upload target URL instead, and the part body
 * test writes a real file into a temporary directory. The tests change no common state, so they
 * can run in any order.
 */
#include <QRXSharingPlugins/Panopto/MultipartUploadRequests.h>
#include <QRXSharingPlugins/Panopto/PanoptoAPI.h>
#include <QRXSharingPlugins/Panopto/PanoptoAuthRequests.h>
#include <QRXSharingPlugins/Panopto/PanoptoRequests.h>

#include <tests/support/QRXTestEnvironment.h>
#include <tests/support/QRXTestPrinters.h>

#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

using namespace qrx;

namespace {

// The explicit port takes part in the URL comparisons, so a request that rebuilt the address from
// the host name alone would fail them.
const QUrl kSite(QStringLiteral("https://site.example:8443"));

// Parses the body back into an object, so comparisons do not depend on key order or spacing. A
// failed body, an absent body and one that is not a JSON object all come back as an empty object.
// A test that expects no body must therefore look at body().value() itself.
QJsonObject bodyObject(const RequestProtocol &request)
{
    // Two levels are checked before the data is read: the result may be a failure, and a
    // successful result may still hold no body.
    const RequestBodyResult body = request.body();
    if (!body || !body.value())
        return {};
    return QJsonDocument::fromJson(body.value()->data()).object();
}

TEST(PanoptoRequestsTest, WireFormOfTheSiteRequests)
{
    const GetCookieRequest cookie(QStringLiteral("tok"), QStringLiteral("Bearer"), kSite);
    EXPECT_EQ(cookie.requestURL(), QUrl(QStringLiteral("https://site.example:8443/Panopto/api/v1/auth/legacyLogin")));
    EXPECT_EQ(cookie.method(), HTTPMethod::GET);
    // The whole map is compared, so an additional header fails the test as well. The credential is
    // kept apart from this map.
    EXPECT_EQ(cookie.headers(), (QMap<QString, QString>{{"Content-Type", "application/json; charset=utf-8"}}));
    ASSERT_TRUE(cookie.credential());
    EXPECT_EQ(cookie.credential()->headerValue(), QByteArray("Bearer tok"));   // sent as "Authorization"
    EXPECT_TRUE(cookie.credential()->appliesTo(cookie.requestURL()));
    EXPECT_FALSE(cookie.body().value());
    EXPECT_FALSE(cookie.expectedBodyResponse());

    StartSessionRequest start(QStringLiteral("tok"), QString(), QStringLiteral("f-1"), kSite);
    EXPECT_EQ(start.requestURL().path(), QStringLiteral("/Panopto/PublicAPI/REST/sessionUpload"));
    // Type and token are joined with one blank even when the type is empty, which leaves the
    // leading blank in " tok".
    EXPECT_EQ(start.credential()->headerValue(), QByteArray(" tok"));
    EXPECT_EQ(bodyObject(start), (QJsonObject{{"FolderId", "f-1"}, {"ID", "00000000-0000-0000-0000-000000000000"}}));

    // A resend after a refresh carries the new credentials and nothing else changes.
    PanoptoAccount renewed;
    renewed.accessToken = QStringLiteral("new");
    renewed.tokenType = QStringLiteral("Bearer");
    // The credentials are replaced in place, which is why this request is not declared const like
    // the others in the test.
    start.setNewAccountInfo(renewed);
    EXPECT_EQ(start.credential()->headerValue(), QByteArray("Bearer new"));
    EXPECT_EQ(bodyObject(start).value(QStringLiteral("FolderId")), QStringLiteral("f-1"));

    // The slash in "a/b" is deliberate: unescaped, it would split the id into two path components.
    // The URL is compared in fully encoded form because a decoded path reads a/b either way.
    const EndSessionRequest end(QStringLiteral("tok"), QStringLiteral("Bearer"), QStringLiteral("a/b"),
                                QStringLiteral("f-1"), QStringLiteral("https://store.example/t"), kSite);
    EXPECT_EQ(end.method(), HTTPMethod::PUT);
    // The session id is one path component, whatever it holds.
    EXPECT_EQ(end.requestURL().toString(QUrl::FullyEncoded),
              QStringLiteral("https://site.example:8443/Panopto/PublicAPI/REST/sessionUpload/a%2Fb"));
    EXPECT_EQ(end.headers().value(QStringLiteral("Content-Type")), QStringLiteral("application/json"));
    const QJsonObject endBody = bodyObject(end);
    EXPECT_EQ(endBody, (QJsonObject{{"ID", "a/b"}, {"FolderId", "f-1"}, {"UploadTarget", "https://store.example/t"}, {"State", 1}}));
    // Qt reports a JSON number as a double, so this tells the number 1 from the string "1".
    EXPECT_TRUE(endBody.value(QStringLiteral("State")).isDouble());

    const GetUploadStatusRequest status(QStringLiteral("tok"), QStringLiteral("Bearer"), QStringLiteral("a/b"), kSite);
    // Ending a session and asking for its status address the same resource; the method and the
    // body tell them apart.
    EXPECT_EQ(status.requestURL(), end.requestURL());
    EXPECT_EQ(status.method(), HTTPMethod::GET);
    EXPECT_FALSE(status.body().value());
}

TEST(PanoptoRequestsTest, FolderRequestIsASoapEnvelopeWithTheCookie)
{
    // Without a cookie value the header is still sent, with the name and the equals sign but
    // nothing after them.
    const GetFolderIdRequest empty(QStringLiteral("u<1>"), QString(), kSite);
    EXPECT_EQ(empty.headers().value(QStringLiteral("Cookie")), QStringLiteral(".ASPXAUTH="));
    const GetFolderIdRequest request(QStringLiteral("u<1>"), QStringLiteral("abc"), kSite);
    EXPECT_EQ(request.requestURL().path(), QStringLiteral("/Panopto/PublicAPI/4.6/SessionManagement.svc"));
    EXPECT_EQ(request.headers(), (QMap<QString, QString>{{"Content-Type", "text/xml; charset=utf-8"},
                                                         {"SOAPAction", "http://tempuri.org/ISessionManagement/GetPersonalFolderForUser"},
                                                         {"Cookie", ".ASPXAUTH=abc"}}));
    const QString envelope = request.envelope();
    const QStringList lines = envelope.split(QLatin1Char('\n'));
    // This has to be an ASSERT, since the checks below index up to lines[7] and would run off a
    // shorter list.
    ASSERT_EQ(lines.size(), 8);
    EXPECT_EQ(lines[0], QStringLiteral("<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\">"));
    EXPECT_EQ(lines[2], QStringLiteral("      <GetPersonalFolderForUser xmlns=\"http://tempuri.org/\">"));
    // The user id stays the element's text.
    EXPECT_EQ(lines[3], QStringLiteral("         <userId>u&lt;1&gt;</userId>"));
    EXPECT_EQ(lines[7], QStringLiteral("</s:Envelope>"));
    // Reads the envelope to its end to prove that it is well formed. The reader also counts as at
    // its end after an error, so the loop stops in both cases and hasError() tells them apart.
    QXmlStreamReader reader(envelope);
    while (!reader.atEnd())
        reader.readNext();
    EXPECT_FALSE(reader.hasError());
}

TEST(PanoptoRequestsTest, CookieAnswerTakesTheLeadingFormsCookie)
{
    // The optional separates two outcomes: nullopt means that the answer does not decode, an empty
    // string that it decodes without the wanted cookie.
    struct Case { const char *setCookie; std::optional<QString> cookie; };
    // The value runs from the equals sign to the first semicolon, so ".ASPXAUTH=abc; path=/" gives
    // "abc". The comma inside the expires date must not disturb this, while a cookie that follows
    // another one is not picked up.
    const Case cases[] = {
        {".ASPXAUTH=abc; path=/; HttpOnly", QStringLiteral("abc")},
        {"other=1; path=/, .ASPXAUTH=abc; path=/", QString()},          // the piece starts with a blank
        {".ASPXAUTH=abc; expires=Sat, 26 Dec 2026 10:00:00 GMT", QStringLiteral("abc")},
        {"other=1", QString()},
        {nullptr, std::nullopt},
    };
    for (const Case &c : cases) {
        QJsonObject fields{{"Content-Type", "text/plain"}};
        // The null case has to leave the key out altogether, because a header with an empty text
        // would be a different input from a missing header.
        if (c.setCookie)
            fields.insert(QStringLiteral("Set-Cookie"), QString::fromLatin1(c.setCookie));
        const std::optional<GetCookieResponse> answer = GetCookieResponse::fromJSON(fields);
        EXPECT_EQ(answer.has_value(), c.cookie.has_value()) << (c.setCookie ? c.setCookie : "none");
        // A mismatch has already been reported above; this guard only keeps the test from reading
        // an empty optional.
        if (answer && c.cookie) {
            EXPECT_EQ(answer->authCookie, *c.cookie) << c.setCookie;
        }
    }
}

TEST(PanoptoRequestsTest, SessionAnswersDecodeStrictly)
{
    // SessionId is optional: absent and null both decode to nullopt, but a value of the wrong type
    // such as 7 rejects the whole answer.
    struct Case { const char *json; bool decodes; std::optional<QString> sessionId; };
    // Unknown keys are ignored, as "Extra" shows. A missing FolderId, a key in other letter case,
    // the string "4" and the fraction 4.5 each make decoding fail, with no conversion attempted.
    const Case cases[] = {
        {R"({"UploadTarget":"t","FolderId":"f","State":4})", true, std::nullopt},
        {R"({"UploadTarget":"t","FolderId":"f","State":4,"SessionId":null})", true, std::nullopt},
        {R"({"UploadTarget":"t","FolderId":"f","State":2,"SessionId":"s","Extra":[1]})", true, QStringLiteral("s")},
        {R"({"UploadTarget":"t","FolderId":"f","State":"4"})", false, std::nullopt},
        {R"({"UploadTarget":"t","FolderId":"f","State":4.5})", false, std::nullopt},
        {R"({"UploadTarget":"t","State":4})", false, std::nullopt},
        {R"({"uploadtarget":"t","FolderId":"f","State":4})", false, std::nullopt},
        {R"({"UploadTarget":"t","FolderId":"f","State":4,"SessionId":7})", false, std::nullopt},
    };
    for (const Case &c : cases) {
        const auto answer = EndSessionResponse::fromJSON(QJsonDocument::fromJson(c.json).object());
        EXPECT_EQ(answer.has_value(), c.decodes) << c.json;
        if (answer) {
            EXPECT_EQ(answer->SessionId, c.sessionId) << c.json;
        }
    }
    EXPECT_TRUE(StartSessionResponse::fromJSON(QJsonDocument::fromJson(R"({"ID":"i","UploadTarget":"t","FolderId":"f"})").object()));
    // The start answer without its UploadTarget is refused, although the other two fields are
    // present.
    EXPECT_FALSE(StartSessionResponse::fromJSON(QJsonDocument::fromJson(R"({"ID":"i","FolderId":"f"})").object()));
}

TEST(PanoptoRequestsTest, FolderAnswerGivesTheFirstIdInDocumentOrder)
{
    // Exactly one of folder and failure is set in each row, which lets the else branch below read
    // the failure without a check.
    struct Case { const char *xml; std::optional<QString> folder; std::optional<PanoptoFailure> failure; };
    const PanoptoFailure notFound(PanoptoError::folderNotFound);
    const PanoptoFailure invalid(RequestError::invalidResponseError);
    // Only an Id with the prefix "a" counts, and the first start tag wins whatever its depth, so
    // "deep" comes before "shallow". Well-formed XML with no such element, or with an empty one,
    // is folderNotFound; text that cannot be parsed is invalidResponseError.
    const Case cases[] = {
        {"<r xmlns:a='x' xmlns:b='y'><b:Id>no</b:Id><a:Id>yes</a:Id><a:Id>later</a:Id></r>", QStringLiteral("yes"), std::nullopt},
        {"<r xmlns:a='x'><p><q><a:Id>deep</a:Id></q></p><a:Id>shallow</a:Id></r>", QStringLiteral("deep"), std::nullopt},
        {"<r xmlns:a='x'><a:Id></a:Id></r>", std::nullopt, notFound},
        {"<r><Id>x</Id></r>", std::nullopt, notFound},
        {"not xml at all", std::nullopt, invalid},
        {"", std::nullopt, invalid},
    };
    for (const Case &c : cases) {
        const PanoptoResult<QString> result = PanoptoAPI::getFolderIdFromXmlData(c.xml);
        if (c.folder) {
            // The assertion ends the test here, so value() is not called on a failed result.
            ASSERT_TRUE(result.ok()) << c.xml;
            EXPECT_EQ(result.value(), *c.folder);
        } else {
            ASSERT_FALSE(result.ok()) << c.xml;
            EXPECT_EQ(result.failure(), *c.failure) << c.xml;
        }
    }
}

TEST(PanoptoRequestsTest, MultipartRequestsAddressTheObjectAndReplaceTheQuery)
{
    // The target comes with a query of its own, so the checks below can show that it is dropped
    // and not extended.
    const QString target = QStringLiteral("https://store.example/bucket/session?X-Sig=old");
    // The file name becomes a further path component after "session", with its blank encoded as
    // %20, and "?uploads" takes the place of "?X-Sig=old".
    const CreateMultipartUploadRequest create(target, QStringLiteral("my video.mp4"), QStringLiteral("video/mp4"));
    EXPECT_EQ(create.requestURL().toString(QUrl::FullyEncoded),
              QStringLiteral("https://store.example/bucket/session/my%20video.mp4?uploads"));
    EXPECT_EQ(create.headers(), (QMap<QString, QString>{{"Content-Type", "video/mp4"}, {"x-amz-grant-full-control", "*"}}));

    // The object name is the last component of the local path, here "my video.mp4". An empty
    // upload id keeps its key in the query and leaves the value blank.
    const UploadPartRequest part(target, QUrl::fromLocalFile(QStringLiteral("/tmp/my video.mp4")), QStringLiteral("b"),
                                 QString(), 3, 5242880);
    EXPECT_EQ(part.requestURL().toString(QUrl::FullyEncoded),
              QStringLiteral("https://store.example/bucket/session/my%20video.mp4?partNumber=3&uploadId="));
    EXPECT_EQ(part.headers().value(QStringLiteral("Content-Type")), QStringLiteral("text/plain"));
    EXPECT_FALSE(part.headers().contains(QStringLiteral("Authorization")));

    // The parts are handed over as 2, 1 and must be listed as 1, 2, so the list is ordered by part
    // number and not by the order of arrival.
    const CompleteMultiPartUploadRequest complete(target, QStringLiteral("v.mp4"), QStringLiteral("b"), QStringLiteral("k"),
                                                  QStringLiteral("u 1"), 1, {{2, "\"e2\""}, {1, "\"e1\""}});
    EXPECT_EQ(complete.requestURL().query(QUrl::FullyEncoded), QStringLiteral("uploadId=u%201"));
    EXPECT_EQ(complete.partList(), QStringLiteral("<CompleteMultipartUpload>\n<Part><Etag>\"e1\"</Etag><PartNumber>1</PartNumber></Part>"
                                                  "<Part><Etag>\"e2\"</Etag><PartNumber>2</PartNumber></Part>\n</CompleteMultipartUpload>"));
    // An ETag stays the element's text, whatever the store sent.
    const CompleteMultiPartUploadRequest hostile(target, QStringLiteral("v.mp4"), QStringLiteral("b"), QStringLiteral("k"),
                                                 QStringLiteral("u"), 1, {{1, "\"a&b\"</Etag><x>"}});
    // The ampersand and the angle brackets are escaped, while the quotes stay as they are, which
    // XML allows in element text.
    EXPECT_EQ(hostile.partList(), QStringLiteral("<CompleteMultipartUpload>\n<Part><Etag>\"a&amp;b\"&lt;/Etag&gt;&lt;x&gt;</Etag>"
                                                 "<PartNumber>1</PartNumber></Part>\n</CompleteMultipartUpload>"));
    // A target that does not parse gives an invalid URL, which a caller can test for before
    // sending.
    EXPECT_FALSE(CreateMultipartUploadRequest(QStringLiteral("::not a url"), QStringLiteral("a"), QString()).requestURL().isValid());
}

TEST(PanoptoRequestsTest, PartBodiesAreFileRegionsThatNeverReadPastTheEnd)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("v.mp4"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // One byte more than the part size, so that the second part is a short one and a third part
    // would start beyond the end.
    file.write(QByteArray(5242881, 'x'));
    // Closing flushes the buffered bytes, so the requests below see the full file size on disk.
    file.close();
    struct Case { qint64 part; qint64 offset; qint64 length; };
    // A part starts at (part - 1) * 5242880 and is cut at the file's end. Part 2 has 5242881 -
    // 5242880 = 1 byte left. Part 3 would start at 10485760, so its offset is held at 5242881 and
    // its length becomes 0.
    for (const Case &c : {Case{1, 0, 5242880}, Case{2, 5242880, 1}, Case{3, 5242881, 0}}) {
        const UploadPartRequest request(QStringLiteral("https://s.example/t"), QUrl::fromLocalFile(path), QString(), QString(),
                                        c.part, 5242880);
        const RequestBodyResult body = request.body();
        ASSERT_TRUE(body && body.value());
        // The body names a region of the file by offset and length, and partSize() must agree with
        // that length.
        EXPECT_TRUE(body.value()->isFile());
        EXPECT_EQ(body.value()->fileOffset(), c.offset);
        EXPECT_EQ(body.value()->fileLength(), c.length);
        EXPECT_EQ(request.partSize(), c.length);
    }
    const UploadPartRequest missing(QStringLiteral("https://s.example/t"), QUrl::fromLocalFile(dir.filePath("gone")),
                                    QString(), QString(), 1, 5242880);
    // A file that cannot be found makes the body a failure, which stays distinct from a valid
    // region of length 0.
    EXPECT_FALSE(missing.body().ok());
}

// The token lifetime is a whole number of seconds within the 64-bit range; anything else does not
// decode.
TEST(PanoptoTokenResponse, LifetimeInRange)
{
    struct Case
    {
        const char *expiresIn;
        bool decodes;
    };
    // 1e19 is a whole number but exceeds the largest signed 64-bit value, about 9.22e18, so the
    // range has to be checked before converting. The quoted "3600" fails because it is a string.
    for (const Case &c : {Case{"3600", true}, Case{"0", true}, Case{"3600.5", false}, Case{"1e19", false},
                          Case{"-1e300", false}, Case{"1e300", false}, Case{"\"3600\"", false}}) {
        SCOPED_TRACE(c.expiresIn);
        // The value is pasted in as text so that each spelling reaches the JSON parser unchanged.
        const QByteArray json = QByteArray(R"({"id_token":"i","access_token":"a","token_type":"Bearer","refresh_token":"r","expires_in":)")
                                + c.expiresIn + '}';
        const std::optional<TokenResponse> response = TokenResponse::fromJSON(QJsonDocument::fromJson(json).object());
        EXPECT_EQ(response.has_value(), c.decodes);
    }
}

} // namespace
