#pragma once

#include <QRXSharing/Platform/QRXLocalization.h>

namespace qrx::clipharbor {

// The output's string table.
inline constexpr QRXStringTable tr{"Plugin-Clipharbor"};

inline constexpr char kBundleIdentifier[] = "com.velmarine.shareplugin.Clipharbor";
// Failures of the share handler itself (invalid title, file too large).
inline constexpr char kShareErrorDomain[] = "com.velmarine.shareplugin.Clipharbor";
// A link or embed code that could not be obtained after the upload (code 42).
inline constexpr char kPluginErrorDomain[] = "com.velmarine.ClipharborPlugin";
// Failures of the publish pipeline: the service's and the transport's codes.
inline constexpr char kFrameworkErrorDomain[] = "com.velmarine.ClipharborFramework";

// User defaults.
inline constexpr char kUploadOverrideKey[] = "UserPrefClipharborUploadOverride";
inline constexpr char kAPIEndpointKey[] = "ClipharborAPI";

} // namespace qrx::clipharbor
