// The cross-section dialog's side of the link to the flow design program:
// the "To Rivulet" command, one send, and the end of the link.
#include "components/DlgCrossSection.h"

#include "components/KtApplicationBox.h"
#include "components/KtDialogs.h"
#include "components/RivuletLink.h"

#include <QApplication>
#include <QGuiApplication>
#include <QString>
#include <QWidget>

namespace {

const char kNotInstalled[] =
    "Rivulet not found.\n\nUnfortunately, you either don't have Rivulet installed or you\n"
    "don't have a valid license to use Rivulet.\n\nPlease contact Quillon for support.\n";
const char kNoConversation[] = "Rivulet not found.\n\nUnable to establish a conversation with Rivulet";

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
                ShowApplicationErrorBox(error);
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
