#pragma once

#include <cstddef>
#include <mutex>
#include <span>
#include <vector>

namespace qrx {

// A library of the system that the framework calls as usual but does not link, so that a process
// which never needs it does not map it (nor what it pulls in). A file of forwarders defines the
// library's functions the framework uses, each calling the real one through this object: the first
// use opens the library (dlopen, by its soname) and looks up every symbol at once; the library then
// stays open for the rest of the process. When it cannot be opened, or lacks one of the symbols,
// none of them is available, each forwarder fails as the library itself would, and that is logged
// once.
//
// A forwarder file (QRXCurlLibrary.cpp, say) lists the symbols once, as an X-macro of names, and
// defines each function with the library's own declaration:
//     #define QRX_FOO_SYMBOLS(X) X(foo_open) X(foo_close) X(foo_allocator)
//     namespace {
//     QRX_SYSTEM_LIBRARY_SYMBOLS(QRX_FOO_SYMBOLS)
//     qrx::QRXSystemLibrary &fooLibrary()
//     {
//         static qrx::QRXSystemLibrary library(QRX_FOO_LIBRARY_NAME, kSymbolNames, "nothing is fooed");
//         return library;
//     }
//     }
//     int foo_close(foo *f)
//     {
//         const auto real = QRX_SYSTEM_LIBRARY_SYMBOL(fooLibrary(), foo_close);
//         return real ? real(f) : FOO_NOT_OPEN;
//     }
// A variable of the library (foo_allocator) comes as its address.
class QRXSystemLibrary
{
public:
    // `fileName`: what dlopen() looks for. `symbols`: the names of everything the framework uses,
    // functions and variables (the array must outlive the object). `withoutIt`: what fails without
    // the library, for the log line. Nothing is opened yet.
    QRXSystemLibrary(const char *fileName, std::span<const char *const> symbols, const char *withoutIt);
    QRXSystemLibrary(const QRXSystemLibrary &) = delete;
    QRXSystemLibrary &operator=(const QRXSystemLibrary &) = delete;

    // Whether the library could be opened and has every symbol; the first call opens it.
    bool isAvailable();

    // The address of symbols[index], or null when the library is not available.
    void *address(std::size_t index);

    // The same, as a pointer of the symbol's own type.
    template <typename Pointer>
    Pointer symbol(std::size_t index)
    {
        return reinterpret_cast<Pointer>(address(index));
    }

private:
    void open();

    const char *m_fileName;
    std::span<const char *const> m_symbols;
    const char *m_withoutIt;
    std::once_flag m_openOnce;
    std::vector<void *> m_addresses;
    bool m_available = false;
};

} // namespace qrx

// The enumeration `Symbol` of a forwarder file's symbols (their indexes), and `kSymbolNames`, the
// array of their names, from an X-macro that lists them.
#define QRX_SYSTEM_LIBRARY_SYMBOL_INDEX_(name) name,
#define QRX_SYSTEM_LIBRARY_SYMBOL_NAME_(name) #name,
#define QRX_SYSTEM_LIBRARY_SYMBOLS(list)                                                                  \
    enum class Symbol : std::size_t { list(QRX_SYSTEM_LIBRARY_SYMBOL_INDEX_) };                            \
    constexpr const char *kSymbolNames[] = {list(QRX_SYSTEM_LIBRARY_SYMBOL_NAME_)};

// The real `name` from `library` (a QRXSystemLibrary), typed as the library's header declares it,
// or null when the library is not available.
#define QRX_SYSTEM_LIBRARY_SYMBOL(library, name)                                                          \
    (library).symbol<decltype(&::name)>(static_cast<std::size_t>(Symbol::name))
