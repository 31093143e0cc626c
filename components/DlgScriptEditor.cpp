/*
 * Runs a dialog that edits a caller's script record: the code under language tabs on the left,
 * placement, font and limits in a column on the right. DlgInit carries the record into the
 * controls, and OkButtonClick carries them back after it has parsed the number fields. A
 * process-wide memory, read from and written to an ini section, stands in for zero fields of the
 * record and takes over the language and limits accepted with OK. The current tab decides the
 * highlighting and which groups are visible, through LanguageTabChange.
 */
#include "components/DlgScriptEditor.h"

#include "components/KtCodeEdit.h"
#include "components/KtDialogEntries.h"
#include "components/KtDialogs.h"
#include "components/KtFontList.h"
#include "components/KtSmallControls.h"
#include "components/ScriptHighlighter.h"
#include "foundation/KtMisc.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabBar>

#include <algorithm>

namespace {

constexpr const char16_t* kSection = u"Scripts";
constexpr int kColumnWidth = 260;
constexpr int kEditHeight = 22;
constexpr int kMargin = 8;
constexpr double kMinTimeout = 0.5;

std::string Text(const QLineEdit* edit) { return edit->text().toStdString(); }

QGroupBox* Group(QWidget* parent, const char* name, const QString& title, int height)
{
    auto* g = new QGroupBox(title, parent);
    g->setObjectName(QString::fromLatin1(name));
    g->resize(kColumnWidth, height);
    return g;
}

QLabel* Label(QWidget* group, const QString& text, int x, int y, int width)
{
    return KtFormLabel(group, "", text, QRect(x, y, width, kEditHeight));
}

TKtOnOffButton* StyleButton(QWidget* parent, const char* name, const QString& caption, int x, int y)
{
    auto* b = new TKtOnOffButton(caption, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setGeometry(x, y, 24, 24);
    return b;
}

} // namespace

// The function-local static is built at the first call and lasts until the process ends, so
// loader, dialog and saver share one object.
ScriptEditorMemory& ScriptEditorRemembered()
{
    static ScriptEditorMemory memory;
    return memory;
}

void DlgScriptEditLoadIni(const char16_t* iniFile)
{
    ScriptEditorMemory& m = ScriptEditorRemembered();
    // A fresh instance supplies the defaults, so a missing key goes back to the struct's own value
    // and not to what the process remembered before. The last two arguments are the range of the
    // value, 550 to 3000 for the width.
    const ScriptEditorMemory d;
    m.DlgWidth = int(GetIniFileInteger(iniFile, kSection, u"DlgWidth", d.DlgWidth, 550, 3000));
    m.DlgHeight = int(GetIniFileInteger(iniFile, kSection, u"DlgHeight", d.DlgHeight, 454, 3000));
    m.Language = int(GetIniFileInteger(iniFile, kSection, u"Language", d.Language, 0, 10));
    m.BufferSize = int(GetIniFileInteger(iniFile, kSection, u"BufferSize", d.BufferSize, 10, 1000));
    m.Timeout = GetIniFileDouble(iniFile, kSection, u"Timeout", d.Timeout, 1.0, 600.0);
    m.MaxObjects = int(GetIniFileInteger(iniFile, kSection, u"MaxObjects", d.MaxObjects, 2, 10000000));
    m.AskBeforeStoredScripts = GetIniFileInteger(iniFile, kSection, u"AskBeforeStoredScripts", 1, 0, 1) != 0;
}

void DlgScriptEditSaveIni(const char16_t* iniFile)
{
    ScriptEditorMemory& m = ScriptEditorRemembered();
    WriteIniFileInteger(iniFile, kSection, u"DlgWidth", m.DlgWidth);
    WriteIniFileInteger(iniFile, kSection, u"DlgHeight", m.DlgHeight);
    WriteIniFileInteger(iniFile, kSection, u"Language", m.Language);
    WriteIniFileInteger(iniFile, kSection, u"BufferSize", m.BufferSize);
    WriteIniFileDouble(iniFile, kSection, u"Timeout", m.Timeout);
    WriteIniFileInteger(iniFile, kSection, u"MaxObjects", m.MaxObjects);
    WriteIniFileInteger(iniFile, kSection, u"AskBeforeStoredScripts", m.AskBeforeStoredScripts ? 1 : 0);
    m.DlgWidth = std::max(m.DlgWidth, TDlgScriptEditor::kMinWidth);
    m.DlgHeight = std::max(m.DlgHeight, TDlgScriptEditor::kMinHeight);
}

// Anything that does not compare above 0.5 gets the minimum, a NaN included: 0.2 gives 0.5, while
// 30 stays 30.
double ScriptTimeout(double typed) { return typed > kMinTimeout ? typed : kMinTimeout; }

TDlgScriptEditor::TDlgScriptEditor(QWidget* owner)
    : TKtDlgBase(owner)
{
    setWindowTitle(QStringLiteral("Script editor"));
    SetHelpContext(kHelpContext);
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);
    SetSizeable(true);
    setMinimumSize(kMinWidth, kMinHeight);
    // Enter types a line break in the code; only Escape answers the dialog.
    OkButton->setDefault(false);
    // Push buttons in a QDialog start out auto-default, so clearing the default of OkButton alone
    // would still let Enter press one of them.
    for (QPushButton* b : {OkButton, CancelButton, HelpButton})
        b->setAutoDefault(false);

