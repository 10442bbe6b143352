// Writes the failure line of the temporary-bitmap sequence.
#include "viewer/step_report.h"

#include <cstdio>

#include "platform/drive_map.h"

namespace viewer {

std::string FailureLine(const std::string& step, const std::string& path, const std::string& reason) {
  return "panorama-saver: cannot " + step + (path.empty() ? "" : " " + path) + ": " + reason;
}

void StepReport::Note(const std::string& step, const std::string& path, const std::string& reason) {
  if (!line_.empty()) return;
  line_ = FailureLine(step, path, reason);
  if (!writes_) return;
  std::fprintf(stderr, "%s\n", line_.c_str());
  std::fflush(stderr);
}

void StepReport::Note(const std::string& step, const std::string& toolkitPath, const tk::RuntimeError& failure) {
  if (const auto* file = dynamic_cast<const tk::FileError*>(&failure)) {
    Note(step, file->path, file->reason);
    return;
  }
  std::string path = toolkitPath;
  try {
    path = tk::MapPath(toolkitPath);
  } catch (const tk::RuntimeError&) {
    // the toolkit's own spelling names it well enough
  }
  Note(step, path, failure.what());
}

}  // namespace viewer
