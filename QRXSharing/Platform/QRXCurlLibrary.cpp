#include "QRXCurlLibrary.h"

#include <QtGlobal>

#include <cstdarg>
#include <dlfcn.h>
#include <mutex>

#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>

namespace qrx {

namespace {

// The functions the framework uses, as libcurl declares them; X(name, return type, parameters).
#define QRX_CURL_FUNCTIONS(X)                                                                              \
    X(curl_global_init, CURLcode, (long flags))                                                            \
    X(curl_easy_init, CURL *, ())                                                                          \
    X(curl_easy_setopt, CURLcode, (CURL * curl, CURLoption option, ...))                                   \
    X(curl_easy_perform, CURLcode, (CURL * curl))                                                          \
    X(curl_easy_getinfo, CURLcode, (CURL * curl, CURLINFO info, ...))                                      \
    X(curl_easy_cleanup, void, (CURL * curl))                                                              \
    X(curl_easy_strerror, const char *, (CURLcode code))                                                   \
    X(curl_slist_append, curl_slist *, (curl_slist * list, const char *string))                            \
    X(curl_slist_free_all, void, (curl_slist * list))                                                      \
    X(curl_multi_init, CURLM *, ())                                                                        \
    X(curl_multi_add_handle, CURLMcode, (CURLM * multi, CURL *curl))                                       \
    X(curl_multi_remove_handle, CURLMcode, (CURLM * multi, CURL *curl))                                    \
    X(curl_multi_perform, CURLMcode, (CURLM * multi, int *runningHandles))                                 \
    X(curl_multi_poll, CURLMcode,                                                                          \
      (CURLM * multi, struct curl_waitfd extraFds[], unsigned int extraCount, int timeoutMs, int *numFds)) \
    X(curl_multi_wakeup, CURLMcode, (CURLM * multi))                                                       \
    X(curl_multi_info_read, CURLMsg *, (CURLM * multi, int *messagesLeft))                                 \
    X(curl_multi_cleanup, CURLMcode, (CURLM * multi))

struct Functions
{
#define QRX_CURL_POINTER(name, result, parameters) result(*name) parameters = nullptr;
    QRX_CURL_FUNCTIONS(QRX_CURL_POINTER)
#undef QRX_CURL_POINTER
    bool complete = false;
};

const Functions &functions()
{
    static Functions table;
    static std::once_flag once;
    std::call_once(once, [] {
        // Kept open for the rest of the process.
        void *library = dlopen(QRX_CURL_LIBRARY_NAME, RTLD_NOW | RTLD_LOCAL);
        if (!library) {
            qWarning("libcurl cannot be loaded (%s): FTP and streamed uploads fail", dlerror());
            return;
        }
        bool complete = true;
#define QRX_CURL_RESOLVE(name, result, parameters)                                                         \
    table.name = reinterpret_cast<result(*) parameters>(dlsym(library, #name));                            \
    complete = complete && table.name;
        QRX_CURL_FUNCTIONS(QRX_CURL_RESOLVE)
#undef QRX_CURL_RESOLVE
        if (!complete)
            qWarning("%s lacks functions the framework uses: FTP and streamed uploads fail", QRX_CURL_LIBRARY_NAME);
        table.complete = complete;
    });
    return table;
}

// The argument of an option, by the option's number range (as libcurl reads it).
using AnyFunction = void (*)();

} // namespace

bool QRXCurlLibrary::isAvailable()
{
    return functions().complete;
}

} // namespace qrx

using qrx::functions;

// Each function answers as libcurl does when it cannot start: an error code, or no handle.
CURLcode curl_global_init(long flags)
{
    return functions().complete ? functions().curl_global_init(flags) : CURLE_FAILED_INIT;
}

CURL *curl_easy_init()
{
    return functions().complete ? functions().curl_easy_init() : nullptr;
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
    if (!functions().complete)
        return CURLE_FAILED_INIT;
    va_list arguments;
    va_start(arguments, option);
    CURLcode result;
    if (option < CURLOPTTYPE_OBJECTPOINT)
        result = functions().curl_easy_setopt(curl, option, va_arg(arguments, long));
    else if (option < CURLOPTTYPE_FUNCTIONPOINT)
        result = functions().curl_easy_setopt(curl, option, va_arg(arguments, void *));
    else if (option < CURLOPTTYPE_OFF_T)
        result = functions().curl_easy_setopt(curl, option, va_arg(arguments, qrx::AnyFunction));
    else if (option < CURLOPTTYPE_BLOB)
        result = functions().curl_easy_setopt(curl, option, va_arg(arguments, curl_off_t));
    else
        result = functions().curl_easy_setopt(curl, option, va_arg(arguments, void *));
    va_end(arguments);
    return result;
}

CURLcode curl_easy_perform(CURL *curl)
{
    return functions().complete ? functions().curl_easy_perform(curl) : CURLE_FAILED_INIT;
}

CURLcode curl_easy_getinfo(CURL *curl, CURLINFO info, ...)
{
    if (!functions().complete)
        return CURLE_FAILED_INIT;
    // Every item answers through one pointer.
    va_list arguments;
    va_start(arguments, info);
    const CURLcode result = functions().curl_easy_getinfo(curl, info, va_arg(arguments, void *));
    va_end(arguments);
    return result;
}

#if defined(__clang__)
#pragma clang diagnostic pop
#endif

void curl_easy_cleanup(CURL *curl)
{
    if (functions().complete)
        functions().curl_easy_cleanup(curl);
}

const char *curl_easy_strerror(CURLcode code)
{
    return functions().complete ? functions().curl_easy_strerror(code) : "libcurl is not available";
}

curl_slist *curl_slist_append(curl_slist *list, const char *string)
{
    return functions().complete ? functions().curl_slist_append(list, string) : nullptr;
}

void curl_slist_free_all(curl_slist *list)
{
    if (functions().complete)
        functions().curl_slist_free_all(list);
}

CURLM *curl_multi_init()
{
    return functions().complete ? functions().curl_multi_init() : nullptr;
}

CURLMcode curl_multi_add_handle(CURLM *multi, CURL *curl)
{
    return functions().complete ? functions().curl_multi_add_handle(multi, curl) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_remove_handle(CURLM *multi, CURL *curl)
{
    return functions().complete ? functions().curl_multi_remove_handle(multi, curl) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_perform(CURLM *multi, int *runningHandles)
{
    return functions().complete ? functions().curl_multi_perform(multi, runningHandles) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_poll(CURLM *multi, struct curl_waitfd extraFds[], unsigned int extraCount, int timeoutMs,
                          int *numFds)
{
    return functions().complete ? functions().curl_multi_poll(multi, extraFds, extraCount, timeoutMs, numFds)
                                : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_wakeup(CURLM *multi)
{
    return functions().complete ? functions().curl_multi_wakeup(multi) : CURLM_BAD_HANDLE;
}

CURLMsg *curl_multi_info_read(CURLM *multi, int *messagesLeft)
{
    return functions().complete ? functions().curl_multi_info_read(multi, messagesLeft) : nullptr;
}

CURLMcode curl_multi_cleanup(CURLM *multi)
{
    return functions().complete ? functions().curl_multi_cleanup(multi) : CURLM_BAD_HANDLE;
}
