/*
 * Holds one of two alternatives in a variant, the value at index 0 or the error at index 1, so
 * callers test ok() before they read either side.
 */
#pragma once

#include <QRXSharing/HTTP/HTTPError.h>

#include <utility>
#include <variant>

namespace qrx {

// The outcome of an HTTP request: a value, or the HTTPError that prevented it.
template <class T>
class HTTPResult
{
public:
    HTTPResult(T value) : m_state(std::in_place_index<0>, std::move(value)) {}
    HTTPResult(HTTPError error) : m_state(std::in_place_index<1>, std::move(error)) {}
    HTTPResult(RequestError error) : HTTPResult(HTTPError(error)) {}
    HTTPResult(HTTPResponseError error) : HTTPResult(HTTPError(error)) {}

    bool ok() const { return m_state.index() == 0; }
    explicit operator bool() const { return ok(); }

    // Reading the side that is not held throws std::bad_variant_access. On a temporary result the
    // value is moved out.
    const T &value() const & { return std::get<0>(m_state); }
    T &value() & { return std::get<0>(m_state); }
    T &&value() && { return std::get<0>(std::move(m_state)); }
    const HTTPError &error() const { return std::get<1>(m_state); }

private:
    std::variant<T, HTTPError> m_state;
};

} // namespace qrx
