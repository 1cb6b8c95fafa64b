/*
 * Builds the tokens, accounts and token endpoint answers that the Panopto tests feed in. makeJWT
 * is the base: siteToken puts the site, user id and user name into its claims, and tokenAnswer
 * wraps such a token in the JSON the endpoint returns. The defaults match makeAccount's user,
 * while the refresh tokens differ on purpose, refresh-1 in an account and refresh-2 in an answer,
 * so that old and new can be told apart.
 */
#pragma once

#include <QRXSharingPlugins/Panopto/PanoptoAccount.h>

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QUrl>

namespace qrx::test {

// An unsigned compact JWT carrying these claims.
inline QString makeJWT(const QJsonObject &claims)
{
    // Compact tokens use the URL alphabet without "=" padding, which keeps the result usable
    // inside a redirect's fragment.
    const auto encode = [](const QByteArray &bytes) {
        return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    };
    return QString::fromLatin1(encode(R"({"alg":"RS256","typ":"JWT"})") + '.'
                               + encode(QJsonDocument(claims).toJson(QJsonDocument::Compact)) + '.'
                               + encode("signature"));
}

// An exchange needs all three claims: the audience gives the site, and the other two give the
// user.
inline QString siteToken(const QUrl &site, const QString &subject = QStringLiteral("user-1"),
                         const QString &name = QStringLiteral("Ada Example"))
{
    return makeJWT({{QStringLiteral("aud"), site.toString()}, {QStringLiteral("sub"), subject},
                    {QStringLiteral("name"), name}});
}

inline PanoptoAccount makeAccount(const QUrl &site, const QString &accessToken = QStringLiteral("access-1"))
{
    PanoptoAccount account;
    account.accessToken = accessToken;
    account.tokenType = QStringLiteral("Bearer");
    account.refreshToken = QStringLiteral("refresh-1");
    account.userId = QStringLiteral("user-1");
    account.userName = QStringLiteral("Ada Example");
    account.baseUrl = site;
    return account;
}

// The token endpoint's answer for an access token.
inline QByteArray tokenAnswer(const QString &accessToken, const QString &refreshToken = QStringLiteral("refresh-2"))
{
    return QJsonDocument(QJsonObject{{QStringLiteral("id_token"), QStringLiteral("id")},
                                     {QStringLiteral("access_token"), accessToken},
                                     {QStringLiteral("expires_in"), 3600},
                                     {QStringLiteral("token_type"), QStringLiteral("Bearer")},
                                     {QStringLiteral("refresh_token"), refreshToken}})
        .toJson(QJsonDocument::Compact);
}

} // namespace qrx::test
