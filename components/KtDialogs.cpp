#include "components/KtDialogs.h"
#include "components/KtDialogEntries.h"
#include "components/KtBoxObserver.h"
#include "components/KtUnattendedBoxes.h"
#include "foundation/KtMisc.h"
#include "foundation/MemoryReserve.h"

#include "components/DlgOverwrite.h"
#include "components/KtDlgError.h"
#include "components/KtDlgInput.h"
#include "components/KtDlgSelectLayer.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QString>
#include <QWidget>

#include <cstdio>
#include <new>
#include <utility>

namespace {

TKtBoxSink* g_sink = nullptr;
QPointer<QWidget> g_mainForm;
TKtBoxObserver g_observer;
// The safe answer of the question being asked now (boxes are asked on the
// main thread only, one at a time).
int g_safeAnswer = mrNone;
// Open unattended runs.
int g_unattendedRuns = 0;
// Marks a dialog that was answered unattended once.
const char* const kAnsweredUnattended = "vorantAnsweredUnattended";

// Holds the safe answer of a question while it is asked.
class TSafeAnswerScope {
public:
    explicit TSafeAnswerScope(int safeAnswer) : previous_(std::exchange(g_safeAnswer, safeAnswer)) {}
    ~TSafeAnswerScope() { g_safeAnswer = previous_; }
    TSafeAnswerScope(const TSafeAnswerScope&) = delete;
    TSafeAnswerScope& operator=(const TSafeAnswerScope&) = delete;

private:
    int previous_;
};

std::u16string FromUtf8(const std::string& s)
{
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())).toStdU16String();
}

std::string ToUtf8(const std::u16string& s)
{
    return QString::fromStdU16String(s).toStdString();
}

std::u16string Str(const char16_t* s)
{
    return s ? std::u16string(s) : std::u16string();
}

bool MainFormVisible()
{
    return g_mainForm && g_mainForm->isVisible();
}

// The answer of a box nobody sees: OK, or Yes for the question types.
int DefaultMessageAnswer(int type)
{
    return (type == mtYesNo || type == mtYesNoCancel) ? mrYes : mrOk;
}

// What a box answers that could not be shown for want of memory: its
// safe answer, OK for a box that only tells, and else the answer that
// changes nothing.
int NoBoxAnswer(int type, int safeAnswer)
{
    if (safeAnswer != mrNone)
        return safeAnswer;
    if (type == mtYesNo)
        return mrNo;
    return type == mtOkCancel || type == mtYesNoCancel ? mrCancel : mrOk;
}

int ShowMessageBox(const std::u16string& text, int type, int helpContext, const char16_t* caption, int safeAnswer)
{
    const TSafeAnswerScope asked(safeAnswer);
    TKtBoxRequest req;
    req.kind = TKtBoxRequest::Message;
    req.text = text;
    req.caption = Str(caption);
    req.type = type;
    req.helpContext = helpContext;
    NotifyBoxObserver(req);
    if (g_sink)
        return g_sink->Show(req, {}).modalResult;
    if (!MainFormVisible() || g_unattendedRuns > 0)
        return UnattendedAnswer(req, {}).modalResult;
    TKtDlgError box(g_mainForm, QString::fromStdU16String(text), type, helpContext);
    if (caption)
        box.setWindowTitle(QString::fromUtf16(caption));
    return box.exec();
}

// Every message box: made with the memory reserve given back (a box often
// says that the memory ran out), and answered as NoBoxAnswer says when it
// cannot be made all the same; its text then goes to the error output.
// `text` gives the box's text, made inside, where the reserve is free.
template <class Text>
int Message(const Text& text, int type, int helpContext, const char16_t* caption = nullptr, int safeAnswer = mrNone)
{
    const TMemoryReserveLent lent;
    try {
        return ShowMessageBox(text(), type, helpContext, caption, safeAnswer);
    } catch (const std::bad_alloc&) {
        std::fputs("Vorant 6: a box could not be shown for want of memory\n", stderr);
        return NoBoxAnswer(type, safeAnswer);
    }
}

QString Q(const std::u16string& s)
{
    return QString::fromStdU16String(s);
}

// Shows the input box for the request (the sink's, or the real one) and
// gives its answer.
TKtBoxAnswer ShowInputBox(const TKtBoxRequest& req, const TKtBoxAnswer& current)
{
    if (g_sink)
        return g_sink->Show(req, current);
    if (g_unattendedRuns > 0)
        return UnattendedAnswer(req, current);
    TKtDlgInput box(g_mainForm);
    box.SetQuestion(Q(req.caption), Q(req.text), req.helpContext);
    TKtBoxAnswer a = current;
    if (req.kind == TKtBoxRequest::InputComboBox) {
        // The caller's start choice is the current text.
        QStringList choices;
        int initial = -1;
        for (const auto& c : req.choices) {
            if (initial < 0 && c == current.text)
                initial = static_cast<int>(choices.size());
            choices << Q(c);
        }
        box.UseComboBox(choices, initial);
    } else {
        box.SetAllowed(Q(req.allowed));
        box.EditBox->setText(Q(current.text));
        if (req.kind == TKtBoxRequest::InputCheckBox)
            box.ShowCheckBox(Q(req.checkCaption), current.checked);
    }
    a.modalResult = box.exec();
    if (req.kind == TKtBoxRequest::InputComboBox)
        a.text = box.ComboBox->currentText().toStdU16String();
    else
        a.text = box.EditBox->text().toStdU16String();
    a.checked = box.CB->isChecked();
    return a;
}

