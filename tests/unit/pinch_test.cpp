#include <gtest/gtest.h>

#include <cmath>

#include "host/pinch.hpp"

using nuvra::pinch_ratio_to_scroll_delta;

// What the page does with the replayed event: WebKitGTK scales the delta to
// pixels, the canvas zooms by e^(-0.007 * pixels).
static double page_zoom_factor(double delta, int height) {
  double px = delta * std::floor(std::pow(height, 2.0 / 3.0));
  return std::exp(-0.007 * px);
}

TEST(Pinch, ReplayedScrollZoomsThePageByThePinchRatio) {
  for (int height : {600, 730, 1080, 2160})
    for (double ratio : {0.5, 0.9, 1.0, 1.1, 2.0}) {
      double d = pinch_ratio_to_scroll_delta(ratio, height);
      EXPECT_NEAR(page_zoom_factor(d, height), ratio, 1e-9) << height << " " << ratio;
      if (ratio > 1) EXPECT_LT(d, 0) << "spreading the fingers zooms in (negative deltaY)";
    }
}

TEST(Pinch, UnusableInputGivesNoScroll) {
  for (double ratio : {0.0, -1.0, double(NAN), double(INFINITY)}) EXPECT_EQ(pinch_ratio_to_scroll_delta(ratio, 800), 0) << ratio;
  EXPECT_EQ(pinch_ratio_to_scroll_delta(1.2, 0), 0);
}
