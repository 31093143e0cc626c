#include "components/DlgCrossSection.h"

#include "components/KtDialogEntries.h"
#include "components/KtDialogs.h"
#include "components/RivuletLink.h"
#include "foundation/KtLayer.h"
#include "foundation/KtMisc.h"

#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QToolButton>

#include <cctype>
#include <cmath>
#include <limits>

namespace {

constexpr int kMaxBand = 8;
constexpr int kBoxTop = 76;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads digits and points at `pos` as a plain number.
double ReadPosition(const std::string& line, std::size_t* pos)
{
    const std::size_t start = *pos;
    while (*pos < line.size() && (IsDigit(line[*pos]) || line[*pos] == '.'))
        ++*pos;
    double value = 0;
    if (GetDoubleNoMessage(line.substr(start, *pos - start), &value))
        value = 0;
    return value;
}

void SkipSpaces(const std::string& line, std::size_t* pos)
{
    while (*pos < line.size() && line[*pos] == ' ')
        ++*pos;
}

int Pixel(int width, double p, double length)
{
    const double x = width * p / length;
    // Cut to whole pixels; a value beyond the int range is held at it.
    if (!(x > std::numeric_limits<int>::min()) || !(x < std::numeric_limits<int>::max()))
        return x > 0 ? std::numeric_limits<int>::max() : 0;
    return static_cast<int>(x);
}

QColor LayerColor(const TQ5Layer& layer)
{
    const int c = layer.FillColor;
    return QColor(c & 0xff, (c >> 8) & 0xff, (c >> 16) & 0xff);
}

} // namespace

std::string CrossSectionTextLine(int id, const std::string& name, const std::vector<double>& values,
                                 bool polarity)
{
    std::string line = std::to_string(id) + " \"" + name + "\"";
    std::string text;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i == 0 && !polarity) {
            if (values[0] == 0)
                continue;
            line += " 0";
        }
        PrintMicrons(values[i], &text);
        line += ' ';
        line += text;
    }
    return line + "\r\n";
}

std::string CrossSectionMaskValues(const std::vector<double>& values, bool polarity)
{
    std::string list;
    if (values.size() < 2)
        return list;
    std::string text;
    for (std::size_t i = 0; i + 1 < values.size(); ++i) {
        if (i == 0 && polarity) {
            if (values[0] == 0)
                continue;
            list.push_back('0');   // still empty; assigning "0" trips a false gcc 12 overflow warning
        }
        PrintMicrons(values[i], &text);
        if (!list.empty())
            list += ',';
        list += text;
    }
    return list;
}

int CrossSectionBandHeight(int clientHeight, int visibleLayers)
{
    if (visibleLayers <= 0)
        return kMaxBand;
    return std::min(kMaxBand, clientHeight / visibleLayers);
}

std::vector<std::pair<int, int>> CrossSectionStretches(const std::string& line, int width, double length)
{
    std::vector<std::pair<int, int>> stretches;
    if (!(length > 0))
        return stretches;   // nothing can be placed along an empty line
    std::size_t pos = line.find('"');
    if (pos == std::string::npos)
        return stretches;
    pos = line.find('"', pos + 1);
    if (pos == std::string::npos)
        return stretches;
    ++pos;
    SkipSpaces(line, &pos);
    if (pos >= line.size() || !IsDigit(line[pos]))
        return stretches;
    const double p0 = ReadPosition(line, &pos);
    if (p0 != 0)
        stretches.emplace_back(0, Pixel(width, p0, length));
    for (;;) {
        SkipSpaces(line, &pos);
        if (pos >= line.size() || !IsDigit(line[pos]))
            break;
        const double first = ReadPosition(line, &pos);
        SkipSpaces(line, &pos);
        if (pos >= line.size() || !IsDigit(line[pos]))
            break;
        const double second = ReadPosition(line, &pos);
        stretches.emplace_back(Pixel(width, first, length), Pixel(width, second, length));
    }
    return stretches;
}