// An input box that cannot be made for want of memory is cancelled.
TKtBoxAnswer AskInput(const TKtBoxRequest& req, const TKtBoxAnswer& current)
{
    const TMemoryReserveLent lent;
    try {
        return ShowInputBox(req, current);
    } catch (const std::bad_alloc&) {
        TKtBoxAnswer cancelled = current;
        cancelled.modalResult = mrCancel;
        return cancelled;
    }
}

} // namespace

TKtBoxAnswer UnattendedAnswer(const TKtBoxRequest& request, const TKtBoxAnswer& current)
{
    TKtBoxAnswer a = current;
    switch (request.kind) {
    case TKtBoxRequest::Message:
        a.modalResult = g_safeAnswer != mrNone ? g_safeAnswer : DefaultMessageAnswer(request.type);
        break;
    case TKtBoxRequest::SelectLayer:
        a.modalResult = mrCancel;
        a.layerId = -1;
        break;
    case TKtBoxRequest::InputComboBox:
        // A choice from a list: the caller's start choice is its default.
        a.modalResult = a.text.empty() ? mrCancel : mrOk;
        break;
    default:
        // Nothing typed: a command asking for a name would only loop on
        // the one it proposed.
        a.modalResult = mrCancel;
        break;
    }
    return a;
}

TKtUnattendedRun::TKtUnattendedRun() { ++g_unattendedRuns; }
TKtUnattendedRun::~TKtUnattendedRun() { --g_unattendedRuns; }
bool UnattendedRun() { return g_unattendedRuns > 0; }

int ExecDialog(QDialog* dialog, TKtUnattendedDialog unattended)
{
    if (g_unattendedRuns == 0)
        return dialog->exec();
    if (unattended == TKtUnattendedDialog::Cancel || dialog->property(kAnsweredUnattended).toBool())
        return mrCancel;
    dialog->setProperty(kAnsweredUnattended, true);
    // The dialog opens as it would for a user (some fill their fields as
    // they are shown), but not on the screen, and Enter is pressed.
    dialog->setAttribute(Qt::WA_DontShowOnScreen);
    dialog->setResult(mrNone);
    dialog->show();
    QPushButton* button = nullptr;
    for (QPushButton* b : dialog->findChildren<QPushButton*>())
        if (b->isDefault() && b->isEnabled() && b->isVisibleTo(dialog))
            button = b;
    if (button)
        button->click();
    // Still open: it refused the answer (its box said why) or has nothing
    // to press.
    if (dialog->isVisible()) {
        dialog->hide();
        return mrCancel;
    }
    return dialog->result();
}

TKtBoxSink* SetBoxSink(TKtBoxSink* sink)
{
    TKtBoxSink* old = g_sink;
    g_sink = sink;
    return old;
}

TKtBoxSink* CurrentBoxSink() { return g_sink; }

TKtBoxObserver SetBoxObserver(TKtBoxObserver observer) { return std::exchange(g_observer, std::move(observer)); }

void NotifyBoxObserver(const TKtBoxRequest& request)
{
    if (g_observer)
        g_observer(request);
}

void SetKtMainForm(QWidget* form) { g_mainForm = form; }
QWidget* KtMainForm() { return g_mainForm; }

void ShowQ6Error(const char16_t* text, int helpContext)
{
    Message([text] { return Str(text); }, mtError, helpContext);
}
void ShowQ6Error(const std::string& text, int helpContext)
{
    Message([&text] { return FromUtf8(text); }, mtError, helpContext);
}

void ShowMessage(const char16_t* text)
{
    Message([text] { return Str(text); }, mtPlain, 0);
}

void ShowNumberError(const std::u16string& message) { ShowQ6Error(message.c_str(), 0); }
void ShowMessage(const std::string& text)
{
    Message([&text] { return FromUtf8(text); }, mtPlain, 0);
}

int ShowQ6Message(const char16_t* text, int type, int helpContext)
{
    return Message([text] { return Str(text); }, type, helpContext);
}
int ShowQ6Message(const std::string& text, int type, int helpContext)
{
    return Message([&text] { return FromUtf8(text); }, type, helpContext);
}

