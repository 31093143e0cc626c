/*
 * Edits one layer of a linked list on two tab pages and shows a live sample of its fill and
 * outline. DlgInit loads the layer into the controls; colour and style changes repaint the example
 * box, which asks Example() for a fresh image each time. The free functions hold the rules for
 * names, numbers and style codes and work without the dialog. CheckPage1 and CheckPage2 return
 * true when a page is refused, and both guard tab changes as well as OK. The layer is written only
 * in OkButtonClick, after both pages pass, so the settings, layer and list must stay alive until
 * then.
 */
#include "components/DlgLayerSettings.h"

#include "components/DlgColorSelect.h"
#include "components/KtColorPopup.h"
#include "components/KtDialogEntries.h"
#include "components/KtDialogs.h"
#include "components/ShortPaint.h"
#include "foundation/KtLayer.h"
#include "foundation/KtMisc.h"

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QToolButton>

namespace {

constexpr int kMaxIndex = 65535;
constexpr int kFillPictures = 8;
// Position of the hollow entry in the picture tables; it has to match the 6 in kPictureStyle and
// the Qt::NoBrush in PictureBrush.
constexpr int kHollowPicture = 7;
constexpr int kLinePictures = 5;
constexpr int kPictureWidth = 40;
constexpr int kPictureHeight = 16;

// Fill style of each picture (-1 solid, 6 hollow); the hatches follow the
// stored hatch codes: 0 horizontal, 1 vertical, 2 forward diagonal,
// 3 backward diagonal, 4 cross, 5 diagonal cross.
constexpr int kPictureStyle[kFillPictures] = {-1, 3, 2, 5, 0, 1, 4, 6};

// The brushes stand in the same order as kPictureStyle, so one picture index selects both the
// drawn pattern and the stored code. Change the two tables together.
Qt::BrushStyle PictureBrush(int picture)
{
    static const Qt::BrushStyle brushes[kFillPictures] = {
        Qt::SolidPattern, Qt::BDiagPattern, Qt::FDiagPattern, Qt::DiagCrossPattern,
        Qt::HorPattern,   Qt::VerPattern,   Qt::CrossPattern, Qt::NoBrush};
    // The double modulo brings any index into 0 to 7, negative ones included: 9 gives 1, and -1
    // gives -1, then 7, then 7. A single % would leave -1 and read before the table.
    return brushes[((picture % kFillPictures) + kFillPictures) % kFillPictures];
}

Qt::PenStyle PicturePen(int picture)
{
    static const Qt::PenStyle pens[kLinePictures] = {Qt::SolidLine, Qt::DashLine, Qt::DotLine, Qt::DashDotLine,
                                                     Qt::DashDotDotLine};
    // Wraps as PictureBrush does, over five entries: 7 gives 2 and -1 gives 4.
    return pens[((picture % kLinePictures) + kLinePictures) % kLinePictures];
}

bool ReadLayerNumber(const std::string& text, int* value)
{
    int n = 0;
    // GetNumberNoMessage returns true on failure. Both limits are allowed values, and the caller's
    // variable is left alone when the text is refused.
    if (GetNumberNoMessage(text, &n) || n < 0 || n > kMaxIndex)
        return false;
    *value = n;
    return true;
}

bool HasBracket(const std::string& text)
{
    return text.find('(') != std::string::npos || text.find(')') != std::string::npos;
}

// The pictures of the two style menus, drawn in the dialog's text colour.
QIcon FillPictureIcon(int picture, const QColor& ink)
{
    QPixmap pixmap(kPictureWidth, kPictureHeight);
    pixmap.fill(Qt::transparent);
    // The hollow picture stays fully transparent, without even a frame.
    if (picture % kFillPictures != kHollowPicture) {
        QPainter p(&pixmap);
        p.setPen(ink);
        p.setBrush(QBrush(ink, PictureBrush(picture)));
        // A one pixel pen paints one pixel beyond the given width and height, so the size less one
        // fills the pixmap exactly.
        p.drawRect(0, 0, kPictureWidth - 1, kPictureHeight - 1);
    }
    return QIcon(pixmap);
}

QIcon LinePictureIcon(int picture, const QColor& ink)
{
    QPixmap pixmap(kPictureWidth, kPictureHeight);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setPen(QPen(ink, 1, PicturePen(picture)));
    p.drawLine(0, kPictureHeight / 2, kPictureWidth - 1, kPictureHeight / 2);
    return QIcon(pixmap);
}

std::string Text(const QLineEdit* edit) { return edit->text().toStdString(); }

// Paints the example stretched over itself.
class TExampleBox : public QWidget {
public:
    // The dialog pointer is only borrowed. The box is a descendant of the dialog's widgets and
    // reads the current state through Example() at each paint, keeping no image of its own.
    TExampleBox(TDlgLayerSettings* dialog, QWidget* parent)
        : QWidget(parent)
        , dialog_(dialog)
    {
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        PaintedWhole(this, [&] {
            QPainter p(this);
            // Drawing into rect() scales the image if the box ever differs from the example's
            // size.
            p.drawImage(rect(), dialog_->Example());
        });
    }

private:
    TDlgLayerSettings* dialog_;
};

} // namespace