TDlgCrossSection::TDlgCrossSection(QWidget* owner) : TKtDlgBase(owner)
{
    setWindowTitle(QStringLiteral("Cross section..."));
    SetHelpContext(kHelpContext);
    SetSizeable(true);
    SetClientSize(520, 200 + kBottomPanelHeight);
    KtFormLabel(this, "LabelStart", QStringLiteral("Start:"), QRect(12, 12, 50, 22));
    EditXstart = KtFormEdit(this, this, "EditXstart", QRect(64, 12, 100, 22));
    KtFormLabel(this, "LabelComma1", QStringLiteral(","), QRect(167, 12, 8, 22));
    EditYstart = KtFormEdit(this, this, "EditYstart", QRect(176, 12, 100, 22));
    KtFormLabel(this, "LabelStop", QStringLiteral("Stop:"), QRect(12, 42, 50, 22));
    EditXstop = KtFormEdit(this, this, "EditXstop", QRect(64, 42, 100, 22));
    KtFormLabel(this, "LabelComma2", QStringLiteral(","), QRect(167, 42, 8, 22));
    EditYstop = KtFormEdit(this, this, "EditYstop", QRect(176, 42, 100, 22));
    ButtonCalc = new QPushButton(QStringLiteral("Calculate"), this);
    ButtonCalc->setObjectName(QStringLiteral("ButtonCalc"));
    ButtonCalc->setGeometry(300, 12, 90, kButtonHeight);
    ButtonCopy = new QToolButton(this);
    ButtonCopy->setObjectName(QStringLiteral("ButtonCopy"));
    ButtonCopy->setText(QStringLiteral("Copy"));
    ButtonCopy->setGeometry(300, 42, 90, kButtonHeight);
    CopyMenu = new QMenu(this);
    QAction* asText = CopyMenu->addAction(QStringLiteral("As text"));
    QAction* asPicture = CopyMenu->addAction(QStringLiteral("As picture"));
    oRivulet1 = CopyMenu->addAction(QStringLiteral("To Rivulet"));
    oRivulet1->setObjectName(QStringLiteral("oRivulet1"));
    CSPaintBox = new QWidget(this);
    CSPaintBox->setObjectName(QStringLiteral("CSPaintBox"));
    CSPaintBox->setGeometry(12, kBoxTop, 496, 200 - kBoxTop);
    CSPaintBox->installEventFilter(this);

    OkButton->setDefault(false);
    OkButton->setAutoDefault(false);
    OkButton->hide();
    CancelButton->setText(QStringLiteral("Done"));

    connect(EditXstart, &QLineEdit::textChanged, this, &TDlgCrossSection::EditXstartChange);
    connect(EditYstart, &QLineEdit::textChanged, this, &TDlgCrossSection::EditYstartChange);
    connect(EditXstop, &QLineEdit::textChanged, this, &TDlgCrossSection::EditXstopChange);
    connect(EditYstop, &QLineEdit::textChanged, this, &TDlgCrossSection::EditYstopChange);
    connect(ButtonCalc, &QPushButton::clicked, this, &TDlgCrossSection::ButtonCalcClick);
    connect(ButtonCopy, &QToolButton::clicked, this, &TDlgCrossSection::ButtonCopyClick);
    connect(asText, &QAction::triggered, this, &TDlgCrossSection::CopyTextClick);
    connect(asPicture, &QAction::triggered, this, &TDlgCrossSection::CopyPictureClick);
    connect(oRivulet1, &QAction::triggered, this, &TDlgCrossSection::CopyRivuletClick);
    connect(OkButton, &QPushButton::clicked, this, &TDlgCrossSection::OkButtonClick);
}

void TDlgCrossSection::DlgInit(CrossSectionSettings* settings)
{
    settings_ = settings;
    if (!settings)
        return;
    PrintMicrons(settings->XStart, EditXstart);
    PrintMicrons(settings->YStart, EditYstart);
    PrintMicrons(settings->XStop, EditXstop);
    PrintMicrons(settings->YStop, EditYstop);
    ButtonCalc->setEnabled(false);
    ButtonCopy->setEnabled(false);
    if (compute_)
        compute_(this);
    CSPaintBox->update();
    if (!PartnerDdeLink)
        PartnerDdeLink = new DDE_Data();
}

