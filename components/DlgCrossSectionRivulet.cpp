// The cross-section dialog's side of the link to the flow design program:
// the "To Rivulet" command, one send, and the end of the link.
#include "components/DlgCrossSection.h"

#include "components/KtDialogs.h"
#include "components/RivuletLink.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QString>
#include <QWidget>

namespace {

const char kNotInstalled[] =
    "Rivulet not found.\n\nUnfortunately, you either don't have Rivulet installed or you\n"
    "don't have a valid license to use Rivulet.\n\nPlease contact Quillon for support.\n";
const char kNoConversation[] = "Rivulet not found.\n\nUnable to establish a conversation with Rivulet";

// The application's own box with the information icon, used for the
// system's text when the program cannot be started.
void ApplicationErrorBox(const std::string& text)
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
    QMessageBox box(QMessageBox::Information, QStringLiteral("Error"), qtext, QMessageBox::Ok, owner);
    box.exec();
}

// The hourglass while the editor waits for the program.
class TWaitCursor {
public:
    TWaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TWaitCursor() { QGuiApplication::restoreOverrideCursor(); }
    TWaitCursor(const TWaitCursor&) = delete;
    TWaitCursor& operator=(const TWaitCursor&) = delete;
};

} // namespace

TDlgCrossSection::~TDlgCrossSection()
{
    FormDestroy();
}

void TDlgCrossSection::FormDestroy()
{
    UninitRivuletLink();
}

void TDlgCrossSection::CopyRivuletClick()
{
    DDE_Data* link = PartnerDdeLink;
    if (!link || CrossSectionText.empty())
        return;
    if (!link->ConversationOpen()) {
        std::string program = FindRivuletCandidate(link->Places().editorFolder);
        if (program.empty()) {
            if (!RivuletKeyOpens()) {
                QApplication::beep();
                ShowQ6Error(std::string(kNotInstalled));
                return;
            }
            program = RivuletKeyExecutable();
        }
        if (!program.empty()) {
            TWaitCursor wait;
            std::string error;
            if (StartRivulet(program, &error))
                link->ConnectAfterStart();
            else
                ApplicationErrorBox(error);
        }
    }
    if (!link->ConversationOpen()) {
        QApplication::beep();
        ShowQ6Error(std::string(kNoConversation));
        return;
    }
    DDESendMessage();
    link->DDEDisconnectFromServer();
}

void TDlgCrossSection::DDESendMessage()
{
    DDE_Data* link = PartnerDdeLink;
    if (!link || !link->ConversationOpen())
        return;
    RivuletLines.clear();
    FillRivuletLines();
    std::string text;
    for (const std::string& line : RivuletLines) {
        text += line;
        text += "\r\n";
    }
    text += '\0';
    RivuletLines.clear();
    // What the program answers is its own business.
    link->Poke("masklayer", text);
    link->Execute(";");
}
