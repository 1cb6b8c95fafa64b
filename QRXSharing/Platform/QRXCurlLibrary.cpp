/*
 * Defines libcurl's C functions under their own names and forwards each to the same function
 * looked up in the system's library, so callers use curl/curl.h unchanged. Each definition fetches
 * its target through QRX_CURL into real, then calls it or, when it is null, falls back to a
 * failure answer or does nothing. The two variadic functions first have to take their extra
 * argument off the list with a fitting type. All lookups share the single QRXSystemLibrary held by
 * curlLibrary().
 */
#include "QRXCurlLibrary.h"

#include "QRXSystemLibrary.h"

#include <cstdarg>

#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>

namespace {

// The functions the framework uses.
#define QRX_CURL_FUNCTIONS(X)                                                                              \
    X(curl_global_init)                                                                                    \
    X(curl_easy_init)                                                                                      \
    X(curl_easy_setopt)                                                                                    \
    X(curl_easy_perform)                                                                                   \
    X(curl_easy_getinfo)                                                                                   \
    X(curl_easy_cleanup)                                                                                   \
    X(curl_easy_strerror)                                                                                  \
    X(curl_slist_append)                                                                                   \
    X(curl_slist_free_all)                                                                                 \
    X(curl_multi_init)                                                                                     \
    X(curl_multi_add_handle)                                                                               \
    X(curl_multi_remove_handle)                                                                            \
    X(curl_multi_perform)                                                                                  \
    X(curl_multi_poll)                                                                                     \
    X(curl_multi_wakeup)                                                                                   \
    X(curl_multi_info_read)                                                                                \
    X(curl_multi_cleanup)

// A function defined below needs its entry in this table, since QRX_CURL refers to it by that
// name.
QRX_SYSTEM_LIBRARY_SYMBOLS(QRX_CURL_FUNCTIONS)

qrx::QRXSystemLibrary &curlLibrary()
{
    static qrx::QRXSystemLibrary library(QRX_CURL_LIBRARY_NAME, kSymbolNames, "FTP and streamed uploads fail");
    return library;
}

// The argument of an option, by the option's number range (as libcurl reads it).
using AnyFunction = void (*)();

} // namespace

#define QRX_CURL(name) QRX_SYSTEM_LIBRARY_SYMBOL(curlLibrary(), name)

namespace qrx {

bool QRXCurlLibrary::isAvailable()
{
    return curlLibrary().isAvailable();
}

} // namespace qrx

// Each function answers as libcurl does when it cannot start: an error code, or no handle.
CURLcode curl_global_init(long flags)
{
    // real holds the looked-up pointer; calling curl_global_init by name here would re-enter this
    // very function. The same holds for the other forwarders.
    const auto real = QRX_CURL(curl_global_init);
    return real ? real(flags) : CURLE_FAILED_INIT;
}

CURL *curl_easy_init()
{
    const auto real = QRX_CURL(curl_easy_init);
    return real ? real() : nullptr;
}

// The declarations are libcurl's own, with an enum before the "...". clang warns that va_start
// after a parameter that may be promoted is undefined; CURLoption and CURLINFO are int-sized and
// are not promoted.
static_assert(sizeof(CURLoption) == sizeof(int) && sizeof(CURLINFO) == sizeof(int));
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wvarargs"
#endif

CURLcode curl_easy_setopt(CURL *curl, CURLoption option, ...)
{
    const auto real = QRX_CURL(curl_easy_setopt);
    if (!real)
        return CURLE_FAILED_INIT;
    va_list arguments;
    va_start(arguments, option);
    CURLcode result;
    // The number range tells which type the caller passed, and va_arg must read a matching type or
    // the behaviour is undefined. The ranges start at 0 for long, 10000 for object pointers, 20000
    // for functions, 30000 for curl_off_t and 40000 for blobs. CURLOPT_URL is 10002, so it fails
    // the first test, passes the second and is read as void *. The tests must stay in ascending
    // order, as each relies on the lower ranges being ruled out.
    if (option < CURLOPTTYPE_OBJECTPOINT)
        result = real(curl, option, va_arg(arguments, long));
    else if (option < CURLOPTTYPE_FUNCTIONPOINT)
        result = real(curl, option, va_arg(arguments, void *));
    else if (option < CURLOPTTYPE_OFF_T)
        result = real(curl, option, va_arg(arguments, AnyFunction));
    else if (option < CURLOPTTYPE_BLOB)
        result = real(curl, option, va_arg(arguments, curl_off_t));
    else
        result = real(curl, option, va_arg(arguments, void *));
    va_end(arguments);
    return result;
}

