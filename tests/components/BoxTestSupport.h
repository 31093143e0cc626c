// Helpers of the dialog tests: a sink that records every box and answers
// from a script, and a way to act on a modal box once it is up.
#pragma once

#include <gtest/gtest.h>

#include "components/KtDialogs.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <deque>
#include <functional>
#include <vector>

namespace vortest {

class RecordingSink : public TKtBoxSink {
public:
    RecordingSink() { previous_ = SetBoxSink(this); }
    ~RecordingSink() override { SetBoxSink(previous_); }
    RecordingSink(const RecordingSink&) = delete;
    RecordingSink& operator=(const RecordingSink&) = delete;

    TKtBoxAnswer Show(const TKtBoxRequest& request, const TKtBoxAnswer& current) override
    {
        requests.push_back(request);
        currents.push_back(current);
        if (answers.empty()) {
            TKtBoxAnswer a = current;
            a.modalResult = mrOk;
            return a;
        }
        TKtBoxAnswer a = answers.front();
        answers.pop_front();
        return a;
    }

    std::vector<TKtBoxRequest> requests;
    std::vector<TKtBoxAnswer> currents;
    std::deque<TKtBoxAnswer> answers;   // answered in order; OK with the current values once empty

private:
    TKtBoxSink* previous_ = nullptr;
};

// Runs `act` on the active modal widget as soon as one is shown, within the
// test that asked for it: a wait left over from an earlier test never acts
// on a later test's box. A box that an earlier call already acted on may
// still be on the modal stack for a moment after it closed; it is passed over.
inline void OnModal(std::function<void(QWidget*)> act, int tries = 500,
                    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info())
{
    QTimer::singleShot(10, [act = std::move(act), tries, test]() mutable {
        if (testing::UnitTest::GetInstance()->current_test_info() != test)
            return;
        QWidget* w = QApplication::activeModalWidget();
        if (w && w->isVisible() && !w->property("vortestActedOn").toBool()) {
            w->setProperty("vortestActedOn", true);
            act(w);
        } else if (tries > 0) {
            OnModal(std::move(act), tries - 1, test);
        }
    });
}

// A visible main form for the duration of a test.
class VisibleMainForm {
public:
    VisibleMainForm()
    {
        form_.resize(640, 480);
        form_.show();
        SetKtMainForm(&form_);
    }
    ~VisibleMainForm() { SetKtMainForm(nullptr); }
    QWidget* Form() { return &form_; }

private:
    QWidget form_;
};

} // namespace vortest
