/*
 * Time runs at a settable factor of real pace: SetTimeScale stores the factor in one shared scaled
 * source and installs it, unless the factor is 1.
 */
#include "testing/scaled_time.h"

#include <atomic>

#include "platform/real_time.h"

namespace platform {
namespace {

class ScaledTime final : public RealTime {
 public:
  double Scale() const override { return factor_.load(); }
  void SetFactor(double factor) { factor_.store(factor); }

 private:
  std::atomic<double> factor_{1.0};
};

ScaledTime scaledTime;

}  // namespace

void SetTimeScale(double factor) {
  scaledTime.SetFactor(factor);
  // At exactly 1.0 nullptr is installed, which brings back the unscaled real time.
  InstallTime(factor == 1.0 ? nullptr : &scaledTime);
}

}  // namespace platform
