#pragma once

#include <QString>

namespace qrx {

// The framework's run-time modules: small libraries of their own that hold the parts which bring
// large dependencies with them (FFmpeg, GIO, libsecret), so that neither the framework nor its hosts
// link those, and only a process that uses such a part loads them. A module sits in QRXSharing/
// beside the library that holds the framework (in the build tree as when installed), is opened on
// first use and stays loaded for the rest of the process.
class QRXFrameworkModule
{
public:
    // Where a module is: the environment variable's value when set (the build's tests name the
    // build's modules so), else "QRXSharing/<fileName>" in the folder of the binary that holds the
    // framework; empty when that binary cannot be found.
    static QString defaultPath(const char *environmentVariable, const char *fileName);

    // What looking up a module's symbol found: the function, or why there is none (the module could
    // not be loaded, or it has no such symbol).
    struct Symbol
    {
        QFunctionPointer function = nullptr;
        bool loaded = false;
        QString error;
    };

    // Loads the module at the path and looks up the symbol.
    static Symbol resolve(const QString &path, const char *symbol);
};

} // namespace qrx
