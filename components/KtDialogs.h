// The system's message, error, input and layer-choice boxes.
//
// Every box goes through one replaceable sink: the GUI shows the box, a test
// installs a sink that records the exact texts and answers, and while the
// main window is hidden (automation without a user interface) the error and
// message boxes answer with their defaults without showing anything.
#pragma once

#include <string>
#include <vector>

class QWidget;
class TQ5Layer;

// Modal results, with the values the rest of the system stores and compares.
enum TKtModalResult : int {
    mrNone = 0,
    mrOk = 1,
    mrCancel = 2,
    mrYes = 6,
    mrNo = 7,
};

// Message box types of ShowQ6Message: -1 error (OK), 0 OK and Cancel,
// 1 Yes and No, 2 Yes, No and Cancel; any other value shows OK.
enum TKtMessageType : int {
    mtError = -1,
    mtOkCancel = 0,
    mtYesNo = 1,
    mtYesNoCancel = 2,
    // ShowMessage's plain box: caption "Vorant 6", OK.
    mtPlain = 3,
};

// What a box was asked to show: handed to the sink.
struct TKtBoxRequest {
    enum Kind { Message, Input, InputCheckBox, InputComboBox, SelectLayer };
    Kind kind = Message;
    std::u16string text;       // message text, or the input question
    std::u16string caption;    // input title, layer-choice caption, warning caption (may be empty)
    int type = mtError;        // message type (Message only)
    int helpContext = 0;
    std::u16string allowed;    // allowed characters of an input (empty: any)
    std::u16string checkCaption;
    std::vector<std::u16string> choices;
    const TQ5Layer* layers = nullptr;
    int selectedLayerId = -1;
};

// What the box answered.
struct TKtBoxAnswer {
    int modalResult = mrNone;   // message boxes; OK/Cancel for inputs
    std::u16string text;        // input text or chosen combo entry
    bool checked = false;       // check-box state
    int layerId = -1;           // chosen layer id, -1 when cancelled
};

// The replaceable sink behind every box. `Show` gets the request and the
// caller's current values in `answer` (input text, check state) and returns
// the answer.
class TKtBoxSink {
public:
    virtual ~TKtBoxSink() = default;
    virtual TKtBoxAnswer Show(const TKtBoxRequest& request, const TKtBoxAnswer& current) = 0;
};

// Installs a sink and returns the previous one; nullptr restores the GUI.
TKtBoxSink* SetBoxSink(TKtBoxSink* sink);
TKtBoxSink* CurrentBoxSink();

// The application's main window: owner of the boxes, and its visibility
// decides whether error and message boxes are shown at all.
void SetKtMainForm(QWidget* form);
QWidget* KtMainForm();

// Error box: caption "Vorant 6 - Error", one OK button.
void ShowQ6Error(const char16_t* text, int helpContext = 0);
void ShowQ6Error(const std::string& text, int helpContext = 0);   // UTF-8

// The plain message box of the class library: caption "Vorant 6", OK.
void ShowMessage(const char16_t* text);
void ShowMessage(const std::string& text);   // UTF-8

// Message box of the given type; returns the modal result.
int ShowQ6Message(const char16_t* text, int type, int helpContext = 0);
int ShowQ6Message(const std::string& text, int type, int helpContext = 0);   // UTF-8

// A plain OK box with the caption "Warning" (the request's caption).
void ShowQ6Warning(const std::string& text);   // UTF-8

// One-line input. `text` is UTF-8, in and out; `allowed` null or empty for any.
bool ShowQ6InputDlg(std::string* text, const char16_t* title, const char16_t* question,
                    int helpContext = 0, const char16_t* allowed = nullptr);
bool ShowQ6InputDlgWithCheckBox(std::string* text, bool* checked, const char16_t* title,
                                const char16_t* question, const char16_t* checkCaption,
                                int helpContext = 0, const char16_t* allowed = nullptr);
bool ShowQ6InputDlgComboBox(std::string* text, const std::vector<std::string>& choices,
                            const char16_t* title, const char16_t* question, int helpContext = 0);
// The same for a long list, handed over whole: the choices are moved into
// the request, with no further copy of every entry. The box starts on the
// choice at `initial`, which is also the answer of a run nobody sees.
bool ShowQ6InputDlgComboBoxList(std::string* text, std::vector<std::u16string> choices, const char16_t* title,
                                const char16_t* question, int helpContext = 0, size_t initial = 0);

// The question before symbol definitions of the same names are replaced
// (caption "Replace existing symbols?", OK and Cancel; the names are the
// request's choices). Returns mrOk to replace; OK while nobody can see it.
int ShowOverwriteMessage(const std::vector<std::string>& names, int helpContext = 0);

// Layer choice: returns the chosen layer's id, -1 when cancelled.
int DoSelectLayerDlg(const TQ5Layer* layers, int selectedId, const char16_t* caption = nullptr);