    LanguageTab = new QTabBar(this);
    LanguageTab->setObjectName(QStringLiteral("LanguageTab"));
    LanguageTab->setDrawBase(true);
    // ScriptLanguageOfCaption turns the tab text back into a language number, so these captions
    // are keys as well as labels and must agree with those in SetLanguages.
    for (const char* caption : {"C", "Matlab", "Lithoscript", "Lua", "Python"})
        LanguageTab->addTab(QString::fromLatin1(caption));
    ScriptMemo = new TKtCodeEdit(this);
    ScriptMemo->setObjectName(QStringLiteral("ScriptMemo"));
    QFont code(QStringLiteral("DejaVu Sans Mono"));
    code.setStyleHint(QFont::Monospace);
    code.setPointSizeF(font().pointSizeF());
    ScriptMemo->setFont(code);
    QPalette memo = ScriptMemo->palette();
    memo.setColor(QPalette::Text, Qt::black);
    memo.setColor(QPalette::Base, Qt::white);
    ScriptMemo->setPalette(memo);
    Highlighter = new TScriptHighlighter(ScriptMemo->document());

    GroupPlacement = Group(this, "GroupPlacement", QStringLiteral("Placement"), 162);
    Label(GroupPlacement, QStringLiteral("Position:"), 10, 22, 70);
    EditX = KtFormEdit(this, GroupPlacement, "EditX", QRect(84, 22, 76, kEditHeight));
    Label(GroupPlacement, QStringLiteral(","), 162, 22, 8);
    EditY = KtFormEdit(this, GroupPlacement, "EditY", QRect(172, 22, 76, kEditHeight));
    Label(GroupPlacement, QStringLiteral("X-scale:"), 10, 50, 70);
    EditXscale = KtFormEdit(this, GroupPlacement, "EditXscale", QRect(84, 50, 76, kEditHeight));
    Label(GroupPlacement, QStringLiteral("%"), 162, 50, 14);
    Label(GroupPlacement, QStringLiteral("Y-scale:"), 10, 78, 70);
    EditYscale = KtFormEdit(this, GroupPlacement, "EditYscale", QRect(84, 78, 76, kEditHeight));
    Label(GroupPlacement, QStringLiteral("%"), 162, 78, 14);
    Label(GroupPlacement, QStringLiteral("Angle:"), 10, 106, 70);
    EditAngle = KtFormEdit(this, GroupPlacement, "EditAngle", QRect(84, 106, 76, kEditHeight));
    Label(GroupPlacement, QStringLiteral("degrees"), 162, 106, 60);
    CheckLockAspect = new QCheckBox(QStringLiteral("Lock aspect ratio"), GroupPlacement);
    CheckLockAspect->setObjectName(QStringLiteral("CheckLockAspect"));
    CheckLockAspect->setGeometry(84, 132, 166, kEditHeight);

    GroupLayerFont = Group(this, "GroupLayerFont", QStringLiteral("Layer and font"), 140);
    Label(GroupLayerFont, QStringLiteral("Layer:"), 10, 22, 60);
    LayerCombo = new QComboBox(GroupLayerFont);
    LayerCombo->setObjectName(QStringLiteral("LayerCombo"));
    LayerCombo->setGeometry(74, 22, 176, kEditHeight + 2);
    FontLabel = Label(GroupLayerFont, QStringLiteral("Font:"), 10, 52, 60);
    FontCombo = KtFontCombo(GroupLayerFont, this, "FontCombo", QRect(74, 52, 176, kEditHeight + 2));
    FontList = static_cast<TKtFontListDelegate*>(FontCombo->itemDelegate());
    HeightLabel = Label(GroupLayerFont, QStringLiteral("Height:"), 10, 82, 60);
    EditSize = KtFormEdit(this, GroupLayerFont, "EditSize", QRect(74, 82, 76, kEditHeight));
    StyleLabel = Label(GroupLayerFont, QStringLiteral("Style:"), 10, 110, 60);
    BoldButton = StyleButton(GroupLayerFont, "BoldButton", QStringLiteral("B"), 74, 109);
    QFont bold = BoldButton->font();
    bold.setBold(true);
    BoldButton->setFont(bold);
    ItalicButton = StyleButton(GroupLayerFont, "ItalicButton", QStringLiteral("I "), 102, 109);
    QFont italic = ItalicButton->font();
    italic.setItalic(true);
    ItalicButton->setFont(italic);

