#include "core/geometry/BoolGraph.h"

#include <gtest/gtest.h>

TEST(BoolGraph, Placeholder) {}
