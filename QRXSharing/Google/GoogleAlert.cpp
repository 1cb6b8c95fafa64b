/*
 * Shows a modal alert and answers 1000 plus the index of the chosen button. The answer comes from
 * the installed presenter, or from a QMessageBox when there is none.
 */
#include "GoogleAlert.h"

#include <QMessageBox>
#include <QPushButton>

#include <mutex>

namespace qrx {

namespace {

std::mutex &presenterMutex()
{
    static std::mutex mutex;
    return mutex;
}

GoogleAlert::Presenter &presenterSlot()
{
    static GoogleAlert::Presenter presenter;
    return presenter;
}

int runMessageBox(const GoogleAlert &alert, QWidget *parent)
{
    QMessageBox box(alert.style == GoogleAlert::Style::warning ? QMessageBox::Warning : QMessageBox::Information,
                    QString(), alert.message, QMessageBox::NoButton, parent);
    box.setInformativeText(alert.informativeText);
    QList<QAbstractButton *> buttons;
    // An empty list becomes a single OK, so there is at least one title and the fallback index
    // below cannot go under 0.
    const QStringList titles = alert.buttons.isEmpty() ? QStringList{QStringLiteral("OK")} : alert.buttons;
    for (const QString &title : titles)
        buttons.append(box.addButton(title, buttons.isEmpty() ? QMessageBox::AcceptRole : QMessageBox::RejectRole));
    box.exec();
    // Of three buttons the second answers 1001. If no listed button was clicked, the index is -1
    // and the last one counts, here 1002.
    const qsizetype index = buttons.indexOf(box.clickedButton());
    return GoogleAlert::firstButtonReturn + int(index < 0 ? titles.size() - 1 : index);
}

} // namespace

int GoogleAlert::run(QWidget *parent) const
{
    Presenter presenter;
    {
        // The presenter is copied under the lock and called outside it, so it may run another
        // alert or call setPresenter() itself.
        std::lock_guard lock(presenterMutex());
        presenter = presenterSlot();
    }
    if (presenter)
        return presenter(*this);
    return runMessageBox(*this, parent);
}

void GoogleAlert::setPresenter(Presenter presenter)
{
    std::lock_guard lock(presenterMutex());
    presenterSlot() = std::move(presenter);
}

} // namespace qrx
