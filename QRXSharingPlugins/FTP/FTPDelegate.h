#pragma once

#include <QVariantList>

#include <optional>

namespace qrx {

// Receives the one end report of every FTPManager operation. What the data holds depends on the
// operation (see FTPManager); std::nullopt stands for "no data at all", which differs from an
// empty list.
class FTPDelegate
{
public:
    virtual ~FTPDelegate() = default;

    virtual void requestDidFinishWithResult(bool result, const std::optional<QVariantList> &data) = 0;
};

} // namespace qrx
