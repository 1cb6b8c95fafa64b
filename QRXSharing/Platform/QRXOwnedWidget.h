#pragma once

#include <QPointer>

namespace qrx {

// A top-level widget (a settings view, a window) that its controller deletes when the controller
// goes, unless it has gone already: closed with Qt::WA_DeleteOnClose, or taken down with a window
// it was put into (the host's preferences window deletes the settings view it shows when that
// window goes first). A widget still there is deleted wherever it sits by then: putting it into a
// window does not hand it over.
//
// Declared as its owner's last member, the widget goes first, right after the owner's destructor
// body, while the owner's other members are still there for the slots that the widget's signals
// reach while it is taken down. Main thread.
template <class W>
class QRXOwnedWidget
{
public:
    QRXOwnedWidget() = default;
    explicit QRXOwnedWidget(W *widget) : m_widget(widget) {}
    ~QRXOwnedWidget() { reset(); }

    QRXOwnedWidget(const QRXOwnedWidget &) = delete;
    QRXOwnedWidget &operator=(const QRXOwnedWidget &) = delete;

    // Deletes the widget held before, if it is still there, and holds this one.
    QRXOwnedWidget &operator=(W *widget)
    {
        reset(widget);
        return *this;
    }

    // The widget, or nullptr once it has gone.
    W *get() const { return m_widget.data(); }
    operator W *() const { return get(); }
    W *operator->() const { return get(); }

    // Deletes the widget now, if it is still there, and holds `widget` instead (or nothing).
    void reset(W *widget = nullptr)
    {
        if (W *held = m_widget.data(); held != widget)
            delete held;
        m_widget = widget;
    }

private:
    QPointer<W> m_widget;
};

} // namespace qrx
