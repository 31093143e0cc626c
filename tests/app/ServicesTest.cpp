// The main window's small services: single-key commands, the help, the
// registration files and the update check.
#include "AppTestSupport.h"

#include "app/UnitLayoutWindow.h"
#include "app/VorRegistration.h"
#include "components/KtDlgBase.h"
#include "components/KtMenuPanel.h"
#include "core/document/Q5Engine.h"
#include "core/modes/ModeArrow.h"
#include "core/modes/Q5MouseHandler.h"
#include "core/document/Q5Symbol.h"
#include "core/objects/VorObject.h"
#include "core/view/Q5Grid.h"
#include "core/view/Q5LayoutPaint.h"
#include "core/view/Q6D2DCanvas.h"
#include "core/view/Q6PaintBox.h"

#include <QDesktopServices>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSvgRenderer>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace apptest;

// Takes the URLs that would go to the desktop's browser.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    // The URLs stay in the order they came, so a test can check the count and then look at the
    // newest one.
    std::vector<QUrl> urls;
public slots:
    // QDesktopServices finds this slot by its name as a string, so a rename must be repeated in
    // setUrlHandler. The class also needs Q_OBJECT and the moc include at the end.
    void Open(const QUrl& url) { urls.push_back(url); }
};

// SetUp starts the program without showing a layout window. Tests that need a view call
// ShowLayoutWindow themselves, and the others stay without one.
class Services : public MainWindowTest {
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        ASSERT_NE(Start(), nullptr);
        data = QString::fromStdString((dir / "data").string());
    }
    void ShowLayoutWindow()
    {
        form->show();
        form->FileNewExecute();
        window = form->LayoutWindows().back();
        view = window->View();
        form->activateWindow();
        view->setFocus();
        // Keys and mouse events need an active window with a ready canvas and a scale. The second
        // wait lets the first painting end, so that it does not overlap with the test's own steps.
        ASSERT_TRUE(WaitFor([&] {
            return QGuiApplication::applicationState() == Qt::ApplicationActive && view->Renderer->HasDeviceContext() &&
                   view->ScaleFactor != 0;
        }));
        ASSERT_TRUE(WaitFor([&] { return !view->Painting->Running(); }));
    }
    int Mode() const { return form->VorantEngine()->GetEditMode(); }
    // Message boxes are caught by the sink, and this is the text of the latest one. It is empty
    // when none has appeared.
    std::string LastBox() const { return sink.texts.empty() ? std::string() : sink.texts.back(); }

    QString data;
    TLayoutWindow* window = nullptr;
    TQ6PaintBox* view = nullptr;
};

TEST_F(Services, SingleKeysChooseModesUnlessATextFieldHasTheFocus)
{
    ShowLayoutWindow();
    // Upper and lower case choose different modes, as r for the rectangle and R for the regular
    // polygon. The last entry matters as well: it is the mode that the blank returns to below.
    const struct {
        char key;
        int mode;
    } cases[] = {{'r', emRect},    {'R', emRegularPoly}, {'c', emCircle},  {'C', emArc},     {'n', emNodes},
                 {'z', emZoom},    {'t', emText},        {'T', emTrapezoid}, {'w', emWire},  {'m', emMeasure},
                 {'M', emCrossSection}, {'a', emArcWire}, {'p', emPoly}};
    for (const auto& c : cases) {
        QTest::keyClick(view, c.key);
        EXPECT_EQ(Mode(), c.mode) << c.key;
    }
    // The blank: back to the arrow, and from the arrow to the mode before.
    QTest::keyClick(view, ' ');
    EXPECT_EQ(Mode(), emArrow);
    QTest::keyClick(view, ' ');
    EXPECT_EQ(Mode(), emPoly);
    // "s" places script objects.
    form->UpdateActions();
    QTest::keyClick(view, 's');
    EXPECT_EQ(Mode(), emScript);
    // Digits choose a grid preset; "i" zooms in.
    TQ5Grid* grid = form->VorantGrid();
    QTest::keyClick(view, '4');
    // The digit is used directly as the index, so 4 takes the entry at index 4, which is the
    // fifth.
    EXPECT_EQ(grid->GridSizeX, grid->PresetSizeX[4]);
    const double width = view->Xmax - view->Xmin;
    // Zooming in makes the visible range narrower, so the check compares layout widths and not a
    // zoom factor.
    QTest::keyClick(view, 'i');
    EXPECT_LT(view->Xmax - view->Xmin, width);

    // A focused text field takes the letter as text.
    auto* edit = new QLineEdit(form.get());
    edit->show();
    edit->setFocus();
    ASSERT_TRUE(WaitFor([&] { return edit->hasFocus(); }));
    QTest::keyClick(edit, 'r');
    EXPECT_EQ(edit->text(), "r");
    // The mode is still the one that "s" chose above. The letter r must reach the field without
    // also switching to the rectangle.
    EXPECT_EQ(Mode(), emScript);
    delete edit;
}

