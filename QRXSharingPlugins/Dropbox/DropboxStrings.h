#pragma once

#include <QRXSharing/Platform/QRXLocalization.h>

namespace qrx::dropbox {

// The output's string table.
inline constexpr QRXStringTable tr{"Plugin-Dropbox"};

// The output identifier.
inline constexpr char kBundleIdentifier[] = "com.velmarine.shareplugin.Dropbox";

// The domain of the output's own errors (code 0).
inline constexpr char kErrorDomain[] = "Dropbox";

} // namespace qrx::dropbox
