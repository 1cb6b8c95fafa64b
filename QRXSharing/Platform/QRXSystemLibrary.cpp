/*
 * Opens a library on first use and resolves all its listed symbols into an address table that runs
 * parallel to the name list. isAvailable() triggers the loading, and address() goes through it.
 * The outcome is final, whether success or failure.
 */
#include "QRXSystemLibrary.h"

#include <QByteArray>
#include <QtGlobal>

#include <dlfcn.h>

namespace qrx {

QRXSystemLibrary::QRXSystemLibrary(const char *fileName, std::span<const char *const> symbols, const char *withoutIt)
    : m_fileName(fileName)
    , m_symbols(symbols)
    , m_withoutIt(withoutIt)
{
}

bool QRXSystemLibrary::isAvailable()
{
    // Concurrent first callers wait here until open() has finished. A failed open() also returns
    // normally, so it is not tried again.
    std::call_once(m_openOnce, [this] { open(); });
    return m_available;
}

void *QRXSystemLibrary::address(std::size_t index)
{
    return isAvailable() && index < m_addresses.size() ? m_addresses[index] : nullptr;
}

void QRXSystemLibrary::open()
{
    // Kept open for the rest of the process.
    void *library = dlopen(m_fileName, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        qWarning("%s cannot be loaded (%s): %s", m_fileName, dlerror(), m_withoutIt);
        return;
    }
    QByteArray missing;
    m_addresses.reserve(m_symbols.size());
    for (const char *name : m_symbols) {
        void *address = dlsym(library, name);
        if (!address)
            missing += (missing.isEmpty() ? "" : ", ") + QByteArray(name);
        // A null is stored too, so positions keep matching m_symbols and the loop can collect
        // every missing name for one log line.
        m_addresses.push_back(address);
    }
    if (!missing.isEmpty()) {
        qWarning("%s lacks functions the framework uses (%s): %s", m_fileName, missing.constData(), m_withoutIt);
        m_addresses.clear();
        return;
    }
    m_available = true;
}

} // namespace qrx