// The datatype is added only if it is not 0: layer 5 with datatype 0 gives "L5", with datatype 2
// "L5D2".
std::string DefaultShortName(int layerNumber, int datatype)
{
    std::string name = "L" + std::to_string(layerNumber);
    if (datatype != 0)
        name += "D" + std::to_string(datatype);
    return name;
}

// An empty list counts as all default. DlgInit uses the result to preset CheckBox1, so a single
// custom short name anywhere in the list turns that box off.
bool AllShortNamesDefault(const TQ5Layer* layers)
{
    for (const TQ5Layer* l = layers; l; l = l->Next)
        if (l->ShortName != DefaultShortName(l->LayerNumber, l->Datatype))
            return false;
    return true;
}

// Overwrites the short name of every layer in the list, custom ones included.
void ApplyDefaultShortNames(TQ5Layer* layers)
{
    for (TQ5Layer* l = layers; l; l = l->Next)
        l->SetShortName(DefaultShortName(l->LayerNumber, l->Datatype));
}

// Searches the table backwards from code to picture: style 5 is found at picture 3. An unknown
// code falls back to picture 0, solid.
int FillStylePicture(int fillStyle)
{
    for (int picture = 0; picture < kFillPictures; ++picture)
        if (kPictureStyle[picture] == fillStyle)
            return picture;
    return 0;
}

// The reverse of FillStylePicture, with the index wrapped as in PictureBrush: picture 3 gives
// style 5.
int PictureFillStyle(int picture)
{
    return kPictureStyle[((picture % kFillPictures) + kFillPictures) % kFillPictures];
}

// Collects messages in a fixed order, and an empty result means the page is good. The edited layer
// is skipped in the comparisons so that it does not clash with itself; with a null edited pointer
// every layer is compared.
std::vector<std::u16string> LayerBasicErrors(const std::string& name, const std::string& index,
                                             const std::string& datatype, const TQ5Layer* layers,
                                             const TQ5Layer* edited)
{
    std::vector<std::u16string> errors;
    int number = 0, type = 0;
    const bool indexGood = ReadLayerNumber(index, &number);
    const bool typeGood = ReadLayerNumber(datatype, &type);
    // Only one number message appears at a time: a bad index hides a bad datatype.
    if (!indexGood)
        errors.push_back(u"Invalid layer index! Must be a number between 0 and 65535.");
    else if (!typeGood)
        errors.push_back(u"Invalid datatype value! Must be a number between 0 and 65535.");
    // Without two valid numbers there is no pair to compare, so the search for duplicates is
    // skipped.
    if (indexGood && typeGood) {
        for (const TQ5Layer* l = layers; l; l = l->Next) {
            if (l != edited && l->LayerNumber == number && l->Datatype == type) {
                errors.push_back(u"Index/datatype combination already exists!");
                break;
            }
        }
    }
    // A duplicate name is looked for only if the numbers raised no complaint. The comparison is
    // exact, so names differing in case count as different.
    if (errors.empty()) {
        for (const TQ5Layer* l = layers; l; l = l->Next) {
            if (l != edited && l->LongName == name) {
                errors.push_back(u"Layer name already exists!");
                break;
            }
        }
    }
    // Tested whatever came before, so index "70000" with the name "a(b" gives two messages.
    if (HasBracket(name))
        errors.push_back(u"The layer name cannot contain the '(' or ')' characters!");
    return errors;
}