TEST_F(Services, PlusDuringALeftDragGoesToTheDragInsteadOfZooming)
{
    ShowLayoutWindow();
    form->ChangeEditMode(emArrow);
    const double width = view->Xmax - view->Xmin;
    const QPoint at(view->width() / 2, view->height() / 2);
    QTest::mousePress(view, Qt::LeftButton, {}, at);
    // The pointer moves in two steps so that the drag is under way before the plus arrives.
    QTest::mouseMove(view, at + QPoint(10, 0));
    QTest::mouseMove(view, at + QPoint(30, 0));
    ASSERT_TRUE(view->MouseHandler->LeftDown);
    QTest::keyClick(view, '+');
    // The range must be exactly as before, since during the drag the plus belongs to the mouse
    // handler.
    EXPECT_DOUBLE_EQ(view->Xmax - view->Xmin, width);
    QTest::mouseRelease(view, Qt::LeftButton, {}, at + QPoint(30, 0));
    ASSERT_FALSE(view->MouseHandler->LeftDown);
    // The release may start a repaint, so the test waits for it before the same key is tried as a
    // zoom command.
    ASSERT_TRUE(WaitFor([&] { return !view->Painting->Running(); }));
    // Without a drag it zooms in, as "=" does.
    QTest::keyClick(view, '+');
    const double zoomed = view->Xmax - view->Xmin;
    EXPECT_LT(zoomed, width);
    QTest::keyClick(view, '-');
    EXPECT_GT(view->Xmax - view->Xmin, zoomed);
    EXPECT_EQ(Mode(), emArrow);
}