    GroupStop = Group(this, "GroupStop", QStringLiteral("Stop conditions"), 82);
    QLabel* timeLabel = Label(GroupStop, QStringLiteral("Time-out (seconds):"), 10, 22, 180);
    EditTime = KtFormEdit(this, GroupStop, "EditTime", QRect(194, 22, 56, kEditHeight));
    QLabel* maxLabel = Label(GroupStop, QStringLiteral("Max. number of generated objects:"), 10, 50, 180);
    EditMaxObjects = KtFormEdit(this, GroupStop, "EditMaxObjects", QRect(194, 50, 56, kEditHeight));
    GroupMemBuf = Group(this, "GroupMemBuf", QStringLiteral("Memory buffer"), 82);
    QLabel* bufferLabel = Label(GroupMemBuf, QStringLiteral("Size of memory buffer (kB):"), 10, 22, 180);
    EditBufSize = KtFormEdit(this, GroupMemBuf, "EditBufSize", QRect(194, 22, 56, kEditHeight));
    GroupMemBuf->hide();
    // Has to come before LayOut, which splits the window by the columnWidth_ computed here; until
    // then that field is 0.
    FitStopLabels({timeLabel, maxLabel, bufferLabel}, {EditTime, EditMaxObjects, EditBufSize});

    FillComboBoxWithFonts(FontCombo, nullptr);
    const ScriptEditorMemory& m = ScriptEditorRemembered();
    resize(std::max(m.DlgWidth, kMinWidth), std::max(m.DlgHeight, kMinHeight));
    // A hidden widget gets its resize event only when it is shown, so the first layout is done by
    // hand.
    LayOut();

    connect(LanguageTab, &QTabBar::currentChanged, this, &TDlgScriptEditor::LanguageTabChange);
    // clicked is emitted for the user's clicks and not for setChecked, so DlgInit does not set off
    // this slot; showEvent calls it instead.
    connect(CheckLockAspect, &QCheckBox::clicked, this, &TDlgScriptEditor::CheckLockAspectClick);
    connect(EditXscale, &QLineEdit::textChanged, this, &TDlgScriptEditor::EditXscaleChange);
    connect(OkButton, &QPushButton::clicked, this, &TDlgScriptEditor::OkButtonClick);
}

TDlgScriptEditor::~TDlgScriptEditor()
{
    // The size is remembered however the dialog was answered, unlike the language and limits,
    // which wait for OK.
    ScriptEditorMemory& m = ScriptEditorRemembered();
    m.DlgWidth = width();
    m.DlgHeight = height();
}

// Both lists must hold at least one entry, and the first of each gives the position and width for
// the rest. With a design width of 180 the edits start at 10 + 180 + 4 = 194 and the column stays
// 260. A text that needs 204 moves them to 218, makes the column 218 + 56 + 10 = 284 and raises
// the minimum window width from 550 to 574.
void TDlgScriptEditor::FitStopLabels(const std::vector<QLabel*>& labels, const std::vector<QLineEdit*>& edits)
{
    int text = 0;
    for (const QLabel* l : labels)
        text = std::max(text, l->fontMetrics().horizontalAdvance(l->text()) + 4);
    const int labelWidth = std::max(text, labels.front()->width());
    const int editLeft = labels.front()->x() + labelWidth + 4;
    for (QLabel* l : labels)
        l->resize(labelWidth, l->height());
    for (QLineEdit* e : edits)
        e->move(editLeft, e->y());
    columnWidth_ = std::max(kColumnWidth, editLeft + edits.front()->width() + 10);
    for (QGroupBox* g : {GroupPlacement, GroupLayerFont, GroupStop, GroupMemBuf})
        g->resize(columnWidth_, g->height());
    setMinimumWidth(kMinWidth + columnWidth_ - kColumnWidth);
}

