#include "core/geometry/DlList.h"

#include <gtest/gtest.h>

TEST(DlList, Placeholder) {}