TEST_F(Services, PlusDuringADragOfTheSelectionLeavesTheOriginalAndMovesACopy)
{
    ShowLayoutWindow();
    form->ChangeEditMode(emArrow);
    TQ5Symbol* s = view->GetActiveSymbol();
    // Whole micrometres about the middle of the view, stored exactly.
    const auto um = [](double v) { return std::round(v / 1000) * 1000; };
    const double cx = um((view->Xmin + view->Xmax) / 2), cy = um((view->Ymin + view->Ymax) / 2);
    // Half the side is a tenth of the view's width, rounded to thousands but never below 1000. A
    // width of 40000 gives 4000, while a width of 3000 would round to 0 and is raised to 1000.
    const double half = std::max(1000.0, um((view->Xmax - view->Xmin) / 10));
    const std::vector<double> original{cx - half, cy - half, cx + half, cy + half};
    ASSERT_NE(s->AddRectangle(original[0], original[1], original[2], original[3], 0).Record(), nullptr);
    // Selected, as a click leaves it; the pointer then rests on the selection.
    s->GetObjectList()->Select();
    s->EvaluateSelection();
    s->Extra().SelectionAreaShown = 1;
    // Rounding shifts the centre by at most 500 in each direction and half the side is at least
    // 1000, so the middle of the view lies inside the rectangle and the press takes hold of the
    // selection.
    const QPoint at(view->width() / 2, view->height() / 2);
    QTest::mouseMove(view, at);
    QTest::mousePress(view, Qt::LeftButton, {}, at);
    QTest::mouseMove(view, at + QPoint(10, 0));
    QTest::mouseMove(view, at + QPoint(30, 0));
    // The plus comes while the button is still down. Pressed after the release it would zoom
    // instead of making a copy.
    QTest::keyClick(view, '+');
    QTest::mouseRelease(view, Qt::LeftButton, {}, at + QPoint(30, 0));
    ASSERT_TRUE(WaitFor([&] { return !view->Painting->Running(); }));

    std::vector<std::vector<double>> boxes;
    // The walk ends at a null pointer or at a record of length zero, whichever comes first.
    for (TVorObject* r = s->GetObjectList(); r && r->Length(); r = r->NextObject()) {
        double b[4];
        r->GetMinMax(b);
        boxes.push_back({b[0], b[1], b[2], b[3]});
    }
    ASSERT_EQ(boxes.size(), 2u);
    // An exact comparison works here because the corners were rounded to whole thousands, which a
    // double holds without loss.
    const auto kept = std::find(boxes.begin(), boxes.end(), original);
    ASSERT_NE(kept, boxes.end());
    // The order of the two records is left open: the copy is whichever box is not the original.
    const std::vector<double>& copy = boxes[kept == boxes.begin() ? 1 : 0];
    // The drag went 30 pixels to the right and not up or down. The left edge must therefore have
    // grown, while the width and the lower edge stay the same.
    EXPECT_GT(copy[0], original[0]);
    EXPECT_DOUBLE_EQ(copy[2] - copy[0], 2 * half);
    EXPECT_DOUBLE_EQ(copy[1], original[1]);
    // One step takes the copy back.
    s->Undo();
    // Copying and moving form one undo step, so a single Undo leaves just the original record.
    EXPECT_EQ(s->Records().Count(), 1u);
}

TEST_F(Services, AltShowsTheMenuLettersAndALetterKeyHidesThem)
{
    ShowLayoutWindow();
    QTest::keyClick(view, Qt::Key_Alt);
    EXPECT_TRUE(form->MainMenuBar()->ShowUnderscores());
    // The letter does two things: it chooses its mode as usual and also takes the underlines away.
    QTest::keyClick(view, 'z');
    EXPECT_EQ(Mode(), emZoom);
    EXPECT_FALSE(form->MainMenuBar()->ShowUnderscores());
    QTest::keyClick(view, Qt::Key_Alt);
    // Alt works as a switch, so the second press hides what the first one showed.
    QTest::keyClick(view, Qt::Key_Alt);
    EXPECT_FALSE(form->MainMenuBar()->ShowUnderscores());
}

TEST_F(Services, HelpOpensTheTopicBesideTheProgramOrSaysItIsMissing)
{
    UrlCatcher catcher;
    // File URLs now go to the catcher, so no browser opens during the test and the exact address
    // can be checked.
    QDesktopServices::setUrlHandler("file", &catcher, "Open");
    form->HelpFolder = QString::fromStdString(dir.Path().string());
    form->FindAction("HelpContents")->trigger();
    // The folder is still without the help page, so the command must report that and send no URL.
    EXPECT_EQ(LastBox(), "Help is not installed.");
    EXPECT_TRUE(catcher.urls.empty());

    QFile help(form->HelpFolder + "/Vorant6Help.html");
    ASSERT_TRUE(help.open(QIODevice::WriteOnly));
    help.write("<html></html>");
    help.close();
    form->FindAction("HelpContents")->trigger();
    ASSERT_EQ(catcher.urls.size(), 1u);
    EXPECT_EQ(catcher.urls[0].toLocalFile(), help.fileName());
    // The topic number travels as the URL's fragment: 10 for the contents, and the dialog's own
    // help context, 2750, for its button.
    EXPECT_EQ(catcher.urls[0].fragment(), "10");
    // A dialog's Help button opens its own topic.
    TKtDlgBase dialog(form.get());
    dialog.SetHelpContext(2750);
    dialog.HelpButton->click();
    ASSERT_EQ(catcher.urls.size(), 2u);
    EXPECT_EQ(catcher.urls[1].fragment(), "2750");
    // F1 anywhere in the window.
    ShowLayoutWindow();
    QTest::keyClick(view, Qt::Key_F1);
    ASSERT_EQ(catcher.urls.size(), 3u);
    // The handler is registered for the whole process, so it is taken back here and later tests do
    // not send their URLs to this catcher.
    QDesktopServices::unsetUrlHandler("file");
}

