// How a long operation reports its progress: the window drives its progress bar with it,
// zrbase and the tests pass none.
#pragma once

#include <functional>

namespace zelvo::ops {

struct Progress {
  std::function<void(int maximum)> start;  // the number of steps to come
  std::function<void()> step;              // one step done
  std::function<void()> finish;            // back to empty, also after a failure

  void Start(int maximum) const { if (start) start(maximum); }
  void Step() const { if (step) step(); }
  void Finish() const { if (finish) finish(); }
};

}  // namespace zelvo::ops
