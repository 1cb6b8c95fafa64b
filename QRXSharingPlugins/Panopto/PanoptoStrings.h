#pragma once

#include <QRXSharing/Platform/QRXLocalization.h>

namespace qrx::panopto {

// The output's string table.
inline constexpr QRXStringTable tr{"Plugin-Panopto"};

inline constexpr char kBundleIdentifier[] = "com.velmarine.shareplugin.PanoptoPlugin";

} // namespace qrx::panopto