TEST_F(Services, StartUpWritesTheDesktopEntryAndTheMimeType)
{
    const QString program = QCoreApplication::applicationFilePath();
    EXPECT_EQ(VorRegistration::DataHome(), data);
    EXPECT_EQ(vortest::ReadFile(VorRegistration::DesktopEntryPath().toStdString()),
              VorRegistration::DesktopEntryText(program).toStdString());
    EXPECT_NE(VorRegistration::DesktopEntryText(program).indexOf("Exec=" + program + " %f\n"), -1);
    EXPECT_NE(VorRegistration::DesktopEntryText(program).indexOf("Name=Vorant Layout\n"), -1);
    EXPECT_TRUE(QFile::exists(VorRegistration::MimeTypePath()));
    // Starting the program does not register the automation service. That file appears only after
    // the Register command, which another test covers.
    EXPECT_FALSE(QFile::exists(VorRegistration::DBusServicePath()));
    // The entry names an icon of ours, written beside it, that draws.
    EXPECT_NE(VorRegistration::DesktopEntryText(program).indexOf("Icon=org.tarnex.Vorant6\n"), -1);
    EXPECT_EQ(VorRegistration::IconPath(), data + "/icons/hicolor/scalable/apps/org.tarnex.Vorant6.svg");
    QSvgRenderer icon(VorRegistration::IconPath());
    ASSERT_TRUE(icon.isValid());
    QImage picture(64, 64, QImage::Format_ARGB32);
    // The picture starts fully transparent, so a centre pixel with any alpha must have been drawn
    // by the icon. The painter is ended before the pixel is read.
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    icon.render(&painter);
    painter.end();
    EXPECT_NE(picture.pixelColor(32, 32).alpha(), 0);

    // The desktop's own tools accept both files.
    if (QFile::exists("/usr/bin/desktop-file-validate")) {
        QProcess validate;
        validate.start("/usr/bin/desktop-file-validate", {VorRegistration::DesktopEntryPath()});
        ASSERT_TRUE(validate.waitForFinished(vortest::kPeerWaitMs));
        EXPECT_EQ(validate.exitCode(), 0) << validate.readAllStandardOutput().toStdString();
        // The validator can print hints and still exit with 0, so its output must be empty too.
        // The message of the check above is evaluated only on failure, which leaves the output
        // unread until here.
        EXPECT_TRUE(validate.readAllStandardOutput().isEmpty());
    }
    if (QFile::exists("/usr/bin/update-mime-database")) {
        QProcess update;
        update.start("/usr/bin/update-mime-database", {data + "/mime"});
        ASSERT_TRUE(update.waitForFinished(vortest::kPeerWaitMs));
        EXPECT_EQ(update.exitCode(), 0) << update.readAllStandardError().toStdString();
        // The tool writes this file from the package description, so its presence shows that the
        // type was read under the expected name.
        EXPECT_TRUE(QFile::exists(data + "/mime/application/x-vorant6-document.xml"));
    }
}