// The column on the right keeps its width and the editor takes the rest. A window 700 wide with a
// column of 260 puts the groups at 700 - 260 - 8 = 432; the editor runs from 8 to 424, which
// leaves a margin between them.
void TDlgScriptEditor::LayOut()
{
    const int w = width();
    const int h = height() - kBottomPanelHeight;
    const int right = w - columnWidth_ - kMargin;
    const int tabHeight = LanguageTab->sizeHint().height();
    LanguageTab->setGeometry(kMargin, kMargin, right - 2 * kMargin, tabHeight);
    ScriptMemo->setGeometry(kMargin, kMargin + tabHeight, right - 2 * kMargin, h - 2 * kMargin - tabHeight);
    GroupPlacement->move(right, kMargin);
    // QRect::bottom() is the last row inside the rectangle, hence the + 1: a top of 8 and a height
    // of 162 give 169, and the next group starts at 178.
    GroupLayerFont->move(right, GroupPlacement->geometry().bottom() + 1 + kMargin);
    GroupStop->move(right, GroupLayerFont->geometry().bottom() + 1 + kMargin);
    // The two groups share one spot, which works because LanguageTabChange shows one and hides the
    // other.
    GroupMemBuf->move(GroupStop->pos());
}

void TDlgScriptEditor::resizeEvent(QResizeEvent* event)
{
    TKtDlgBase::resizeEvent(event);
    LayOut();
}

void TDlgScriptEditor::showEvent(QShowEvent* event)
{
    TKtDlgBase::showEvent(event);
    // Brings the form in step with what was filled in while no signal came: the lock box was set
    // by setChecked, and a tab that was already current emits no currentChanged. With the lock on,
    // the Y-scale takes the text of the X-scale here.
    CheckLockAspectClick();
    LanguageTabChange();
    ScriptMemo->setFocus();
}

void TDlgScriptEditor::DlgInit(ScriptSettings* settings)
{
    // The pointer is kept and written through on OK, so the record must outlive the dialog's use.
    // Without a record the controls stay as they are.
    settings_ = settings;
    if (!settings)
        return;
    // A zero field shows the remembered value; OK writes what is shown.
    const ScriptEditorMemory& m = ScriptEditorRemembered();
    PrintMicrons(settings->X, EditX);
    PrintMicrons(settings->Y, EditY);
    PrintDouble(settings->XScale * 100, EditXscale);
    PrintDouble(settings->YScale * 100, EditYscale);
    CheckLockAspect->setChecked(settings->LockAspect);
    PrintDouble(settings->Angle, EditAngle);
    FillComboBoxExWithLayers(LayerCombo, settings->Layers, settings->LayerId);
    // The search ends after 32 units, so a face name that fills the array without a closing zero
    // is not read past its end.
    const char16_t* face = settings->Font.lfFaceName;
    const std::u16string name(face, std::find(face, face + 32, u'\0'));
    SelectFontFace(FontCombo, QString::fromStdU16String(name));
    PrintMicrons(settings->TextHeight, EditSize);
    BoldButton->SetDown(settings->Bold);
    ItalicButton->SetDown(settings->Italic);
    PrintDouble(settings->Timeout != 0.0 ? settings->Timeout : m.Timeout, EditTime);
    PrintNumber(settings->MaxObjects != 0 ? settings->MaxObjects : m.MaxObjects, EditMaxObjects);
    PrintNumber(settings->BufferSize != 0 ? settings->BufferSize : m.BufferSize, EditBufSize);
    const int language = ShownLanguage();
    // A changed index emits currentChanged and so runs LanguageTabChange. If no tab has the
    // language, the current tab stays.
    for (int i = 0; i < LanguageTab->count(); ++i)
        if (ScriptLanguageOfCaption(LanguageTab->tabText(i)) == language)
            LanguageTab->setCurrentIndex(i);
}

int TDlgScriptEditor::ShownLanguage() const
{
    if (settings_ && settings_->Language != 0)
        return settings_->Language;
    return ScriptEditorRemembered().Language;
}

void TDlgScriptEditor::SetLanguages(const std::vector<int>& languages)
{
    static const char* const captions[] = {"C", "Matlab", "Lithoscript", "Lua", "Python"};
    // Removing and adding tabs changes the current one several times. With the signals blocked the
    // form is not adapted to each passing tab, but once, by the direct call at the end.
    const QSignalBlocker block(LanguageTab);
    while (LanguageTab->count() > 0)
        LanguageTab->removeTab(0);
    // Numbers outside 1 to 5 are skipped, which keeps the index within the array: 3 takes
    // captions[2].
    for (int language : languages)
        if (language >= 1 && language <= 5)
            LanguageTab->addTab(QString::fromLatin1(captions[language - 1]));
    for (int i = 0; i < LanguageTab->count(); ++i)
        if (ScriptLanguageOfCaption(LanguageTab->tabText(i)) == ShownLanguage())
            LanguageTab->setCurrentIndex(i);
    LanguageTabChange();
}

