#pragma once

#include <QRXSharing/HTTP/HTTPError.h>
#include <QRXSharing/Platform/QRXError.h>

#include <variant>

namespace qrx {

// The Panopto output's own failures. The numbers are fixed (1 is never used); they reach the host
// as errors of the domain "QRXSharing.PanoptoError" with the number as code and no texts.
enum class PanoptoError {
    uploadFailed = 0,
    notSignedIn = 2,
    authenticationFailed = 3,
    folderNotFound = 4,
    sessionNotFound = 5,
};

inline constexpr char PanoptoErrorDomain[] = "QRXSharing.PanoptoError";
// The domains under which the HTTP layer's own failures reach the host (the code is the case's
// value, or the HTTP status code).
inline constexpr char PanoptoRequestErrorDomain[] = "QRXSharing.RequestError";
inline constexpr char PanoptoHTTPResponseErrorDomain[] = "QRXSharing.HTTPResponseError";

// Why a step of the output failed: one of its own reasons or the HTTP layer's.
class PanoptoFailure
{
public:
    PanoptoFailure(PanoptoError error) : m_failure(error) {}
    PanoptoFailure(HTTPError error) : m_failure(std::move(error)) {}
    PanoptoFailure(RequestError error) : m_failure(HTTPError(error)) {}
    PanoptoFailure(HTTPResponseError error) : m_failure(HTTPError(error)) {}
    // A step the user cancelled: the transport's cancellation error.
    static PanoptoFailure cancelled();

    const PanoptoError *panoptoError() const { return std::get_if<PanoptoError>(&m_failure); }
    const HTTPError *httpError() const { return std::get_if<HTTPError>(&m_failure); }
    // The HTTP answer's status when the failure is an HTTPResponseError, else 0.
    qint64 httpStatusCode() const;

    // The error object the host receives: transport errors unchanged, the others without texts.
    QRXError toError() const;

    bool operator==(const PanoptoFailure &other) const = default;

private:
    std::variant<PanoptoError, HTTPError> m_failure;
};

QRXError makePanoptoError(PanoptoError error);

// A value, or the failure that prevented it.
template <class T>
class PanoptoResult
{
public:
    PanoptoResult(T value) : m_state(std::in_place_index<0>, std::move(value)) {}
    PanoptoResult(PanoptoFailure failure) : m_state(std::in_place_index<1>, std::move(failure)) {}
    PanoptoResult(PanoptoError error) : PanoptoResult(PanoptoFailure(error)) {}
    PanoptoResult(HTTPError error) : PanoptoResult(PanoptoFailure(std::move(error))) {}

    bool ok() const { return m_state.index() == 0; }
    explicit operator bool() const { return ok(); }
    const T &value() const & { return std::get<0>(m_state); }
    T &&value() && { return std::get<0>(std::move(m_state)); }
    const PanoptoFailure &failure() const { return std::get<1>(m_state); }

private:
    std::variant<T, PanoptoFailure> m_state;
};

} // namespace qrx
