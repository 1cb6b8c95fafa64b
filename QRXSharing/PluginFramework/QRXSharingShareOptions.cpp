/*
 * Generates the accessors of the presentation options, which share one mutex per object.
 */
#include "QRXSharingShareOptions.h"

#include "QRXAtomicProperty.h"

namespace qrx {

// The lock covers one accessor call, so a title and a description read in turn may come from
// different updates.
QRX_ATOMIC_PROPERTY_IMPL(QRXSharingShareOptions, QString, presentationTitle, setPresentationTitle, m_presentationTitle)
QRX_ATOMIC_PROPERTY_IMPL(QRXSharingShareOptions, QString, presentationDescription, setPresentationDescription,
                         m_presentationDescription)
QRX_ATOMIC_PROPERTY_IMPL(QRXSharingShareOptions, qint32, maxVideoHeight, setMaxVideoHeight, m_maxVideoHeight)
QRX_ATOMIC_PROPERTY_IMPL(QRXSharingShareOptions, bool, includeQuiz, setIncludeQuiz, m_includeQuiz)
QRX_ATOMIC_PROPERTY_IMPL(QRXSharingShareOptions, QString, userEmail, setUserEmail, m_userEmail)

} // namespace qrx