std::vector<std::u16string> LayerShortNameErrors(bool defaultShortNames, const std::string& shortName,
                                                 const TQ5Layer* layers, const TQ5Layer* edited)
{
    std::vector<std::u16string> errors;
    // Default names are generated from the numbers, so the text in the edit is not checked at all.
    if (defaultShortNames)
        return errors;
    for (const TQ5Layer* l = layers; l; l = l->Next) {
        if (l != edited && l->ShortName == shortName) {
            errors.push_back(u"Short layer name already exists!");
            break;
        }
    }
    if (HasBracket(shortName))
        errors.push_back(u"The layer short name cannot contain the '(' or ')' characters!");
    return errors;
}

// Draws a square and an overlapping circle, and combines colours bit by bit to show how layers
// mix. A red fill under a blue outline gives magenta on black (FF0000 OR 0000FF) and black on
// white (FF0000 AND 0000FF). A hollow fill leaves just the two outlines.
QImage LayerExample(int fillPicture, int32_t fillColor, int linePicture, int32_t lineColor, bool black)
{
    const int n = TDlgLayerSettings::kExampleSize;
    // RGB32 carries no alpha, so the raster operations combine plain colour bits.
    QImage image(n, n, QImage::Format_RGB32);
    const QColor background = black ? Qt::black : Qt::white;
    image.fill(background);
    QPainter p(&image);
    p.setCompositionMode(black ? QPainter::RasterOp_SourceOrDestination : QPainter::RasterOp_SourceAndDestination);
    // Each fill and each outline is merged on its own, so that the second
    // shape combines with the first. A stroke is drawn on the background
    // colour first, which changes nothing under OR on black or AND on white:
    // the gaps of a hatch keep what lies below them, as an opaque
    // background does, where the raster engine would paint them black.
    const auto merge = [&](auto draw) {
        QImage stroke(n, n, QImage::Format_RGB32);
        stroke.fill(background);
        QPainter sp(&stroke);
        // Smoothed edges would bring in blended colours, and their bits would mix into unrelated
        // shades under OR and AND.
        sp.setRenderHint(QPainter::Antialiasing, false);
        draw(sp);
        // The stroke's painter has to finish before the image is drawn into the result.
        sp.end();
        p.drawImage(0, 0, stroke);
    };
    const Qt::BrushStyle brush = PictureBrush(fillPicture);
    // Width 0 is a cosmetic pen in Qt: one pixel wide whatever the scale.
    const QPen pen(KtColor(lineColor), 0, PicturePen(linePicture));
    // The boxes (10, 10)-(50, 50) and (22, 22)-(72, 72), right and bottom
    // edges outside.
    const QRect square(10, 10, 40, 40);
    const QRect circle(22, 22, 50, 50);
    if (brush != Qt::NoBrush) {
        merge([&](QPainter& sp) {
            sp.setPen(Qt::NoPen);
            sp.setBrush(QBrush(KtColor(fillColor), brush));
            sp.drawRect(square);
        });
    }
    merge([&](QPainter& sp) {
        sp.setPen(pen);
        // An outline reaches one pixel past its rectangle, so the box is shrunk by one: the
        // square's outline covers pixels 10 to 49, the same as its fill.
        sp.drawRect(square.adjusted(0, 0, -1, -1));
    });
    if (brush != Qt::NoBrush) {
        merge([&](QPainter& sp) {
            sp.setPen(Qt::NoPen);
            sp.setBrush(QBrush(KtColor(fillColor), brush));
            sp.drawEllipse(circle);
        });
    }
    merge([&](QPainter& sp) {
        sp.setPen(pen);
        // Shrunk for the same reason, keeping the circle's outline within pixels 22 to 71.
        sp.drawEllipse(circle.adjusted(0, 0, -1, -1));
    });
    return image;
}

