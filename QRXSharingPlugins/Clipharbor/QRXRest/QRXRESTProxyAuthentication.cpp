/*
 * Reduces a proxy's challenges to three flags, which are only ever switched on, so the result is
 * the union of the schemes offered.
 */
#include "QRXRESTProxyAuthentication.h"

namespace qrx {

QRXRESTProxyAuthentication QRXRESTProxyAuthentication::fromChallenges(const QList<QByteArray> &challenges)
{
    QRXRESTProxyAuthentication authentication;
    for (const QByteArray &challenge : challenges) {
        // A field may hold several challenges; each starts with its scheme's name.
        for (const QByteArray &part : challenge.split(',')) {
            // Splitting at commas also cuts a scheme's own parameters apart: Digest realm="a",
            // nonce="b" yields a second piece whose first word matches no scheme and is ignored.
            const QByteArray scheme = part.trimmed().split(' ').value(0).toLower();
            if (scheme == "basic" || scheme == "digest" || scheme == "ntlm") {
                authentication.m_valid = true;
                authentication.m_userNameAndPassword = true;
                authentication.m_accountDomain = authentication.m_accountDomain || scheme == "ntlm";
            } else if (scheme == "negotiate") {
                authentication.m_valid = true;
            }
        }
    }
    return authentication;
}

} // namespace qrx
