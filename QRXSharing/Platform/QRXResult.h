#pragma once

#include "QRXError.h"

#include <utility>
#include <variant>

namespace qrx {

// The outcome of an operation that was stopped on request: neither a value nor a failure.
struct QRXCancelled
{
    bool operator==(const QRXCancelled &) const = default;
};

// A value, the error that prevented it, or (for operations that can be stopped) the news that it
// was cancelled. E is the failure's type: QRXError, or std::optional<QRXError> where a contract lets
// an operation fail without an error object.
//
// Cancellation is a case of its own, so a caller that turns failures into messages does not show
// one for a share the user stopped: test cancelled() before error(), which holds only for failures.
template <class T, class E = QRXError>
class QRXResult
{
public:
    QRXResult(T value) : m_state(std::in_place_index<0>, std::move(value)) {}
    QRXResult(E error) : m_state(std::in_place_index<1>, std::move(error)) {}
    QRXResult(QRXCancelled) : m_state(std::in_place_index<2>) {}

    static QRXResult cancelledResult() { return QRXResult(QRXCancelled{}); }

    bool ok() const { return m_state.index() == 0; }
    explicit operator bool() const { return ok(); }
    bool failed() const { return m_state.index() == 1; }
    bool cancelled() const { return m_state.index() == 2; }

    const T &value() const & { return std::get<0>(m_state); }
    T &value() & { return std::get<0>(m_state); }
    T &&value() && { return std::get<0>(std::move(m_state)); }
    const E &error() const { return std::get<1>(m_state); }

    T valueOr(T fallback) const { return ok() ? value() : std::move(fallback); }

private:
    std::variant<T, E, QRXCancelled> m_state;
};

} // namespace qrx
