// Placeholder so the target exists while the X tests are written.
#include <gtest/gtest.h>
