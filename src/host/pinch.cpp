/*
 * Turns a pinch ratio into a scroll delta by inverting the page's zoom formula.
 */
#include "host/pinch.hpp"

#include <cmath>

namespace nuvra {

double pinch_ratio_to_scroll_delta(double ratio, int view_height) {
  // Written as !(ratio > 0) so that NaN is refused too.
  if (!(ratio > 0) || !std::isfinite(ratio) || view_height <= 0) return 0;
  const double step = std::floor(std::pow(static_cast<double>(view_height), 2.0 / 3.0));
  if (step <= 0) return 0;
  // Ratio 2 at height 800: the step is 86, ln 2 / 0.007 is about 99 px, so the delta is about
  // -1.15.
  return -std::log(ratio) / 0.007 / step;
}

}  // namespace nuvra
