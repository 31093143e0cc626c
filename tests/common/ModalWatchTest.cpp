// The waits for modal boxes and the watch that ends a box nobody answers.
#include "common/ModalWatch.h"
#include "common/TestSupport.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QProcess>
#include <QTest>

namespace {

// The question registered first passes over the message shown before it,
// as the question a load asks comes after the load's wait box; a wait for
// the same kind with another caption passes over it too.
TEST(ModalWatch, AWaitActsOnlyOnItsOwnKindAndCaption)
{
    QStringList order;
    vortest::OnModal([&](QInputDialog*) { order << "other caption"; }, {.caption = "Layer", .mayNotCome = true});
    vortest::OnModal(
        [&](QInputDialog* d) {
            order << d->windowTitle();
            d->setTextValue("TOP");
            d->accept();
        },
        {.caption = "Main symbol..."});
    vortest::OnModal([&](QMessageBox* b) {
        order << b->windowTitle();
        b->accept();
    });
    QMessageBox wait(QMessageBox::NoIcon, "Reading file - please wait", "Reading...", QMessageBox::Cancel);
    wait.exec();
    QInputDialog question;
    question.setWindowTitle("Main symbol...");
    EXPECT_EQ(question.exec(), QDialog::Accepted);
    EXPECT_EQ(question.textValue(), "TOP");
    EXPECT_EQ(order, (QStringList{"Reading file - please wait", "Main symbol..."}));
}

// Shows a box nobody answers, the way the case says; true when the watch
// closed it.
bool ShowUnanswered(int way)
{
    QMessageBox box(QMessageBox::Question, "Nobody", "Anyone there?", QMessageBox::Yes | QMessageBox::No);
    switch (way) {
    case 0: {
        QDialog plain;
        plain.setWindowTitle("Nobody");
        return plain.exec() == QDialog::Rejected;
    }
    case 1:
        box.exec();
        return !box.isVisible();
    case 2: {
        // Over a wait box that is shown, not run, while the work lets the
        // user interface do its work now and then.
        QDialog wait;
        wait.setWindowTitle("Reading file - please wait");
        wait.setWindowModality(Qt::ApplicationModal);
        wait.show();
        QCoreApplication::processEvents();
        box.exec();
        return !box.isVisible() && wait.isVisible();
    }
    default: {
        // Opened from the act of a wait that answered the box below it.
        bool closed = false;
        vortest::OnModal([&](QInputDialog* outer) {
            box.exec();
            closed = !box.isVisible();
            outer->reject();
        });
        QInputDialog outer;
        outer.exec();
        return closed;
    }
    }
}

int g_way = 0;

// A short limit: nothing here is ever answered.
class Unanswered : public testing::Test {
protected:
    Unanswered() : previous_(vortest::SetUnansweredLimitMs(300)) {}
    ~Unanswered() override { vortest::SetUnansweredLimitMs(previous_); }

private:
    int previous_;
};

TEST_F(Unanswered, ABoxNobodyAnswersFailsTheTestNamingItAndIsClosed)
{
    for (g_way = 0; g_way < 4; ++g_way) {
        SCOPED_TRACE(g_way);
        const char* const named = g_way == 0 ? "the box QDialog \"Nobody\"" : "the box QMessageBox \"Nobody\"";
        EXPECT_NONFATAL_FAILURE(EXPECT_TRUE(ShowUnanswered(g_way)), named);
    }
}

TEST_F(Unanswered, TheFailureNamesTheBoxesTheTestWaitsFor)
{
    vortest::OnModal([](QInputDialog* d) { d->accept(); }, {.caption = "Main symbol...", .mayNotCome = true});
    EXPECT_NONFATAL_FAILURE(ShowUnanswered(1), "the test waits for QInputDialog \"Main symbol...\"");
}

// A box that is shown while nothing waits in a loop of its own, as a
// load's wait box, is left alone: the work it belongs to ends it.
TEST_F(Unanswered, AShownBoxNobodyWaitsInIsLeftAlone)
{
    QDialog wait;
    wait.setWindowModality(Qt::ApplicationModal);
    wait.show();
    QTest::qWait(1000);
    EXPECT_TRUE(wait.isVisible());
}

// Run only by the test below, in a process of its own.
TEST(ModalWatch, DISABLED_WaitsForABoxThatNeverComes)
{
    vortest::OnModal([](QMessageBox* b) { b->accept(); }, {.caption = "Never"});
}

TEST(ModalWatch, ABoxThatNeverCameFailsItsTest)
{
    QProcess self;
    self.start(QCoreApplication::applicationFilePath(),
               {"--gtest_also_run_disabled_tests", "--gtest_filter=ModalWatch.DISABLED_WaitsForABoxThatNeverComes"});
    ASSERT_TRUE(self.waitForFinished(vortest::kPeerWaitMs));
    const QString out = QString::fromUtf8(self.readAllStandardOutput());
    EXPECT_EQ(self.exitCode(), 1) << out.toStdString();
    EXPECT_TRUE(out.contains("The test waited for a box that never came: QMessageBox \"Never\"")) << out.toStdString();
    EXPECT_TRUE(out.contains("[  FAILED  ] ModalWatch.DISABLED_WaitsForABoxThatNeverComes")) << out.toStdString();
}

} // namespace
