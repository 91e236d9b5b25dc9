#pragma once

#include <optional>
#include <string>
#include <vector>

#include "door/base/child_end.h"
#include "door/base/session_signals.h"

namespace tavik::door {

// The node's files as the check read them, copied for the dry run.
struct NodeFiles {
  std::string drop_file;
  std::string tail_file;
  std::string settings;
};

struct DryRunSetup {
  std::string tavik;                    // the program that a session runs
  std::optional<std::string> settings;  // the settings argument, handed to tavik as it is
  std::string settings_name;            // the settings file's name in the copy
  // The node's path as the host resolved it: the copy's directory takes its length.
  std::string node_path;
  // The names that the run qualifies against its directory, for tavik's name rules.
  std::vector<std::string> run_names;
  // Where the copy may go, in order: TMPDIR, then /tmp for when TMPDIR is too long.
  std::vector<std::string> parents;
};

struct DryRunOutcome {
  // How tavik's run on the copy ended; nullopt when no copy could be made, and so no run.
  std::optional<ChildEnd> tavik;
  // Where and why no copy could be made; for a copy under a later parent, why the ones before
  // it could not take it.
  std::string why_no_copy;
  std::string parent;      // for a run: the parent that the copy went under
  std::string diagnostic;  // tavik's standard error, its last line end dropped
  std::string rebuilt_drop_file;
  std::string batch;
};

// Runs tavik on a copy of the node's files in a scratch directory of its own, made owner-only
// and removed before this returns, also when an ending signal stops it (StoppedBySignal).
// tavik meets its names there as it meets them in the node: the directory's path has the
// node's path length, where a parent leaves room for that; else a path on which tavik's name
// rules give each of the run's names the same verdict as in the node. A parent too long for
// either is passed over for the next; one where no directory can be made ends the search.
DryRunOutcome dry_run(const DryRunSetup& setup, const NodeFiles& files, const SignalPipe& signals);

}  // namespace tavik::door
