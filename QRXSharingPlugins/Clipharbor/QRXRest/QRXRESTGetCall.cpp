/*
 * Builds a GET's query from its text parameters; data parameters are not included.
 */
#include "QRXRESTGetCall.h"

#include "QRXRESTServer.h"

namespace qrx {

QString QRXRESTGetCall::generateURLParameters() const
{
    return QRXRESTServer::generateURLParameters(m_parameters);
}

} // namespace qrx
