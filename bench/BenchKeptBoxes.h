// Boxes nobody sees in a benchmark answer their defaults; their texts are
// kept to say why a command made nothing.
#pragma once

#include "components/KtDialogs.h"

#include <QString>

#include <string>
#include <vector>

struct TKeptBoxes : TKtBoxSink {
    std::vector<std::string> texts;
    TKtBoxAnswer Show(const TKtBoxRequest& request, const TKtBoxAnswer& current) override
    {
        texts.push_back(QString::fromStdU16String(request.text).toStdString());
        return current;
    }
};
