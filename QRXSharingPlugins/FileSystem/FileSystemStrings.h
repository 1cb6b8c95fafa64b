/*
 * Supplies the output's string table for translated texts, its error domain and its bundle
 * identifier as compile-time constants.
 */
#pragma once

#include <QRXSharing/Platform/QRXLocalization.h>

namespace qrx::filesystem {

// The output's string table.
inline constexpr QRXStringTable tr{"Plugin-FileSystem"};

inline constexpr char kErrorDomain[] = "FileSystem Plugin";
inline constexpr char kBundleIdentifier[] = "com.velmarine.shareplugin.FileSystem";

} // namespace qrx::filesystem
