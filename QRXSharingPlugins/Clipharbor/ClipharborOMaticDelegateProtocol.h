#pragma once

#include <QRXSharing/Platform/QRXError.h>

#include <QVariantMap>

#include <optional>

namespace qrx {

// Receives the one outcome of a publish, on the publish's worker thread.
class ClipharborOMaticDelegateProtocol
{
public:
    virtual ~ClipharborOMaticDelegateProtocol() = default;
    // {"mediaSetId", "folderId"}.
    virtual void uploadSucceededWithUploadInfo(const QVariantMap &) {}
    virtual void uploadCancelled() {}
    // The error of the framework's domain, or none.
    virtual void uploadFailedWithError(const std::optional<QRXError> &) {}
};

} // namespace qrx
