// Precompiled once per test program: the test framework on top of the
// libraries' heavy headers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cmake/pch/library.h"
