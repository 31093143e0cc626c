/*
 * Hands an error text to the installed box sink, even while the main form is hidden, or else shows
 * it in a modal box over that form.
 */
#include "components/KtApplicationBox.h"

#include "components/KtDialogs.h"
#include "foundation/MemoryReserve.h"

#include <QMessageBox>
#include <QString>
#include <QWidget>

void ShowApplicationErrorBox(const std::string& text)
{
    const QString qtext = QString::fromStdString(text);
    if (TKtBoxSink* sink = CurrentBoxSink()) {
        TKtBoxRequest request;
        request.kind = TKtBoxRequest::Message;
        request.text = qtext.toStdU16String();
        request.caption = u"Error";
        request.type = mtError;
        sink->Show(request, {});
        return;
    }
    QWidget* owner = KtMainForm();
    if (!owner || !owner->isVisible())
        return;   // nobody would see it
    // Held until the function returns, which is after exec() has seen the box closed.
    const TMemoryReserveLent lent;
    QMessageBox box(QMessageBox::Information, QStringLiteral("Error"), qtext, QMessageBox::Ok, owner);
    box.exec();
}