CURLcode curl_easy_getinfo(CURL *curl, CURLINFO info, ...)
{
    const auto real = QRX_CURL(curl_easy_getinfo);
    if (!real)
        return CURLE_FAILED_INIT;
    // Every item answers through one pointer.
    va_list arguments;
    va_start(arguments, info);
    // The item decides what the pointer refers to, such as long *, double * or char **; it can
    // travel as void * because this function never writes through it. On the early return above,
    // the caller's variable is left unwritten.
    const CURLcode result = real(curl, info, va_arg(arguments, void *));
    va_end(arguments);
    return result;
}

#if defined(__clang__)
#pragma clang diagnostic pop
#endif

CURLcode curl_easy_perform(CURL *curl)
{
    const auto real = QRX_CURL(curl_easy_perform);
    return real ? real(curl) : CURLE_FAILED_INIT;
}

void curl_easy_cleanup(CURL *curl)
{
    // Without the library curl_easy_init() gave out no handle, so there is nothing to release.
    if (const auto real = QRX_CURL(curl_easy_cleanup))
        real(curl);
}

const char *curl_easy_strerror(CURLcode code)
{
    const auto real = QRX_CURL(curl_easy_strerror);
    return real ? real(code) : "libcurl is not available";
}

curl_slist *curl_slist_append(curl_slist *list, const char *string)
{
    const auto real = QRX_CURL(curl_slist_append);
    // Null is libcurl's own failure answer here; the list passed in is not freed and still belongs
    // to the caller.
    return real ? real(list, string) : nullptr;
}

void curl_slist_free_all(curl_slist *list)
{
    if (const auto real = QRX_CURL(curl_slist_free_all))
        real(list);
}

CURLM *curl_multi_init()
{
    const auto real = QRX_CURL(curl_multi_init);
    return real ? real() : nullptr;
}

CURLMcode curl_multi_add_handle(CURLM *multi, CURL *curl)
{
    const auto real = QRX_CURL(curl_multi_add_handle);
    // CURLMcode has no counterpart of CURLE_FAILED_INIT, so the multi functions that return a code
    // answer CURLM_BAD_HANDLE, which fits the null handle from curl_multi_init().
    return real ? real(multi, curl) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_remove_handle(CURLM *multi, CURL *curl)
{
    const auto real = QRX_CURL(curl_multi_remove_handle);
    return real ? real(multi, curl) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_perform(CURLM *multi, int *runningHandles)
{
    const auto real = QRX_CURL(curl_multi_perform);
    // The fallback leaves *runningHandles as it was, so callers have to check the return code
    // before using the count.
    return real ? real(multi, runningHandles) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_poll(CURLM *multi, struct curl_waitfd extraFds[], unsigned int extraCount, int timeoutMs,
                          int *numFds)
{
    const auto real = QRX_CURL(curl_multi_poll);
    return real ? real(multi, extraFds, extraCount, timeoutMs, numFds) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_wakeup(CURLM *multi)
{
    const auto real = QRX_CURL(curl_multi_wakeup);
    return real ? real(multi) : CURLM_BAD_HANDLE;
}

CURLMsg *curl_multi_info_read(CURLM *multi, int *messagesLeft)
{
    const auto real = QRX_CURL(curl_multi_info_read);
    // Null is also libcurl's answer when no message is waiting, so a loop that drains messages
    // simply ends; the fallback does not write *messagesLeft.
    return real ? real(multi, messagesLeft) : nullptr;
}

CURLMcode curl_multi_cleanup(CURLM *multi)
{
    const auto real = QRX_CURL(curl_multi_cleanup);
    return real ? real(multi) : CURLM_BAD_HANDLE;
}
