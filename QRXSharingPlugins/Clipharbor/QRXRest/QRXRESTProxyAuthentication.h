#pragma once

#include <QByteArray>
#include <QList>

namespace qrx {

// What a proxy's authentication challenge (the "Proxy-Authenticate" fields of its 407 answer)
// asks for.
class QRXRESTProxyAuthentication
{
public:
    static QRXRESTProxyAuthentication fromChallenges(const QList<QByteArray> &challenges);

    // A challenge with a scheme the client can answer (Basic, Digest, NTLM, Negotiate).
    bool isValid() const { return m_valid; }
    // The scheme is answered with a user name and password (Basic, Digest, NTLM).
    bool requiresUserNameAndPassword() const { return m_userNameAndPassword; }
    // The user name is qualified by an account domain (NTLM).
    bool requiresAccountDomain() const { return m_accountDomain; }

private:
    bool m_valid = false;
    bool m_userNameAndPassword = false;
    bool m_accountDomain = false;
};

} // namespace qrx
