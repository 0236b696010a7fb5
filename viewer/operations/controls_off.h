// Display updates off for a scope: bulk work on a table switches its bound controls' updates
// off and is sure to switch them on again, also when it stops with an error.
#pragma once

#include "client/client_dataset.h"

namespace zelvo::ops {

class ControlsOff {
 public:
  explicit ControlsOff(client::TClientDataSet& table) : table_(table) { table_.DisableControls(); }
  ~ControlsOff() { table_.EnableControls(); }
  ControlsOff(const ControlsOff&) = delete;
  ControlsOff& operator=(const ControlsOff&) = delete;

 private:
  client::TClientDataSet& table_;
};

}  // namespace zelvo::ops
