#pragma once

#include "PluginFramework/QRXSharingTypes.h"

#include <QString>

#include <vector>

namespace qrx {

// The registration table: one new instance of every output's plug-in class, in the fixed order of
// the output manager. Defined with the outputs (QRXSharingPlugins/QRXSharingOutputList.cpp): the
// core names no output.
std::vector<QRXPluginPtr> makeRegisteredOutputs();

// Adds the classes of every registered output (plug-in, profile, share handler and settings view
// controller) and of the core's own codable values to the class registry, once per process, so
// that profile files and archives can name them.
void registerFrameworkClasses();

// The identifier of the registered output whose profile class has this name; empty when none has.
QString outputIdentifierForProfileClass(const QString &profileClassName);

} // namespace qrx
