#include "QRXFrameworkModule.h"

#include <QFileInfo>
#include <QLibrary>

#include <dlfcn.h>

namespace qrx {

QString QRXFrameworkModule::defaultPath(const char *environmentVariable, const char *fileName)
{
    const QString fromEnvironment = qEnvironmentVariable(environmentVariable);
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    Dl_info info{};
    if (dladdr(reinterpret_cast<const void *>(&QRXFrameworkModule::defaultPath), &info) == 0 || !info.dli_fname)
        return {};
    // In Qt's own encoding, as the path goes to QLibrary, which encodes it back that way.
    return QFileInfo(QFile::decodeName(info.dli_fname)).absolutePath() + QLatin1String("/QRXSharing/")
           + QString::fromUtf8(fileName);
}

QRXFrameworkModule::Symbol QRXFrameworkModule::resolve(const QString &path, const char *symbol)
{
    // Kept loaded for the rest of the process (the QLibrary object is let go, the library is not).
    QLibrary library(path);
    Symbol found;
    found.loaded = library.load();
    if (found.loaded)
        found.function = library.resolve(symbol);
    if (!found.function)
        found.error = library.errorString();
    return found;
}

} // namespace qrx
