/*
 * Holds the string table and fixed identifiers of the video editor output.
 */
#pragma once

#include <QRXSharing/Platform/QRXLocalization.h>

namespace qrx::motiview {

// The output's string table.
inline constexpr QRXStringTable tr{"Plugin-Motiview"};

// Domain of the errors that failedWithTitle() builds.
inline constexpr char kErrorDomain[] = "com.velmarine.MotiviewPlugin";
inline constexpr char kBundleIdentifier[] = "com.velmarine.shareplugin.Motiview";

} // namespace qrx::motiview
