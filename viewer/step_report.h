// The one stderr line that names the first failed step of the temporary-bitmap sequence.
#pragma once

#include <initializer_list>
#include <string>

#include "platform/runtime_error.h"

namespace viewer {

// "panorama-saver: cannot <step> <path>: <reason>"; without a path, "cannot <step>: <reason>".
// The path and the reason are shown escaped (tk::EscapedName), so the line is always one line.
std::string FailureLine(const std::string& step, const std::string& path, const std::string& reason);

// The sequence skips every statement that fails, as its routine always has; this also tells the
// user about the first failure that is not one of the expected ones (nothing to delete, a folder
// that is already there or still holds other files), so a white sphere is never left unexplained.
class StepReport {
 public:
  // A report that writes nothing keeps the failures to itself.
  explicit StepReport(bool writes = true) : writes_(writes) {}

  // Writes the line on stderr unless an earlier failure was written; a stderr that cannot take it
  // at once loses the line, never the run (tk::WriteStderrLine). Line() keeps it all the same.
  void Note(const std::string& step, const std::string& path, const std::string& reason);
  // The same for a failed statement on a toolkit path; a FileError names the path and reason itself.
  void Note(const std::string& step, const std::string& toolkitPath, const tk::RuntimeError& failure);
  bool Noted() const { return !line_.empty(); }
  // The line of the first failure noted, empty when none was.
  const std::string& Line() const { return line_; }

  // Runs one statement; a failure is skipped, and noted unless its system error is in `expected`.
  template <class Statement>
  void Run(const std::string& step, const std::string& toolkitPath, std::initializer_list<int> expected,
           Statement&& statement) {
    try {
      statement();
    } catch (const tk::FileError& e) {
      for (int errnum : expected)
        if (e.errnum == errnum) return;
      Note(step, toolkitPath, e);
    } catch (const tk::RuntimeError& e) {
      Note(step, toolkitPath, e);
    }
  }

 private:
  bool writes_;
  std::string line_;
};

}  // namespace viewer
