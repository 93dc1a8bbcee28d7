// What the numeric core assumes of the compiler, checked once at build time.

#include <limits>

// Window sums, R-squared quotients and residual variances are carried in the
// 80-bit extended format; a long double that is only a double would silently
// lose the accuracy they are there for.
static_assert(std::numeric_limits<long double>::digits >= 64,
              "long double must have at least a 64-bit significand");