void TDlgCrossSection::resizeEvent(QResizeEvent* event)
{
    TKtDlgBase::resizeEvent(event);
    // The paint box stretches with the form's width.
    if (CSPaintBox)
        CSPaintBox->resize(std::max(1, width() - 24), CSPaintBox->height());
}

bool TDlgCrossSection::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == CSPaintBox && event->type() == QEvent::Paint) {
        CSPaintBoxPaint();
        return true;
    }
    return TKtDlgBase::eventFilter(watched, event);
}

void TDlgCrossSection::EditXstartChange() { ButtonCalc->setEnabled(true); }
void TDlgCrossSection::EditYstartChange() { ButtonCalc->setEnabled(true); }
void TDlgCrossSection::EditXstopChange() { ButtonCalc->setEnabled(true); }
void TDlgCrossSection::EditYstopChange() { ButtonCalc->setEnabled(true); }

void TDlgCrossSection::ButtonCalcClick()
{
    if (compute_)
        compute_(this);
    CSPaintBox->update();
}

void TDlgCrossSection::CSPaintBoxPaint()
{
    QPainter painter(CSPaintBox);
    PaintToCanvas(&painter);
    ButtonCopy->setEnabled(true);
}

void TDlgCrossSection::PaintToCanvas(QPainter* painter)
{
    if (CrossSectionText.empty() || !settings_)
        return;
    const QRect area = CSPaintBox->rect();
    int visible = 0;
    for (const TQ5Layer* l = settings_->Layers; l; l = l->Next)
        if (l->Visible)
            ++visible;
    const int h = CrossSectionBandHeight(area.height(), visible);
    std::size_t lineStart = 0;
    int band = 1;
    for (const TQ5Layer* l = settings_->Layers; l && lineStart < CrossSectionText.size(); l = l->Next) {
        if (!l->Visible)
            continue;
        std::size_t lineEnd = CrossSectionText.find('\n', lineStart);
        if (lineEnd == std::string::npos)
            lineEnd = CrossSectionText.size();
        const std::string line = CrossSectionText.substr(lineStart, lineEnd - lineStart);
        lineStart = lineEnd + 1;
        const QColor color = LayerColor(*l);
        for (const auto& [x1, x2] : CrossSectionStretches(line, area.width(), Length))
            if (x2 > x1)
                painter->fillRect(QRect(x1, band * h, x2 - x1, h), color);
        ++band;
    }
}

void TDlgCrossSection::ButtonCopyClick()
{
    const std::string editorFolder = PartnerDdeLink ? PartnerDdeLink->Places().editorFolder : std::string();
    oRivulet1->setVisible(RivuletCanBeFound(editorFolder));
    CopyMenu->popup(ButtonCopy->mapToGlobal(QPoint(0, ButtonCopy->height() - 2)));
}

void TDlgCrossSection::CopyTextClick()
{
    if (CrossSectionText.empty())
        return;
    if (PartnerDdeLink)
        PartnerDdeLink->DDEDisconnectFromServer();
    QApplication::clipboard()->setText(QString::fromUtf8(CrossSectionText.data(),
                                                         static_cast<qsizetype>(CrossSectionText.size())));
}

void TDlgCrossSection::CopyPictureClick()
{
    if (CrossSectionText.empty())
        return;
    if (PartnerDdeLink)
        PartnerDdeLink->DDEDisconnectFromServer();
    QImage image(CSPaintBox->size(), QImage::Format_RGB32);
    if (image.isNull()) {
        QApplication::beep();
        return;
    }
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        PaintToCanvas(&painter);
    }
    QApplication::clipboard()->setImage(image);
}

void TDlgCrossSection::OkButtonClick() { done(mrOk); }
