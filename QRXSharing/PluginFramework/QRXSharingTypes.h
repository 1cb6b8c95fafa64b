/*
 * Gives the framework's interfaces their shared pointer names using forward declarations only, so
 * interface headers can refer to each other's types without including one another. Ownership shows
 * in the alias: view controllers have a single owner, the other objects are shared.
 */
#pragma once

#include "../Platform/QRXError.h"

#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

namespace qrx {

// Code that calls through these pointers, or destroys a QRXProfileViewControllerPtr, must include
// the full class header, because unique_ptr's default deleter needs the complete type.
class QRXSharingCaptureInfo;
class QRXSharingProfileProtocol;
class QRXSharingProgressDelegateProtocol;
class QRXSharingAuthenticationFlowSessionDelegateProtocol;
class QRXSharingShareHandlerProtocol;
class QRXSharingProfileViewControllerProtocol;
class QRXSharingPluginProtocol;

using QRXCaptureInfoPtr = std::shared_ptr<QRXSharingCaptureInfo>;
using QRXProfilePtr = std::shared_ptr<QRXSharingProfileProtocol>;
using QRXProgressDelegatePtr = std::shared_ptr<QRXSharingProgressDelegateProtocol>;
using QRXAuthDelegatePtr = std::shared_ptr<QRXSharingAuthenticationFlowSessionDelegateProtocol>;
using QRXShareHandlerPtr = std::shared_ptr<QRXSharingShareHandlerProtocol>;
using QRXProfileViewControllerPtr = std::unique_ptr<QRXSharingProfileViewControllerProtocol>;
using QRXPluginPtr = std::shared_ptr<QRXSharingPluginProtocol>;

// The completion of a sign-in: a user-info dictionary or none, an error or none.
using QRXAuthCompletion = std::function<void(std::optional<QVariantMap> userInfo, std::optional<QRXError> error)>;

} // namespace qrx
