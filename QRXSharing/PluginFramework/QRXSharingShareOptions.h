#pragma once

#include "../QRXSharingExport.h"

#include <QMutex>
#include <QString>

namespace qrx {

// Presentation options of a share, declared for the host; the framework reads none of them.
class QRXSHARING_EXPORT QRXSharingShareOptions
{
public:
    QString presentationTitle() const;
    void setPresentationTitle(const QString &title);
    QString presentationDescription() const;
    void setPresentationDescription(const QString &description);
    qint32 maxVideoHeight() const;
    void setMaxVideoHeight(const qint32 &height);
    bool includeQuiz() const;
    void setIncludeQuiz(const bool &include);
    QString userEmail() const;
    void setUserEmail(const QString &email);

private:
    mutable QMutex m_mutex;
    QString m_presentationTitle;
    QString m_presentationDescription;
    qint32 m_maxVideoHeight = 0;
    bool m_includeQuiz = false;
    QString m_userEmail;
};

} // namespace qrx