// ---------------------------------------------------------------- TDlgLayerSettings

TDlgLayerSettings::TDlgLayerSettings(QWidget* owner)
    : TKtDlgBase(owner)
{
    setWindowTitle(QStringLiteral("Layer properties..."));
    SetHelpContext(kHelpContext);
    constexpr int kWidth = 440;
    constexpr int kHeight = 380;
    SetClientSize(kWidth, kHeight);

    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    PageControl1->setGeometry(8, 8, kWidth - 16, kHeight - kBottomPanelHeight - 8);

    // Created without a parent; addTab hands the page to the tab widget, which then owns it.
    auto* basic = new QWidget;
    PageControl1->addTab(basic, QStringLiteral("Basic settings"));
    KtFormLabel(basic, "Label1", QStringLiteral("Layer name:"), QRect(12, 14, 150, 22));
    EditLayerName = KtFormEdit(this, basic, "EditLayerName", QRect(170, 14, 230, 22), false);
    KtFormLabel(basic, "Label2", QStringLiteral("Index:"), QRect(12, 44, 150, 22));
    EditIndex = KtFormEdit(this, basic, "EditIndex", QRect(170, 44, 80, 22));
    KtFormLabel(basic, "Label3", QStringLiteral("Datatype:"), QRect(12, 74, 150, 22));
    EditDatatype = KtFormEdit(this, basic, "EditDatatype", QRect(170, 74, 80, 22));

    KtFormLabel(basic, "Label4", QStringLiteral("Fill style and color:"), QRect(12, 106, 150, 22));
    FillStyleButton = new QToolButton(basic);
    FillStyleButton->setObjectName(QStringLiteral("FillStyleButton"));
    FillStyleButton->setAutoRaise(true);
    FillStyleButton->setGeometry(170, 104, 52, 26);
    FillStyleButton->setIconSize(QSize(kPictureWidth, kPictureHeight));
    PBC1 = new TKtColorBox(basic);
    PBC1->setObjectName(QStringLiteral("PBC1"));
    PBC1->setGeometry(230, 106, 40, 22);

    KtFormLabel(basic, "Label5", QStringLiteral("Outline style and color:"), QRect(12, 138, 150, 22));
    LineStyleButton = new QToolButton(basic);
    LineStyleButton->setObjectName(QStringLiteral("LineStyleButton"));
    LineStyleButton->setAutoRaise(true);
    LineStyleButton->setGeometry(170, 136, 52, 26);
    LineStyleButton->setIconSize(QSize(kPictureWidth, kPictureHeight));
    PBC2 = new TKtColorBox(basic);
    PBC2->setObjectName(QStringLiteral("PBC2"));
    PBC2->setGeometry(230, 138, 40, 22);
    CheckBox2 = new QCheckBox(QStringLiteral("Use fill color for outline"), basic);
    CheckBox2->setObjectName(QStringLiteral("CheckBox2"));
    CheckBox2->setGeometry(170, 168, 220, 22);

    KtFormLabel(basic, "Label6", QStringLiteral("Example:"), QRect(12, 200, 150, 22));
    PanelExample = new QFrame(basic);
    PanelExample->setObjectName(QStringLiteral("PanelExample"));
    PanelExample->setFrameShape(QFrame::Box);
    // Needed for the black or white that DlgInit puts in the palette to be painted behind the
    // example.
    PanelExample->setAutoFillBackground(true);
    PanelExample->setGeometry(170, 196, kExampleSize + 4, kExampleSize + 4);
    // Has to exist before SetFillPicture and SetLinePicture run, since both call update on it. The
    // 2 pixel offset leaves room for the panel's frame.
    ExampleBox = new TExampleBox(this, PanelExample);
    ExampleBox->setObjectName(QStringLiteral("ExampleBox"));
    ExampleBox->setGeometry(2, 2, kExampleSize, kExampleSize);

    auto* advanced = new QWidget;
    PageControl1->addTab(advanced, QStringLiteral("Advanced"));
    CheckBox1 = new QCheckBox(QStringLiteral("Use default short names"), advanced);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    CheckBox1->setGeometry(12, 14, 300, 22);
    CheckBox1->setChecked(true);
    KtFormLabel(advanced, "Label7", QStringLiteral("Short name (only used in CIF files):"), QRect(12, 44, 240, 22));
    EditShortName = KtFormEdit(this, advanced, "EditShortName", QRect(260, 44, 140, 22), false);
    KtFormLabel(advanced, "Label8", QStringLiteral("Polarity :"), QRect(12, 80, 80, 22));
    RadioButtonCF = new QRadioButton(QStringLiteral("Clear field"), advanced);
    RadioButtonCF->setObjectName(QStringLiteral("RadioButtonCF"));
    RadioButtonCF->setGeometry(100, 80, 120, 22);
    RadioButtonDF = new QRadioButton(QStringLiteral("Dark field"), advanced);
    RadioButtonDF->setObjectName(QStringLiteral("RadioButtonDF"));
    RadioButtonDF->setGeometry(100, 104, 120, 22);
    RadioButtonDF->setChecked(true);
    KtFormLabel(advanced, "Label9", QStringLiteral("(used by cross-section viewer)"), QRect(100, 130, 260, 22));

    // The menu icons are drawn once with this colour, while the icons on the two style buttons are
    // redrawn at each choice.
    const QColor ink = TextColor();
    FillMenu = new QMenu(this);
    FillMenu->setObjectName(QStringLiteral("FillMenu"));
    for (int i = 0; i < kFillPictures; ++i) {
        QAction* item = FillMenu->addAction(QStringLiteral(" "));
        // The hollow item shows no picture.
        if (i != kHollowPicture)
            item->setIcon(FillPictureIcon(i, ink));
        // The index is captured by value, so each item keeps its own picture number after the loop
        // moves on.
        connect(item, &QAction::triggered, this, [this, i] { FillClick(i); });
    }
    LineMenu = new QMenu(this);
    LineMenu->setObjectName(QStringLiteral("LineMenu"));
    const char* lineCaptions[kLinePictures] = {"solid", "dashed", "dotted", "dash-dot", "dash-dot-dot"};
    for (int i = 0; i < kLinePictures; ++i) {
        QAction* item = LineMenu->addAction(LinePictureIcon(i, ink), QString::fromLatin1(lineCaptions[i]));
        connect(item, &QAction::triggered, this, [this, i] { LineStyleClick(i); });
    }
    FillColorMenu = new QMenu(this);
    connect(FillColorMenu->addAction(QStringLiteral("Show color dialog...")), &QAction::triggered, this,
            &TDlgLayerSettings::ShowColorDialog1Click);
    LineColorMenu = new QMenu(this);
    connect(LineColorMenu->addAction(QStringLiteral("Show color dialog...")), &QAction::triggered, this,
            &TDlgLayerSettings::ShowColorDialog2Click);
    PBC1->setContextMenuPolicy(Qt::CustomContextMenu);
    PBC2->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(PBC1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { FillColorMenu->popup(PBC1->mapToGlobal(pos)); });
    connect(PBC2, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { LineColorMenu->popup(PBC2->mapToGlobal(pos)); });

    connect(FillStyleButton, &QToolButton::clicked, this,
            [this] { FillMenu->popup(FillStyleButton->mapToGlobal(QPoint(0, FillStyleButton->height()))); });
    connect(LineStyleButton, &QToolButton::clicked, this,
            [this] { LineMenu->popup(LineStyleButton->mapToGlobal(QPoint(0, LineStyleButton->height()))); });
    connect(PBC1, &TKtColorBox::Clicked, this, &TDlgLayerSettings::PBC1Click);
    connect(PBC2, &TKtColorBox::Clicked, this, &TDlgLayerSettings::PBC2Click);
    // A fill colour (or its preview) carries the outline colour along while
    // the outline follows the fill.
    connect(PBC1, &TKtColorBox::Painted, this, [this] {
        if (CheckBox2->isChecked())
            PBC2->SetColor(PBC1->Color());
        ExampleBox->update();
    });
    connect(PBC2, &TKtColorBox::Painted, ExampleBox, qOverload<>(&QWidget::update));
    connect(PBC1, &TKtColorBox::ColorChanged, this, [this] {
        if (CheckBox2->isChecked())
            PBC2->SetColor(PBC1->Color());
        ExampleBox->update();
    });
    connect(PBC2, &TKtColorBox::ColorChanged, ExampleBox, qOverload<>(&QWidget::update));
    // Both check boxes use clicked, which setChecked does not send. DlgInit therefore has to set
    // the enabled and visible states that depend on them itself.
    connect(CheckBox1, &QCheckBox::clicked, this, &TDlgLayerSettings::CheckBox1Click);
    connect(CheckBox2, &QCheckBox::clicked, this, &TDlgLayerSettings::CheckBox2Click);
    // Connected after both pages were added, so building the tabs does not run the page checks.
    connect(PageControl1, &QTabWidget::currentChanged, this, &TDlgLayerSettings::PageChanging);
    connect(OkButton, &QPushButton::clicked, this, &TDlgLayerSettings::OkButtonClick);
    // Gives both style buttons an icon even if DlgInit is never called or gets no layer.
    SetFillPicture(0);
    SetLinePicture(0);
}

