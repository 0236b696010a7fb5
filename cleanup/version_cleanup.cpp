// The Version field cleanup: load, blank Versions to null in place, save beside the input.
#include "version_cleanup.h"

namespace zelvo::cleanup {
namespace {

// Undoes the run's DisableControls, and an edit a failed Post left open, on every way out.
class ControlsPause {
 public:
  explicit ControlsPause(client::TClientDataSet& ds) : ds_(ds) { ds_.DisableControls(); }
  ~ControlsPause() {
    try {
      if (ds_.State() == client::DataSetState::kEdit) ds_.Cancel();
    } catch (...) {
      // Already failing: the first error is the one to report.
    }
    ds_.EnableControls();
  }
  ControlsPause(const ControlsPause&) = delete;
  ControlsPause& operator=(const ControlsPause&) = delete;

 private:
  client::TClientDataSet& ds_;
};

}  // namespace

std::string CleanedFileName(const std::string& input) {
  const std::size_t slash = input.rfind('/');
  const std::size_t name_start = slash == std::string::npos ? 0 : slash + 1;
  const std::size_t dot = input.rfind('.');
  const std::size_t stem_end = dot != std::string::npos && dot >= name_start ? dot : input.size();
  return input.substr(0, stem_end) + ".new.zrBase";
}

std::string CleanVersionField(client::TClientDataSet& ds, const std::string& input,
                              const RemainingCallback& on_record) {
  ds.LoadFromFile(input);
  // Logged edits would add a new version and a change-log entry per record; the cleanup
  // changes the records themselves.
  ds.SetLogChanges(false);
  ds.First();
  ControlsPause pause(ds);
  int remaining = ds.RecordCount();
  // Looked up at the first record, so an empty table is written whatever its fields.
  if (!ds.Eof()) {
    client::TField& version = ds.FieldByName("Version");
    while (!ds.Eof()) {
      if (version.AsString().empty()) {
        ds.Edit();
        version.Clear();
        ds.Post();
      }
      --remaining;
      if (on_record) on_record(remaining);
      ds.Next();
    }
  }
  const std::string output = CleanedFileName(input);
  ds.SaveToFile(output);
  return output;
}

}  // namespace zelvo::cleanup
