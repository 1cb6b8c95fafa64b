#pragma once

#include <QRXSharing/Platform/QRXLocalization.h>

namespace qrx::box {

// The output's string table.
inline constexpr QRXStringTable tr{"Plugin-Box"};

// The output identifier, also the domain of the output's errors.
inline constexpr char kBundleIdentifier[] = "com.velmarine.shareplugin.Box";

} // namespace qrx::box