void TDlgLayerSettings::DlgInit(LayerSettings* settings)
{
    settings_ = settings;
    // Without a layer the controls keep their current state, and OK closes the dialog without
    // writing.
    if (!settings || !settings->Layer)
        return;
    const TQ5Layer* layer = settings->Layer;
    EditLayerName->setText(QString::fromStdString(layer->LongName));
    EditShortName->setText(QString::fromStdString(layer->ShortName));
    PrintNumber(layer->LayerNumber, EditIndex);
    PrintNumber(layer->Datatype, EditDatatype);
    // The fill goes first: while CheckBox2 is still on from an earlier load, a change of PBC1 can
    // copy the fill into PBC2, and the next line then restores the layer's own outline colour.
    PBC1->SetColor(layer->FillColor);
    PBC2->SetColor(layer->LineColor);
    // Only the low 24 bits are compared, so 0x010000FF and 0x000000FF count as the same colour.
    // Equal colours turn on the outline-follows-fill box and hide the outline's colour box.
    const bool same = (layer->FillColor & 0xFFFFFF) == (layer->LineColor & 0xFFFFFF);
    CheckBox2->setChecked(same);
    PBC2->setVisible(!same);
    // A true polarity means clear field. Both buttons are set because an exclusive radio button
    // cannot simply be unchecked; checking its partner is what clears it.
    RadioButtonCF->setChecked(layer->Polarity);
    RadioButtonDF->setChecked(!layer->Polarity);
    // Looks at the whole list, not just this layer, because OK with the box on renames the whole
    // list.
    const bool defaults = AllShortNamesDefault(settings->Layers);
    CheckBox1->setChecked(defaults);
    EditShortName->setEnabled(!defaults);
    SetFillPicture(FillStylePicture(layer->FillStyle));
    // A stored line style beyond the five pictures shows as solid, as the
    // layer record reads it.
    SetLinePicture(layer->LineStyle < kLinePictures ? layer->LineStyle : 0);
    // Selects OR on black or AND on white in LayerExample, and the matching panel colour just
    // below.
    black_ = settings->BlackBackground;
    QPalette pal = PanelExample->palette();
    pal.setColor(QPalette::Window, black_ ? Qt::black : Qt::white);
    PanelExample->setPalette(pal);
    ExampleBox->update();
}

