#pragma once

#include <QRXSharing/PluginFramework/QRXSharingProfileProtocol.h>

#include <QMutex>

namespace qrx {

// The profile of an output that drives a document application and has no settings: only its guid,
// which the profile manager stores beside the (empty) dictionary. Always valid.
class QRXDocumentOutputProfile : public QRXSharingProfileProtocol
{
public:
    QVariantMap serializeToDictionary() override { return {}; }
    QString guid() const override;
    void setGuid(const QString &guid) override;
    bool isValid() const override { return true; }

protected:
    QRXDocumentOutputProfile() = default;

private:
    mutable QMutex m_mutex;
    QString m_guid;
};

// The profile of an output that puts a capture on a slide: the guid and the slide option, under
// "slideOption" (0 the current slide, the default; 1 a new slide).
class QRXSlideOptionProfile : public QRXDocumentOutputProfile
{
public:
    enum SlideOption : qint32 { CurrentSlide = 0, AddSlide = 1 };

    // The stored number read as an integer; absent gives the current slide.
    QVariantMap serializeToDictionary() override;

    qint32 slideOption() const;
    void setSlideOption(qint32 option);

protected:
    QRXSlideOptionProfile() = default;
    explicit QRXSlideOptionProfile(const QVariantMap &dictionary);

private:
    mutable QMutex m_optionMutex;
    qint32 m_slideOption = CurrentSlide;
};

} // namespace qrx
