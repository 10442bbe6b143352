// Writes the failure line of the temporary-bitmap sequence.
#include "viewer/step_report.h"

#include "platform/drive_map.h"
#include "platform/stderr_line.h"

namespace viewer {

std::string FailureLine(const std::string& step, const std::string& path, const std::string& reason) {
  // The path comes from outside (the drive folder's setting): a line break in it would end the
  // line early and let its rest pass for a line of its own. The reason is free text too.
  const std::string shownPath = tk::EscapedName(path);
  return "panorama-saver: cannot " + step + (shownPath.empty() ? "" : " " + shownPath) + ": " +
         tk::EscapedName(reason);
}

void StepReport::Note(const std::string& step, const std::string& path, const std::string& reason) {
  if (!line_.empty()) return;
  line_ = FailureLine(step, path, reason);
  if (!writes_) return;
  tk::WriteStderrLine(line_);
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