QImage TDlgLayerSettings::Example() const
{
    // ShownColor rather than Color lets a colour previewed in the popup appear in the example
    // before it is chosen. While the outline follows the fill it takes the previewed fill too.
    const int32_t fill = PBC1->ShownColor();
    const int32_t line = CheckBox2->isChecked() ? fill : PBC2->ShownColor();
    return LayerExample(fillPicture_, fill, linePicture_, line, black_);
}

void TDlgLayerSettings::SetFillPicture(int picture)
{
    // The picture index is what the dialog keeps; it becomes a stored fill style only on OK,
    // through PictureFillStyle.
    fillPicture_ = picture;
    FillStyleButton->setIcon(FillPictureIcon(picture, TextColor()));
    ExampleBox->update();
}

void TDlgLayerSettings::SetLinePicture(int picture)
{
    linePicture_ = picture;
    LineStyleButton->setIcon(LinePictureIcon(picture, TextColor()));
    ExampleBox->update();
}

void TDlgLayerSettings::FillClick(int picture) { SetFillPicture(picture); }
void TDlgLayerSettings::LineStyleClick(int picture) { SetLinePicture(picture); }

void TDlgLayerSettings::ShowErrors(const std::vector<std::u16string>& errors)
{
    for (const std::u16string& e : errors)
        ShowQ6Error(e.c_str(), HelpContext());
}

