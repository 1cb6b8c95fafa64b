#pragma once

#include <QRXSharing/Platform/QRXLocalization.h>

namespace qrx::googledrive {

// The output's string table.
inline constexpr QRXStringTable tr{"Plugin-GoogleDrive"};

// The output identifier, also the domain of the output's own errors.
inline constexpr char kBundleIdentifier[] = "com.velmarine.shareplugin.GoogleDrive";
inline constexpr char kErrorDomain[] = "GoogleDriveOutput";

} // namespace qrx::googledrive
