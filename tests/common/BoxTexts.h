// A box sink for tests that only need to know which boxes came up: it
// records the text of every box, answers questions with `answer` and every
// other box with OK and the box's own values.
#pragma once

#include "components/KtDialogs.h"

#include <string>
#include <vector>

namespace vortest {

class BoxTexts : public TKtBoxSink {
public:
    BoxTexts() : previous_(SetBoxSink(this)) {}
    ~BoxTexts() override { SetBoxSink(previous_); }
    BoxTexts(const BoxTexts&) = delete;
    BoxTexts& operator=(const BoxTexts&) = delete;

    TKtBoxAnswer Show(const TKtBoxRequest& request, const TKtBoxAnswer& current) override
    {
        texts.push_back(request.text);
        captions.push_back(request.caption);
        TKtBoxAnswer a = current;
        a.modalResult = request.type == mtYesNo || request.type == mtYesNoCancel ? answer : mrOk;
        return a;
    }

    std::vector<std::u16string> texts;
    std::vector<std::u16string> captions;
    int answer = mrOk;

private:
    TKtBoxSink* previous_ = nullptr;
};

} // namespace vortest
