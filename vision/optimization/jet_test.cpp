#include "vision/optimization/jet.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

namespace ostrel {
namespace {

using J2 = Jet<double, 2>;

// Every operation on Jets must give the value of the plain operation and the derivatives
// that central differences of it give.
TEST(Jet, DerivativesMatchFiniteDifferences) {
    struct Case {
        std::string name;
        std::function<J2(J2, J2)> onJets;
        std::function<double(double, double)> onDoubles;
    };
    const std::vector<Case> cases = {
        {"x + y", [](J2 x, J2 y) { return x + y; }, [](double x, double y) { return x + y; }},
        {"x - y", [](J2 x, J2 y) { return x - y; }, [](double x, double y) { return x - y; }},
        {"x * y", [](J2 x, J2 y) { return x * y; }, [](double x, double y) { return x * y; }},
        {"x / y", [](J2 x, J2 y) { return x / y; }, [](double x, double y) { return x / y; }},
        {"-x + 2 y", [](J2 x, J2 y) { return -x + 2.0 * y; }, [](double x, double y) { return -x + 2.0 * y; }},
        {"3 - x / 2", [](J2 x, J2) { return 3.0 - x / 2.0; }, [](double x, double) { return 3.0 - x / 2.0; }},
        {"5 / y", [](J2, J2 y) { return 5.0 / y; }, [](double, double y) { return 5.0 / y; }},
        {"compound", [](J2 x, J2 y) { J2 r = x; r *= y; r += 1.0; r /= x; r -= y; return r; },
         [](double x, double y) { return (x * y + 1.0) / x - y; }},
        {"sqrt(x y)", [](J2 x, J2 y) { return sqrt(x * y); }, [](double x, double y) { return std::sqrt(x * y); }},
        {"sin(x) cos(y)", [](J2 x, J2 y) { return sin(x) * cos(y); },
         [](double x, double y) { return std::sin(x) * std::cos(y); }},
        {"atan(x / y)", [](J2 x, J2 y) { return atan(x / y); }, [](double x, double y) { return std::atan(x / y); }},
        {"atan2(y, x)", [](J2 x, J2 y) { return atan2(y, x); }, [](double x, double y) { return std::atan2(y, x); }},
        {"atan2(y, 0.5)", [](J2, J2 y) { return atan2(y, 0.5); }, [](double, double y) { return std::atan2(y, 0.5); }},
        {"atan2(0.5, x)", [](J2 x, J2) { return atan2(0.5, x); }, [](double x, double) { return std::atan2(0.5, x); }},
    };
    // Points in all four quadrants; sqrt needs x y > 0, so those cases skip the others.
    const double points[][2] = {{0.7, 1.3}, {-0.4, 0.9}, {-1.1, -0.6}, {0.8, -1.7}};
    for (const Case& c : cases) {
        for (const auto& point : points) {
            const double x = point[0], y = point[1];
            if (c.name == "sqrt(x y)" && x * y <= 0) continue;
            SCOPED_TRACE(c.name + " at (" + std::to_string(x) + ", " + std::to_string(y) + ")");
            const J2 result = c.onJets(J2(x, 0), J2(y, 1));
            EXPECT_DOUBLE_EQ(result.a, c.onDoubles(x, y));
            const double h = 1e-6;
            EXPECT_NEAR(result.v[0], (c.onDoubles(x + h, y) - c.onDoubles(x - h, y)) / (2 * h), 1e-6);
            EXPECT_NEAR(result.v[1], (c.onDoubles(x, y + h) - c.onDoubles(x, y - h)) / (2 * h), 1e-6);
        }
    }
}

TEST(Jet, ComparisonsUseTheValueOnly) {
    const J2 x(1.0, 0), y(2.0, 1);
    EXPECT_TRUE(x < y);
    EXPECT_TRUE(x <= 1.0);
    EXPECT_TRUE(2.0 >= y);
    EXPECT_TRUE(J2(1.0, 1) == x);  // same value, different derivatives
    EXPECT_FALSE(x != 1.0);
    EXPECT_EQ(scalarValue(y), 2.0);
    EXPECT_EQ(scalarValue(3.0f), 3.0f);
}

}  // namespace
}  // namespace ostrel
