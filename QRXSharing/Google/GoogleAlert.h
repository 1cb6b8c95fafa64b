#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

namespace qrx {

// A modal alert of the Google outputs: a message, an informative text and buttons. run() shows it
// and answers 1000 for the first button, 1001 for the second and so on. Tests replace the
// presenter to answer without a person in front of the screen.
struct GoogleAlert
{
    enum class Style { informational, warning };

    QString message;
    QString informativeText;
    QStringList buttons;
    Style style = Style::informational;

    static constexpr int firstButtonReturn = 1000;

    int run(QWidget *parent = nullptr) const;

    using Presenter = std::function<int(const GoogleAlert &alert)>;
    // An empty presenter restores the message box.
    static void setPresenter(Presenter presenter);
};

} // namespace qrx
