// Helpers of the dialog tests: a sink that records every box and answers
// from a script, and (from ModalWatch.h) a way to act on a modal box of a
// given kind once it is up.
#pragma once

#include <gtest/gtest.h>

#include "common/ModalWatch.h"
#include "components/KtDialogs.h"

#include <QWidget>

#include <deque>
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