TEST_F(Services, RegisterAndUnregisterAskFirst)
{
    // The sink gives this answer to the coming question. After a No the service file must not
    // exist.
    sink.answers = {mrNo};
    form->FindAction("Register1")->trigger();
    EXPECT_NE(LastBox().find("register Vorant as automation server"), std::string::npos);
    EXPECT_EQ(LastBox().find("administrator"), std::string::npos);
    EXPECT_FALSE(QFile::exists(VorRegistration::DBusServicePath()));

    sink.answers = {mrYes};
    form->FindAction("Register1")->trigger();
    const std::string service = vortest::ReadFile(VorRegistration::DBusServicePath().toStdString());
    EXPECT_NE(service.find("Name=org.tarnex.Vorant6\n"), std::string::npos);
    // The service starts the program with the automation switch, so the path and the switch must
    // stand together on one line.
    EXPECT_NE(service.find("Exec=" + QCoreApplication::applicationFilePath().toStdString() + " -automation\n"),
              std::string::npos);

    sink.answers = {mrYes};
    form->FindAction("Unregister1")->trigger();
    EXPECT_NE(LastBox().find("unregister"), std::string::npos);
    // Unregistering removes the service file and also the desktop entry, MIME type and icon that
    // the start had written.
    for (const QString& path : {VorRegistration::DBusServicePath(), VorRegistration::DesktopEntryPath(),
                                VorRegistration::MimeTypePath(), VorRegistration::IconPath()})
        EXPECT_FALSE(QFile::exists(path)) << path.toStdString();
}

TEST_F(Services, RegistrationSwitchesRunWithoutAWindow)
{
    const QString program = QString::fromStdString((vortest::BinDir() / "Vorant6").string());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString other = QString::fromStdString((dir / "other").string());
    // The child process gets a data folder of its own, so its files do not mix with those the
    // fixture's start has written.
    env.insert("XDG_DATA_HOME", other);
    // No display at all: the switch needs none.
    env.remove("QT_QPA_PLATFORM");
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    // The order counts: the second run has to remove what the first one wrote, or the check that
    // the files are gone would prove nothing.
    for (const char* sw : {"/regserver", "/unregserver"}) {
        QProcess run;
        run.setProcessEnvironment(env);
        run.start(program, {QString::fromLatin1(sw)});
        ASSERT_TRUE(run.waitForFinished(vortest::kPeerWaitMs));
        EXPECT_EQ(run.exitCode(), 0) << sw << run.readAllStandardError().toStdString();
        const bool registered = std::string(sw) == "/regserver";
        for (const char* file : {"/applications/org.tarnex.Vorant6.desktop", "/mime/packages/org.tarnex.Vorant6.xml",
                                 "/dbus-1/services/org.tarnex.Vorant6.service"})
            EXPECT_EQ(QFile::exists(other + file), registered) << sw << file;
        if (registered) {
            const std::string service = vortest::ReadFile((other + "/dbus-1/services/org.tarnex.Vorant6.service").toStdString());
            EXPECT_NE(service.find("Exec=" + program.toStdString() + " -automation"), std::string::npos);
        }
    }
}

TEST_F(Services, ExecLinesQuoteAPathWithBlanks)
{
    // A path with a blank is put in double quotes, while the file placeholder stays outside them
    // as an argument of its own.
    EXPECT_NE(VorRegistration::DesktopEntryText("/opt/my tools/Vorant6").indexOf(
                  "Exec=\"/opt/my tools/Vorant6\" %f\n"),
              -1);
    // A dollar sign calls for quoting as well, even without a blank, and gets a backslash in
    // front. The doubled backslash in this literal stands for one in the file.
    EXPECT_NE(VorRegistration::DBusServiceText("/opt/a$b/Vorant6").indexOf("Exec=\"/opt/a\\$b/Vorant6\" -automation"),
              -1);
    char arg0[] = "Vorant6";
    char reg[] = "/RegServer";
    char other[] = "/tmp/file.cif";
    char* args1[] = {arg0, reg};
    char* args2[] = {arg0, other};
    // The switch is recognised whatever its case: /RegServer counts like /regserver and gives 1.
    // An ordinary file path gives 0, so the program starts as usual.
    EXPECT_EQ(VorRegistration::RegistrationSwitch(2, args1), 1);
    EXPECT_EQ(VorRegistration::RegistrationSwitch(2, args2), 0);
}

TEST_F(Services, UpdateCheckSaysNothingCouldBeHad)
{
    form->FindAction("CheckUpdates")->trigger();
    // With no update information to be had, the command must still end in a message and not in
    // silence.
    EXPECT_EQ(LastBox(), "No update information could be obtained.");
}

} // namespace

#include "ServicesTest.moc"