int ShowQ6Question(const std::string& text, int type, int safeAnswer, int helpContext)
{
    return Message([&text] { return FromUtf8(text); }, type, helpContext, nullptr, safeAnswer);
}

void ShowQ6Warning(const std::string& text)
{
    Message([&text] { return FromUtf8(text); }, mtPlain, 0, u"Warning");
}

bool ShowQ6InputDlg(std::string* text, const char16_t* title, const char16_t* question, int helpContext,
                    const char16_t* allowed)
{
    TKtBoxRequest req;
    req.kind = TKtBoxRequest::Input;
    req.caption = Str(title);
    req.text = Str(question);
    req.helpContext = helpContext;
    req.allowed = Str(allowed);
    TKtBoxAnswer cur;
    cur.text = FromUtf8(*text);
    TKtBoxAnswer a = AskInput(req, cur);
    if (a.modalResult != mrOk)
        return false;
    *text = ToUtf8(a.text);
    return true;
}

bool ShowQ6InputDlgWithCheckBox(std::string* text, bool* checked, const char16_t* title, const char16_t* question,
                                const char16_t* checkCaption, int helpContext, const char16_t* allowed)
{
    TKtBoxRequest req;
    req.kind = TKtBoxRequest::InputCheckBox;
    req.caption = Str(title);
    req.text = Str(question);
    req.checkCaption = Str(checkCaption);
    req.helpContext = helpContext;
    req.allowed = Str(allowed);
    TKtBoxAnswer cur;
    cur.text = FromUtf8(*text);
    cur.checked = *checked;
    TKtBoxAnswer a = AskInput(req, cur);
    if (a.modalResult != mrOk)
        return false;
    *text = ToUtf8(a.text);
    *checked = a.checked;
    return true;
}

bool ShowQ6InputDlgComboBox(std::string* text, const std::vector<std::string>& choices, const char16_t* title,
                            const char16_t* question, int helpContext)
{
    std::vector<std::u16string> list;
    list.reserve(choices.size());
    for (const auto& c : choices)
        list.push_back(FromUtf8(c));
    return ShowQ6InputDlgComboBoxList(text, std::move(list), title, question, helpContext);
}

bool ShowQ6InputDlgComboBoxList(std::string* text, std::vector<std::u16string> choices, const char16_t* title,
                                const char16_t* question, int helpContext, size_t initial)
{
    if (choices.empty())
        return false;
    TKtBoxRequest req;
    req.kind = TKtBoxRequest::InputComboBox;
    req.caption = Str(title);
    req.text = Str(question);
    req.helpContext = helpContext;
    req.choices = std::move(choices);
    TKtBoxAnswer cur;
    cur.text = req.choices[initial < req.choices.size() ? initial : 0];
    TKtBoxAnswer a = AskInput(req, cur);
    if (a.modalResult != mrOk)
        return false;
    *text = ToUtf8(a.text);
    return true;
}

int ShowOverwriteMessage(const std::vector<std::string>& names, int helpContext)
{
    TKtBoxRequest req;
    req.kind = TKtBoxRequest::Message;
    req.type = mtOkCancel;
    req.caption = u"Replace existing symbols?";
    req.helpContext = helpContext;
    std::u16string list;
    for (const auto& name : names) {
        req.choices.push_back(FromUtf8(name));
        list += u"\n" + req.choices.back();
    }
    req.text = u"The following symbol definitions already exist:" + list +
               u"\n\nDo you want to replace these symbol definitions?\nThis action cannot be undone!";
    if (g_sink) {
        // Nothing replaced can be undone: a sink that answers for nobody
        // (an automation call) keeps the existing definitions.
        const TSafeAnswerScope asked(mrCancel);
        return g_sink->Show(req, {}).modalResult;
    }
    if (g_unattendedRuns > 0)
        return mrCancel;
    if (!MainFormVisible())
        return mrOk;
    const TMemoryReserveLent lent;
    TDlgOverwrite box(g_mainForm);
    box.DlgInit(names, helpContext);
    return box.exec();
}

int DoSelectLayerDlg(const TQ5Layer* layers, int selectedId, const char16_t* caption)
{
    TKtBoxRequest req;
    req.kind = TKtBoxRequest::SelectLayer;
    req.layers = layers;
    req.selectedLayerId = selectedId;
    req.caption = Str(caption);
    TKtBoxAnswer cur;
    cur.layerId = selectedId;
    if (g_sink) {
        TKtBoxAnswer a = g_sink->Show(req, cur);
        return a.modalResult == mrOk ? a.layerId : -1;
    }
    if (g_unattendedRuns > 0)
        return -1;
    int result = selectedId;
    const TMemoryReserveLent lent;
    TKtDlgSelectLayer box(g_mainForm, layers, &result);
    result = -1;
    if (caption)
        box.setWindowTitle(QString::fromUtf16(caption));
    box.exec();
    return result;
}
