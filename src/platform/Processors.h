#pragma once

#include <QString>

#include <optional>

namespace brisolt::Processors {

// How many processors this process may keep busy at once: those it may run
// on (its affinity, as taskset sets it), fewer where its control group's
// processor quota allows less time than that (a container given two
// processors' time of eight, a service limited by its manager), rounded up.
// At least 1. Read afresh at each call.
int usable();

// The processor time the control groups of this process may take, in
// processors (1.5 for 150 ms in every 100 ms): the least that the group or
// any group above it allows, in either version of control groups. Nothing
// where none sets a quota. `root` stands before every path read (/proc and
// the control groups' files), for a test's own tree.
std::optional<double> quota(const QString &root = QString());

} // namespace brisolt::Processors