// Returns true when the page is refused, after showing its messages. Without settings the list is
// empty, so only the number and bracket rules apply.
bool TDlgLayerSettings::CheckPage1()
{
    const TQ5Layer* layers = settings_ ? settings_->Layers : nullptr;
    const TQ5Layer* edited = settings_ ? settings_->Layer : nullptr;
    const auto errors = LayerBasicErrors(Text(EditLayerName), Text(EditIndex), Text(EditDatatype), layers, edited);
    ShowErrors(errors);
    return !errors.empty();
}

// Has the same reversed result as CheckPage1: true means refused. With CheckBox1 on it always
// passes.
bool TDlgLayerSettings::CheckPage2()
{
    const TQ5Layer* layers = settings_ ? settings_->Layers : nullptr;
    const TQ5Layer* edited = settings_ ? settings_->Layer : nullptr;
    const auto errors = LayerShortNameErrors(CheckBox1->isChecked(), Text(EditShortName), layers, edited);
    ShowErrors(errors);
    return !errors.empty();
}

void TDlgLayerSettings::PageChanging(int index)
{
    // currentChanged arrives after the tab has switched, so page_ is the only record of the page
    // being left, and it moves on only once that page has passed.
    const int leaving = page_;
    if (leaving == index)
        return;
    const bool refused = leaving == 0 ? CheckPage1() : CheckPage2();
    if (refused) {
        // Going back to the refused page would send currentChanged again; the blocker holds it
        // back, and page_ stays as it was.
        const QSignalBlocker block(PageControl1);
        PageControl1->setCurrentIndex(leaving);
        return;
    }
    page_ = index;
    // The index or datatype may have been edited on the first page, so the default short name is
    // rebuilt: changing index 3 to 7 turns "L3" into "L7".
    if (leaving == 0)
        CheckBox1Click();
}

// Also called by PageChanging to refresh the name. Unreadable numbers count as 0, so index "12"
// with datatype "x" gives "L12". Turning the box off keeps the generated text as a start for
// editing.
void TDlgLayerSettings::CheckBox1Click()
{
    if (CheckBox1->isChecked()) {
        int number = 0, datatype = 0;
        if (GetNumberNoMessage(Text(EditIndex), &number))
            number = 0;
        if (GetNumberNoMessage(Text(EditDatatype), &datatype))
            datatype = 0;
        EditShortName->setText(QString::fromStdString(DefaultShortName(number, datatype)));
        EditShortName->setEnabled(false);
    } else {
        EditShortName->setEnabled(true);
    }
}