// An empty tab bar has index -1 and counts as language 0. Language 2 swaps the stop conditions for
// the memory buffer, and language 3 hides the font controls but leaves the layer. Hidden fields
// keep their text, and OkButtonClick still reads them.
void TDlgScriptEditor::LanguageTabChange()
{
    const int index = LanguageTab->currentIndex();
    const int language = index >= 0 ? ScriptLanguageOfCaption(LanguageTab->tabText(index)) : 0;
    Highlighter->SetStyle(ScriptStyle(language, LightText(), ScriptMemo->palette().color(QPalette::Text)));
    ScriptMemo->SetLanguage(language);
    GroupStop->setVisible(language != 2);
    GroupMemBuf->setVisible(language == 2);
    const bool fonts = language != 3;
    for (QWidget* w : std::initializer_list<QWidget*>{BoldButton, ItalicButton, FontCombo, EditSize, FontLabel,
                                                      HeightLabel, StyleLabel})
        w->setVisible(fonts);
}

void TDlgScriptEditor::CheckLockAspectClick()
{
    if (CheckLockAspect->isChecked())
        EditYscale->setText(EditXscale->text());
    EditYscale->setEnabled(!CheckLockAspect->isChecked());
}

// Runs on textChanged, so a text set by the program is mirrored too; the Y-scale is disabled while
// locked and cannot drift away.
void TDlgScriptEditor::EditXscaleChange()
{
    if (CheckLockAspect->isChecked())
        EditYscale->setText(EditXscale->text());
}

// The numbers are parsed into locals first. A true result means failure, and the || chain stops at
// the first one, so the dialog stays open with the record untouched.
void TDlgScriptEditor::OkButtonClick()
{
    if (!settings_) {
        done(mrOk);
        return;
    }
    double x = 0, y = 0, sx = 0, sy = 0, angle = 0, height = 0, timeout = 0;
    int maxObjects = 0, bufferSize = 0;
    if (GetCoordinate(Text(EditX), &x) || GetCoordinate(Text(EditY), &y) || GetDouble(Text(EditXscale), &sx) ||
        GetDouble(Text(EditYscale), &sy) || GetDouble(Text(EditAngle), &angle) ||
        GetCoordinate(Text(EditSize), &height) || GetNumber(Text(EditMaxObjects), &maxObjects) ||
        GetDouble(Text(EditTime), &timeout) || GetNumber(Text(EditBufSize), &bufferSize))
        return;
    ScriptSettings& s = *settings_;
    s.LockAspect = CheckLockAspect->isChecked();
    // At most 31 units are taken, so the copy does not fill the last of the 32 places that DlgInit
    // searches.
    const std::u16string face = FontCombo->currentText().left(31).toStdU16String();
    LOGFONTW font;
    std::copy(face.begin(), face.end(), font.lfFaceName);
    s.Bold = BoldButton->Down();
    s.Italic = ItalicButton->Down();
    s.TextHeight = height;
    s.X = x;
    s.Y = y;
    s.XScale = sx / 100;
    s.YScale = sy / 100;
    s.Angle = angle;
    s.MaxObjects = maxObjects;
    // A typed 0 becomes 0.5, so the stored time-out cannot be the zero that DlgInit takes for the
    // last used value.
    s.Timeout = ScriptTimeout(timeout);
    s.BufferSize = bufferSize;
    const int layer = GetLayerIndex(LayerCombo, s.Layers);
    if (layer >= 0)
        s.LayerId = layer;
    const int index = LanguageTab->currentIndex();
    const int language = index >= 0 ? ScriptLanguageOfCaption(LanguageTab->tabText(index)) : 0;
    // Without a recognised tab the record keeps its language, and a record that has none gets the
    // remembered one.
    if (language != 0)
        s.Language = language;
    else if (s.Language == 0)
        s.Language = ScriptEditorRemembered().Language;
    // The height is the same for any font, since the typed size goes into TextHeight. Weight and
    // italic repeat the two style buttons, 700 being bold and 400 normal in a LOGFONT.
    font.lfHeight = -2048;
    font.lfWeight = s.Bold ? 700 : 400;
    font.lfItalic = s.Italic ? 1 : 0;
    font.lfCharSet = 1;
    s.Font = font;
    // Reached only on an accepted OK, so a cancelled dialog does not change what later records
    // with zero fields will show.
    ScriptEditorMemory& m = ScriptEditorRemembered();
    m.Language = s.Language;
    m.BufferSize = s.BufferSize;
    m.Timeout = s.Timeout;
    m.MaxObjects = s.MaxObjects;
    done(mrOk);
}
