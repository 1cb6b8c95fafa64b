#pragma once

#include "QRXError.h"

#include <utility>
#include <variant>

namespace qrx {

// A value or the error that prevented it.
template <class T>
class QRXResult
{
public:
    QRXResult(T value) : m_state(std::in_place_index<0>, std::move(value)) {}
    QRXResult(QRXError error) : m_state(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return m_state.index() == 0; }
    explicit operator bool() const { return ok(); }

    const T &value() const & { return std::get<0>(m_state); }
    T &value() & { return std::get<0>(m_state); }
    T &&value() && { return std::get<0>(std::move(m_state)); }
    const QRXError &error() const { return std::get<1>(m_state); }

    T valueOr(T fallback) const { return ok() ? value() : std::move(fallback); }

private:
    std::variant<T, QRXError> m_state;
};

} // namespace qrx