void TDlgLayerSettings::CheckBox2Click()
{
    if (CheckBox2->isChecked()) {
        // The hidden box holds the fill colour, so it shows that colour when the option is
        // switched off again.
        PBC2->SetColor(PBC1->Color());
        PBC2->hide();
        ExampleBox->update();
    } else {
        PBC2->show();
    }
}

void TDlgLayerSettings::OpenPopup(TKtColorBox* box)
{
    // One popup serves both colour boxes: it is created for the first box clicked and pointed at
    // the right one on each later call.
    if (!popup_)
        popup_ = new TKtColorPopup(this, box);
    else
        popup_->SetTarget(box);
    popup_->Popup();
}

void TDlgLayerSettings::PBC1Click() { OpenPopup(PBC1); }
void TDlgLayerSettings::PBC2Click() { OpenPopup(PBC2); }

void TDlgLayerSettings::ShowColorDialog1Click()
{
    const int32_t old = PBC1->Color();
    const int32_t chosen = DoSelectColorDlg(old, u"Select fill color...", HelpContext());
    // An unchanged colour ends here, before any box is touched.
    if (chosen == old)
        return;
    PBC1->SetColor(chosen);
    if (CheckBox2->isChecked())
        PBC2->SetColor(chosen);
    ExampleBox->update();
}

void TDlgLayerSettings::ShowColorDialog2Click()
{
    const int32_t old = PBC2->Color();
    // No check of CheckBox2 is needed: while the outline follows the fill, PBC2 is hidden and its
    // menu cannot be opened.
    const int32_t chosen = DoSelectColorDlg(old, u"Select line color...", HelpContext());
    if (chosen == old)
        return;
    PBC2->SetColor(chosen);
    ExampleBox->update();
}

void TDlgLayerSettings::OkButtonClick()
{
    if (!settings_ || !settings_->Layer) {
        done(mrOk);
        return;
    }
    // Both pages are checked whichever one is showing. If the first is refused the second is not
    // looked at, so messages for just one page appear.
    if (CheckPage1() || CheckPage2())
        return;
    // Runs after all checks have passed and before the first change, so the callback still sees
    // the layer's old values.
    if (settings_->Applying)
        settings_->Applying();
    TQ5Layer* layer = settings_->Layer;
    layer->SetLongName(Text(EditLayerName));
    layer->SetShortName(Text(EditShortName));
    layer->FillColor = PBC1->Color();
    // The outline is taken from the fill box while the option is on, so the two stored colours
    // agree.
    layer->LineColor = CheckBox2->isChecked() ? PBC1->Color() : PBC2->Color();
    // The codes run from -1 to 6, which is why the cast is to a signed type.
    layer->FillStyle = static_cast<int8_t>(PictureFillStyle(fillPicture_));
    layer->LineStyle = static_cast<uint8_t>(linePicture_ % kLinePictures);
    int number = 0, datatype = 0;
    // These numbers are stored before the default short names are built below, because those names
    // are derived from the layer's own fields.
    if (!GetNumberNoMessage(Text(EditIndex), &number))
        layer->LayerNumber = number;
    if (!GetNumberNoMessage(Text(EditDatatype), &datatype))
        layer->Datatype = datatype;
    layer->Polarity = RadioButtonCF->isChecked();
    if (CheckBox1->isChecked()) {
        // Replaces the short name stored above, which may be out of date if the index was changed
        // without visiting the second page. The other layers in the list are renamed as well.
        ApplyDefaultShortNames(settings_->Layers);
        // The edited layer is normally one of the list; keep it in step
        // even when it is not.
        layer->SetShortName(DefaultShortName(layer->LayerNumber, layer->Datatype));
    }
    done(mrOk);
}
