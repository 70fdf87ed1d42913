// How many processors this process may run on.
#pragma once

namespace tarnpro {

// The processors of the process's affinity (what `taskset` or a job object
// leaves it), at least 1. Never raises.
int UsableProcessorCount();

}  // namespace tarnpro
