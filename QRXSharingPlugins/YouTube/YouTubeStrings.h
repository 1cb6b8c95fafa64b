#pragma once

#include <QRXSharing/Platform/QRXLocalization.h>

namespace qrx::youtube {

// The output's string table.
inline constexpr QRXStringTable tr{"Plugin-YouTube"};

// The output identifier.
inline constexpr char kBundleIdentifier[] = "com.velmarine.shareplugin.YouTube";

} // namespace qrx::youtube
